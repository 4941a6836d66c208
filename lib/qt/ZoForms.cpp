#include "ZoForms.h"

#include "ZoApp.h"
#include "ZoError.h"
#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoStr.h"
#include "ZoX11.h"

#include <algorithm>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace zo {

// Set up after DefaultIniFile, whose start-up runs first (see ZoFiles.cpp).
__attribute__((init_priority(1001))) std::string PlacementFile = DefaultIniFile;

namespace {

// The frame the window manager put around our last framed window: the one a new window
// will get.
std::optional<QMargins> FrameMargins;
// NOTE: a window manager's rule may maximise a window from its start, and its answer to the
// question for the first window's frame then gives the frame of a maximised window (openbox:
// no borders), not the one a window in its normal state gets. Until a window in its normal state
// shows the frame it really has, the frame learnt may be such a one: the window it was learnt
// from went maximised or full-screen.
QPointer<const TZoForm> MarginsSource;
bool MarginsUnsure = false;

constexpr Qt::WindowStates NotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Whose FormActivate runs when the application gains the focus: the form created last.
QPointer<TZoForm> ActivationForm;

// NOTE: Qt keeps a screen's corner where the X server has it and gives its size only in its own
// pixels, rounded: at 1.5 a screen 1024 high is 683, which is 1025 again. The X server's own
// figures are exact; these are for where there are none.
QRect InPixels(const QScreen* screen) {
    const QRect g = screen->geometry();
    return QRect(g.topLeft(), (QSizeF(g.size()) * screen->devicePixelRatio()).toSize());
}

// The desktop's far right and bottom edges, as the X server has them; elsewhere as Qt has them.
QSize Desktop() {
    if (const TDesktopLayout* layout = DesktopLayout(); layout && !layout->Size.isEmpty())
        return layout->Size;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return QSize(1024, 768);
    const QRect all = screen->virtualGeometry();
    const QSize size = (QSizeF(all.size()) * screen->devicePixelRatio()).toSize();
    return QSize(all.x() + size.width(), all.y() + size.height());
}

// A window's geometry scaled as Qt scales it: about the corner of the window's screen.
QRect Scaled(const QWidget* window, const QRect& rect, qreal factor) {
    const QScreen* screen = window->screen();
    const QPoint corner = screen != nullptr ? screen->geometry().topLeft() : QPoint();
    return QRect(corner + (QPointF(rect.topLeft() - corner) * factor).toPoint(),
                 (QSizeF(rect.size()) * factor).toSize());
}

// NOTE: a Wayland client can neither read nor choose its position on the screen, and an X
// window manager that publishes no frame extents keeps the frame, and so the place, to itself.
bool PlacesHidden() {
    if (OnX11()) return !FramesPublished();
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// NOTE: the offscreen platform activates every window it shows but a tool tip, whatever
// WA_ShowWithoutActivating asks, and Qt answers each activation by looking through all the
// program's widgets for the window's own: a program showing a thousand windows at once would
// look a million times. Shown to the platform as a tool tip, a window is placed, exposed and
// drawn as it would be otherwise, only not activated.
bool ActivatesEveryShownWindow() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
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
    if (const TDesktopLayout* layout = DesktopLayout())
        for (const QRect& monitor : layout->Monitors) screens << monitor;
    if (screens.isEmpty())
        for (const QScreen* screen : QGuiApplication::screens()) screens << InPixels(screen);
    return OntoScreens(frame, screens);
}

int ScreenWidth() {
    return Desktop().width();
}
int ScreenHeight() {
    return Desktop().height();
}

std::string PlacementText(const QRect& frame, const QSize& desktop) {
    int left = frame.left(), top = frame.top();
    if (desktop.width() - (left + frame.width()) < 250) left = left - desktop.width() - 1000;
    if (desktop.height() - (top + frame.height()) < 250) top = top - desktop.height() - 1000;
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(frame.width()) +
           "," + std::to_string(frame.height());
}

QRect PlacementFrame(const int (&numbers)[4], const QSize& desktop) {
    const auto [left, top, width, height] = numbers;
    return QRect(left < -1000 ? desktop.width() + left + 1000 : left,
                 top < -1000 ? desktop.height() + top + 1000 : top, width, height);
}

QRect ToPixels(const QWidget* window, const QRect& rect) {
    return Scaled(window, rect, window->devicePixelRatioF());
}
QRect FromPixels(const QWidget* window, const QRect& rect) {
    return Scaled(window, rect, 1 / window->devicePixelRatioF());
}

TZoForm::TZoForm(QWidget* owner) : QWidget(owner, Qt::Window) {
    static bool watching = false;
    if (!watching) {
        watching = true;
        WatchFrames([](QWidget* window) {
            if (auto* form = qobject_cast<TZoForm*>(window)) form->FrameChanged();
        });
    }
    // The first window asks the window manager for its frame as it is made, before its
    // children: the answer comes while the window is built and shown, and its show does not
    // wait for it.
    if (!FrameMargins) AskFrameExtents(this);
}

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
    if (HiddenFrame && !isVisible()) return *HiddenFrame;
    if (!FrameRead) {
        KnownFrame = ServerFrameRect(this);
        FrameRead = true;
    }
    if (KnownFrame) return *KnownFrame;
    // Not framed by a window manager (yet): the frame it will get.
    QRect frame = ToPixels(this, geometry()).marginsAdded(FrameMargins.value_or(QMargins()));
    if (PlacedAt && PlacesHidden()) frame.moveTopLeft(*PlacedAt);
    return frame;
}

