// One instance per file: what a second claim on the file meets, however it names the file and
// whichever session it runs in, lock files that are not this user's, and floods of connections.
#include "QtTestSupport.h"
#include "ZoInstance.h"

#include <chrono>
#include <climits>
#include <poll.h>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zo::TSingleInstance;

// For the starts that meet a holder. A holder in this process answers only once the test goes
// back to the event loop, so such a start waits out its whole answer time, and a start on an
// unreachable holder makes every attempt: neither changes what the claim returns (the request
// is sent before the wait, and a channel that is not there stays so), so short is as safe as
// long however busy the machine.
constexpr TSingleInstance::TPatience Brief{.Answer = 10ms, .Attempts = 2, .BetweenAttempts = 1ms};

// Claims from here on run in the session whose runtime folder is `runtime`.
void EnterSession(const QTemporaryDir& runtime) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

QString LockBeside(const QTemporaryDir& dir) {
    return dir.filePath(".notes.ini.lock");
}

// The one entry a claim leaves in the session's runtime folder: its channel.
QString ChannelIn(const QTemporaryDir& runtime) {
    const QStringList names = QDir(runtime.path()).entryList(QDir::System | QDir::Files);
    return names.size() == 1 ? runtime.filePath(names.first()) : QString();
}

sockaddr_un AddressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QFile::encodeName(path).toStdString().copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// A connection to the channel at `path`, as a start that has not said anything yet; -1 when
// nothing listens there.
int Connect(const QString& path) {
    const sockaddr_un address = AddressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// The descriptors this process has open.
int OpenFiles() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System).size());
}

} // namespace

class TestInstance : public QObject {
    Q_OBJECT

private slots:
    void aSecondClaimMeetsTheFirst_data() {
        QTest::addColumn<QString>("name");
        // Whether the lock holds across sessions: only a lock beside the file does.
        QTest::addColumn<bool>("beside");
        QTest::newRow("existing file") << "notes.ini" << true;
        QTest::newRow("file not created yet") << "new.ini" << true;
        QTest::newRow("folder not created yet") << "missing/notes.ini" << false;
        // Its lock takes a shorter name than ".<name>.lock".
        QTest::newRow("longest name") << QString(NAME_MAX, u'n') << true;
    }

    void aSecondClaimMeetsTheFirst() {
        QFETCH(QString, name);
        QFETCH(bool, beside);
        QTemporaryDir dir, session, otherSession;
        WriteBytes(dir.filePath("notes.ini").toStdString(), "");
        // The same file by another name: through a symbolic link to its folder.
        const QString link = session.filePath("link");
        QVERIFY(::symlink(QFile::encodeName(dir.path()).constData(),
                          QFile::encodeName(link).constData()) == 0);

        EnterSession(session);
        TSingleInstance first;
        QCOMPARE(first.Claim(dir.filePath(name)), TSingleInstance::Claimed);
        QSignalSpy activated(&first, &TSingleInstance::Activated);
        {
            TSingleInstance second(Brief);
            QCOMPARE(second.Claim(link + u'/' + name), TSingleInstance::HandedOver);
        }
        QVERIFY(activated.wait());
        if (beside) {
            EnterSession(otherSession);
            TSingleInstance third(Brief);
            QCOMPARE(third.Claim(dir.filePath(name)), TSingleInstance::Unreachable);
        }
    }

    // Two names that decode to the same text (here both to "muistio-\uFFFD.ini") are two files.
    void namesThatDifferOnlyInUndecodableBytesAreClaimsOfTheirOwn() {
        QTemporaryDir dir, session;
        EnterSession(session);
        const std::string folder = QFile::encodeName(dir.path()).toStdString() + '/';
        TSingleInstance first, second;
        QCOMPARE(first.Claim(folder + "muistio-\xe4.ini"), TSingleInstance::Claimed);
        QCOMPARE(second.Claim(folder + "muistio-\xf6.ini"), TSingleInstance::Claimed);
        QSignalSpy activated(&second, &TSingleInstance::Activated);
        TSingleInstance third(Brief);
        QCOMPARE(third.Claim(folder + "muistio-\xf6.ini"), TSingleInstance::HandedOver);
        QVERIFY(activated.wait());
    }

    // The channel is the user's alone, a start that connects and says nothing (or is slow to)
    // holds nobody up, and a channel left by an instance that died is taken over.
    void theChannelIsPrivateAndSurvivesSilentStartsAndADeadHolder() {
        QTemporaryDir dir, session;
        EnterSession(session);
        const QString notes = dir.filePath("notes.ini");
        QString channel;
        {
            TSingleInstance first;
            QCOMPARE(first.Claim(notes), TSingleInstance::Claimed);
            channel = ChannelIn(session);
            QVERIFY(!channel.isEmpty());
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(channel).constData(), &st) == 0);
            QVERIFY(S_ISSOCK(st.st_mode));
            QCOMPARE(st.st_mode & 077, mode_t(0));

