// The controller of one notes file's notes: their windows in order, the store that reads and
// saves them, and the start's opening of the notes read. The note windows show the notes; what
// becomes of the set is decided here.
#pragma once

#include "NotesFormat.h"

#include <memory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

class TFormVorlin;
class TNotesImage;
class TNotesStore;

struct TNotesLimits {
    // The longest a change waits for its save, however the user goes on.
    int AutosaveDelayMs = 2000;
    // At most this many notes of the notes file are opened in windows at the start; the rest
    // are carried through every save as they were read. Each window costs the program and the
    // X server a hundred kilobytes or more and the start some milliseconds: 10,000 take minutes
    // to open on two cores, and no screen shows them all. Far more than anyone keeps by hand;
    // a file beyond it is another program's output.
    size_t MostOpened = 10000;
};

class TNotes : public QObject {
public:
    // The program's life, as one state.
    enum class TPhase {
        // The notes read are being opened into windows; nothing is saved yet.
        Loading,
        // The notes are saved as they change.
        Running,
        // The program archives and closes one note (Closing()): its close request passes
        // without the save-all of an ordinary close. Loading may go on underneath.
        ClosingNote,
        // The program's last save is written: every close request passes, and nothing is saved
        // again, since notes already released would be missing from another save.
        Ending,
    };

    explicit TNotes(std::string path, TNotesLimits limits = {});
    // Closes the main window, and the further notes with it, if it is still there.
    ~TNotes() override;

    // Makes the main window (FormVorlin), which loads the notes once it is shown.
    TFormVorlin* Start();
    // A further note, empty, not shown yet; the set of notes has changed.
    TFormVorlin* NewNote();
    TFormVorlin* Main() const { return MainWindow; }
    // Asked also while the main window is being destroyed, with its further notes.
    bool IsMain(const TFormVorlin* w) const { return w != nullptr && w == MainIdentity; }
    const std::string& FilePath() const { return Path; }
    // The main window, then the further notes in creation order.
    std::vector<TFormVorlin*> Windows() const;
    // Once the main window is shown: the notes file, read into the windows.
    TNotesStore* Store() const { return NotesStore.get(); }

    TPhase Phase() const;

    // The requests to end the program, and the close of the main window that answers them.
    struct TEndRequests {
        // The question "Suljetaan ohjelma." is on the screen.
        bool Asking = false;
        // The main window's close is under way (asking, saving, or showing why it failed).
        bool UnderWay = false;
        // A request to end came meanwhile, which is to be made again once that close is over.
        bool Again = false;
        // The close under way was asked for from outside (a termination signal).
        bool FromOutside = false;
    };
    TEndRequests Requests;

    // Loading is over: the store saves, or has ended.
    bool Loaded() const { return Life != TPhase::Loading; }
    // The note the program closes now, if any.
    TFormVorlin* Closing() const { return Phase() == TPhase::ClosingNote ? ClosingNote : nullptr; }
    // `w` is being closed by the program itself: its close request passes without the save-all
    // of an ordinary close.
    bool ClosedByProgram(const TFormVorlin* w) const;
    // The program closes `w` (a note, the main window taking over the next one, or the main
    // window as the program ends) until EndClosing.
    void BeginClosing(TFormVorlin* w);
    void EndClosing();
    // The program's last save is written.
    void End();

    // Asks the user whether to end, unless the program closes `w` itself.
    bool ConfirmEnd(TFormVorlin* w);
    // Saves every note (somewhere), tells where they went, and closes the main window: the
    // program ends.
    void SaveAndEnd();
    // A request to end from outside (a termination signal): a close request like the close
    // button's. Made while a box is open, it ends the program under the box once the notes are
    // saved somewhere; where they could not be, it is made again once a close under way has
    // ended.
    void RequestEnd();
    // The session ends: saves and ends like the close button, showing and asking nothing.
    // False when the notes could be saved nowhere: the program stays.
    bool EndForSession();