void TZoForm::SetFrameRect(const QRect& wanted) {
    // The platform's own limit: no window larger than all screens together. Beyond it the
    // window system cannot even allocate the window's image.
    QRect frame = wanted;
    frame.setSize(wanted.size().boundedTo(Desktop()));
    PlacedAt = frame.topLeft();
    if (HiddenFrame && !isVisible()) HiddenFrame = frame;
    ApplyFrame(frame);
}

void TZoForm::ApplyFrame(const QRect& frame) {
    // NOTE: Qt places a window by its client area, and X window managers keep that area
    // where it was asked to be and draw their frame around it. Placing the client area
    // inside the frame the window manager draws is exact before and after the window is
    // mapped, so windows neither drift nor grow. Until that frame is known, the window is
    // placed as if it had none and placed again once it is framed.
    // NOTE: a window manager may leave zero margins on a window it has let go (hidden).
    std::optional<QMargins> margins = isVisible() ? FrameExtents(this) : std::nullopt;
    if (!margins) margins = FrameMargins;
    if (margins || !OnX11() || !FramesPublished())
        PendingFrame.reset();
    else
        PendingFrame = frame;
    QRect client = frame.marginsRemoved(margins.value_or(QMargins()));
    client.setSize(client.size().expandedTo(QSize(1, 1)));
    setGeometry(FromPixels(this, client));
    AppliedFrame = frame;
    AppliedMargins = margins;
    AppliedClient = client;
    // NOTE: scaled, Qt places a window only in its device-independent pixels (at 1.5 they reach
    // two pixels in three) and asks the window manager for sizes in steps of them; and some
    // window managers put a withdrawn window back at its frame's corner, where Qt does not look.
    // The X server is then told the exact place itself.
    if (OnX11() && testAttribute(Qt::WA_WState_Created) &&
        (devicePixelRatioF() != 1 || !isVisible()))
        PlaceClient(this, client);
    // Until the X server reports the window configured again, it is where it was asked to be:
    // reading the server now could still give the place from before.
    KnownFrame = PendingFrame ? std::nullopt : std::optional<QRect>(frame);
    FrameRead = !PendingFrame;
}

void TZoForm::LearnFrames(const std::vector<TZoForm*>& forms) {
    std::vector<TZoForm*> unread;
    for (TZoForm* form : forms)
        if (!form->FrameRead && !form->PendingFrame && !(form->HiddenFrame && !form->isVisible()))
            unread.push_back(form);
    const auto frames = ServerFrameRects({unread.begin(), unread.end()});
    for (size_t i = 0; i < unread.size(); ++i) {
        unread[i]->KnownFrame = frames[i];
        unread[i]->FrameRead = true;
    }
}

void TZoForm::ForgetFrame() {
    KnownFrame.reset();
    FrameRead = false;
}

