#include "ZoForms.h"

#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoStr.h"
#include "ZoX11.h"

#include <algorithm>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace zo {

// Set up after DefaultIniFile, whose start-up runs first (see ZoFiles.cpp).
__attribute__((init_priority(1001))) std::string PlacementFile = DefaultIniFile;

namespace {

// The window manager's frame around our windows; the same for every window of the program.
std::optional<QMargins> FrameMargins;

// Whose FormActivate runs when the application gains the focus: the form created last.
QPointer<TZoForm> ActivationForm;

QRect PrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

bool IsFramed(const QWidget* w) {
    return w->frameGeometry() != w->geometry();
}

QMargins FrameOf(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

} // namespace

QRect OntoScreens(const QRect& frame, const QList<QRect>& screens) {
    const QRect* nearest = nullptr;
    long best = 0;
    for (const QRect& screen : screens) {
        if (screen.intersects(frame)) return frame;
        // How far the frame's centre lies outside the screen.
        const QPoint c = frame.center();
        const long dx = std::max({screen.left() - c.x(), 0, c.x() - screen.right()});
        const long dy = std::max({screen.top() - c.y(), 0, c.y() - screen.bottom()});
        if (nearest == nullptr || dx * dx + dy * dy < best) {
            nearest = &screen;
            best = dx * dx + dy * dy;
        }
    }
    if (nearest == nullptr) return frame;
    QRect moved = frame;
    moved.moveLeft(std::clamp(frame.left(), nearest->left(),
                              std::max(nearest->left(), nearest->right() + 1 - frame.width())));
    moved.moveTop(std::clamp(frame.top(), nearest->top(),
                             std::max(nearest->top(), nearest->bottom() + 1 - frame.height())));
    return moved;
}

QRect OntoScreens(const QRect& frame) {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->geometry();
    return OntoScreens(frame, screens);
}

int ScreenWidth() {
    return PrimaryScreen().width();
}
int ScreenHeight() {
    return PrimaryScreen().height();
}

TZoForm::TZoForm(QWidget* owner) : QWidget(owner, Qt::Window) {}

void TZoForm::FormClose(QObject*, TCloseAction&) {}

void TZoForm::FormCreate(QObject*) {
    static bool bound = false;
    if (!bound) {
        bound = true;
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                         [](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive && ActivationForm)
                                 RunCommand([] { ActivationForm->FormActivate(ActivationForm); });
                         });
    }
    ActivationForm = this;
    Stopwatch.Init();
    PeakElapsed = 0;
    LoadPlacement();
}

void TZoForm::FormShow(QObject*) {}

void TZoForm::FormActivate(QObject*) {
    KeepOnScreen();
}

void TZoForm::BringUp() {
    if (!isVisible())
        show();
    else if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    else
        activateWindow();
}

QRect TZoForm::FrameRect() const {
    if (PendingFrame) return *PendingFrame;
    // Before the window manager has framed it, a window's frame is the one it will get.
    if (IsFramed(this) || !FrameMargins) return frameGeometry();
    return geometry().marginsAdded(*FrameMargins);
}

void TZoForm::SetFrameRect(const QRect& wanted) {
    // The platform's own limit: no window larger than all screens together. Beyond it the
    // window system cannot even allocate the window's image.
    const QScreen* screen = QGuiApplication::primaryScreen();
    QRect frame = wanted;
    frame.setSize(wanted.size().boundedTo(screen ? screen->virtualSize() : QSize(32767, 32767)));
    // With the frame still unknown, the placement is checked once the window is framed.
    if (!IsFramed(this) && !FrameMargins) PendingFrame = frame;
    ApplyFrame(frame);
}

void TZoForm::ApplyFrame(const QRect& frame) {
    // NOTE: on X11 a position given with move() is taken as the frame's only once Qt knows the
    // frame, and resize() sizes the client area; placing the client area inside the known
    // frame is exact before and after the window is mapped, so windows neither drift nor grow.
    const QMargins m = IsFramed(this) ? FrameOf(this) : FrameMargins.value_or(QMargins());
    setGeometry(frame.marginsRemoved(m));
}