    // Reads the notes file and gives the main window the first note.
    void Load();
    // The main window is mapped: ShowFurther opens the other notes read, half a second's worth
    // at a time, the event loop running in between, up to the most opened.
    void MainShown();
    // The start's opening of notes stops here: the notes not opened yet are carried, and the
    // store saves from now on. Done when the last note is opened; before, by a close of the
    // main window and by the program's last save.
    void EndLoading();
    // The main window is going: the store goes with it, as the program ends.
    void MainGone();
    // Something about the notes changed (text, place, size, the set of notes): saved shortly.
    void Changed();
    // Leaves the notes file at zero bytes, when the last note is closed.
    void Empty();
    // Rewrites the notes file from the windows, written and flushed before it returns; a
    // failure is an exception, worded.
    void SaveAll();
    // The program's last save: to the notes file, else to a rescue file in the user's data
    // folder. Returns what the user is to be told of where the notes went (empty when the notes
    // file took them); an exception, saying how to keep the notes, when nothing anywhere could
    // be written.
    QString SaveSomewhere();
    // The same save as SaveAll, written on the saver's thread; a failure is shown once known.
    void SaveInBackground();
    // Archives the note's text and closes it; the main window takes over the first further
    // note, else the first note carried, and, being the last note, empties the notes file and
    // ends the program.
    void Close(TFormVorlin* w);
    // Appends a closed note's record, its display lines, to the archive log.
    void Archive(const QStringList& displayLines);

    // Moves the focus from `w` to the next note in order, from the last back to the main window.
    void FocusNext(TFormVorlin* w);
    // Hides every note with the main window, which is minimised; Restore brings each back as it
    // was. `alone` is a further note the user minimised by itself: it is hidden first, and
    // comes back in its normal state.
    void Minimize(TFormVorlin* alone = nullptr);
    void Restore();
    // Restores a minimised program and raises every note, the main one on top with the focus.
    void BringToFront();
    // The window thread's part of a save: each note's placement, and its text as the document
    // has it, taken anew only from a note that changed.
    TNotesImage Build() const;

private:
    // Tells where the notes went, once nothing more is saved.
    void TellWhere(const QString& where);
    // Ends the program under the box of a close under way (its question, what became of its
    // save, why it failed), once the notes are saved somewhere: a request from outside must not
    // wait for someone to answer it.
    void EndUnderWay();
    TFormVorlin* FirstFurther() const;
    // Makes `note` one of the notes: it hears of its changes.
    void Adopt(TFormVorlin* note);
    void ShowFurther();
    // The notes read did not fit in memory.
    void NotLoaded();

    const std::string Path;
    const TNotesLimits Limits;
    // Loading, Running or Ending; a note being closed is ClosingNote over the first two.
    TPhase Life = TPhase::Loading;
    QPointer<TFormVorlin> ClosingNote;
    QPointer<TFormVorlin> MainWindow;
    // The same, compared only, and cleared as soon as the main window goes: a QPointer would
    // cast the window, already a plain QWidget, when its further notes die with it.
    const TFormVorlin* MainIdentity = nullptr;
    // Notes are numbered in the order they open, so that a number, once heard, stays the note's.
    int Opened = 0;
    // The further notes in the order they were made; those deleted drop out by themselves.
    std::vector<QPointer<TFormVorlin>> Further;
    std::unique_ptr<TNotesStore> NotesStore;
    // The notes of the file not in windows, saved after theirs.
    std::vector<TNoteRecord> CarriedNotes;
    // Between Load and the end of ShowFurther: the notes read, and whether those in windows so
    // far came back byte for byte.
    std::unique_ptr<TNotesFileContents> Loading;
    bool LoadingExact = true;
    // The next note of Loading to open; whether its opening has begun.
    size_t NextToOpen = 0;
    bool Opening = false;
    // The notes hidden because the program was minimised, with the state each had then: the
    // window manager forgets it while a window is hidden.
    std::vector<std::pair<QPointer<TFormVorlin>, Qt::WindowStates>> HiddenWithApp;
};