void TZoForm::FrameChanged() {
    ForgetFrame();
    if (PendingFrame) {
        if (const auto margins = FrameExtents(this)) {
            FrameMargins = margins;
            MarginsSource = this;
            ApplyFrame(*PendingFrame);
        }
        return;
    }
    CheckFrame();
}

void TZoForm::CheckFrame() {
    // Placed with a frame that may not be the one it has: checked once it is in its normal
    // state where it was put, and placed again with the frame it shows then.
    if (!MarginsUnsure && (!AppliedMargins || AppliedMargins == FrameMargins)) return;
    // Elsewhere it is maximised, on its way back, or where the user has moved it since.
    if (!isVisible() || (windowState() & NotNormal) != 0 || !AppliedClient ||
        geometry() != FromPixels(this, *AppliedClient))
        return;
    // NOTE: Qt learns of a new state after the window manager's configure events for it.
    if (!ShownNormal(this)) return;
    const std::optional<QRect> frame = ServerFrameRect(this);
    const std::optional<QMargins> margins = FrameExtents(this);
    if (!frame || !margins || frame->marginsRemoved(*margins) != AppliedClient) return;
    FrameMargins = margins;
    MarginsUnsure = false;
    if (margins != AppliedMargins) ApplyFrame(*AppliedFrame);
}

void TZoForm::setVisible(bool visible) {
    // NOTE: scaled, Qt has the window manager round the window's size to its steps as it maps
    // the window: it is placed exactly once more after that. Until then its size is a step
    // larger, not smaller: a window manager pushes a window that grows past the screen's edge
    // back onto the screen.
    const bool placeAgain = visible && !isVisible() && AppliedClient && OnX11() &&
                            devicePixelRatioF() != 1 &&
                            (windowState() & ~Qt::WindowActive) == Qt::WindowNoState;
    if (!visible && isVisible()) {
        HiddenFrame = FrameRect();
    } else if (visible && !isVisible() && HiddenFrame &&
               (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        const QRect frame = *HiddenFrame;
        HiddenFrame.reset();
        ApplyFrame(frame);
    } else if (placeAgain) {
        create();
        PlaceClient(this, *AppliedClient);
    }
    QWindow* unactivated = nullptr;
    Qt::WindowFlags flags;
    if (visible && !isVisible() && testAttribute(Qt::WA_ShowWithoutActivating) &&
        ActivatesEveryShownWindow()) {
        create();
        unactivated = windowHandle();
        flags = unactivated->flags();
        unactivated->setFlags((flags & ~Qt::WindowType_Mask) | Qt::ToolTip);
    }
    QWidget::setVisible(visible);
    if (unactivated != nullptr) unactivated->setFlags(flags);
    if (placeAgain && !PendingFrame) PlaceClient(this, *AppliedClient);
}

std::string TZoForm::GetPlacement() {
    return PlacementText(FrameRect(), Desktop());
}

bool TZoForm::SetPlacement(const std::string& text) {
    int numbers[4];
    if (!ReadPlacement(text, numbers)) return false;
    SetFrameRect(PlacementFrame(numbers, Desktop()));
    return true;
}

bool TZoForm::LoadPlacement() {
    SavedCaption = windowTitle();
    std::string text;
    bool found = false;
    try {
        found = ReadIniString(SavedCaption.toLocal8Bit().toStdString(), "Paikka", "", text,
                              PlacementFile);
    } catch (const EInOutError&) {
        // A stored placement only helps: every window made reads it, and a settings file that
        // cannot be read must not stop them all. The window is placed as one never stored.
    }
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
            // from the start without the window jumping. Unless the question is out already,
            // the window manager answers while the show handler runs.
            if (!FrameMargins) AskFrameExtents(this);
            RunCommand([this] { FormShow(this); });
            if (!FrameMargins) {
                FrameMargins = AnsweredFrameExtents();
                MarginsSource = this;
            }
            if (PendingFrame && FrameMargins) ApplyFrame(*PendingFrame);
        }
        break;
    case QEvent::WindowStateChange:
        if (this == MarginsSource && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            MarginsUnsure = true;
        ForgetFrame();
        CheckFrame();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        ForgetFrame();
        CheckFrame();
        break;
    case QEvent::Hide:
        ForgetFrame();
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
