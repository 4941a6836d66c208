// Ending the program, and closing one note into the archive log.
#include "Notes.h"
#include "Presenter.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoMsg.h"
#include "ZoText.h"
#include "ZoX11.h"

#include <optional>
#include <QCloseEvent>
#include <QScopeGuard>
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

// How the program's end is being asked for now.
TNotes::TEndRequests& Requests() {
    return FormVorlin->Controller->Requests;
}

} // namespace

bool ProgramEnding() {
    return Controller() != nullptr && Controller()->Phase() == TNotes::TPhase::Ending;
}

namespace {

// The program's last save is written.
void EndSaving() {
    if (TNotes* notes = Controller()) notes->End();
}

// The program closes its main window itself.
void CloseByProgram() {
    if (TNotes* notes = Controller()) notes->BeginClosing(FormVorlin);
}

} // namespace

bool ConfirmExit(TFormVorlin* w) {
    if (ClosedByProgram(w)) return true;
    TNotes::TEndRequests& requests = w->Controller->Requests;
    requests.Asking = true;
    const bool yes = zo::Confirm(zo::ApplicationTitle(), QStringLiteral("Suljetaan ohjelma."));
    requests.Asking = false;
    return yes;
}

namespace {

// Tells where the notes went, once nothing more is saved. An end asked for from outside does
// not wait for anyone to answer a box: it says so on the standard error.
void TellWhere(const QString& where) {
    if (where.isEmpty()) return;
    std::optional<zo::TNoBoxes> quiet;
    if (Requests().FromOutside) quiet.emplace();
    PresentWarning(where);
}

// Ends the program under the box of a close under way (its question, what became of its save,
// why it failed), once the notes are saved somewhere: a request from outside must not wait for
// someone to answer it.
void EndUnderWay() {
    try {
        if (!ProgramEnding()) {
            const QString where = SaveAllNotesSomewhere();
            EndSaving();
            TellWhere(where);
        }
    } catch (const std::exception&) {
        // Saved nowhere: the box open says why, and the request is made again after it.
        Requests().Again = true;
        return;
    }
    CloseByProgram();
    emit FormVorlin->Closed();
}

} // namespace

void RequestProgramEnd() {
    if (FormVorlin == nullptr) return;
    // NOTE: the window system drops a close request for a window whose close is under way, so
    // a signal sent while a box of that close is open would be lost.
    TNotes::TEndRequests& requests = Requests();
    const bool outer = std::exchange(requests.FromOutside, true);
    const auto restore = qScopeGuard([&requests, outer] { requests.FromOutside = outer; });
    if (requests.UnderWay)
        EndUnderWay();
    else
        FormVorlin->close();
}

bool EndForSession() {
    if (FormVorlin == nullptr) return true;
    const zo::TNoBoxes quiet;
    if (!Requests().UnderWay) return FormVorlin->close();
    EndUnderWay();
    return ProgramEnding();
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
    const QString where = SaveAllNotesSomewhere();
    EndSaving();
    TellWhere(where);
    CloseByProgram();
    FormVorlin->close();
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
