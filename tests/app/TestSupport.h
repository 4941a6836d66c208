// Helpers of the notes window tests: a temporary notes file and the note set, and waiting for
// the saves.
#pragma once

#include "QtTestSupport.h"

#include <QTemporaryDir>
#include <string>

class TFormVorlin;

// A fresh program state: NotesFile in a new temporary directory, no windows. Start() creates
// and shows the main window (which loads the notes file); the destructor removes every window.
class TNotesFixture {
public:
    TNotesFixture();
    ~TNotesFixture();
    TFormVorlin* Start();
    std::string Path(const char* name) const;

    QTemporaryDir Dir;
};

// Waits until no change waits for its save, every save is written, and the results have been
// handled (any box they opened answered): from then on nothing changes by itself. False when
// the autosave did not come within `timeoutMs`.
bool WaitUntilSaved(int timeoutMs = 10000);
