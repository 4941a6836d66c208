// The program's end, as the controller of the notes answers the requests for it.
#include "Notes.h"
#include "Presenter.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoMsg.h"

#include <optional>
#include <QScopeGuard>
#include <utility>

bool TNotes::ConfirmEnd(TFormVorlin* w) {
    if (ClosedByProgram(w)) return true;
    Requests.Asking = true;
    const bool yes = zo::Confirm(zo::ApplicationTitle(), QStringLiteral("Suljetaan ohjelma."));
    Requests.Asking = false;
    return yes;
}

// An end asked for from outside does not wait for anyone to answer a box: it says so on the
// standard error.
void TNotes::TellWhere(const QString& where) {
    if (where.isEmpty()) return;
    std::optional<zo::TNoBoxes> quiet;
    if (Requests.FromOutside) quiet.emplace();
    PresentWarning(where);
}

void TNotes::SaveAndEnd() {
    const QString where = SaveSomewhere();
    End();
    TellWhere(where);
    BeginClosing(MainWindow);
    MainWindow->close();
}

void TNotes::EndUnderWay() {
    try {
        if (Phase() != TPhase::Ending) {
            const QString where = SaveSomewhere();
            End();
            TellWhere(where);
        }
    } catch (const std::exception&) {
        // Saved nowhere: the box open says why, and the request is made again after it.
        Requests.Again = true;
        return;
    }
    BeginClosing(MainWindow);
    emit MainWindow->Closed();
}

void TNotes::RequestEnd() {
    if (MainWindow == nullptr) return;
    // NOTE: the window system drops a close request for a window whose close is under way, so
    // a signal sent while a box of that close is open would be lost.
    const bool outer = std::exchange(Requests.FromOutside, true);
    const auto restore = qScopeGuard([this, outer] { Requests.FromOutside = outer; });
    if (Requests.UnderWay)
        EndUnderWay();
    else
        MainWindow->close();
}

bool TNotes::EndForSession() {
    if (MainWindow == nullptr) return true;
    const zo::TNoBoxes quiet;
    if (!Requests.UnderWay) return MainWindow->close();
    EndUnderWay();
    return Phase() == TPhase::Ending;
}
