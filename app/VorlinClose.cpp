// Ending the program, and closing one note into the archive log.
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoMsg.h"
#include "ZoText.h"

#include <QPlainTextEdit>

namespace {

TFormVorlin* FirstFurtherNote() {
    const auto notes = Notes();
    return notes.size() > 1 ? notes[1] : nullptr;
}

} // namespace

bool ConfirmExit(TFormVorlin* w) {
    return w->Closing || zo::Confirm(zo::ApplicationTitle(), QStringLiteral("Suljetaan ohjelma."));
}

void TFormVorlin::CloseQuery(bool& canClose) {
    FormCloseQuery(this, canClose);
}

void TFormVorlin::FormCloseQuery(QObject*, bool& CanClose) {
    if (Closing) {
        CanClose = true;
    } else {
        CanClose = AllowClose;
        if (AllowClose) SaveAndCloseAll(this);
    }
    AllowClose = true;
}

void SaveAndCloseAll(TFormVorlin*) {
    SaveAllNotes();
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
        }
    }
    if (closeSelf) w->close();
    w->Closing = false;
}
