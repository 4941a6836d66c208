// Helpers shared by the window tests: a temporary notes file, the note set, and an answerer
// for modal boxes so that no test blocks on a dialog.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <string>

class TFormVorlin;

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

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

// Answers every modal box that opens while it lives by pressing `key` in it (Return = OK,
// Escape = Cancel), and remembers what the last one said.
class TBoxAnswerer : public QObject {
public:
    explicit TBoxAnswerer(Qt::Key key = Qt::Key_Return);

    int Count = 0;
    QString Caption;
    QString Text;

private:
    QTimer Poll;
    Qt::Key Key;
};
