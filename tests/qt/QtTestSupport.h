// Helpers of the window tests: files by their bytes, and an answerer for modal boxes so that
// no test blocks on a dialog.
#pragma once

#include <functional>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <string>

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

class QMessageBox;

// Answers every modal box that opens while it lives by pressing `key` in it (Return = OK,
// Escape = Cancel), and remembers what the last one said and its buttons' texts. With
// `answerWhen`, each box stays open until it returns true: what the program does meanwhile,
// under the box, can be seen.
class TBoxAnswerer : public QObject {
public:
    explicit TBoxAnswerer(Qt::Key key = Qt::Key_Return, std::function<bool()> answerWhen = {});

    int Count = 0;
    QString Caption;
    QString Text;
    QStringList Buttons;

private:
    QTimer Poll;
    Qt::Key Key;
    std::function<bool()> AnswerWhen;
    QPointer<QMessageBox> Seen;
};
