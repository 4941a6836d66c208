// Saving and loading the notes file through the real note windows.
#include "Autosave.h"
#include "Notes.h"
#include "NotesFormat.h"
#include "NotesImage.h"
#include "NotesStore.h"
#include "TestSupport.h"
#include "VorlinF.h"
#include "ZoIniFile.h"
#include "ZoText.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

namespace {

// The exact file for two notes, with CRLF line ends throughout. Each note is a header, a Text=
// line holding left, top, width and height, its text lines and one empty line.
const std::string TwoNotes = "[Note-1]\r\nText=100,100,200,150\r\na\r\n\r\n"
                             "[Note-2]\r\nText=300,120,187,160\r\nb\r\nc\r\n\r\n";

// Makes a note through the main window's own menu handler, so FormVorlin must exist, which means
// calling Start() first. Taking the last entry of Notes() relies on new notes being appended at
// the end.
TFormVorlin* NewNote() {
    FormVorlin->MnUusiClick();
    return Notes().back();
}

// While one lives, no file of the process may grow past `bytes`: a write beyond fails with
// EFBIG, whoever runs the test, as a full disk would fail it.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, Old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Old{};
    void (*OldHandler)(int);
};

// While one lives, the process may map at most `bytes` more than it has mapped now: an
// allocation beyond fails, as it would on a machine short of memory.
class TMemoryLimit {
public:
    explicit TMemoryLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &Old);
        const rlimit limit{MappedNow() + bytes, Old.rlim_max};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~TMemoryLimit() { ::setrlimit(RLIMIT_AS, &Old); }

private:
    static rlim_t MappedNow() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("VmSize:"))
                return rlim_t(line.mid(7).trimmed().split(' ')[0].toULongLong()) * 1024;
        return 0;
    }
    rlimit Old{};
};

} // namespace

class TestNotesFile : public QObject {
    Q_OBJECT

private slots:
    void savesTwoNotesByteForByte() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        QVERIFY(main->SetPlacement("100,100,200,150"));
        main->SetText("a");
        TFormVorlin* second = NewNote();
        QVERIFY(second->SetPlacement("300,120,187,160"));
        second->SetText("b\r\nc");

