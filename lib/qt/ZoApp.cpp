#include "ZoApp.h"

#include "ZoMsg.h"

namespace zo {

namespace {
QString Title;
} // namespace

QString ApplicationTitle() {
    return Title;
}
void SetApplicationTitle(const QString& title) {
    Title = title;
}

void ShowException(const std::exception& error) {
    MsgBox(QString(), QString::fromLocal8Bit(error.what()), MB_OK | MB_ICONERROR);
}

TZoApplication::TZoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TZoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}

} // namespace zo
