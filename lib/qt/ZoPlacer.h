// TZoPlacer: one per top-level window. It puts the window's outer frame, as the user sees it,
// exactly where it is asked to go and reads it back, whatever frame the window manager draws
// around it and whatever Qt's scale, and reads the frames of many windows from the X server in
// one batch. The window system's own conversations are ZoX11's; this is the policy above them:
// which frame source to trust when, and when to go round Qt to the X server.
//
// Frames and screens here are in the screen's own pixels, as the X server and the window
// manager have them, not in Qt's device-independent ones: a placement stays exact at any scale
// (at 1.5 only two pixels in three have a device-independent coordinate) and means the same
// when the scale changes.
#pragma once

#include <functional>
#include <optional>
#include <QList>
#include <QMargins>
#include <QRect>
#include <vector>

class QWidget;

namespace zo {

// `frame` as it is when any part of it is on a screen; otherwise moved, at its size, onto
// the nearest screen.
QRect OntoScreens(const QRect& frame);
QRect OntoScreens(const QRect& frame, const QList<QRect>& screens);

// Pixel size of the whole desktop: the area all monitors together span, to its far right and
// bottom edges.
QSize DesktopSize();
int ScreenWidth();
int ScreenHeight();

// A rectangle in `window`'s device-independent pixels in the screen's own pixels, and back, as
// Qt maps a window's geometry.
QRect ToPixels(const QWidget* window, const QRect& rect);
QRect FromPixels(const QWidget* window, const QRect& rect);

class TZoPlacer {
public:
    // Asks the window manager for the frame it will draw, if that is not known yet. `create`
    // gives the window its native window now: QWidget::create, which only the window itself
    // may call (winId would also make the child widgets of the window's owner native).
    TZoPlacer(QWidget* window, std::function<void()> create);
    ~TZoPlacer();
    TZoPlacer(const TZoPlacer&) = delete;
    TZoPlacer& operator=(const TZoPlacer&) = delete;

    // The outer frame as the user sees it, and the way to put it exactly somewhere.
    QRect Frame() const;
    void Place(const QRect& wanted);
    // Reads the frames of `placers`' windows from the window system at once where they are not
    // known, so that their Frame does not wait for the server window by window.
    static void ReadFrames(const std::vector<TZoPlacer*>& placers);

    // What the window hears, told from its event handler before Qt handles it. Its show
    // handler runs between Showing and Shown (the non-spontaneous Show event): the window
    // manager answers the question for the frame meanwhile.
    void Showing();
    void Shown();
    void StateChanged();
    void MovedOrResized();
    void Hidden();
    // The window's setVisible, with Qt's own as `qtSetVisible`: a window hidden by the program
    // comes back exactly where it was.
    void SetVisible(bool visible, const std::function<void()>& qtSetVisible);

private:
    void Apply(const QRect& frame);
    // The window system reports that the frame may have changed.
    void FrameChanged();
    // Places the window again when it was placed with a frame thickness it turns out not to
    // have.
    void CheckFrame();
    // The frame is read from the X server again when next wanted.
    void ForgetFrame();

    QWidget* const Window;
    const std::function<void()> Create;
    // A frame placement made while the frame's thickness was unknown, applied again once
    // the window manager has framed the window.
    std::optional<QRect> PendingFrame;
    // The frame as the X server last reported it (none while the window is not framed), and
    // whether it was read since the last change.
    mutable std::optional<QRect> KnownFrame;
    mutable bool FrameRead = false;
    // Where the window was when the program hid it.
    std::optional<QRect> HiddenFrame;
    // The frame last placed, with the frame thickness it was placed with, and where its client
    // area went, which the window is shown at.
    std::optional<QRect> AppliedFrame;
    std::optional<QMargins> AppliedMargins;
    std::optional<QRect> AppliedClient;
    // Where the window was put, on a window system that never tells a window its position.
    std::optional<QPoint> PlacedAt;
};

} // namespace zo
