// Ending the program, and closing one note into the archive log.
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoMsg.h"
#include "ZoText.h"
#include "ZoX11.h"

#include <QCloseEvent>
#include <QPlainTextEdit>

namespace {

TFormVorlin* FirstFurtherNote() {
    const auto notes = Notes();
    return notes.size() > 1 ? notes[1] : nullptr;
}

// The question "Suljetaan ohjelma." is on the screen.
bool Asking = false;

} // namespace

bool ProgramEnding() {
    return FormVorlin != nullptr && FormVorlin->Ending;
}

bool ConfirmExit(TFormVorlin* w) {
    if (w->Closing) return true;
    Asking = true;
    const bool yes = zo::Confirm(zo::ApplicationTitle(), QStringLiteral("Suljetaan ohjelma."));
    Asking = false;
    return yes;
}

void TFormVorlin::closeEvent(QCloseEvent* event) {
    if (event->spontaneous() && !Closing) {
        // A close request while the question is open would end the program under it.
        if (Asking) {
            event->ignore();
            return;
        }
        // NOTE: window managers take Alt+F4 for themselves and send the window only a close
        // request. One that comes while the keys are still held down is the user's Alt+F4.
        const zo::TKeysHeld keys = zo::KeysHeld();
        if (keys.AltF4 && !keys.OtherMods) AllowClose = ConfirmExit(this);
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
    if (Closing || ProgramEnding()) {
        CanClose = true;
    } else {
        CanClose = AllowClose;
        if (AllowClose) SaveAndCloseAll(this);
    }
    AllowClose = true;
}

void SaveAndCloseAll(TFormVorlin*) {
    SaveAllNotes();
    FormVorlin->Ending = true;
    FormVorlin->Closing = true;
    FormVorlin->close();
}

void TFormVorlin::FormClose(QObject*, zo::TCloseAction& Action) {
    if (this != FormVorlin) {
        Released = true;
        Action = zo::TCloseAction::Free;
        NoteChanged();
        return;
    }
    emit Closed();
}

void TFormVorlin::MnSuljeKaikkiClick() {
    if (ConfirmExit(this)) SaveAndCloseAll(this);
}

void TFormVorlin::MnSuljeClick() {
    CloseNote(this);
}

void AppendToArchive(const QStringList& displayLines) {
    zo::TTextWriter log;
    log.Open(zo::ChangeExt(NotesFile, "log"), zo::TTextWriter::TMode::Append);
    log.WriteLine("[Note-]");
    for (const QString& line : displayLines) log.WriteLine(line.toLocal8Bit().toStdString());
    log.WriteLine("");
    log.Sync();
    log.Close();
}

void CloseNote(TFormVorlin* w) {
    w->Closing = true;
    bool closeSelf = true;
    if (!w->Memo->document()->isEmpty()) AppendToArchive(w->DisplayLines());
    if (w == FormVorlin) {
        if (TFormVorlin* first = FirstFurtherNote()) {
            w->SetFrameRect(first->FrameRect());
            w->SetText(first->Text());
            delete first;
            NoteChanged();
            closeSelf = false;
        } else {
            EmptyNotesFile();
            w->Ending = true;
        }
    }
    if (closeSelf) w->close();
    w->Closing = false;
}