void TZoForm::CheckPendingFrame(int triesLeft) {
    if (!PendingFrame) return;
    if (IsFramed(this)) {
        FrameMargins = FrameOf(this);
        const QRect wanted = *PendingFrame;
        PendingFrame.reset();
        if (frameGeometry() != wanted) ApplyFrame(wanted);
    } else if (triesLeft > 0) {
        QTimer::singleShot(25, this, [this, triesLeft] { CheckPendingFrame(triesLeft - 1); });
    } else {
        PendingFrame.reset(); // never framed: there is no frame to allow for
    }
}

std::string TZoForm::GetPlacement() {
    const QRect r = FrameRect();
    const int sw = ScreenWidth(), sh = ScreenHeight();
    int left = r.left(), top = r.top();
    if (sw - (left + r.width()) < 250) left = left - sw - 1000;
    if (sh - (top + r.height()) < 250) top = top - sh - 1000;
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(r.width()) +
           "," + std::to_string(r.height());
}

bool TZoForm::SetPlacement(const std::string& text) {
    std::string fields[4];
    for (int k = 0; k < 4; ++k) {
        fields[k] = GetField(text, ',', k + 1).substr(0, 8);
        if (!IsNumberStart(fields[k])) return false;
    }
    int left = StrToIntLoose(fields[0]);
    int top = StrToIntLoose(fields[1]);
    const int width = StrToIntLoose(fields[2]);
    const int height = StrToIntLoose(fields[3]);
    if (left < -1000) left = ScreenWidth() + left + 1000;
    if (top < -1000) top = ScreenHeight() + top + 1000;
    SetFrameRect(QRect(left, top, width, height));
    return true;
}

bool TZoForm::LoadPlacement() {
    SavedCaption = windowTitle();
    std::string text;
    const bool found =
        ReadIniString(SavedCaption.toLocal8Bit().toStdString(), "Paikka", "", text, PlacementFile);
    SetPlacement(text);
    return found;
}

void TZoForm::SavePlacement() {
    setWindowTitle(SavedCaption);
    const std::string text = GetPlacement();
    if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0)
        WriteIniString(windowTitle().toLocal8Bit().toStdString(), "Paikka", text, PlacementFile);
}

void TZoForm::KeepOnScreen() {
    QRect r = FrameRect();
    const int sw = ScreenWidth(), sh = ScreenHeight();
    if (r.left() > sw - 10) r.moveLeft(sw - r.width() - 2);
    if (r.top() > sh - 10) r.moveTop(sh - r.height() - 2);
    if (r != FrameRect()) SetFrameRect(r);
}

std::int32_t TZoForm::ElapsedTime(bool measure) {
    if (!measure) {
        Stopwatch.Init();
        return -1;
    }
    if (Stopwatch.Elapsed() > PeakElapsed) PeakElapsed = Stopwatch.Elapsed();
    return Stopwatch.Elapsed();
}

void TZoForm::CloseQuery(bool&) {}

bool TZoForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        if (!event->spontaneous()) {
            // Before the window is mapped: learn the frame once, so that placements are exact
            // from the start without the window jumping.
            if (!FrameMargins) FrameMargins = RequestFrameExtents(this);
            if (PendingFrame && FrameMargins) {
                ApplyFrame(*PendingFrame);
                PendingFrame.reset();
            }
            // A window manager that would not say: measure the first frame it draws.
            if (PendingFrame) CheckPendingFrame(40);
            RunCommand([this] { FormShow(this); });
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TZoForm::closeEvent(QCloseEvent* event) {
    bool passed = false;
    RunCommand([&] {
        bool canClose = true;
        CloseQuery(canClose);
        if (!canClose) return;
        TCloseAction action = DefaultCloseAction();
        FormClose(this, action);
        passed = action != TCloseAction::None;
        if (action == TCloseAction::Free) deleteLater();
    });
    event->setAccepted(passed);
}

} // namespace zo