        SaveAllNotes();
        const std::string bytes = ReadBytes(f.NotesPath);
        QCOMPARE(bytes.size(), size_t(77));
        QCOMPARE(bytes, TwoNotes);
    }

    void loadsAndSavesTheSameBytesAgain() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        const auto notes = Notes();
        QCOMPARE(notes.size(), size_t(2));
        QCOMPARE(notes[0]->Text(), std::string("a"));
        QCOMPARE(notes[1]->Text(), std::string("b\r\nc"));
        QCOMPARE(notes[0]->FrameRect(), QRect(100, 100, 200, 150));
        QCOMPARE(notes[1]->FrameRect(), QRect(300, 120, 187, 160));
        SaveAllNotes();
        QCOMPARE(ReadBytes(f.NotesPath), TwoNotes);
    }

    void firstStartShowsOneEmptyNoteAtTheDesignedPlace() {
        TNotesFixture f;
        f.Start();
        QCOMPARE(Notes().size(), size_t(1));
        QCOMPARE(FormVorlin->Text(), std::string());
        QCOMPARE(FormVorlin->FrameRect(), QRect(231, 253, 187, 160));
        QCOMPARE(FormVorlin->windowTitle(), QString("Vorlin"));
        SaveAllNotes();
        // An empty note: its key line, the note's one empty line, the closing empty line.
        QCOMPARE(ReadBytes(f.NotesPath),
                 std::string("[Note-1]\r\nText=231,253,187,160\r\n\r\n\r\n"));
    }

    void readsHandWrittenFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QRect>("mainFrame");
        const QRect designed(231, 253, 187, 160);
        QTest::newRow("lower-case header") << "[note-1]\r\nText=10,20,300,200\r\nx\r\n"
                                           << QStringList{"x"} << QRect(10, 20, 300, 200);
        QTest::newRow("a word for a placement") << "[Note-1]\r\nText=Hello\r\nworld\r\n"
                                                << QStringList{"Hello\nworld"} << designed;
        QTest::newRow("comment before the key line")
            << "[Note-1]\r\n;comment\r\nText=10,20,300,200\r\nx\r\n"
            << QStringList{"x"} << QRect(10, 20, 300, 200);
        QTest::newRow("no key line") << "[Note-1]\r\nsome\r\nlines\r\n"
                                     << QStringList{""} << designed;
        QTest::newRow("trailing line breaks dropped")
            << "[Note-1]\r\nText=10,20,300,200\r\na\r\n\r\n\r\n\r\n"
            << QStringList{"a"} << QRect(10, 20, 300, 200);
        QTest::newRow("stops at the first missing number")
            << "[Note-1]\r\nText=1,2,300,200\r\none\r\n\r\n[Note-3]\r\nText=1,2,3,4\r\nthree\r\n"
            << QStringList{"one"} << QRect(1, 2, 300, 200);
        QTest::newRow("header with a trailing space is not found")
            << "[Note-1] \r\nText=1,2,300,200\r\none\r\n"
            << QStringList{""} << designed;
    }

    void readsHandWrittenFiles() {
        QFETCH(QString, file);
        QFETCH(QStringList, texts);
        QFETCH(QRect, mainFrame);
        TNotesFixture f;
        WriteBytes(f.NotesPath, file.toStdString());
        f.Start();
        const auto notes = Notes();
        QCOMPARE(int(notes.size()), texts.size());
        for (size_t i = 0; i < notes.size(); ++i)
            QCOMPARE(notes[i]->Memo->toPlainText(), texts[int(i)]);
        QCOMPARE(FormVorlin->FrameRect(), mainFrame);
    }

    // Files written by other tools: the notes as read, the file the first save writes, and
    // what the user is told of the copy kept of the original (nothing when none is kept).
    void readsFilesOfOtherTools_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArrayList>("notes");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("told");
        const QByteArray two = "[Note-1]\r\nText=10,20,300,200\r\nyksi\r\n\r\n"
                               "[Note-2]\r\nText=300,120,187,160\r\nkaksi\r\nrivi\r\n\r\n";
        QTest::newRow("LF line ends")
            << QByteArray("[Note-1]\nText=10,20,300,200\nyksi\n\n"
                          "[Note-2]\nText=300,120,187,160\nkaksi\nrivi\n")
            << QByteArrayList{"yksi", "kaksi\r\nrivi"} << two << QString();
        QTest::newRow("a byte-order mark, CR LF")
            << "\xEF\xBB\xBF" + two << QByteArrayList{"yksi", "kaksi\r\nrivi"} << two << QString();
        QTest::newRow("a byte-order mark, LF, no last line end")
            << QByteArray("\xEF\xBB\xBF[Note-1]\nText=10,20,300,200\nyksi\n\n"
                          "[Note-2]\nText=300,120,187,160\nkaksi\nrivi")
            << QByteArrayList{"yksi", "kaksi\r\nrivi"} << two << QString();
        QTest::newRow("only a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") << QByteArrayList{}
            << QByteArray("[Note-1]\r\nText=231,253,187,160\r\n\r\n\r\n") << QString();
        // The five bytes the code page leaves undefined come back as code points of their own.
        QTest::newRow("Windows-1252")
            << QByteArray("[Note-1]\r\nText=10,20,300,200\r\n"
                          "\x80 5 \x96 \x84lainaus\x94 \x91x\x92 \x93y\x94 \x97 \xE4\xF6\xE5\r\n"
                          "\x81\x8D\x8F\x90\x9D\r\n\r\n")
            << QByteArrayList{"€ 5 – „lainaus” ‘x’ “y” — äöå\r\n"
                              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}
            << QByteArray("[Note-1]\r\nText=10,20,300,200\r\n"
                          "€ 5 – „lainaus” ‘x’ “y” — äöå\r\n"
                          "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\r\n\r\n")
            << "Windows-1252";
        // Each note is read as what it is; one not wholly UTF-8 is read as Windows-1252 whole.
        QTest::newRow("UTF-8 beside Windows-1252")
            << QByteArray("[Note-1]\r\nText=10,20,300,200\r\näiti € ‘x’\r\n\r\n"
                          "[Note-2]\r\nText=300,120,187,160\r\nis\xE4 \x80\r\n\r\n"
                          "[Note-3]\r\nText=30,300,187,160\r\nä \x80\r\n\r\n")
            << QByteArrayList{"äiti € ‘x’", "isä €", "Ã¤ €"}
            << QByteArray("[Note-1]\r\nText=10,20,300,200\r\näiti € ‘x’\r\n\r\n"
                          "[Note-2]\r\nText=300,120,187,160\r\nisä €\r\n\r\n"
                          "[Note-3]\r\nText=30,300,187,160\r\nÃ¤ €\r\n\r\n")
            << "Windows-1252";
        // A file with CRs keeps the text-file rules: its lone LF is text of its line, so the
        // second header is no header.
        QTest::newRow("a lone LF in a CR LF file")
            << QByteArray("[Note-1]\r\nText=10,20,300,200\r\nyksi\nkaksi\r\n\r\n"
                          "[Note-2]\nText=300,120,187,160\r\nkolme\r\n")
            << QByteArrayList{"yksi\nkaksi"}
            << QByteArray("[Note-1]\r\nText=10,20,300,200\r\nyksi\r\nkaksi\r\n\r\n")
            << "jota ei voitu lukea muistilapuiksi";
    }

    void readsFilesOfOtherTools() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArrayList, notes);
        QFETCH(QByteArray, saved);
        QFETCH(QString, told);
        QByteArrayList read;
        for (const TNoteRecord& note : ReadNotesFile(file.toStdString()).Notes)
            read << QByteArray::fromStdString(note.Text);
        QCOMPARE(read, notes);

        TNotesFixture f;
        WriteBytes(f.NotesPath, file.toStdString());
        TBoxAnswerer ok(Qt::Key_Return);
        f.Start();
        SaveAllNotes();
        QVERIFY(WaitUntilSaved());
        QCOMPARE(QByteArray::fromStdString(ReadBytes(f.NotesPath)), saved);
        const QString copy = QString::fromStdString(f.NotesPath + ".bak");
        QCOMPARE(ok.Count, told.isEmpty() ? 0 : 1);
        QCOMPARE(QFile::exists(copy), !told.isEmpty());
        if (told.isEmpty()) return;
        QVERIFY(ok.Text.contains(told));
        QVERIFY(ok.Text.contains(copy));
        QCOMPARE(QByteArray::fromStdString(ReadBytes(f.NotesPath + ".bak")), file);
    }

    void twelveNotesKeepTheirOrder() {
        TNotesFixture f;
        f.Start();
        for (int i = 2; i <= 12; ++i) NewNote()->SetText(std::to_string(i));
        FormVorlin->SetText("1");
        SaveAllNotes();
        const std::string bytes = ReadBytes(f.NotesPath);
        QVERIFY(bytes.find("[Note-9]") < bytes.find("[Note-10]"));
        QVERIFY(bytes.find("[Note-2]") < bytes.find("[Note-10]"));
        delete FormVorlin;

        f.Start();
        const auto notes = Notes();
        QCOMPARE(notes.size(), size_t(12));
        for (size_t i = 0; i < notes.size(); ++i) QCOMPARE(notes[i]->Text(), std::to_string(i + 1));
    }

    void notesBeyondTheMostOpenedAreCarriedThroughEverySave() {
        TNotesFixture f;
        f.Limits.MostOpened = 3;
        const auto file = [](const std::vector<std::string>& texts) {
            std::string bytes;
            int number = 0;
            for (const std::string& text : texts)
                AppendNoteSection(bytes, ++number, "100,100,200,150", text);
            return bytes;
        };
        std::vector<std::string> texts = {"lappu 1", "lappu 2", "lappu 3", "lappu 4", "lappu 5"};
        WriteBytes(f.NotesPath, file(texts));
        TBoxAnswerer ok(Qt::Key_Return);
        f.Start();
        QCOMPARE(Notes().size(), size_t(3));
        QTRY_COMPARE(ok.Count, 1);
        QVERIFY(ok.Text.contains("5 muistilappua; niistä avattiin 3 ensimmäistä"));
        Notes()[1]->SetText(texts[1] = "muutettu");
        SaveAllNotes();
        QCOMPARE(ReadBytes(f.NotesPath), file(texts));
        // The main window closed over and over takes the next note each time, at last one
        // never opened: none is dropped.
        while (texts.size() > 1) {
            CloseNote(FormVorlin);
            texts.erase(texts.begin());
            QCOMPARE(FormVorlin->Text(), texts.front());
            SaveAllNotes();
            QCOMPARE(ReadBytes(f.NotesPath), file(texts));
        }
        QCOMPARE(ok.Count, 1);
    }

    // Lines the format cannot hold as they are: to-do lines of header form, another note's
    // header, byte 26, a line starting with the marker itself.
    void textAtTheFormatsLimitsSurvivesASave() {
        const std::string texts[] = {
            "[ ] osta maitoa\r\n[x] valmis\r\nok",
            "[Note-2]\r\nText=1,2,3,4",
            "end\x1A of file",
            "\x1B"
            "escaped",
            "[]\r\n[ab",
        };
        TNotesFixture f;
        f.Start();
        FormVorlin->SetText(texts[0]);
        for (size_t i = 1; i < std::size(texts); ++i) NewNote()->SetText(texts[i]);
        SaveAllNotes();
        const std::string bytes = ReadBytes(f.NotesPath);
        // Only the real headers have header form.
        size_t headers = 0;
        for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            headers += zo::IsSectionHeader(std::string_view(bytes).substr(start, end - start));
        QCOMPARE(headers, std::size(texts));
        QVERIFY(bytes.find('\x1A') == std::string::npos);
        // Taken from the windows, as after typing, and not from the file's bytes, the same
        // notes give the same file.
        for (TFormVorlin* note : Notes()) {
            QTextCursor all(note->Memo->document());
            all.select(QTextCursor::Document);
            all.insertText(note->Memo->document()->toRawText());
        }
        SaveAllNotes();
        QCOMPARE(ReadBytes(f.NotesPath), bytes);
        delete FormVorlin;

        f.Start();
        const auto notes = Notes();
        QCOMPARE(notes.size(), std::size(texts));
        for (size_t i = 0; i < notes.size(); ++i) QCOMPARE(notes[i]->Text(), texts[i]);
    }

    // A save costs what changed: the notes left alone give it the text they gave the last one.
    void aSaveTakesAgainOnlyTheNotesThatChanged() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("left alone");
        TFormVorlin* typed = NewNote();
        SaveAllNotes();
        const std::shared_ptr<const TNoteBody> kept = main->Body(), old = typed->Body();
        QTest::keyClicks(typed->Memo, "new");
        SaveAllNotes();
        QCOMPARE(main->Body(), kept);
        QVERIFY(typed->Body() != old);
        QVERIFY(ReadBytes(f.NotesPath).ends_with("\r\nnew\r\n\r\n"));
    }

    void noSaveBeforeTheNotesAreLoaded() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Make(); // never shown, so never loaded
        SaveAllNotes();
        QCOMPARE(ReadBytes(f.NotesPath), TwoNotes);
    }

    // A notes file that exists but cannot be read is left alone; the run's notes are saved
    // beside it, and the program can end.
    void aFileThatCannotBeReadIsNeverReplaced() {
        TNotesFixture f;
        f.NotesPath = f.Path("notes-dir");
        QVERIFY(::mkdir(f.NotesPath.c_str(), 0755) == 0);
        WriteBytes(f.NotesPath + ".new", "an earlier run's notes");
        const std::string beside = f.NotesPath + ".new.1";
        TBoxAnswerer ok(Qt::Key_Return);
        f.Start();
        QTRY_COMPARE(ok.Count, 1);
        QVERIFY(ok.Text.contains(QString::fromStdString("Cannot open file " + f.NotesPath)));
        QVERIFY(ok.Text.contains(QString::fromStdString(beside)));
        QCOMPARE(FormVorlin->Text(), std::string());
        FormVorlin->SetText("typed later");
        QSignalSpy ended(FormVorlin, &TFormVorlin::Closed);
        QVERIFY(FormVorlin->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(beside).find("\r\ntyped later\r\n") != std::string::npos);
        QCOMPARE(ReadBytes(f.NotesPath + ".new"), std::string("an earlier run's notes"));
        struct stat st;
        QVERIFY(::stat(f.NotesPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        QCOMPARE(ok.Count, 1);
    }

    // Notes too large for the memory left, whether to read or to show: the file is left alone
    // and the user told, as for one that cannot be read; the run's notes are saved beside it.
    void aFileTooLargeForTheMemoryIsNeverReplaced_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("largeMb");
        QTest::addColumn<int>("memoryMb");
        QTest::newRow("reading") << QByteArray() << 64 << 16;
        QTest::newRow("main note") << QByteArray() << 24 << 120;
        QTest::newRow("further note") << QByteArray("pieni") << 24 << 120;
    }
    void aFileTooLargeForTheMemoryIsNeverReplaced() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Their shadow memory is mapped as it is needed, and their allocators end the process
        // when refused: under a limit the sanitizer itself is refused and aborts.
        QSKIP("an address-space limit stops the sanitizers, not the program");
#endif
        QFETCH(QByteArray, first);
        QFETCH(int, largeMb);
        QFETCH(int, memoryMb);
        TNotesFixture f;
        std::string line(78, 'x');
        line += "\r\n";
        std::string large;
        large.reserve(size_t(largeMb) << 20);
        while (large.size() + line.size() <= large.capacity()) large += line;
        std::string file;
        if (!first.isEmpty())
            file = "[Note-1]\r\nText=100,100,200,150\r\n" + first.toStdString() + "\r\n\r\n";
        file += "[Note-" + std::to_string(first.isEmpty() ? 1 : 2) +
                "]\r\nText=300,120,187,160\r\n" + large + "\r\n";
        large = std::string();
        WriteBytes(f.NotesPath, file);
        TBoxAnswerer ok(Qt::Key_Return);
        {
            TMemoryLimit limit(rlim_t(memoryMb) << 20);
            f.Start();
        }
        QTRY_COMPARE(ok.Count, 1);
        QVERIFY(ok.Text.contains(QStringLiteral("muisti ei riittänyt")));
        QVERIFY(ok.Text.contains(QString::fromStdString(f.NotesPath + ".new")));
        QCOMPARE(Notes().size(), size_t(1));
        QCOMPARE(FormVorlin->Text(), std::string());
        FormVorlin->SetText("typed later");
        QSignalSpy ended(FormVorlin, &TFormVorlin::Closed);
        QVERIFY(FormVorlin->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath + ".new").find("\r\ntyped later\r\n") != std::string::npos);
        QVERIFY(ReadBytes(f.NotesPath) == file);
        QCOMPARE(ok.Count, 1);
    }

    // In a sticky folder everyone may write, another user's notes file may be a trap: its notes
    // are shown, but the run's are saved beside it, and the user is told.
    void anotherUsersFileInASharedFolderIsReadButNeverWritten() {
        if (::geteuid() != 0) QSKIP("needs root to plant another user's file");
        TNotesFixture f;
        const std::string shared = f.Path("shared");
        QVERIFY(::mkdir(shared.c_str(), 01777) == 0 && ::chmod(shared.c_str(), 01777) == 0);
        f.NotesPath = shared + "/notes.ini";
        WriteBytes(f.NotesPath, TwoNotes);
        QVERIFY(::chown(f.NotesPath.c_str(), 64002, 64002) == 0);
        QVERIFY(::chmod(f.NotesPath.c_str(), 0666) == 0);
        TBoxAnswerer ok(Qt::Key_Return);
        f.Start();
        QTRY_COMPARE(ok.Count, 1);
        QVERIFY(ok.Text.contains(QStringLiteral("kuuluu toiselle käyttäjälle")));
        QVERIFY(ok.Text.contains(QString::fromStdString(f.NotesPath + ".new")));
        QCOMPARE(Notes().size(), size_t(2));
        FormVorlin->SetText("typed later");
        QSignalSpy ended(FormVorlin, &TFormVorlin::Closed);
        QVERIFY(FormVorlin->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath + ".new").find("\r\ntyped later\r\n") != std::string::npos);
        QCOMPARE(ReadBytes(f.NotesPath), TwoNotes);
        QCOMPARE(ok.Count, 1);
    }

    // A name as long as a folder's entry may be: the temporary file of each save, the copy kept
    // of an outside change and the archive log take shorter names of their own.
    void theLongestNameSavesWithEveryFileBesideIt() {
        TNotesFixture f;
        const std::string name(NAME_MAX, 'n');
        f.NotesPath = f.Path(name.c_str());
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        SaveAllNotes();
        TBoxAnswerer ok(Qt::Key_Return);
        const std::string outside = TwoNotes + "[Note-3]\r\nText=1,2,300,200\r\nuusi\r\n\r\n";
        WriteBytes(f.NotesPath, outside);
        FormVorlin->SetText("ours");
        SaveAllNotes();
        QTRY_COMPARE(ok.Count, 1);
        CloseNote(Notes().back());
        QVERIFY(WaitUntilSaved());
        QCOMPARE(ok.Count, 1);

        QStringList beside = QDir(f.Dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(beside.removeOne(QString::fromStdString(name)));
        QCOMPARE(ReadBytes(f.NotesPath).find("\r\nours\r\n") != std::string::npos, true);
        QCOMPARE(beside.size(), 2);
        for (const QString& entry : beside) {
            const std::string bytes = ReadBytes(f.Path(entry.toUtf8().constData()));
            if (entry.endsWith(QStringLiteral(".bak"))) {
                QCOMPARE(bytes, outside);
                QVERIFY(ok.Text.contains(entry));
            } else {
                QVERIFY2(entry.endsWith(QStringLiteral(".log")), qPrintable(entry));
                QCOMPARE(bytes, std::string("[Note-]\r\nb\r\nc\r\n\r\n"));
            }
        }
    }

    // Another program changed the notes file since the last save: its version is kept beside
    // it, the user is told, and the save goes on. The same bytes written again change nothing.
    void anOutsideChangeIsKeptBeforeTheSave_data() {
        // The outside column is what the other program writes, inBackground picks the way of
        // saving, and kept says whether a copy and a message are expected.
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<bool>("inBackground");
        QTest::addColumn<bool>("kept");
        const QByteArray added =
            QByteArray::fromStdString(TwoNotes) + "[Note-3]\r\nText=1,2,300,200\r\nuusi\r\n\r\n";
        QTest::newRow("a note added") << added << false << true;
        QTest::newRow("a note added, saved in the background") << added << true << true;
        // The file is still replaced by a new one here, so only a comparison of contents can tell
        // that nothing changed. A changed file time or identity alone must not lead to a copy.
        QTest::newRow("the same bytes written again")
            << QByteArray::fromStdString(TwoNotes) << false << false;
    }

    void anOutsideChangeIsKeptBeforeTheSave() {
        QFETCH(QByteArray, outside);
        QFETCH(bool, inBackground);
        QFETCH(bool, kept);
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        SaveAllNotes();
        TBoxAnswerer ok(Qt::Key_Return);
        // Written as an editor does: a new file renamed over the old one.
        WriteBytes(f.NotesPath + ".editor", outside.toStdString());
        QVERIFY(::rename((f.NotesPath + ".editor").c_str(), f.NotesPath.c_str()) == 0);
        FormVorlin->SetText("ours");
        if (inBackground) {
            f.Controller->SaveInBackground();
            FormVorlin->Controller->Store()->WaitForSaves();
        } else {
            SaveAllNotes();
        }
        QVERIFY(ReadBytes(f.NotesPath).find("\r\nours\r\n") != std::string::npos);
        QTRY_COMPARE(ok.Count, kept ? 1 : 0);
        if (!kept) {
            QVERIFY(!QFile::exists(QString::fromStdString(f.NotesPath + ".bak")));
            return;
        }
        QCOMPARE(ReadBytes(f.NotesPath + ".bak"), outside.toStdString());
        QVERIFY(ok.Text.contains(QString::fromStdString(f.NotesPath + ".bak")));
        // Our own save is no outside change.
        FormVorlin->SetText("ours again");
        SaveAllNotes();
        QVERIFY(!QFile::exists(QString::fromStdString(f.NotesPath + ".bak.1")));
    }

    // Changes that leave the size and the modification time as they were: a rewrite in place
    // with the times put back (cp -p, touch -r) is seen by the change time and kept; a new mode
    // moves the change time too, but leaves the bytes read at the start, and keeps nothing.
    void anOutsideChangeThatPutsBackTheTimeIsKept_data() {
        QTest::addColumn<bool>("rewrite");
        QTest::newRow("rewritten in place, the times put back") << true;
        QTest::newRow("the mode changed") << false;
    }

    void anOutsideChangeThatPutsBackTheTimeIsKept() {
        QFETCH(bool, rewrite);
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        TBoxAnswerer ok(Qt::Key_Return);
        struct stat read;
        QVERIFY(::stat(f.NotesPath.c_str(), &read) == 0);
        // The change time moves in ticks of the kernel's clock: the change waits for the next.
        const std::string probe = f.Path("probe");
        struct stat now = read;
        while (now.st_ctim.tv_sec == read.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == read.st_ctim.tv_nsec) {
            WriteBytes(probe, "tick");
            QVERIFY(::stat(probe.c_str(), &now) == 0);
        }
        std::string outside = TwoNotes;
        if (rewrite) {
            outside[outside.find("\r\na\r\n") + 2] = 'A';
            WriteBytes(f.NotesPath, outside);
            const struct timespec times[2] = {read.st_atim, read.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, f.NotesPath.c_str(), times, 0) == 0);
        } else {
            QVERIFY(::chmod(f.NotesPath.c_str(), 0640) == 0);
        }
        FormVorlin->SetText("ours");
        SaveAllNotes();
        QVERIFY(ReadBytes(f.NotesPath).find("\r\nours\r\n") != std::string::npos);
        QTRY_COMPARE(ok.Count, rewrite ? 1 : 0);
        QCOMPARE(QFile::exists(QString::fromStdString(f.NotesPath + ".bak")), rewrite);
        if (rewrite) QCOMPARE(ReadBytes(f.NotesPath + ".bak"), outside);
    }

    // The autosave's delay passes while the user is told of the copy kept: the save is
    // written already, so the autosave finds nothing new, and the same outside version is
    // neither kept twice nor told of twice.
    void theBoxOfAKeptCopyComesAfterTheSaveAndAlone() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        SaveAllNotes();
        TNotesStore* store = FormVorlin->Controller->Store();
        bool savedWhenTold = false;
        bool told = false;
        TBoxAnswerer ok(Qt::Key_Return, [&] {
            if (!std::exchange(told, true))
                savedWhenTold = ReadBytes(f.NotesPath).find("\r\nours\r\n") != std::string::npos;
            if (store->AutosavePending()) return false;
            store->WaitForSaves(); // what the autosave queued, if anything, is written
            return true;
        });
        const std::string outside = "[Note-1]\r\nText=1,2,300,200\r\nmuokattu\r\n\r\n";
        WriteBytes(f.NotesPath + ".editor", outside);
        QVERIFY(::rename((f.NotesPath + ".editor").c_str(), f.NotesPath.c_str()) == 0);
        FormVorlin->Memo->appendPlainText("ours");
        QVERIFY(store->AutosavePending());
        SaveAllNotes();
        QVERIFY(WaitUntilSaved());
        QCOMPARE(ok.Count, 1);
        QVERIFY(savedWhenTold);
        QVERIFY(ok.Text.contains("muistilaput tallentuivat tiedostoon " +
                                 QString::fromStdString(f.NotesPath)));
        QCOMPARE(ReadBytes(f.NotesPath + ".bak"), outside);
        QVERIFY(!QFile::exists(QString::fromStdString(f.NotesPath + ".bak.1")));
    }

    // The outside version is kept, then the save itself fails: the words say both, and the
    // next save keeps no second copy of the same version.
    void aKeptCopyAndAFailedSaveAreToldTogether_data() {
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("a save that waits") << false;
        QTest::newRow("a background save") << true;
    }

    void aKeptCopyAndAFailedSaveAreToldTogether() {
        QFETCH(bool, inBackground);
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        SaveAllNotes();
        WriteBytes(f.NotesPath + ".editor", TwoNotes + "\r\n");
        QVERIFY(::rename((f.NotesPath + ".editor").c_str(), f.NotesPath.c_str()) == 0);
        FormVorlin->SetText(std::string(4000, 'x'));
        TBoxAnswerer ok(Qt::Key_Return);
        QString told;
        {
            const TFileSizeLimit limit(1000);
            if (inBackground) {
                f.Controller->SaveInBackground();
                FormVorlin->Controller->Store()->WaitForSaves();
            } else {
                try {
                    SaveAllNotes();
                    QFAIL("the save must fail");
                } catch (const zo::EInOutError& e) {
                    told = QString::fromLocal8Bit(e.what());
                }
            }
            QCOMPARE(ReadBytes(f.NotesPath), TwoNotes + "\r\n");
        }
        QVERIFY(WaitUntilSaved());
        QCOMPARE(ok.Count, inBackground ? 1 : 0); // a save that waits leaves it to its caller
        if (inBackground) told = ok.Text;
        const std::string bak = f.NotesPath + ".bak";
        QVERIFY2(told.contains(QString::fromStdString("on tallessa nimellä " + bak +
                                                      ", mutta muistilappuja ei voitu tallentaa")),
                 qPrintable(told));
        QCOMPARE(ReadBytes(bak), TwoNotes + "\r\n");
        SaveAllNotes();
        QVERIFY(ReadBytes(f.NotesPath).find(std::string(4000, 'x')) != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(bak + ".1")));
    }

    void aFailedSaveNamesTheFileAndKeepsTheNotes() {
        TNotesFixture f;
        f.NotesPath = f.Path("missing-dir/notes.ini");
        f.Start();
        FormVorlin->SetText("keep me");
        try {
            SaveAllNotes();
            QFAIL("the save must fail");
        } catch (const zo::EInOutError& e) {
            QVERIFY(std::string(e.what()).find("Cannot create file " + f.NotesPath) == 0);
        }
        QCOMPARE(FormVorlin->Text(), std::string("keep me"));
    }

    // A file that holds more than its notes could take in is copied aside before any save.
    void aPartlyReadFileIsKeptAsACopy_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("copied");
        QTest::newRow("our own file") << QByteArray::fromStdString(TwoNotes) << false;
        QTest::newRow("a gap in the numbers")
            << QByteArray("[Note-1]\r\nText=1,2,300,200\r\none\r\n\r\n[Note-3]\r\nText=1,2,3,"
                          "4\r\nthree\r\n")
            << true;
        QTest::newRow("a line before the key line")
            << QByteArray("[Note-1]\r\n;comment\r\nText=1,2,300,200\r\nx\r\n") << true;
        QTest::newRow("a duplicated header")
            << QByteArray("[Note-1]\r\nText=1,2,300,200\r\nx\r\n[Note-1]\r\nText=1,2,3,4\r\ny\r\n")
            << true;
        QTest::newRow("blank lines only") << QByteArray("\r\n\r\n") << false;
        QTest::newRow("notes after a byte 26")
            << QByteArray(
                   "[Note-1]\r\nText=1,2,300,200\r\nx\r\n\x1A[Note-2]\r\nText=1,2,3,4\r\ny\r\n")
            << true;
        QTest::newRow("a byte 26 at the very end")
            << QByteArray("[Note-1]\r\nText=1,2,300,200\r\nx\r\n\x1A") << false;
        QTest::newRow("text in another 8-bit encoding")
            << QByteArray("[Note-1]\r\nText=1,2,300,200\r\n\xE4iti\r\n") << true;
    }

    void aPartlyReadFileIsKeptAsACopy() {
        QFETCH(QByteArray, file);
        QFETCH(bool, copied);
        TNotesFixture f;
        const std::string original = file.toStdString();
        WriteBytes(f.NotesPath, original);
        WriteBytes(f.NotesPath + ".bak", "an older copy");
        TBoxAnswerer ok(Qt::Key_Return);
        f.Start();
        SaveAllNotes();
        QCOMPARE(ReadBytes(f.NotesPath + ".bak"), std::string("an older copy"));
        QCOMPARE(ReadBytes(f.NotesPath + ".bak.1"), copied ? original : std::string());
        QTRY_COMPARE(ok.Count, copied ? 1 : 0);
        if (copied) QVERIFY(ok.Text.contains(QString::fromStdString(f.NotesPath + ".bak.1")));
    }

    void textInAnother8BitEncodingStaysReadable() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, "[Note-1]\r\nText=1,2,300,200\r\n\xE4iti ja is\xE4\r\n");
        TBoxAnswerer ok(Qt::Key_Return);
        f.Start();
        QCOMPARE(FormVorlin->Memo->toPlainText(), QString::fromUtf8("äiti ja isä"));
    }

    void autosaveWritesShortlyAfterTheLastChange() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        f.Start();
        Notes()[1]->Memo->appendPlainText("d");
        QTRY_VERIFY_WITH_TIMEOUT(
            ReadBytes(f.NotesPath).find("b\r\nc\r\nd\r\n") != std::string::npos, 5000);
    }

    // The save waits for a quiet moment only up to its bound: a user who never pauses is saved
    // all the same, and a change after that save waits for a save of its own.
    void autosaveComesAfterAQuietMomentOrItsBound_data() {
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<int>("boundMs");
        QTest::addColumn<bool>("goingOn");
        const int hour = 3600 * 1000;
        QTest::newRow("changes that never pause") << hour << 20 << true;
        QTest::newRow("one change, then quiet") << 20 << hour << false;
    }

    void autosaveComesAfterAQuietMomentOrItsBound() {
        QFETCH(int, quietMs);
        QFETCH(int, boundMs);
        QFETCH(bool, goingOn);
        int saves = 0;
        TAutosave autosave(quietMs, boundMs, [&saves] { ++saves; });
        autosave.Changed();
        QVERIFY(QTest::qWaitFor([&] {
            if (goingOn && saves == 0) autosave.Changed();
            return saves == 1;
        }));
        QVERIFY(!autosave.Pending());
        autosave.Changed();
        QVERIFY(autosave.Pending());
        QCOMPARE(saves, 1);
    }

    void aFailingAutosaveShowsItsErrorOnce() {
        TNotesFixture f;
        f.NotesPath = f.Path("missing-dir/notes.ini");
        f.Start();
        TBoxAnswerer ok(Qt::Key_Return);
        FormVorlin->Memo->appendPlainText("one");
        QTRY_COMPARE_WITH_TIMEOUT(ok.Count, 1, 5000);
        FormVorlin->Memo->appendPlainText("two");
        QVERIFY(WaitUntilSaved());
        QCOMPARE(ok.Count, 1);
        QVERIFY(ok.Text.startsWith("Cannot create file"));
        QCOMPARE(FormVorlin->Text(), std::string("one\r\ntwo"));
    }

    // The focus-change save is written on the saver's thread; its failure is shown once per
    // cause, and again after a save has succeeded in between.
    void aBackgroundSaveReportsAFailureOncePerCause() {
        TNotesFixture f;
        f.NotesPath = f.Path("later/notes.ini");
        f.Start();
        TBoxAnswerer ok(Qt::Key_Return);
        auto saveAndSettle = [&f] {
            f.Controller->SaveInBackground();
            QVERIFY(WaitUntilSaved());
        };
        FormVorlin->SetText("one");
        saveAndSettle();
        QCOMPARE(ok.Count, 1);
        QVERIFY(ok.Text.startsWith(QString::fromStdString("Cannot create file " + f.NotesPath)));
        saveAndSettle();
        QCOMPARE(ok.Count, 1);

        QVERIFY(QDir(f.Dir.path()).mkdir("later"));
        saveAndSettle();
        QCOMPARE(ReadBytes(f.NotesPath),
                 "[Note-1]\r\nText=" + FormVorlin->GetPlacement() + "\r\none\r\n\r\n");
        QVERIFY(QDir(f.Dir.filePath("later")).removeRecursively());
        saveAndSettle();
        QCOMPARE(ok.Count, 2);
        QCOMPARE(FormVorlin->Text(), std::string("one"));
    }

    // A background save that failed before a save at the end succeeded with the same bytes:
    // its late result must not be taken for the end's.
    void aLateResultOfAnEarlierSaveIsNotShown() {
        TNotesFixture f;
        f.NotesPath = f.Path("later/notes.ini");
        f.Start();
        TBoxAnswerer ok(Qt::Key_Return);
        FormVorlin->SetText("one");
        f.Controller->SaveInBackground();
        FormVorlin->Controller->Store()
            ->WaitForSaves(); // failed; its result waits in the event queue
        QVERIFY(QDir(f.Dir.path()).mkdir("later"));
        SaveAllNotes();
        QVERIFY(WaitUntilSaved());
        QCOMPARE(ok.Count, 0);
        QVERIFY(ReadBytes(f.NotesPath).find("\r\none\r\n") != std::string::npos);
    }

    // What a background save has queued never lands after a save made at the end.
    void theFinalSaveComesAfterEveryQueuedOne() {
        TNotesFixture f;
        f.Start();
        for (int i = 0; i < 20; ++i) {
            FormVorlin->SetText(std::to_string(i));
            f.Controller->SaveInBackground();
        }
        FormVorlin->SetText("last");
        SaveAllNotes();
        QVERIFY(WaitUntilSaved());
        QVERIFY(ReadBytes(f.NotesPath).find("\r\nlast\r\n") != std::string::npos);
    }

    // The note's bytes are kept between saves; every way the text can change must renew them.
    void theSavedTextFollowsEveryEdit() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("ab");
        QCOMPARE(main->Text(), std::string("ab"));
        main->Memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(main->Memo, "c");
        QCOMPARE(main->Text(), std::string("abc"));
        QTest::keyClick(main->Memo, Qt::Key_Return);
        QCOMPARE(main->Text(), std::string("abc\r\n"));
        main->Memo->undo();
        QCOMPARE(main->Text(), std::string("abc"));
        main->Memo->selectAll();
        main->Memo->cut();
        QCOMPARE(main->Text(), std::string());
        main->Memo->paste();
        QCOMPARE(main->Text(), std::string("abc"));
        main->Memo->document()->setPlainText("x");
        QCOMPARE(main->Text(), std::string("x"));
        SaveAllNotes();
        QVERIFY(ReadBytes(f.NotesPath).find("\r\nx\r\n") != std::string::npos);
    }

    // A note's text, whether it comes from the file or replaces another (closing the main
    // note): read from the top, the caret at its start, nothing to undo, typing goes in first.
    void aNotesTextStartsAtTheTopWithNothingToUndo() {
        std::string lines;
        for (int i = 1; i <= 40; ++i) lines += "rivi " + std::to_string(i) + "\r\n";
        TNotesFixture f;
        WriteBytes(f.NotesPath, "[Note-1]\r\nText=100,100,200,150\r\n" + lines +
                                    "\r\n[Note-2]\r\nText=300,120,187,160\r\n" + lines + "\r\n");
        TFormVorlin* main = f.Start();
        TFormVorlin* second = Notes().back();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        main->Memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(main->Memo, "typed");
        QVERIFY(main->SetText("uusi\r\n" + lines));
        for (TFormVorlin* w : {main, second}) {
            QPlainTextEdit* memo = w->Memo;
            QCOMPARE(memo->textCursor().position(), 0);
            QVERIFY(memo->verticalScrollBar()->maximum() > 0); // more lines than the window holds
            QCOMPARE(memo->verticalScrollBar()->value(), 0);
            QVERIFY(!memo->document()->isUndoAvailable());
            QVERIFY(!memo->document()->isModified());
            QTest::keyClicks(memo, "x");
            QVERIFY(w->Text().starts_with(w == main ? "xuusi\r\nrivi 1\r\n" : "xrivi 1\r\n"));
        }
    }

    void aSaveKeepsTheFilesPermissions() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, TwoNotes);
        QVERIFY(::chmod(f.NotesPath.c_str(), 0600) == 0);
        f.Start();
        FormVorlin->SetText("changed");
        SaveAllNotes();
        struct stat st;
        QVERIFY(::stat(f.NotesPath.c_str(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(TestNotesFile)
#include "tst_notesfile.moc"
