// The close requests of the note windows, and the commands that end the program or close a
// note, as calls onto the controller.
#include "Notes.h"
#include "VorlinF.h"
#include "ZoX11.h"

#include <QCloseEvent>
#include <QTimer>
#include <utility>

bool ConfirmExit(TFormVorlin* w) {
    return w->Controller->ConfirmEnd(w);
}

void TFormVorlin::closeEvent(QCloseEvent* event) {
    if (!IsMain()) return AnswerClose(event);
    TNotes::TEndRequests& requests = Controller->Requests;
    const bool outer = std::exchange(requests.UnderWay, true);
    AnswerClose(event);
    requests.UnderWay = outer;
    // A request to end that came meanwhile is made now, unless this close ended the program.
    if (!outer && std::exchange(requests.Again, false) && !event->isAccepted())
        QTimer::singleShot(0, this, [this] {
            if (Controller != nullptr) Controller->RequestEnd();
        });
}

void TFormVorlin::AnswerClose(QCloseEvent* event) {
    if (event->spontaneous() && !Controller->ClosedByProgram(this)) {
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
    if (Controller->ClosedByProgram(this) || Controller->Phase() == TNotes::TPhase::Ending) {
        CanClose = true;
    } else {
        CanClose = AllowClose;
        if (AllowClose) SaveAndCloseAll(this);
    }
    AllowClose = true;
}

void SaveAndCloseAll(TFormVorlin* w) {
    w->Controller->SaveAndEnd();
}

void TFormVorlin::FormClose(QObject*, zo::TCloseAction& Action) {
    if (!IsMain()) Action = zo::TCloseAction::Free;
    emit Closed();
}

void TFormVorlin::MnSuljeKaikkiClick() {
    if (ConfirmExit(this)) SaveAndCloseAll(this);
}

void TFormVorlin::MnSuljeClick() {
    CloseNote(this);
}

void CloseNote(TFormVorlin* w) {
    w->Controller->Close(w);
}
