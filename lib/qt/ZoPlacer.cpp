#include "ZoPlacer.h"

#include "ZoX11.h"

#include <algorithm>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <unordered_map>

namespace zo {

namespace {

// What the program has learnt of the window manager's frames: one window manager frames all our
// windows, so every window's placer shares it.
struct TLearntFrame {
    // The frame it put around our last framed window: the one a new window will get.
    std::optional<QMargins> Margins;
    // NOTE: a window manager's rule may maximise a window from its start, and its answer to the
    // question for the first window's frame then gives the frame of a maximised window
    // (openbox: no borders), not the one a window in its normal state gets. Until a window in
    // its normal state shows the frame it really has, the frame learnt may be such a one: the
    // window it was learnt from went maximised or full-screen.
    QPointer<const QWidget> Source;
    bool Unsure = false;
} Learnt;

constexpr Qt::WindowStates NotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Each window's placer, for the X server's reports of frames that may have changed.
std::unordered_map<const QWidget*, TZoPlacer*> Placers;

// NOTE: Qt keeps a screen's corner where the X server has it and gives its size only in its own
// pixels, rounded: at 1.5 a screen 1024 high is 683, which is 1025 again. The X server's own
// figures are exact; these are for where there are none.
QRect InPixels(const QScreen* screen) {
    const QRect g = screen->geometry();
    return QRect(g.topLeft(), (QSizeF(g.size()) * screen->devicePixelRatio()).toSize());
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

// As the X server has the desktop's far edges; elsewhere as Qt has them.
QSize DesktopSize() {
    if (const TDesktopLayout* layout = DesktopLayout(); layout && !layout->Size.isEmpty())
        return layout->Size;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return QSize(1024, 768);
    const QRect all = screen->virtualGeometry();
    const QSize size = (QSizeF(all.size()) * screen->devicePixelRatio()).toSize();
    return QSize(all.x() + size.width(), all.y() + size.height());
}

int ScreenWidth() {
    return DesktopSize().width();
}
int ScreenHeight() {
    return DesktopSize().height();
}

QRect ToPixels(const QWidget* window, const QRect& rect) {
    return Scaled(window, rect, window->devicePixelRatioF());
}
QRect FromPixels(const QWidget* window, const QRect& rect) {
    return Scaled(window, rect, 1 / window->devicePixelRatioF());
}

TZoPlacer::TZoPlacer(QWidget* window, std::function<void()> create)
    : Window(window), Create(std::move(create)) {
    static bool watching = false;
    if (!watching) {
        watching = true;
        WatchFrames([](QWidget* framed) {
            if (const auto found = Placers.find(framed); found != Placers.end())
                found->second->FrameChanged();
        });
    }
    Placers[Window] = this;
    // The first window asks the window manager for its frame as it is made, before its
    // children: the answer comes while the window is built and shown, and its show does not
    // wait for it.
    if (!Learnt.Margins) AskFrameExtents(Window);
}

TZoPlacer::~TZoPlacer() {
    Placers.erase(Window);
}

QRect TZoPlacer::Frame() const {
    if (PendingFrame) return *PendingFrame;
    if (HiddenFrame && !Window->isVisible()) return *HiddenFrame;
    if (!FrameRead) {
        KnownFrame = ServerFrameRect(Window);
        FrameRead = true;
    }
    if (KnownFrame) return *KnownFrame;
    // Not framed by a window manager (yet): the frame it will get.
    QRect frame =
        ToPixels(Window, Window->geometry()).marginsAdded(Learnt.Margins.value_or(QMargins()));
    if (PlacedAt && PlacesHidden()) frame.moveTopLeft(*PlacedAt);
    return frame;
}

void TZoPlacer::Place(const QRect& wanted) {
    // The platform's own limit: no window larger than all screens together. Beyond it the
    // window system cannot even allocate the window's image.
    QRect frame = wanted;
    frame.setSize(wanted.size().boundedTo(DesktopSize()));
    PlacedAt = frame.topLeft();
    if (HiddenFrame && !Window->isVisible()) HiddenFrame = frame;
    Apply(frame);
}

void TZoPlacer::Apply(const QRect& frame) {
    // NOTE: Qt places a window by its client area, and X window managers keep that area
    // where it was asked to be and draw their frame around it. Placing the client area
    // inside the frame the window manager draws is exact before and after the window is
    // mapped, so windows neither drift nor grow. Until that frame is known, the window is
    // placed as if it had none and placed again once it is framed.
    // NOTE: a window manager may leave zero margins on a window it has let go (hidden).
    std::optional<QMargins> margins = Window->isVisible() ? FrameExtents(Window) : std::nullopt;
    if (!margins) margins = Learnt.Margins;
    if (margins || !OnX11() || !FramesPublished())
        PendingFrame.reset();
    else
        PendingFrame = frame;
    QRect client = frame.marginsRemoved(margins.value_or(QMargins()));
    client.setSize(client.size().expandedTo(QSize(1, 1)));
    Window->setGeometry(FromPixels(Window, client));
    AppliedFrame = frame;
    AppliedMargins = margins;
    AppliedClient = client;
    // NOTE: scaled, Qt places a window only in its device-independent pixels (at 1.5 they reach
    // two pixels in three) and asks the window manager for sizes in steps of them; and some
    // window managers put a withdrawn window back at its frame's corner, where Qt does not look.
    // The X server is then told the exact place itself.
    if (OnX11() && Window->testAttribute(Qt::WA_WState_Created) &&
        (Window->devicePixelRatioF() != 1 || !Window->isVisible()))
        PlaceClient(Window, client);
    // Until the X server reports the window configured again, it is where it was asked to be:
    // reading the server now could still give the place from before.
    KnownFrame = PendingFrame ? std::nullopt : std::optional<QRect>(frame);
    FrameRead = !PendingFrame;
}

void TZoPlacer::ReadFrames(const std::vector<TZoPlacer*>& placers) {
    std::vector<TZoPlacer*> unread;
    for (TZoPlacer* placer : placers)
        if (!placer->FrameRead && !placer->PendingFrame &&
            !(placer->HiddenFrame && !placer->Window->isVisible()))
            unread.push_back(placer);
    std::vector<const QWidget*> windows;
    windows.reserve(unread.size());
    for (const TZoPlacer* placer : unread) windows.push_back(placer->Window);
    const auto frames = ServerFrameRects(windows);
    for (size_t i = 0; i < unread.size(); ++i) {
        unread[i]->KnownFrame = frames[i];
        unread[i]->FrameRead = true;
    }
}

void TZoPlacer::ForgetFrame() {
    KnownFrame.reset();
    FrameRead = false;
}

void TZoPlacer::FrameChanged() {
    ForgetFrame();
    if (PendingFrame) {
        if (const auto margins = FrameExtents(Window)) {
            Learnt.Margins = margins;
            Learnt.Source = Window;
            Apply(*PendingFrame);
        }
        return;
    }
    CheckFrame();
}

void TZoPlacer::CheckFrame() {
    // Placed with a frame that may not be the one it has: checked once it is in its normal
    // state where it was put, and placed again with the frame it shows then.
    if (!Learnt.Unsure && (!AppliedMargins || AppliedMargins == Learnt.Margins)) return;
    // Elsewhere it is maximised, on its way back, or where the user has moved it since.
    if (!Window->isVisible() || (Window->windowState() & NotNormal) != 0 || !AppliedClient ||
        Window->geometry() != FromPixels(Window, *AppliedClient))
        return;
    // NOTE: Qt learns of a new state after the window manager's configure events for it.
    if (!ShownNormal(Window)) return;
    const std::optional<QRect> frame = ServerFrameRect(Window);
    const std::optional<QMargins> margins = FrameExtents(Window);
    if (!frame || !margins || frame->marginsRemoved(*margins) != AppliedClient) return;
    Learnt.Margins = margins;
    Learnt.Unsure = false;
    if (margins != AppliedMargins) Apply(*AppliedFrame);
}

void TZoPlacer::SetVisible(bool visible, const std::function<void()>& qtSetVisible) {
    // NOTE: scaled, Qt has the window manager round the window's size to its steps as it maps
    // the window: it is placed exactly once more after that. Until then its size is a step
    // larger, not smaller: a window manager pushes a window that grows past the screen's edge
    // back onto the screen.
    const bool placeAgain = visible && !Window->isVisible() && AppliedClient && OnX11() &&
                            Window->devicePixelRatioF() != 1 &&
                            (Window->windowState() & ~Qt::WindowActive) == Qt::WindowNoState;
    if (!visible && Window->isVisible()) {
        HiddenFrame = Frame();
    } else if (visible && !Window->isVisible() && HiddenFrame &&
               (Window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        const QRect frame = *HiddenFrame;
        HiddenFrame.reset();
        Apply(frame);
    } else if (placeAgain) {
        Create();
        PlaceClient(Window, *AppliedClient);
    }
    qtSetVisible();
    if (placeAgain && !PendingFrame) PlaceClient(Window, *AppliedClient);
}

void TZoPlacer::Showing() {
    // Before the window is mapped: learn the frame once, so that placements are exact from the
    // start without the window jumping. Unless the question is out already, the window manager
    // answers while the show handler runs.
    if (!Learnt.Margins) AskFrameExtents(Window);
}

void TZoPlacer::Shown() {
    if (!Learnt.Margins) {
        Learnt.Margins = AnsweredFrameExtents();
        Learnt.Source = Window;
    }
    if (PendingFrame && Learnt.Margins) Apply(*PendingFrame);
}

void TZoPlacer::StateChanged() {
    if (Window == Learnt.Source &&
        (Window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        Learnt.Unsure = true;
    ForgetFrame();
    CheckFrame();
}

void TZoPlacer::MovedOrResized() {
    ForgetFrame();
    CheckFrame();
}

void TZoPlacer::Hidden() {
    ForgetFrame();
}

} // namespace zo
