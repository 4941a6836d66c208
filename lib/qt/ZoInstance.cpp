#include "ZoInstance.h"

#include "ZoFiles.h"
#include "ZoText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zo {

namespace {

constexpr char Request[] = "activate\n";

// Connections held at once. The rest wait in the system's queue of the listening socket, which
// costs this process nothing: however many connect, the descriptors a save needs stay free.
constexpr int MaxClients = 16;
// accept() failing leaves the connection queued and the socket readable: asked again at once,
// it would fail again for as long as the cause lasts.
constexpr int FirstPauseMs = 50;
constexpr int LongestPauseMs = 3200;

// Symbolic links and ".." resolved as far as the path exists: also a file not created yet, in
// a folder perhaps not created yet either, has one name however it is reached. Bytes, as the
// system names files: two names that decode to the same text are still two files.
std::string CanonicalPath(const std::string& path) {
    std::string known = path;
    if (known.empty() || known.front() != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        known = (cwd != nullptr ? std::string(cwd) : std::string()) + '/' + known;
        std::free(cwd);
    }
    std::string rest;
    for (;;) {
        if (char* real = ::realpath(known.c_str(), nullptr)) {
            std::string canonical(real);
            std::free(real);
            if (canonical.back() == '/' && !rest.empty()) canonical.pop_back();
            return canonical + rest;
        }
        const size_t slash = known.rfind('/');
        if (slash == std::string::npos) return path;
        rest.insert(0, known, slash);
        known.resize(slash == 0 ? 1 : slash);
    }
}

// A name in the user's runtime folder: private to the user (0700), unlike TMPDIR, which two
// starts in one session need not share. Empty when there is no such folder, rather than a
// name in the root folder.
QString RuntimePath(const std::string& canonical, const char* suffix) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return QString();
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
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
// while the next start locks a new one), so it is hidden; it carries the whole file name (or,
// where that is too long, a shorter form that still tells files apart), so that files
// differing only in their extension keep locks of their own.
int TakeLock(const std::string& canonical) {
    const size_t nameStart = canonical.rfind('/') + 1;
    std::string path =
        canonical.substr(0, nameStart) + NameBeside('.' + canonical.substr(nameStart), ".lock");
    int fd = OpenLockFile(path);
    if (fd < 0 && FolderRefused(errno)) {
        // No save can replace a file in a folder we may not write to, so the file keeps its
        // identity and can carry the lock itself. Read-only and non-blocking: it may be
        // anything, a FIFO included.
        path = canonical;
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

// The channel's address; false when the name does not fit in one.
bool Address(const QString& channel, sockaddr_un& address) {
    const std::string name = Native(channel);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) return false;
    name.copy(address.sun_path, name.size());
    return true;
}

// A plain local socket rather than Qt Network's: that module brings nine libraries more
// (Kerberos and proxy look-ups among them) to every start, for one line on one socket.
bool AskToActivate(const QString& channel, std::chrono::milliseconds patience) {
    sockaddr_un address;
    if (!Address(channel, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // However the running instance behaves, this start does not hang.
    // NOTE: a zero timeval is no limit at all to the system, so the shortest is a millisecond.
    patience = std::max(patience, std::chrono::milliseconds(1));
    const auto seconds = std::chrono::floor<std::chrono::seconds>(patience);
    const timeval limit{time_t(seconds.count()),
                        suseconds_t(std::chrono::microseconds(patience - seconds).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    // Interrupted, the connection goes on being made: asked again, it is there.
    if (result != 0 && errno != EISCONN) {
        ::close(fd);
        return false;
    }
    if (::send(fd, Request, sizeof Request - 1, MSG_NOSIGNAL) > 0) {
        // Wait until the running instance has read the request and hung up.
        char rest;
        for (;;) {
            const ssize_t got = ::recv(fd, &rest, 1, 0);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
    }
    ::close(fd);
    return true;
}

} // namespace

TSingleInstance::TSingleInstance() : TSingleInstance(TPatience{}) {}

TSingleInstance::TSingleInstance(TPatience patience) : Patience(patience) {}

TSingleInstance::~TSingleInstance() {
    // The channel goes while the lock is still held: no later instance can have taken it.
    if (Server) ::unlink(Channel.c_str());
    for (QSocketNotifier* socket : findChildren<QSocketNotifier*>()) {
        const int fd = int(socket->socket());
        delete socket;
        ::close(fd);
    }
    if (LockFd >= 0) ::close(LockFd);
}

TSingleInstance::TClaim TSingleInstance::Claim(const QString& path) {
    return Claim(QFile::encodeName(path).toStdString());
}

TSingleInstance::TClaim TSingleInstance::Claim(const std::string& path) {
    const std::string canonical = CanonicalPath(path);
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
    for (int attempt = 0; attempt < Patience.Attempts; ++attempt) {
        if (AskToActivate(channel, Patience.Answer)) return HandedOver;
        QThread::msleep(static_cast<unsigned long>(Patience.BetweenAttempts.count()));
    }
    Log(QString::fromLocal8Bit(canonical) +
        QStringLiteral(" is in use by another instance, which does not answer"));
    return Unreachable;
}

void TSingleInstance::Report(const QString& why) {
    Log(why);
    emit Trouble(why);
}

void TSingleInstance::Listen(const QString& channel) {
    if (channel.isEmpty()) {
        Report(QStringLiteral("Cannot listen for other starts: there is no runtime folder"));
        return;
    }
    sockaddr_un address;
    if (!Address(channel, address)) {
        Report(QStringLiteral("Cannot listen on %1: the name is too long").arg(channel));
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The lock is ours, so whatever is at the name was left by an instance that died.
    ::unlink(address.sun_path);
    // Connections are refused until listen(), so the mode is the user's alone before anyone
    // can connect, whatever the umask; the runtime folder is private as well.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        Report(QStringLiteral("Cannot listen on %1: %2")
                   .arg(channel, QString::fromLocal8Bit(std::strerror(err))));
        return;
    }
    Channel = address.sun_path;
    Server = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(Server, &QSocketNotifier::activated, this, &TSingleInstance::Accept);
}

void TSingleInstance::Accept() {
    const int server = int(Server->socket());
    while (Clients < MaxClients) {
        const int client = ::accept4(server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            PauseMs = 0;
            Serve(client);
            continue;
        }
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) return;
        // Out of descriptors or memory, most likely: rest, then try again.
        PauseMs = PauseMs == 0 ? FirstPauseMs : std::min(2 * PauseMs, LongestPauseMs);
        Paused = true;
        Server->setEnabled(false);
        QTimer::singleShot(PauseMs, this, [this] {
            Paused = false;
            Server->setEnabled(true);
            Accept();
        });
        return;
    }
    Server->setEnabled(false);
}

void TSingleInstance::Serve(int client) {
    ++Clients;
    auto* reader = new QSocketNotifier(client, QSocketNotifier::Read, this);
    auto* silence = new QTimer(reader);
    silence->setSingleShot(true);
    // `last`: the start has had its moment; what it sent so far is all it gets to say.
    const auto hear = [this, reader, silence, client](bool last) {
        // One read a time: a start that sends without end cannot hold up the event loop, and
        // its moment runs out all the same.
        char bytes[256];
        const ssize_t count = ::recv(client, bytes, sizeof bytes, 0);
        const bool asked = count > 0 && std::memchr(bytes, '\n', size_t(count));
        const bool open = count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR));
        if (open && !asked && !last) return;
        // Hanging up tells the new start that its request has been taken. The notifier (or its
        // timer) is in its own signal: it goes once that returns, no longer one whose socket is
        // open.
        silence->stop();
        reader->setEnabled(false);
        reader->setParent(nullptr);
        reader->deleteLater();
        ::close(client);
        --Clients;
        if (!Paused) Server->setEnabled(true);
        if (asked) emit Activated();
    };
    connect(reader, &QSocketNotifier::activated, this, [hear] { hear(false); });
    connect(silence, &QTimer::timeout, this, [hear] { hear(true); });
    silence->start(Patience.Silence);
}

} // namespace zo
