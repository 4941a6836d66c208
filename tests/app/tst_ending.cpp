// Ending the program, closing one note and the archive log.
#include "Notes.h"
#include "NotesFormat.h"
#include "TestSupport.h"
#include "Version.h"
#include "VorlinF.h"
#include "ZoFiles.h"
#include "ZoText.h"

#include <climits>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One note in the file's form: its section, the placement, the text and an empty line, each ended
// by CR LF. Tests write these bytes before the start and compare the file with them later to see
// whether anything was saved.
const std::string Stored = "[Note-1]\r\nText=100,100,200,150\r\nstored\r\n\r\n";

// For tests of what a close or an end writes and tells: an autosave would write (or fail and
// say so) before them or not, depending on how busy the machine is.
void NoAutosave(TNotesFixture& f) {
    // A day, 86,400,000 ms, which fits an int. Start() hands Limits to the new controller, so this
    // has to be called before it.
    f.Limits.AutosaveDelayMs = 24 * 60 * 60 * 1000;
}

// Follows NotesPath as it is at the call: a test that moves the notes file must do so before
// asking for the log.
std::string LogPath(const TNotesFixture& f) {
    return ArchivePath(f.NotesPath);
}

// Makes the note by the handler of the menu command, so a main window must exist. The new note is
// found as the last of Notes(), which is in creation order. The program owns it: after CloseNote()
// the pointer must not be used.
TFormVorlin* NewNote(const std::string& text) {
    FormVorlin->MnUusiClick();
    Notes().back()->SetText(text);
    return Notes().back();
}

// A file where the rescue folder should be (or with `link`, a link to another folder, such as
// another user could plant): no rescue file can be made.
void SpoilDataFolder(const TNotesFixture& f, bool link = false) {
    ::mkdir(f.Path("data").c_str(), 0700); // there already when made for another user
    // A plain file holds the folder's name, so the folder can neither be made nor entered.
    if (!link) return WriteBytes(f.Path("data/vorlin"), "no folder");
    QVERIFY(::mkdir(f.Path("data/elsewhere").c_str(), 0700) == 0);
    // The link is relative and leads to a folder that exists and can be written. A rescue that
    // followed it would therefore succeed, which is how a test can tell that it was refused.
    QVERIFY(::symlink("elsewhere", f.Path("data/vorlin").c_str()) == 0);
}

QString RescueFolder(const TNotesFixture& f) {
    return f.Dir.filePath(QStringLiteral("data/vorlin"));
}

// Hidden files count too, so that a leftover whose name begins with a dot is not overlooked. A
// missing folder gives an empty list.
QStringList RescueFiles(const TNotesFixture& f) {
    return QDir(RescueFolder(f)).entryList(QDir::Files | QDir::Hidden);
}

// The whole notes file expected when the main window's note is the only one. The placement is
// asked from the live window, since the window manager may have moved it; FormVorlin must still
// exist.
std::string OneNote(const std::string& text) {
    return "[Note-1]\r\nText=" + FormVorlin->GetPlacement() + "\r\n" + text + "\r\n\r\n";
}

