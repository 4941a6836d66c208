// TZoForm: the base class of the program's top-level windows. It turns a window's placement
// into a short text and back (left,top,width,height of the outer frame, with values below
// -1000 anchored to the right or bottom edge of the desktop), remembers a window's place between
// runs by its caption, pulls windows back onto the screen and carries a stopwatch.
//
// Frames and screens here are in the screen's own pixels, as the X server and the window
// manager have them, not in Qt's device-independent ones: a placement stays exact at any scale
// (at 1.5 only two pixels in three have a device-independent coordinate) and means the same
// when the scale changes.
#pragma once

#include "ZoClock.h"

#include <cstdint>
#include <optional>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

namespace zo {

// The settings file in which windows keep their places: DefaultIniFile unless changed.
extern std::string PlacementFile;

// What closing a window does once its close request has passed.
enum class TCloseAction { None, Hide, Free };

// `frame` as it is when any part of it is on a screen; otherwise moved, at its size, onto
// the nearest screen.
QRect OntoScreens(const QRect& frame);
QRect OntoScreens(const QRect& frame, const QList<QRect>& screens);

// Pixel size of the whole desktop: the area all monitors together span.
int ScreenWidth();
int ScreenHeight();

// The placement text of `frame` on a desktop of `desktop`'s size: left,top,width,height, with
// left and top of a frame near the right or bottom edge anchored to it (below -1000). And back:
// the frame of four numbers read from one.
std::string PlacementText(const QRect& frame, const QSize& desktop);
QRect PlacementFrame(const int (&numbers)[4], const QSize& desktop);

// A rectangle in `window`'s device-independent pixels in the screen's own pixels, and back, as
// Qt maps a window's geometry.
QRect ToPixels(const QWidget* window, const QRect& rect);
QRect FromPixels(const QWidget* window, const QRect& rect);

class TZoForm : public QWidget {
    Q_OBJECT

public:
    explicit TZoForm(QWidget* owner = nullptr);

    QString SavedCaption;
    std::int32_t PeakElapsed = 0;
    TStopwatch Stopwatch;

    virtual void FormClose(QObject* Sender, TCloseAction& Action);
    virtual void FormCreate(QObject* Sender);
    virtual void FormShow(QObject* Sender);
    virtual void FormActivate(QObject* Sender);
    // Shows the window, or restores it when minimised, or gives it the focus.
    virtual void BringUp();
    virtual std::string GetPlacement();
    // Applies a placement text; false (and nothing changes) unless it has four fields that
    // each start like a number.
    virtual bool SetPlacement(const std::string& text);
    // Applies the placement stored under the caption; true when one was stored. A settings
    // file that cannot be read stores none.
    virtual bool LoadPlacement();
    // Stores the placement under the caption, for a window in its normal state only; raises
    // EInOutError when the settings file cannot be written.
    virtual void SavePlacement();
    // Pulls the window back when its top-left corner lies beyond the right or bottom edge.
    virtual void KeepOnScreen();
    // measure: updates PeakElapsed and returns the stopwatch's reading; otherwise restarts
    // the stopwatch and returns -1.
    virtual std::int32_t ElapsedTime(bool measure);

    // Constructs a window and runs its create handler, as a fully built object.
    template <class T, class... A> static T* Create(A&&... args) {
        T* form = new T(std::forward<A>(args)...);
        form->FormCreate(form);
        return form;
    }

    // The outer frame as the user sees it, and the way to put it exactly somewhere.
    QRect FrameRect() const;
    void SetFrameRect(const QRect& wanted);
    // Reads the frames of `forms` from the window system at once where they are not known,
    // so that their FrameRect does not wait for the server window by window.
    static void LearnFrames(const std::vector<TZoForm*>& forms);

    // A window hidden by the program comes back exactly where it was. One shown with
    // WA_ShowWithoutActivating is not activated, by the offscreen platform either.
    void setVisible(bool visible) override;

protected:
    // The close query: whether a close request may pass. Windows override it.
    virtual void CloseQuery(bool& canClose);
    // What happens once a close request has passed: Free releases the window after the
    // running command; Hide hides it.
    virtual TCloseAction DefaultCloseAction() { return TCloseAction::Hide; }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyFrame(const QRect& frame);
    // The window system reports that the frame may have changed.
    void FrameChanged();
    // Places the window again when it was placed with a frame thickness it turns out not to
    // have.
    void CheckFrame();
    // The frame is read from the X server again when next wanted.
    void ForgetFrame();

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
