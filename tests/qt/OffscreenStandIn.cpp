// What the offscreen platform does unlike the window systems the program meets, stood in for
// in every offscreen test program, installed as its application object starts; the bench
// preloads it into the program it times offscreen.
//
// NOTE: the offscreen platform activates every window it shows but a tool tip, whatever
// WA_ShowWithoutActivating asks, and Qt answers each activation by looking through all the
// program's widgets for the window's own: showing a thousand windows at once would look a
// million times, and each window would take the focus it is shown not to take. Shown to the
// platform as a tool tip, a window is placed, exposed and drawn as it would be otherwise, only
// not activated.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

class TUnactivatedShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Looked at only for these: other events may come to an object being destroyed.
        if (event->type() != QEvent::Show && event->type() != QEvent::ShowToParent) return false;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // The widget hears of its show just before its window is shown to the platform, and
        // of ShowToParent once it has been.
        if (event->type() == QEvent::Show && !event->spontaneous() && widget->isWindow() &&
            widget->testAttribute(Qt::WA_ShowWithoutActivating) &&
            widget->windowHandle() != nullptr && Shown == nullptr) {
            Shown = widget->windowHandle();
            Flags = Shown->flags();
            Shown->setFlags((Flags & ~Qt::WindowType_Mask) | Qt::ToolTip);
        } else if (event->type() == QEvent::ShowToParent && Shown != nullptr &&
                   widget->windowHandle() == Shown) {
            Shown->setFlags(Flags);
            Shown = nullptr;
        }
        return false;
    }

private:
    QPointer<QWindow> Shown;
    Qt::WindowFlags Flags;
};

void InstallStandIn() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
    qApp->installEventFilter(new TUnactivatedShow(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallStandIn)
