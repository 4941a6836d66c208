/*
 * Keeps a top-level window's place between runs and routes its Qt events to overridable handlers.
 * FormCreate, run on a fully built form, takes the caption as the settings key and applies the
 * stored text through SetPlacement; SavePlacement writes it back under the same key. Geometry goes
 * through the form's placer, which also hears of show, hide, move, resize and state events.
 * Handlers called from events run inside RunCommand, so their errors do not unwind through Qt.
 */
#include "ZoForms.h"

#include "ZoApp.h"
#include "ZoError.h"
#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoStr.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>

namespace zo {

// Set up after DefaultIniFile, whose start-up runs first (see ZoFiles.cpp).
__attribute__((init_priority(1001))) std::string PlacementFile = DefaultIniFile;

namespace {

// Whose FormActivate runs when the application gains the focus: the form created last.
QPointer<TZoForm> ActivationForm;

} // namespace

// A gap under 250 to the right or bottom edge is stored relative to that edge. On a desktop 1920
// wide, left 1500 and width 400 leave 20, so left becomes 1500 - 1920 - 1000 = -1420.
// PlacementFrame on a desktop 2560 wide gives 2560 - 1420 + 1000 = 2140, again 20 from the edge.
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

TZoForm::TZoForm(QWidget* owner) : QWidget(owner, Qt::Window), Placer(this, [this] { create(); }) {}

void TZoForm::FormClose(QObject*, TCloseAction&) {}

// The connection is made once per process and looks up ActivationForm at each activation, so a
// newer form takes over without reconnecting and a destroyed one reads as null.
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
    return Placer.Frame();
}

void TZoForm::SetFrameRect(const QRect& wanted) {
    Placer.Place(wanted);
}

void TZoForm::LearnFrames(const std::vector<TZoForm*>& forms) {
    std::vector<TZoPlacer*> placers;
    placers.reserve(forms.size());
    for (TZoForm* form : forms) placers.push_back(&form->Placer);
    TZoPlacer::ReadFrames(placers);
}

void TZoForm::setVisible(bool visible) {
    Placer.SetVisible(visible, [&] { QWidget::setVisible(visible); });
}

std::string TZoForm::GetPlacement() {
    return PlacementText(FrameRect(), DesktopSize());
}

bool TZoForm::SetPlacement(const std::string& text) {
    int numbers[4];
    if (!ReadPlacement(text, numbers)) return false;
    SetFrameRect(PlacementFrame(numbers, DesktopSize()));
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
    // The result is dropped: the return value tells whether an entry was stored, not whether its
    // text could be applied.
    SetPlacement(text);
    return found;
}

void TZoForm::SavePlacement() {
    // The title may have changed since loading; the caption saved then is put back, so the entry
    // written is the one LoadPlacement reads.
    setWindowTitle(SavedCaption);
    const std::string text = GetPlacement();
    if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0)
        WriteIniString(windowTitle().toLocal8Bit().toStdString(), "Paikka", text, PlacementFile);
}

// With a screen 1920 wide, a window 400 wide at left 1915 moves to 1920 - 400 - 2 = 1518.
// Positions beyond the left or top edge are left alone.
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
        // Spontaneous show events come from the window system, such as on restoring a minimised
        // window, and must not run FormShow again.
        if (!event->spontaneous()) {
            Placer.Showing();
            RunCommand([this] { FormShow(this); });
            Placer.Shown();
        }
        break;
    case QEvent::WindowStateChange:
        Placer.StateChanged();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        Placer.MovedOrResized();
        break;
    case QEvent::Hide:
        Placer.Hidden();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The event is accepted only if both handlers finish and the action is not None: an error in
// either leaves `passed` false and the window open. FormClose may change the default action
// through its reference. Free uses deleteLater because the form is still handling this event.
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
