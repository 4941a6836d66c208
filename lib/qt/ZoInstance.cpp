#include "ZoInstance.h"

#include "ZoMsg.h"
#include "ZoText.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zo {

namespace {

constexpr char Request[] = "activate\n";

// Symbolic links and ".." resolved as far as the path exists: also a file not created yet, in
// a folder perhaps not created yet either, has one name however it is reached.
QString CanonicalPath(const QString& path) {
    QFileInfo known(path);
    QString rest;
    while (known.canonicalFilePath().isEmpty() && !known.isRoot()) {
        rest.prepend(u'/' + known.fileName());
        known.setFile(known.absolutePath());
    }
    return known.canonicalFilePath() + rest;
}

// A name in the user's runtime folder: private to the user (0700), unlike TMPDIR, which two
// starts in one session need not share. Empty when there is no such folder, rather than a
// name in the root folder.
QString RuntimePath(const QString& canonical, const char* suffix) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return QString();
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return folder + u'/' + QCoreApplication::applicationName() + u'-' + QString::fromLatin1(hash) +
           suffix;
}

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool Fit(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

[[noreturn]] void RaiseUnfit(const std::string& path, const struct stat& st) {
    throw EInOutError("Cannot lock file " + path + ": " +
                      (S_ISREG(st.st_mode) ? "owned by another user" : "not a regular file"));
}

// Opens the lock file at `path`, creating it. Only a regular file of this user will do: in a
// folder others may write to (a shared one with the sticky bit), whatever another user put
// there first must neither decide whether the program runs nor lead to a file elsewhere.
// -1 with errno set when nothing is at `path` and the folder refuses to create it.
int OpenLockFile(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0) {
        const int err = errno;
        if (::lstat(path.c_str(), &st) != 0) {
            errno = err;
            return -1;
        }
        if (!Fit(st)) RaiseUnfit(path, st);
        RaiseFileError("Cannot lock file", path, err);
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        RaiseFileError("Cannot lock file", path, err);
    }
    if (!Fit(st)) {
        ::close(fd);
        RaiseUnfit(path, st);
    }
    return fd;
}

// The folder gives us no lock file there: it is not ours to write, or it does not exist.
bool FolderRefused(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR;
}

// An open file that holds the lock for the file `canonical`; -1 when another process holds it.
//
// The lock file lives beside the file, so that every start on it meets the same lock whatever
// its TMPDIR or session, across machines that share the folder too. It stays there after the
// end (removed, a start that had just opened it could lock a file no longer in the folder
// while the next start locks a new one), so it is hidden; it carries the whole file name, so
// that files differing only in their extension keep locks of their own.
int TakeLock(const QString& canonical) {
    const QFileInfo file(canonical);
    std::string path = Native(file.path() + QStringLiteral("/.") + file.fileName() + ".lock");
    int fd = OpenLockFile(path);
    if (fd < 0 && FolderRefused(errno)) {
        // No save can replace a file in a folder we may not write to, so the file keeps its
        // identity and can carry the lock itself. Read-only and non-blocking: it may be
        // anything, a FIFO included.
        path = Native(canonical);
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
            // Nothing there to lock: one instance per user and machine at least.
            path = Native(RuntimePath(canonical, ".lock"));
            fd = OpenLockFile(path);
        }
    }
    if (fd < 0) RaiseFileError("Cannot lock file", path, errno);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EWOULDBLOCK) return -1;
        RaiseFileError("Cannot lock file", path, err);
    }
    return fd;
}

// For whoever started the program from a terminal, and for its tests.
void Log(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(text));
}

// Shown once the program runs: a box before its windows would hold up the start.
void Report(const QString& text) {
    Log(text);
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [text] { MsgBox(QString(), text, MB_OK | MB_ICONWARNING); });
}

bool AskToActivate(const QString& channel) {
    QLocalSocket socket;
    socket.connectToServer(channel);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(Request);
    socket.flush();
    socket.waitForBytesWritten(1000);
    // Wait until the running instance has read the request and hung up.
    socket.waitForDisconnected(1000);
    return true;
}

} // namespace

TSingleInstance::TSingleInstance() = default;

TSingleInstance::~TSingleInstance() {
    if (LockFd >= 0) ::close(LockFd);
}

TSingleInstance::TClaim TSingleInstance::Claim(const QString& path) {
    const QString canonical = CanonicalPath(path);
    const QString channel = RuntimePath(canonical, "");
    try {
        LockFd = TakeLock(canonical);
    } catch (const EInOutError& error) {
        Report(QString::fromLocal8Bit(error.what()));
        return Claimed;
    }
    if (LockFd >= 0) {
        Listen(channel);
        return Claimed;
    }
    // The holder may still be starting: give its server a moment to listen.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (AskToActivate(channel)) return HandedOver;
        QThread::msleep(100);
    }
    Log(canonical + QStringLiteral(" is in use by another instance, which does not answer"));
    return Unreachable;
}

void TSingleInstance::Listen(const QString& channel) {
    if (channel.isEmpty()) {
        Report(QStringLiteral("Cannot listen for other starts: there is no runtime folder"));
        return;
    }
    QLocalServer::removeServer(channel); // a socket left by an instance that died
    Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = Server->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().contains('\n')) {
                    client->disconnectFromServer();
                    emit Activated();
                }
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    if (!Server->listen(channel))
        Report(QStringLiteral("Cannot listen on %1: %2").arg(channel, Server->errorString()));
}

} // namespace zo
