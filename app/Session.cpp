#include "Session.h"

#include "CommandLine.h"
#include "Notes.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoMsg.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <QGuiApplication>
#include <QSessionManager>
#include <unistd.h>

namespace {

// The session manager's last word, Die, reaches the program as Qt's Quit event, a while after
// the notes were saved at its request: what was typed since is saved on the way out. Qt's own
// answer would close the windows one by one and show what fails; the session is ending, so
// nothing is shown or asked. Notes that can be saved nowhere keep the program open, as
// everywhere.
class TSessionEnd : public QObject {
public:
    TSessionEnd(QObject* parent, TNotes& notes) : QObject(parent), Notes(notes) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != qApp || event->type() != QEvent::Quit) return false;
        Notes.EndForSession();
        return true;
    }

private:
    TNotes& Notes;
};

// At log-off, and at a checkpoint of a session that goes on: the notes are saved and the
// program goes on. It ends only with the session, since the manager keeps for the next login
// only the programs still running then.
void SaveForSession(QSessionManager& m, TNotes& notes) {
    try {
        // Asking the manager for leave to show anything would hold the log-off up until it is
        // this program's turn.
        const zo::TNoBoxes quiet;
        notes.SaveAll();
    } catch (const std::exception& error) {
        // The notes are not on disk: the log-off waits, and says why where it may.
        m.cancel();
        std::optional<zo::TNoBoxes> quiet;
        if (!m.allowsErrorInteraction()) quiet.emplace();
        zo::ShowException(error);
    }
}

std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) return path;
    char* cwd = ::getcwd(nullptr, 0);
    const std::string absolute = (cwd != nullptr ? std::string(cwd) : std::string()) + '/' + path;
    std::free(cwd);
    return absolute;
}

} // namespace

void JoinSession(QGuiApplication& app, TNotes& notes) {
    // The manager starts the command from a folder of its own: both paths are absolute.
    const QString program = QString::fromLocal8Bit(zo::ProgramPath());
    // NOTE: Qt hands the manager each word as UTF-8 cut to its length in UTF-16 units, and a
    // path decoded to text has lost the bytes that are not UTF-8: the notes file goes as its
    // URL, which is ASCII and names its bytes exactly.
    const QString file = QString::fromLatin1(FileUrl(AbsolutePath(notes.FilePath())));
    // Qt's own restart command has neither the notes file nor an absolute program. A clone
    // started on the same notes file brings this copy to the front.
    const auto describe = [program, file](QSessionManager& m) {
        m.setRestartCommand(
            {program, QStringLiteral("-session"), m.sessionId() + u'_' + m.sessionKey(), file});
        m.setRestartHint(QSessionManager::RestartIfRunning);
        m.setManagerProperty(QStringLiteral("CloneCommand"), QStringList{program, file});
    };
    // A save of the global kind asks only for the data, one of the local kind only for the state.
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, describe);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [describe, &notes](QSessionManager& m) {
                         describe(m);
                         SaveForSession(m, notes);
                     });
    // Only with a session manager: the filter sees every event of the program.
    if (!app.sessionId().isEmpty()) app.installEventFilter(new TSessionEnd(&app, notes));
}
