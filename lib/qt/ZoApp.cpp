#include "ZoApp.h"

#include "ZoMsg.h"

#include <memory>
#include <QLibraryInfo>
#include <QTranslator>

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

bool UseQtTexts(const QLocale& language) {
    static std::unique_ptr<QTranslator> current;
    if (current) QCoreApplication::removeTranslator(current.get());
    current = std::make_unique<QTranslator>();
    return current->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
           QCoreApplication::installTranslator(current.get());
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