            QSignalSpy activated(&first, &TSingleInstance::Activated);
            const int silent = Connect(channel);
            const int slow = Connect(channel);
            QVERIFY(silent >= 0 && slow >= 0);
            QCOMPARE(::send(slow, "activ", 5, 0), ssize_t(5));
            {
                TSingleInstance second(Brief);
                QCOMPARE(second.Claim(notes), TSingleInstance::HandedOver);
            }
            QVERIFY(activated.wait());
            QCOMPARE(::send(slow, "ate\n", 4, 0), ssize_t(4));
            QTRY_COMPARE(activated.count(), 2);
            ::close(slow);
            ::close(silent);
        }
        QVERIFY(!QFileInfo::exists(channel));

        // What a killed instance leaves: a socket file that nobody listens on.
        const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = AddressOf(channel);
        QVERIFY(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        ::close(dead);
        QCOMPARE(Connect(channel), -1);
        TSingleInstance next;
        QCOMPARE(next.Claim(notes), TSingleInstance::Claimed);
        QSignalSpy activated(&next, &TSingleInstance::Activated);
        TSingleInstance second(Brief);
        QCOMPARE(second.Claim(notes), TSingleInstance::HandedOver);
        QVERIFY(activated.wait());
    }

    // Connections that say nothing: only some are held at a time, whatever their number, each
    // is dropped after a moment, and a start is heard again once they are gone.
    void aFloodOfSilentConnectionsIsHeldInPartAndDropped() {
        QTemporaryDir dir, session;
        EnterSession(session);
        const QString notes = dir.filePath("notes.ini");
        // A connection dropped sooner is dropped all the same: the test need not wait long.
        TSingleInstance first({.Silence = 50ms});
        QCOMPARE(first.Claim(notes), TSingleInstance::Claimed);
        const QString channel = ChannelIn(session);
        const int before = OpenFiles();
        std::vector<pollfd> flood;
        for (int i = 0; i < 100; ++i) {
            const int fd = Connect(channel);
            QVERIFY(fd >= 0);
            flood.push_back({fd, POLLIN, 0});
        }
        // A dropped connection reads as ended.
        QTRY_VERIFY_WITH_TIMEOUT(::poll(flood.data(), flood.size(), 0) > 0, 20000);
        const int held = OpenFiles() - before - int(flood.size());
        QVERIFY2(held < int(flood.size()) / 2, qPrintable(QString::number(held)));
        for (const pollfd& connection : flood) ::close(connection.fd);

        QSignalSpy activated(&first, &TSingleInstance::Activated);
        {
            TSingleInstance second(Brief);
            QCOMPARE(second.Claim(notes), TSingleInstance::HandedOver);
        }
        QVERIFY(activated.wait());
    }

    // accept() failing for want of a descriptor: the start waiting is heard once one is free.
    void aStartIsHeardOnceADescriptorIsFreeAgain() {
        QTemporaryDir dir, session;
        EnterSession(session);
        TSingleInstance first;
        QCOMPARE(first.Claim(dir.filePath("notes.ini")), TSingleInstance::Claimed);
        QSignalSpy activated(&first, &TSingleInstance::Activated);
        const int start = Connect(ChannelIn(session));
        QVERIFY(start >= 0);
        QCOMPARE(::send(start, "activate\n", 9, 0), ssize_t(9));

        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        const int lowest = ::dup(0);
        ::close(lowest);
        const rlimit none{rlim_t(lowest), saved.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &none) == 0);
        QCoreApplication::processEvents();
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(activated.wait());
        ::close(start);
    }

    void theLockFileIsPrivateStaysAndIsFreedWithItsHolder() {
        QTemporaryDir dir, session;
        EnterSession(session);
        {
            TSingleInstance holder;
            QCOMPARE(holder.Claim(dir.filePath("notes.ini")), TSingleInstance::Claimed);
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(LockBeside(dir)).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
        }
        QVERIFY(QFileInfo::exists(LockBeside(dir)));
        TSingleInstance next;
        QCOMPARE(next.Claim(dir.filePath("notes.ini")), TSingleInstance::Claimed);
    }

    void aLockFileThatIsNotOursIsReportedAndTheClaimRunsUnguarded_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symbolic link") << "link"
                                       << "not a regular file";
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("directory") << "directory"
                                   << "not a regular file";
        QTest::newRow("another user's file") << "foreign"
                                             << "owned by another user";
    }

    void aLockFileThatIsNotOursIsReportedAndTheClaimRunsUnguarded() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir, session;
        EnterSession(session);
        const QByteArray lock = QFile::encodeName(LockBeside(dir));
        const QString target = dir.filePath("elsewhere");
        if (kind == "link") {
            QVERIFY(::symlink(QFile::encodeName(target).constData(), lock.constData()) == 0);
        } else if (kind == "fifo") {
            QVERIFY(::mkfifo(lock.constData(), 0600) == 0);
        } else if (kind == "directory") {
            QVERIFY(::mkdir(lock.constData(), 0700) == 0);
        } else {
            if (::geteuid() != 0) QSKIP("only root can give a file to another user");
            WriteBytes(lock.toStdString(), "");
            QVERIFY(::chown(lock.constData(), 65534, 65534) == 0);
        }

        TSingleInstance instance;
        QSignalSpy trouble(&instance, &TSingleInstance::Trouble);
        QCOMPARE(instance.Claim(dir.filePath("notes.ini")), TSingleInstance::Claimed);
        QCOMPARE(trouble.count(), 1);
        QCOMPARE(trouble.first().first().toString(),
                 "Cannot lock file " + LockBeside(dir) + ": " + reason);
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_MAIN(TestInstance)
#include "tst_instance.moc"
