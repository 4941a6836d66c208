// Helpers of the notes window tests: a temporary notes file and the note set, and waiting for
// the saves.
#pragma once

#include "Notes.h"
#include "QtTestSupport.h"

#include <memory>
#include <QTemporaryDir>
#include <string>
#include <vector>

class TFormVorlin;

// The notes of the program in order: the main window, then the further notes in creation order.
std::vector<TFormVorlin*> Notes();

// A fresh program state: the notes file NotesPath in a new temporary directory, the user's data
// folder ($XDG_DATA_HOME) its "data", no windows. Start() makes a new controller of the notes
// file at NotesPath, which creates and shows the main window (which loads the notes file), as a
// start of the program does, with Limits; the destructor removes every window.
class TNotesFixture {
public:
    TNotesFixture();
    ~TNotesFixture();
    TFormVorlin* Start();
    // The same, the main window not shown: nothing is loaded.
    TFormVorlin* Make();
    std::string Path(const char* name) const;

    QTemporaryDir Dir;
    std::string NotesPath = Path("notes.ini");
    // Tests wait for the autosave, never for a fixed time: it need not wait long.
    TNotesLimits Limits{.AutosaveDelayMs = 20};
    std::unique_ptr<TNotes> Controller;
};

// While one lives, a test run by root (as in CI) runs as the user nobody, since root may write
// wherever file modes forbid it; the fixture's folder and its data folder are made nobody's to
// use. Run by anyone else, it changes nothing.
class TAsPlainUser {
public:
    explicit TAsPlainUser(const TNotesFixture& f);
    TAsPlainUser(const TAsPlainUser&) = delete;
    TAsPlainUser& operator=(const TAsPlainUser&) = delete;
    ~TAsPlainUser();

private:
    bool Dropped = false;
};

// Waits until no change waits for its save, every save is written, and the results have been
// handled (any box they opened answered): from then on nothing changes by itself. False when
// the autosave did not come within `timeoutMs`.
bool WaitUntilSaved(int timeoutMs = 10000);
