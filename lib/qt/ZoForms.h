// TZoForm: the base class of the program's top-level windows. It turns a window's placement
// into a short text and back (left,top,width,height of the outer frame, with values below
// -1000 anchored to the right or bottom edge of the desktop), remembers a window's place between
// runs by its caption, pulls windows back onto the screen and carries a stopwatch. Its placer
// (ZoPlacer) puts the frame where it is asked to be and reads it back.
#pragma once

#include "ZoClock.h"
#include "ZoPlacer.h"

#include <cstdint>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

namespace zo {

// The settings file in which windows keep their places: DefaultIniFile unless changed.
extern std::string PlacementFile;

// What closing a window does once its close request has passed.
enum class TCloseAction { None, Hide, Free };

// The placement text of `frame` on a desktop of `desktop`'s size: left,top,width,height, with
// left and top of a frame near the right or bottom edge anchored to it (below -1000). And back:
// the frame of four numbers read from one.
std::string PlacementText(const QRect& frame, const QSize& desktop);
QRect PlacementFrame(const int (&numbers)[4], const QSize& desktop);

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

    // A window hidden by the program comes back exactly where it was.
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
    TZoPlacer Placer;
};

} // namespace zo
