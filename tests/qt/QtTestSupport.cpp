/*
 * Reads and writes whole files byte for byte, and answers message boxes from a repeating timer,
 * which goes on firing in the event loop a modal box runs while its caller waits.
 */
#include "QtTestSupport.h"

#include <fstream>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <sstream>

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A missing file and an empty one both give an empty string.
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TBoxAnswerer::TBoxAnswerer(Qt::Key key, std::function<bool()> answerWhen)
    : Key(key), AnswerWhen(std::move(answerWhen)) {
    Poll.setInterval(10);
    connect(&Poll, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // Several polls may find the same box, but it is counted and read once.
        if (box != Seen) {
            Seen = box;
            ++Count;
            Caption = box->windowTitle();
            // Without the break opportunities a box puts in words too long for a line.
            Text = box->text().remove(QChar(0x200B));
            Buttons.clear();
            for (const QAbstractButton* button : box->buttons()) Buttons << button->text();
        }
        if (!AnswerWhen || AnswerWhen()) QTest::keyClick(box, Key);
    });
    Poll.start();
}
