// One instance per file: what a second claim on the file meets, however it names the file and
// whichever session it runs in, and lock files that are not this user's.
#include "QtTestSupport.h"
#include "ZoInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zo::TSingleInstance;

// Claims from here on run in the session whose runtime folder is `runtime`.
void EnterSession(const QTemporaryDir& runtime) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

QString LockBeside(const QTemporaryDir& dir) {
    return dir.filePath(".notes.ini.lock");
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
            TSingleInstance second;
            QCOMPARE(second.Claim(link + u'/' + name), TSingleInstance::HandedOver);
        }
        QVERIFY(activated.wait());
        if (beside) {
            EnterSession(otherSession);
            TSingleInstance third;
            QCOMPARE(third.Claim(dir.filePath(name)), TSingleInstance::Unreachable);
        }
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

    void aLockFileThatIsNotOursIsShownAndTheClaimRunsUnguarded_data() {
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

    void aLockFileThatIsNotOursIsShownAndTheClaimRunsUnguarded() {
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

        TBoxAnswerer ok;
        TSingleInstance instance;
        QCOMPARE(instance.Claim(dir.filePath("notes.ini")), TSingleInstance::Claimed);
        QTRY_COMPARE(ok.Count, 1);
        QCOMPARE(ok.Text, "Cannot lock file " + LockBeside(dir) + ": " + reason);
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_MAIN(TestInstance)
#include "tst_instance.moc"