// The one rescue file there must be: its name, its mode and its folder's, its bytes.
void CheckTheRescueFile(const TNotesFixture& f, const std::string& bytes) {
    // A failed check returns from this helper only, and the calling test goes on; the failure is
    // recorded all the same.
    const QStringList files = RescueFiles(f);
    QCOMPARE(files.size(), 1);
    // The part after the last slash. Without a slash, rfind gives npos, and npos + 1 wraps to 0,
    // so the whole path is taken.
    const QString notes = QString::fromStdString(f.NotesPath.substr(f.NotesPath.rfind('/') + 1));
    // Too long a notes file's name is cut and marked with a hash.
    const QRegularExpression name(
        QStringLiteral("^(.+?)(~[0-9a-f]{16})?\\.\\d{8}-\\d{6}\\.%1$").arg(::getpid()));
    // The name expected is the notes file's name, 8 digits, a dash, 6 digits and this process's
    // id, as in notes.ini.DDDDDDDD-DDDDDD.123. The first group is lazy, so that a tilde with 16
    // hex digits falls into the second group and not into the name.
    const QRegularExpressionMatch match = name.match(files[0]);
    QVERIFY2(match.hasMatch(), qPrintable(files[0]));
    // NAME_MAX counts bytes, not characters, hence the UTF-8 size. The time and the process id add
    // at least 18 bytes, so a notes file's name that is NAME_MAX long has to be cut.
    QVERIFY(files[0].toUtf8().size() <= NAME_MAX);
    // Without the hash the name must be there in full; with it, what is left must still be the
    // beginning of the name.
    if (match.captured(2).isEmpty())
        QCOMPARE(match.captured(1), notes);
    else
        QVERIFY(notes.startsWith(match.captured(1)));
    const std::string path = (RescueFolder(f) + u'/' + files[0]).toStdString();
    QCOMPARE(ReadBytes(path), bytes);
    struct stat st;
    // lstat and not stat: a symbolic link to a proper file or folder must not pass for one.
    QVERIFY(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    // The notes are private: no one but the owner may read the file or, below, enter its folder.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(::lstat(RescueFolder(f).toLocal8Bit().constData(), &st) == 0 && S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

} // namespace

// Each test makes its own fixture, brings the program to a close of one note or to its end, and
// then reads the files left behind. The main window's Closed signal stands for the end of the
// program, whichever note was asked to close. Boxes are modal, so a TBoxAnswerer must be in place
// before the call that opens one.
class TestEnding : public QObject {
    Q_OBJECT

private slots:
    void closeQueryFollowsTheFlags_data() {
        QTest::addColumn<bool>("closing");
        QTest::addColumn<bool>("allowClose");
        QTest::addColumn<bool>("canClose");
        QTest::addColumn<bool>("saved");
        // A note the program itself is closing may go without a save: whoever closes it sees to
        // its text. The last row, a request from the user, has to save first.
        QTest::newRow("closing by the program") << true << true << true << false;
        QTest::newRow("refused Alt+F4") << false << false << false << false;
        QTest::newRow("ordinary close request") << false << true << true << true;
    }

    void closeQueryFollowsTheFlags() {
        QFETCH(bool, closing);
        QFETCH(bool, allowClose);
        QFETCH(bool, canClose);
        QFETCH(bool, saved);
        TNotesFixture f;
        WriteBytes(f.NotesPath, Stored);
        TFormVorlin* w = f.Start();
        w->SetText("edited");
        if (closing) f.Controller->BeginClosing(w);
        w->AllowClose = allowClose;
        // Starts as the opposite of the expected answer, so a query that leaves it untouched fails
        // the test.
        bool result = !canClose;
        w->FormCloseQuery(w, result);
        QCOMPARE(result, canClose);
        // The note's text is no longer the one in Stored, so a save shows as a difference in the
        // file.
        QCOMPARE(ReadBytes(f.NotesPath) != Stored, saved);
        QVERIFY(w->AllowClose); // reset after every request
    }

    void theCloseButtonOfAnyNoteSavesAllAndEnds() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("one");
        TFormVorlin* second = NewNote("two");
        // The signal is watched on the main window although the second note is the one closed: the
        // close button of any note ends the whole program.
        QSignalSpy ended(main, &TFormVorlin::Closed);
        QVERIFY(second->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath).find("two") != std::string::npos);
        QVERIFY(!main->isVisible());
    }

    void closeRequestsAfterTheLastSaveSaveNothingMore() {
        // The window system hands over a batch of close requests (log-off, a double click):
        // the second comes after the first has saved and released its note.
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("one");
        TFormVorlin* second = NewNote("two");
        TFormVorlin* third = NewNote("three");
        QVERIFY(second->close());
        const std::string saved = ReadBytes(f.NotesPath);
        QVERIFY(saved.find("two") != std::string::npos);
        // A save made now would lack the note already released and overwrite the full set with a
        // smaller one. The comparison with the bytes read after the first close catches that.
        QVERIFY(third->close());
        QCOMPARE(ReadBytes(f.NotesPath), saved);
    }

    void altF4AsksAndCancelKeepsEverything() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, Stored);
        TFormVorlin* w = f.Start();
        w->SetText("edited");
        // The edit's own autosave comes first, so that the question has the file to itself.
        QVERIFY(WaitUntilSaved());
        const std::string before = ReadBytes(f.NotesPath);
        // The stamp is kept beside the bytes because a second save would write the same contents,
        // and comparing those alone would not show it.
        const zo::TFileStamp written = zo::FileStamp(f.NotesPath);
        QSignalSpy ended(w, &TFormVorlin::Closed);
        {
            // The inner block ends this answerer before the next one is made, so that each counts
            // its own boxes.
            TBoxAnswerer cancel(Qt::Key_Escape);
            w->FormKeyDown(w, Qt::Key_F4, Qt::AltModifier);
            QCOMPARE(cancel.Count, 1);
            QCOMPARE(cancel.Caption, QString("Vorlin"));
            QCOMPARE(cancel.Text, QString("Suljetaan ohjelma."));
        }
        QVERIFY(w->isVisible());
        QCOMPARE(ended.count(), 0);
        // Not saved again: a cancelled question does not end anything.
        QVERIFY(WaitUntilSaved());
        QCOMPARE(ReadBytes(f.NotesPath), before);
        QVERIFY(zo::FileStamp(f.NotesPath) == written);
        QVERIFY(w->AllowClose);
        // The next close request ends the program without asking.
        TBoxAnswerer none;
        // The refusal held for the one request only. AllowClose is true again, so this close goes
        // through, and the answerer without a key shows that no question came.
        QVERIFY(w->close());
        QCOMPARE(none.Count, 0);
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath).find("edited") != std::string::npos);
    }

    void altF4WithOkSavesAndEnds() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        w->SetText("kept");
        QSignalSpy ended(w, &TFormVorlin::Closed);
        TBoxAnswerer ok(Qt::Key_Return);
        w->FormKeyDown(w, Qt::Key_F4, Qt::AltModifier);
        QCOMPARE(ok.Count, 1);
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath).find("kept") != std::string::npos);
    }

    void keysWithOtherModifiersDoNothing() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        // No box is expected, but if one opened without an answerer it would wait for a user and
        // hang the test.
        TBoxAnswerer box(Qt::Key_Escape);
        w->FormKeyDown(w, Qt::Key_F1, Qt::ControlModifier);
        w->FormKeyDown(w, Qt::Key_F10, Qt::ControlModifier);
        w->FormKeyDown(w, Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier);
        // A box or a menu would be open by now: both open within the key's handling.
        QCOMPARE(box.Count, 0);
        QVERIFY(!w->Menu()->isVisible());
        QVERIFY(w->isVisible());
    }

    void altF4WithShiftOrCtrlClosesWithoutAsking_data() {
        QTest::addColumn<int>("modifiers");
        // The test data column is an int, so the flags are converted here and turned back into
        // KeyboardModifiers at the call.
        QTest::newRow("shift") << int(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("ctrl") << int(Qt::AltModifier | Qt::ControlModifier);
    }

    void altF4WithShiftOrCtrlClosesWithoutAsking() {
        QFETCH(int, modifiers);
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        w->SetText("ilman kysymystä");
        QSignalSpy ended(w, &TFormVorlin::Closed);
        // Escape would cancel a question, so if one were asked the program would stay open and the
        // count of ends would fail as well.
        TBoxAnswerer box(Qt::Key_Escape);
        w->FormKeyDown(w, Qt::Key_F4, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.Count, 0);
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath).find("ilman kysymystä") != std::string::npos);
    }

    void ctrlQCancelNothingOkSavesAndEnds() {
        TNotesFixture f;
        // The file must still equal Stored after the cancelled question. An autosave during the
        // question's event loop would change it.
        NoAutosave(f);
        WriteBytes(f.NotesPath, Stored);
        TFormVorlin* w = f.Start();
        w->SetText("edited");
        QSignalSpy ended(w, &TFormVorlin::Closed);
        {
            TBoxAnswerer cancel(Qt::Key_Escape);
            // The result is not needed: these tests call Menu() before the first use of a menu
            // command.
            w->Menu();
            w->MnSuljeKaikki->trigger();
            QCOMPARE(cancel.Count, 1);
        }
        QCOMPARE(ended.count(), 0);
        QCOMPARE(ReadBytes(f.NotesPath), Stored);
        TBoxAnswerer ok(Qt::Key_Return);
        w->MnSuljeKaikki->trigger();
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath).find("edited") != std::string::npos);
    }

    void aboutBoxShowsTheNotesFile() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        TBoxAnswerer ok(Qt::Key_Return);
        w->FormKeyDown(w, Qt::Key_F1, Qt::NoModifier);
        QCOMPARE(ok.Count, 1);
        QCOMPARE(ok.Caption, QString("Information"));
        // The version and the date come from the program's own constants, so a new release does
        // not break the comparison; the rest must match to the letter.
        QCOMPARE(ok.Text, "Vorlin - Muistilappu\n\nUseita muistilappuja tallennuksineen\n"
                          "tiedostoon: " +
                              QString::fromStdString(f.NotesPath) + "\n\nVersio " + VorlinVersion +
                              "  " + VorlinDate +
                              "\nVorlinin kehittäjät\n"
                              "kehittajat@vorlin.invalid\nhttps://vorlin.invalid");
    }

    void f10OpensTheMenuBelowTheWindowsCorner() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        w->SetFrameRect(QRect(500, 400, 187, 160));
        w->FormKeyDown(w, Qt::Key_F10, Qt::NoModifier);
        QTRY_VERIFY(w->Menu()->isVisible());
        // 20 pixels right of and 50 below the frame's corner: 500 + 20 and 400 + 50.
        QCOMPARE(w->PopupMenu->pos(), QPoint(520, 450));
        w->PopupMenu->close();
    }

    void shiftF10OpensTheMenuWhereTheMenuKeyDoes() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        w->SetFrameRect(QRect(500, 400, 187, 160));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // What the platform makes of the Menu key.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(3, 3),
                                  w->Memo->mapToGlobal(QPoint(3, 3)));
        // The event carries the point (3, 3), yet the menu is expected at the viewport's corner
        // (0, 0). The different point shows that a keyboard request's own position is not used.
        QApplication::sendEvent(w->Memo, &menuKey);
        QTRY_VERIFY(w->Menu()->isVisible());
        const QPoint byMenuKey = w->PopupMenu->pos();
        // Closed before the second try; left open, it would satisfy the next wait for a visible
        // menu at once.
        w->PopupMenu->close();
        // Sent to the native window, so that the key takes the way of a real one through the
        // focused control and not straight into FormKeyDown.
        QTest::keyClick(w->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(w->PopupMenu->isVisible());
        QCOMPARE(w->PopupMenu->pos(), byMenuKey);
        QCOMPARE(byMenuKey, w->Memo->viewport()->mapToGlobal(QPoint(0, 0)));
        w->PopupMenu->close();
    }

    // The log sits beside the notes file and is never the notes file itself.
    void theLogIsInTheNotesFilesOwnFolder_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("log");
        // The extension of the last path component gives way to .log, so a.b.txt becomes a.b.log.
        // A dot in a folder's name or at the start of the file's name begins no extension, and
        // there .log is added. It is added to notes.log too, which would otherwise be its own log.
        const std::pair<const char*, const char*> cases[] = {
            {"/data/notes.ini", "/data/notes.log"},
            {"/data/a.b.txt", "/data/a.b.log"},
            {"/home/u/.config/vorlin/muistilaput", "/home/u/.config/vorlin/muistilaput.log"},
            {"/my.dir/notes", "/my.dir/notes.log"},
            {"/data/notes.log", "/data/notes.log.log"},
            {"/data/.muistilaput", "/data/.muistilaput.log"},
            {"notes.ini", "notes.log"},
        };
        for (auto [notes, log] : cases) QTest::newRow(notes) << QString(notes) << QString(log);
    }

    void theLogIsInTheNotesFilesOwnFolder() {
        QFETCH(QString, notes);
        QFETCH(QString, log);
        QCOMPARE(QString::fromStdString(ArchivePath(notes.toStdString())), log);
    }

    void archiveRecordsTheDisplayLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("record");
        // A note without text leaves no record, not even the heading.
        QTest::newRow("empty note") << ""
                                    << "";
        // A single line break makes two empty display lines, but one is recorded: the empty line
        // after the last break is left out. In the same way "a" and a break give the one line "a"
        // in the next row. The last CR LF of a record is the empty line that ends it.
        QTest::newRow("one line break") << "\n"
                                        << "[Note-]\r\n\r\n\r\n";
        QTest::newRow("text and a line break") << "a\n"
                                               << "[Note-]\r\na\r\n\r\n";
        QTest::newRow("two lines") << "a\nb"
                                   << "[Note-]\r\na\r\nb\r\n\r\n";
    }

    void archiveRecordsTheDisplayLines() {
        QFETCH(QString, text);
        QFETCH(QString, record);
        TNotesFixture f;
        f.Start();
        TFormVorlin* note = NewNote("");
        note->Memo->setPlainText(text);
        CloseNote(note);
        QCOMPARE(QString::fromStdString(ReadBytes(LogPath(f))), record);
        // The main note is still open, so closing the further one did not end the program.
        QCOMPARE(Notes().size(), size_t(1));
    }

    void aWrappedParagraphIsThreeLogLinesButOneFileLine() {
        TNotesFixture f;
        f.Start();
        TFormVorlin* note = NewNote("");
        // Shown because the window's width decides where the paragraph wraps.
        note->show();
        note->Memo->setPlainText("sana ");
        // Grow the paragraph until the window shows it on exactly three lines.
        while (note->DisplayLines().size() < 3) note->Memo->insertPlainText("sana ");
        note->Memo->moveCursor(QTextCursor::End);
        const QStringList lines = note->DisplayLines();
        // One word of five characters was added at a time, so the loop should stop at exactly
        // three lines; the test means nothing with any other number.
        QCOMPARE(lines.size(), 3);
        SaveAllNotes();
        const std::string saved = ReadBytes(f.NotesPath);
        // In the notes file the paragraph is followed by its line break at once, with no breaks
        // where the window wrapped it. Otherwise each save and load would cut the text into more
        // paragraphs.
        QVERIFY(saved.find(note->Text() + "\r\n") != std::string::npos);
        QVERIFY(note->Text().find('\r') == std::string::npos);

        CloseNote(note);
        // The log takes the lines as displayed, each ended by CR LF, and then the empty line that
        // ends the record.
        QCOMPARE(QString::fromStdString(ReadBytes(LogPath(f))),
                 "[Note-]\r\n" + lines.join("\r\n") + "\r\n\r\n");
    }

    void aParagraphTheLayoutLeftPartlyUnbrokenIsArchivedWhole() {
        TNotesFixture f;
        f.Start();
        TFormVorlin* note = NewNote("");
        note->show();
        const QString text = QString("sana ").repeated(40);
        note->Memo->setPlainText(text);
        // What a layout that gives up on a paragraph too long for it leaves: lines for a part.
        QTextLayout* layout = note->Memo->document()->begin().layout();
        layout->beginLayout();
        // The paragraph has 200 characters and only the first 5 get a line. An archive built from
        // the layout's lines alone would lose the other 195 when the note closes.
        layout->createLine().setNumColumns(5);
        layout->endLayout();
        CloseNote(note);
        // The whole paragraph is one line here: where the layout does not cover the text, its
        // partial break after 5 characters is not used either.
        QCOMPARE(QString::fromStdString(ReadBytes(LogPath(f))), "[Note-]\r\n" + text + "\r\n\r\n");
    }

    void theLogKeepsEarlierRecords() {
        TNotesFixture f;
        // Written before the start, as an earlier run would have left it. Both closes must add
        // after it, in the order they were made.
        WriteBytes(LogPath(f), "[Note-]\r\nold\r\n\r\n");
        f.Start();
        CloseNote(NewNote("new"));
        CloseNote(NewNote("newer"));
        QCOMPARE(
            ReadBytes(LogPath(f)),
            std::string("[Note-]\r\nold\r\n\r\n[Note-]\r\nnew\r\n\r\n[Note-]\r\nnewer\r\n\r\n"));
    }

    void aClosedNoteLeavesTheSetAtOnceAndIsDeletedLater() {
        TNotesFixture f;
        f.Start();
        // A QPointer turns null when its object is deleted, so the test can ask about the note
        // without touching freed memory.
        QPointer<TFormVorlin> note = NewNote("x");
        note->Menu();
        note->MnSulje->trigger();
        QCOMPARE(Notes().size(), size_t(1));
        QVERIFY(!note.isNull()); // still alive until the command has finished
        // Deferred deletions wait for the event loop, which does not run here, so they are carried
        // out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(note.isNull());
        SaveAllNotes();
        // Only the main note is left, and it is saved as the first section.
        QVERIFY(ReadBytes(f.NotesPath).find("[Note-2]") == std::string::npos);
    }

    void closingTheMainWindowTakesOverTheFirstFurtherNote() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("main text");
        TFormVorlin* second = NewNote("second");
        // A frame of its own, so that the main window can be seen to take over the placement as
        // well as the text.
        second->SetFrameRect(QRect(300, 120, 250, 180));
        TFormVorlin* third = NewNote("third");
        QPointer<TFormVorlin> secondGone = second;
        QSignalSpy ended(main, &TFormVorlin::Closed);

        // The main window carries the program and so cannot go while other notes are open. Its own
        // text is archived, then it takes the second note's contents, and that window is destroyed
        // in its place.
        CloseNote(main);
        QCOMPARE(ended.count(), 0);
        QVERIFY(secondGone.isNull()); // destroyed at once, not archived
        QCOMPARE(main->Text(), std::string("second"));
        QCOMPARE(main->FrameRect(), QRect(300, 120, 250, 180));
        QCOMPARE(Notes(), (std::vector<TFormVorlin*>{main, third}));
        QCOMPARE(ReadBytes(LogPath(f)), std::string("[Note-]\r\nmain text\r\n\r\n"));
        // The mark of a close by the program must be off the main window again. Left on, its next
        // close request would go through without saving.
        QVERIFY(!f.Controller->ClosedByProgram(main));
    }

    void closingTheOnlyNoteEmptiesTheNotesFileAndEnds() {
        TNotesFixture f;
        WriteBytes(f.NotesPath, Stored);
        TFormVorlin* main = f.Start();
        QSignalSpy ended(main, &TFormVorlin::Closed);
        CloseNote(main);
        QCOMPARE(ended.count(), 1);
        // The file is emptied, not left as it was: otherwise the archived note would come back at
        // the next start.
        QCOMPARE(ReadBytes(f.NotesPath), std::string());
        QCOMPARE(ReadBytes(LogPath(f)), std::string("[Note-]\r\nstored\r\n\r\n"));
    }

    void aLogThatCannotBeWrittenKeepsTheNoteOpen_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a directory where the log belongs") << "directory";
        QTest::newRow("a FIFO that nobody reads") << "fifo";
        QTest::newRow("another user's file in a sticky folder everyone may write") << "planted";
    }

    void aLogThatCannotBeWrittenKeepsTheNoteOpen() {
        QFETCH(QString, what);
        const bool planted = what == "planted";
        // Only root may give a file to another user.
        if (planted && ::geteuid() != 0) QSKIP("needs root to plant another user's file");
        TNotesFixture f;
        if (planted) {
            const std::string shared = f.Path("shared");
            // The mode is set by chmod as well, since the umask takes bits away from the one given
            // to mkdir. The leading 1 is the sticky bit.
            QVERIFY(::mkdir(shared.c_str(), 0755) == 0 && ::chmod(shared.c_str(), 01777) == 0);
            f.NotesPath = shared + "/notes.ini";
        }
        f.Start();
        const std::string log = LogPath(f);
        if (what == "directory") QVERIFY(::mkdir(log.c_str(), 0755) == 0);
        // Opening a FIFO for writing normally waits until someone reads it. The program must
        // report an error here and not hang.
        if (what == "fifo") QVERIFY(::mkfifo(log.c_str(), 0600) == 0);
        if (planted) {
            WriteBytes(log, "ansa");
            // The mode lets everyone write, so permissions are no reason to refuse. What must stop
            // the program is the file's owner together with the shared sticky folder.
            QVERIFY(::chown(log.c_str(), 64002, 64002) == 0 && ::chmod(log.c_str(), 0666) == 0);
        }
        TFormVorlin* note = NewNote("precious");
        TBoxAnswerer ok(Qt::Key_Return);
        note->Menu();
        note->MnSulje->trigger();
        QCOMPARE(ok.Count, 1);
        QCOMPARE(ok.Caption, QString("Vorlin"));
        QVERIFY(ok.Text.contains(QString::fromStdString(log)));
        if (planted) {
            QVERIFY(ok.Text.contains("Owned by another user in a shared folder"));
            // The bytes are unchanged: the text was not added to the other user's file before the
            // refusal.
            QCOMPARE(ReadBytes(log), std::string("ansa"));
        }
        QCOMPARE(Notes().size(), size_t(2));
        QCOMPARE(note->Text(), std::string("precious"));
        // An ordinary note again: its next close request is the close button's, all notes
        // saved and the program ended, not a close of this note alone and unarchived.
        QVERIFY(!f.Controller->ClosedByProgram(note));
        QSignalSpy ended(FormVorlin, &TFormVorlin::Closed);
        QVERIFY(note->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(f.NotesPath).find("precious") != std::string::npos);
    }

    void aNotesFileThatCannotBeEmptiedKeepsTheLastNote() {
        TNotesFixture f;
        // The folder does not exist, so neither the notes file nor the log beside it can be made.
        f.NotesPath = f.Path("missing-dir/notes.ini");
        TFormVorlin* main = f.Start();
        main->SetText("last");
        TBoxAnswerer ok(Qt::Key_Return);
        main->Menu();
        main->MnSulje->trigger();
        QCOMPARE(ok.Count, 1);
        QVERIFY(ok.Text.startsWith("Cannot"));
        QVERIFY(main->isVisible());
        QCOMPARE(main->Text(), std::string("last"));
        QVERIFY(!f.Controller->ClosedByProgram(main));
        // The failed close must not leave the controller in its ending phase, as the program goes
        // on.
        QVERIFY(f.Controller->Phase() != TNotes::TPhase::Ending);
    }

    // Neither the notes file nor the file beside it can take the last save: the notes go to a
    // rescue file, the user is told where, and the program ends as asked. Only when that
    // cannot be written either does it stay open, saying so and how to keep the notes.
    void aFailedSaveAtTheEndRescuesTheNotes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("rescueFolder");
        const std::pair<const char*, const char*> places[] = {
            {"a read-only folder", "free"},
            {"the longest name in a read-only folder", "free"},
            {"/dev/zero", "free"},
            {"a read-only folder", "a file"},
            {"a read-only folder", "a link"}};
        // Every way to end is tried with every place: 3 times 5 rows.
        for (const char* how : {"close request", "Ctrl+Q", "termination request"})
            for (const auto& [place, rescue] : places)
                QTest::addRow("%s, %s, rescue folder %s", how, place, rescue)
                    << QString(how) << QString(place) << QString(rescue);
    }

    void aFailedSaveAtTheEndRescuesTheNotes() {
        QFETCH(QString, how);
        QFETCH(QString, place);
        QFETCH(QString, rescueFolder);
        const bool rescued = rescueFolder == "free";
        TNotesFixture f;
        NoAutosave(f);
        // The file the error must name. For /dev/zero it is the new file beside it, as the device
        // itself can be opened; in the read-only folder it is the notes file, set below.
        std::string target = "/dev/zero.new";
        if (place == "/dev/zero") {
            f.NotesPath = "/dev/zero";
        } else {
            // Without write permission for anyone, its owner included. It is made before the
            // change of user, since the fixture's folder can then no longer be written by a test
            // started as root.
            QVERIFY(::mkdir(f.Path("ro").c_str(), 0555) == 0);
            const std::string name = place == "the longest name in a read-only folder"
                                         ? std::string(NAME_MAX, 'n')
                                         : std::string("notes.ini");
            f.NotesPath = target = f.Path(("ro/" + name).c_str());
        }
        // After the read-only folder is made and before anything creates the data folder, which
        // this makes itself and expects not to exist. Declared after the fixture, it is destroyed
        // first, so root is back when the temporary directory is removed.
        const TAsPlainUser plain(f);
        if (!rescued) SpoilDataFolder(f, rescueFolder == "a link");
        {
            // Reading /dev/zero as notes fails with a box at the start. It gets an answerer of its
            // own, so that the count below holds the boxes of the ending alone.
            TBoxAnswerer unreadable(Qt::Key_Return);
            TFormVorlin* main = f.Start();
            if (place == "/dev/zero") QTRY_COMPARE(unreadable.Count, 1);
            main->SetText("unsaved");
        }
        TFormVorlin* main = FormVorlin;
        QSignalSpy ended(main, &TFormVorlin::Closed);
        TBoxAnswerer ok(Qt::Key_Return);
        if (how == "close request") {
            main->close();
        } else if (how == "Ctrl+Q") {
            main->Menu();
            main->MnSuljeKaikki->trigger();
        } else {
            f.Controller->RequestEnd();
        }
        if (rescued) {
            // Checked without waiting: the end comes within the call that asked for it.
            QCOMPARE(ended.count(), 1);
            CheckTheRescueFile(f, OneNote("unsaved"));
            // A request from outside waits for no answer: where the notes went is on stderr.
            const bool told = how != "termination request";
            // Ctrl+Q gives 2 boxes, its question and the one telling the place; a close request
            // gives 1 and a termination request 0.
            QCOMPARE(ok.Count, (how == "Ctrl+Q" ? 1 : 0) + (told ? 1 : 0)); // the question first
            if (told) {
                QVERIFY(ok.Text.contains("Cannot create file " + QString::fromStdString(target)));
                QVERIFY(ok.Text.contains(RescueFolder(f) + u'/' + RescueFiles(f)[0]));
            }
            return;
        }
        // Now a termination request shows its box too, because the program stays open and the user
        // has to act.
        QCOMPARE(ok.Count, how == "Ctrl+Q" ? 2 : 1);
        QVERIFY2(ok.Text.contains("Cannot create file " + QString::fromStdString(target)),
                 qPrintable(ok.Text));
        QVERIFY(ok.Text.contains("mihinkään"));
        QVERIFY(ok.Text.contains("valitse kaikki (Ctrl+A), kopioi (Ctrl+C)"));
        // The link was not followed: nothing was written into the folder it leads to. In the rows
        // without a link that folder does not exist and lists nothing.
        QVERIFY(QDir(f.Dir.filePath("data/elsewhere")).isEmpty());
        QCOMPARE(ended.count(), 0);
        QVERIFY(main->isVisible());
        QCOMPARE(main->Text(), std::string("unsaved"));
        QVERIFY(!f.Controller->ClosedByProgram(main));
        QVERIFY(main->AllowClose);
        QVERIFY(f.Controller->Phase() != TNotes::TPhase::Ending);
    }

    // A request to end from outside ends the program under whatever box is open, once the
    // notes are saved somewhere, and saves them once.
    void aRequestToEndUnderABoxEndsOnceTheNotesAreSaved_data() {
        QTest::addColumn<QString>("box");
        QTest::newRow("under the question of Ctrl+Q") << "question";
        QTest::newRow("under the box saying where the notes went") << "where";
        QTest::newRow("under the box saying they could be saved nowhere, the cause gone")
            << "nowhere";
    }

    void aRequestToEndUnderABoxEndsOnceTheNotesAreSaved() {
        QFETCH(QString, box);
        TNotesFixture f;
        NoAutosave(f);
        // For the question the notes file can be written; the other two boxes appear only when it
        // cannot.
        if (box != "question") f.NotesPath = f.Path("missing-dir/notes.ini");
        if (box == "nowhere") SpoilDataFolder(f);
        TFormVorlin* main = f.Start();
        main->SetText("typed");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        // -1 until the box is seen; then the number of ends counted while it was still open.
        int endedUnderTheBox = -1;
        bool causeGone = box != "nowhere";
        TBoxAnswerer escape(Qt::Key_Escape, [&] {
            // The hook may be called more than once for a box, but the request must be made a
            // single time.
            if (endedUnderTheBox < 0) {
                // The spoiler is a plain file in the folder's place, so removing it lets the
                // rescue folder be made at the next try.
                if (!causeGone) causeGone = QFile::remove(RescueFolder(f));
                f.Controller->RequestEnd();
                // Read before the box is answered, which proves that the end did not wait for the
                // answer.
                endedUnderTheBox = int(ended.count());
            }
            return true;
        });
        if (box == "question") {
            main->Menu();
            main->MnSuljeKaikki->trigger();
        } else {
            main->close();
        }
        QVERIFY(causeGone);
        // The request opened no box of its own on top of the first.
        QCOMPARE(escape.Count, 1);
        QCOMPARE(endedUnderTheBox, 1);
        if (box == "question")
            QCOMPARE(ReadBytes(f.NotesPath), OneNote("typed"));
        else
            CheckTheRescueFile(f, OneNote("typed"));
    }

    // A termination signal that comes while the error of the last close is still shown is
    // not lost: once that box is answered, the program tries again, and ends if it can.
    void aRequestToEndDuringAFailedCloseIsMadeAfterIt() {
        TNotesFixture f;
        f.NotesPath = f.Path("later/notes.ini");
        // With the notes file's folder missing and the rescue folder spoiled, the first try can
        // save nowhere, so an error box is certain to come.
        SpoilDataFolder(f);
        TFormVorlin* main = f.Start();
        main->SetText("typed");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        int boxes = 0;
        QTimer poll;
        // The box runs an event loop of its own inside the first RequestEnd(), and this timer
        // fires in it. That is the way to act while the call below has not returned.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            ++boxes;
            f.Controller->RequestEnd();                 // the second signal
            QVERIFY(QDir(f.Dir.path()).mkdir("later")); // the cause goes away
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start(10);
        f.Controller->RequestEnd(); // the first signal: the save fails and says so
        QCOMPARE(boxes, 1);
        // The first call is back and the program still runs: the second request was only noted. It
        // is carried out from the event loop, which the next line lets run.
        QCOMPARE(ended.count(), 0);
        QTRY_COMPARE(ended.count(), 1);
        // The second try succeeded, so it had no error to show.
        QCOMPARE(boxes, 1);
        QVERIFY(ReadBytes(f.NotesPath).find("\r\ntyped\r\n") != std::string::npos);
    }

    // The session's end: no box, whatever happens; the program stays only when the notes could
    // be saved nowhere.
    void theSessionsEndShowsNothing_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("the save succeeds") << "notes file";
        QTest::newRow("the notes file fails") << "rescue file";
        QTest::newRow("nothing can be saved") << "nowhere";
    }

    void theSessionsEndShowsNothing() {
        QFETCH(QString, where);
        TNotesFixture f;
        if (where != "notes file") f.NotesPath = f.Path("missing-dir/notes.ini");
        if (where == "nowhere") SpoilDataFolder(f);
        TFormVorlin* main = f.Start();
        main->SetText("typed");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        // Stands by so that a box shown by mistake is counted and does not block the test.
        TBoxAnswerer ok(Qt::Key_Return);
        // The answer tells the session whether the program could end, and so whether the notes are
        // saved somewhere.
        QCOMPARE(f.Controller->EndForSession(), where != "nowhere");
        QCOMPARE(ended.count(), where != "nowhere" ? 1 : 0);
        QCOMPARE(ok.Count, 0);
        if (where == "notes file") QCOMPARE(ReadBytes(f.NotesPath), OneNote("typed"));
        if (where == "rescue file") CheckTheRescueFile(f, OneNote("typed"));
        if (where == "nowhere") QCOMPARE(main->Text(), std::string("typed"));
    }
};

// Makes the application object and runs the private slots as tests. The class is declared in a
// .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestEnding)
#include "tst_ending.moc"
