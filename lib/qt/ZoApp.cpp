#include "ZoApp.h"

#include "ZoMsg.h"
#include "ZoX11.h"

#include <memory>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <vector>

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

namespace {

// Hands the icon made once to each top-level window as it is about to be shown for the first
// time: a widget is told it is shown just before its window is mapped, after Qt has created
// it. Message boxes and the program's other windows get it too, as from setWindowIcon.
class TIconGiver : public QObject {
public:
    TIconGiver(QObject* owner, std::vector<uint32_t> data)
        : QObject(owner), Data(std::move(data)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            Give(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void Give(QWidget* widget) const {
        const Qt::WindowType type = widget->windowType();
        // Menus and tooltips are not in a task bar or a window list.
        if (!widget->isWindow() || type == Qt::Popup || type == Qt::ToolTip) return;
        QWindow* window = widget->windowHandle();
        if (window == nullptr) return;
        // Shown again, a window still has it; created anew, it has lost it.
        const QVariant given = window->property("zoIconGiven");
        if (given.isValid() && given.value<WId>() == window->winId()) return;
        SetWindowIcon(widget, Data);
        window->setProperty("zoIconGiven", QVariant::fromValue(window->winId()));
    }

    const std::vector<uint32_t> Data;
};

} // namespace

void TZoApplication::SetIcon(const QIcon& icon) {
    if (!OnX11()) {
        setWindowIcon(icon);
        return;
    }
    installEventFilter(new TIconGiver(this, WindowIconData(icon)));
}

bool TZoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}

} // namespace zo
