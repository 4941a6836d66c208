// The close requests of the note windows, and the commands that end the program or close a
// note, as calls onto the controller.
#include "Notes.h"
#include "VorlinF.h"
#include "ZoX11.h"

#include <QCloseEvent>
#include <QTimer>
#include <utility>

namespace {

TNotes* Controller() {
    return FormVorlin != nullptr ? FormVorlin->Controller : nullptr;
}

// `w` is being closed by the program itself.
bool ClosedByProgram(const TFormVorlin* w) {
    return Controller() != nullptr && Controller()->ClosedByProgram(w);
}

} // namespace

bool ProgramEnding() {
    return Controller() != nullptr && Controller()->Phase() == TNotes::TPhase::Ending;
}

bool ConfirmExit(TFormVorlin* w) {
    return w->Controller->ConfirmEnd(w);
}

void RequestProgramEnd() {
    if (TNotes* notes = Controller()) notes->RequestEnd();
}

bool EndForSession() {
    TNotes* notes = Controller();
    return notes == nullptr || notes->EndForSession();
}

void TFormVorlin::closeEvent(QCloseEvent* event) {
    if (!IsMain()) return AnswerClose(event);
    TNotes::TEndRequests& requests = Controller->Requests;
    const bool outer = std::exchange(requests.UnderWay, true);
    AnswerClose(event);
    requests.UnderWay = outer;
    // A request to end that came meanwhile is made now, unless this close ended the program.
    if (!outer && std::exchange(requests.Again, false) && !event->isAccepted())
        QTimer::singleShot(0, this, RequestProgramEnd);
}

void TFormVorlin::AnswerClose(QCloseEvent* event) {
    if (event->spontaneous() && !ClosedByProgram(this)) {
        // A close request while the question is open would end the program under it.
        if (Controller->Requests.Asking) {
            event->ignore();
            return;
        }
        // NOTE: window managers and Wayland compositors take Alt+F4 for themselves and send
        // the window only a close request; what the X server shows as it comes tells whether
        // it is the user's Alt+F4.
        if (zo::ByAltF4(zo::CloseSeen(this))) AllowClose = ConfirmExit(this);
    }
    TZoForm::closeEvent(event);
}

void TFormVorlin::CloseQuery(bool& canClose) {
    FormCloseQuery(this, canClose);
}

void TFormVorlin::FormCloseQuery(QObject*, bool& CanClose) {
    // NOTE: the window system may hand over close requests for several windows at once (at
    // log-off, or a second click); one that comes after the last save must not save again
    // without the notes already released.
    if (ClosedByProgram(this) || ProgramEnding()) {
        CanClose = true;
    } else {
        CanClose = AllowClose;
        if (AllowClose) SaveAndCloseAll();
    }
    AllowClose = true;
}

void SaveAndCloseAll() {
    if (TNotes* notes = Controller()) notes->SaveAndEnd();
}

void TFormVorlin::FormClose(QObject*, zo::TCloseAction& Action) {
    if (!IsMain()) Action = zo::TCloseAction::Free;
    emit Closed();
}

void TFormVorlin::MnSuljeKaikkiClick() {
    if (ConfirmExit(this)) SaveAndCloseAll();
}

void TFormVorlin::MnSuljeClick() {
    CloseNote(this);
}

void AppendToArchive(const QStringList& displayLines) {
    Controller()->Archive(displayLines);
}

void CloseNote(TFormVorlin* w) {
    if (TNotes* notes = Controller()) notes->Close(w);
}
