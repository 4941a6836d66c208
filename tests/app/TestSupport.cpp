#include "TestSupport.h"

#include "VorlinF.h"
#include "ZoApp.h"

#include <fstream>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <sstream>

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TNotesFixture::TNotesFixture() {
    NotesFile = Path("notes.ini");
    zo::SetApplicationTitle("Vorlin");
}

TNotesFixture::~TNotesFixture() {
    delete FormVorlin; // the further notes go with it
    FormVorlin = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TFormVorlin* TNotesFixture::Start() {
    FormVorlin = zo::TZoForm::Create<TFormVorlin>();
    FormVorlin->show();
    return FormVorlin;
}

std::string TNotesFixture::Path(const char* name) const {
    return Dir.filePath(QString::fromUtf8(name)).toStdString();
}

TBoxAnswerer::TBoxAnswerer(Qt::Key key) : Key(key) {
    Poll.setInterval(10);
    connect(&Poll, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        ++Count;
        Caption = box->windowTitle();
        Text = box->text();
        QTest::keyClick(box, Key);
    });
    Poll.start();
}
