// One running instance per file (a notes file): a second start hands over to the first.
#pragma once

#include <chrono>
#include <QObject>
#include <QString>
#include <string>

class QSocketNotifier;

namespace zo {

class TSingleInstance : public QObject {
    Q_OBJECT

public:
    enum TClaim {
        // This process runs on the file.
        Claimed,
        // Another instance runs on it and has been asked to come to the front.
        HandedOver,
        // Another instance runs on it but does not answer: it runs in another session, or on
        // another machine that shares the folder.
        Unreachable,
    };

    // How long each side of the channel waits on the other.
    struct TPatience {
        // A start waits this long for the running instance to take its request, and this long
        // at most to send it, however the running instance behaves.
        std::chrono::milliseconds Answer{1000};
        // A holder whose channel is not there yet may still be starting: a start tries this
        // many times, this far apart, before it calls the holder unreachable.
        int Attempts = 20;
        std::chrono::milliseconds BetweenAttempts{100};
        // A start sends its request as soon as it is connected: one that has not made it this
        // long after is dropped, so that connections that never speak cannot keep the others
        // waiting.
        std::chrono::milliseconds Silence{2000};
    };

    TSingleInstance();
    explicit TSingleInstance(TPatience patience);
    ~TSingleInstance() override;

    // Claims the file at `path` for as long as this object lives. Every way of naming the file
    // (symbolic links, "..") meets the same claim, whatever the environment of each start: the
    // lock is a file beside it, and the system releases it when the process dies. The channel
    // to the running instance is in the user's runtime folder, named after the application
    // (QCoreApplication::applicationName) and the file. Failing to take the lock for any other
    // reason than another instance holding it is written to stderr and signalled (Trouble);
    // this instance then runs unguarded, as Claimed. `path` is the file's
    // name as the system has it: names that differ only in bytes no text can hold are claims
    // of their own.
    TClaim Claim(const std::string& path);
    // The same for a name Qt holds as text.
    TClaim Claim(const QString& path);

signals:
    // Another start on the same file asked this instance to come to the front.
    void Activated();
    // Claim could not guard the file, or not listen for other starts, and says why: the
    // program decides how its user hears of it.
    void Trouble(const QString& why);

private:
    void Report(const QString& why);
    void Listen(const QString& channel);
    // Takes the connections waiting, as many as may be held.
    void Accept();
    // Reads a request from a start that connected; the connection closes once it is taken, or
    // when the start has not made it within a moment.
    void Serve(int client);

    const TPatience Patience;
    int LockFd = -1;
    // Watches the listening socket; each connection has a notifier of its own beside it.
    QSocketNotifier* Server = nullptr;
    std::string Channel;
    // The connections held now.
    int Clients = 0;
    // How long accept() rests after failing, doubled at each failure in a row; 0 while it
    // succeeds. Resting, the listening socket is not watched.
    int PauseMs = 0;
    bool Paused = false;
};

} // namespace zo
