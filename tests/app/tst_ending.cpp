// Ending the program, closing one note and the archive log.
#include "NotesFormat.h"
#include "TestSupport.h"
#include "Version.h"
#include "VorlinF.h"
#include "ZoFiles.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

namespace {

// One stored note with the CRLF line ends of the notes file. Tests write it before Start() and
// then change the note's text, so a file still byte-equal to this string shows that no save has
// happened.
const std::string Stored = "[Note-1]\r\nText=100,100,200,150\r\nstored\r\n\r\n";

// Worked out from NotesFile at each call, so call it only once a TNotesFixture exists: the
// fixture's constructor is what points NotesFile into the temporary directory.
std::string LogPath() {
    return ArchivePath(NotesFile);
}

// Goes through the main window's own menu handler, so Start() must have run. It relies on a new
// note being added at the end of Notes(). The program owns the note: the pointer is no longer
// valid once the note has been closed and deleted.
TFormVorlin* NewNote(const std::string& text) {
    FormVorlin->MnUusiClick();
    Notes().back()->SetText(text);
    return Notes().back();
}

} // namespace

// Checks which ways of closing save, ask, archive or end the program. A test that uses windows
// first builds a TNotesFixture, then sets up the files, calls Start() and drives the form
// directly. The program's end is seen as the main window's Closed signal, counted by a QSignalSpy,
// whichever note was closed. Boxes are answered by a TBoxAnswerer with a fixed key, and its Count
// tells whether a box came at all. Saving and archiving are judged by the bytes in NotesFile and
// in the log.
class TestEnding : public QObject {
    Q_OBJECT

private slots:
    // The first two columns are the flags set on the window, the last two what must follow. A
    // close by the program goes through without a save, a refused one does neither, and an
    // ordinary one saves and goes through.
    void closeQueryFollowsTheFlags_data() {
        QTest::addColumn<bool>("closing");
        QTest::addColumn<bool>("allowClose");
        QTest::addColumn<bool>("canClose");
        QTest::addColumn<bool>("saved");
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
        WriteBytes(NotesFile, Stored);
        TFormVorlin* w = f.Start();
        w->SetText("edited");
        w->Closing = closing;
        w->AllowClose = allowClose;
        // Starts as the opposite of the expected answer, so the test fails if FormCloseQuery
        // leaves the variable untouched.
        bool result = !canClose;
        w->FormCloseQuery(w, result);
        QCOMPARE(result, canClose);
        QCOMPARE(ReadBytes(NotesFile) != Stored, saved);
        QVERIFY(w->AllowClose); // reset after every request
    }

    void theCloseButtonOfAnyNoteSavesAllAndEnds() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("one");
        TFormVorlin* second = NewNote("two");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        // The note closed is not the main one, yet the main window must send Closed, once, and be
        // hidden too.
        QVERIFY(second->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(NotesFile).find("two") != std::string::npos);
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
        const std::string saved = ReadBytes(NotesFile);
        QVERIFY(saved.find("two") != std::string::npos);
        QVERIFY(third->close());
        // The file must stay as the first close left it. Another save now would write the set
        // without the note already released, and "two" would be lost.
        QCOMPARE(ReadBytes(NotesFile), saved);
    }

    void altF4AsksAndCancelKeepsEverything() {
        TNotesFixture f;
        WriteBytes(NotesFile, Stored);
        TFormVorlin* w = f.Start();
        w->SetText("edited");
        QSignalSpy ended(w, &TFormVorlin::Closed);
        {
            // The answerer must exist before the key is sent, because the box opens and is
            // answered while FormKeyDown is still running. The block ends its life before the
            // second answerer below is made.
            TBoxAnswerer cancel(Qt::Key_Escape);
            w->FormKeyDown(w, Qt::Key_F4, Qt::AltModifier);
            QCOMPARE(cancel.Count, 1);
            QCOMPARE(cancel.Caption, QString("Vorlin"));
            QCOMPARE(cancel.Text, QString("Suljetaan ohjelma."));
        }
        QVERIFY(w->isVisible());
        QCOMPARE(ended.count(), 0);
        QCOMPARE(ReadBytes(NotesFile), Stored);
        // A cancelled question must leave the flag set. Left false, it would make the window
        // refuse its next close request, as the "refused Alt+F4" row above shows.
        QVERIFY(w->AllowClose);
        // The next close request ends the program without asking.
        TBoxAnswerer none;
        QVERIFY(w->close());
        QCOMPARE(none.Count, 0);
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(NotesFile).find("edited") != std::string::npos);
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
        QVERIFY(ReadBytes(NotesFile).find("kept") != std::string::npos);
    }

    void keysWithOtherModifiersDoNothing() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        // Nothing should open here. If a box did, Escape would answer it and Count would show it,
        // instead of the test hanging in a modal loop.
        TBoxAnswerer box(Qt::Key_Escape);
        w->FormKeyDown(w, Qt::Key_F1, Qt::ControlModifier);
        w->FormKeyDown(w, Qt::Key_F10, Qt::ShiftModifier);
        // A box or a menu would be open by now: both open within the key's handling.
        QCOMPARE(box.Count, 0);
        QVERIFY(!w->Menu()->isVisible());
        QVERIFY(w->isVisible());
    }

    void altF4WithShiftOrCtrlClosesWithoutAsking_data() {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("shift") << int(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("ctrl") << int(Qt::AltModifier | Qt::ControlModifier);
    }

    // Escape would cancel the question if one came, so the single Closed signal can only mean that
    // the program ended unasked. The text must be saved all the same.
    void altF4WithShiftOrCtrlClosesWithoutAsking() {
        QFETCH(int, modifiers);
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        w->SetText("ilman kysymystä");
        QSignalSpy ended(w, &TFormVorlin::Closed);
        TBoxAnswerer box(Qt::Key_Escape);
        w->FormKeyDown(w, Qt::Key_F4, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(box.Count, 0);
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(NotesFile).find("ilman kysymystä") != std::string::npos);
    }

    void ctrlQCancelNothingOkSavesAndEnds() {
        TNotesFixture f;
        WriteBytes(NotesFile, Stored);
        TFormVorlin* w = f.Start();
        w->SetText("edited");
        QSignalSpy ended(w, &TFormVorlin::Closed);
        {
            TBoxAnswerer cancel(Qt::Key_Escape);
            // The result is not used, but each test here that triggers a menu action calls Menu()
            // before it uses the action's pointer. Keep that order.
            w->Menu();
            w->MnSuljeKaikki->trigger();
            QCOMPARE(cancel.Count, 1);
        }
        QCOMPARE(ended.count(), 0);
        QCOMPARE(ReadBytes(NotesFile), Stored);
        TBoxAnswerer ok(Qt::Key_Return);
        w->MnSuljeKaikki->trigger();
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(NotesFile).find("edited") != std::string::npos);
    }

    void aboutBoxShowsTheNotesFile() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        TBoxAnswerer ok(Qt::Key_Return);
        w->FormKeyDown(w, Qt::Key_F1, Qt::NoModifier);
        QCOMPARE(ok.Count, 1);
        QCOMPARE(ok.Caption, QString("Information"));
        // The whole text is compared, so a change of wording in the box has to be made here too.
        // The path, version and date come from the program's own values and need no change here.
        QCOMPARE(ok.Text, "Vorlin - Muistilappu\n\nUseita muistilappuja tallennuksineen\n"
                          "tiedostoon: " +
                              QString::fromStdString(NotesFile) + "\n\nVersio " + VorlinVersion +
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
        // The menu opens 20 to the right of and 50 below the frame's top left corner: 500 + 20 =
        // 520 and 400 + 50 = 450. The size of the frame plays no part.
        QCOMPARE(w->PopupMenu->pos(), QPoint(520, 450));
        w->PopupMenu->close();
    }

    // The log sits beside the notes file and is never the notes file itself.
    void theLogIsInTheNotesFilesOwnFolder_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("log");
        // Only the last extension of the file name is replaced: a.b.txt gives a.b.log. A dot in a
        // folder's name or at the start of the file name does not begin an extension, so ".log" is
        // added there. A notes file that ends in .log gets a second .log, or the archive would
        // overwrite the notes.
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

    // A record is the header, each line with its CRLF, and one empty line. A final line break ends
    // its line and starts no further one: "a\n" is the one line "a", and "\n" is one empty line. A
    // note with no text leaves no record.
    void archiveRecordsTheDisplayLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("record");
        QTest::newRow("empty note") << ""
                                    << "";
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
        QCOMPARE(QString::fromStdString(ReadBytes(LogPath())), record);
        // Only the main window's note is left; the closed one is out of the set as soon as
        // CloseNote returns.
        QCOMPARE(Notes().size(), size_t(1));
    }

    void aWrappedParagraphIsThreeLogLinesButOneFileLine() {
        TNotesFixture f;
        f.Start();
        TFormVorlin* note = NewNote("");
        // The note has to be shown first, since where its text wraps depends on the width of the
        // laid-out window.
        note->show();
        note->Memo->setPlainText("sana ");
        // Grow the paragraph until the window shows it on exactly three lines.
        while (note->DisplayLines().size() < 3) note->Memo->insertPlainText("sana ");
        note->Memo->moveCursor(QTextCursor::End);
        const QStringList lines = note->DisplayLines();
        QCOMPARE(lines.size(), 3);
        // Saved before the note is closed, because closing takes it out of the set. The file must
        // hold the paragraph as one line, while the log below gets the three lines seen on the
        // screen.
        SaveAllNotes();
        const std::string saved = ReadBytes(NotesFile);
        QVERIFY(saved.find(note->Text() + "\r\n") != std::string::npos);
        QVERIFY(note->Text().find('\r') == std::string::npos);

        CloseNote(note);
        QCOMPARE(QString::fromStdString(ReadBytes(LogPath())),
                 "[Note-]\r\n" + lines.join("\r\n") + "\r\n\r\n");
    }

    void theLogKeepsEarlierRecords() {
        TNotesFixture f;
        WriteBytes(LogPath(), "[Note-]\r\nold\r\n\r\n");
        f.Start();
        CloseNote(NewNote("new"));
        CloseNote(NewNote("newer"));
        // New records go after what the log already holds, in the order the notes were closed, and
        // the old bytes stay unchanged.
        QCOMPARE(
            ReadBytes(LogPath()),
            std::string("[Note-]\r\nold\r\n\r\n[Note-]\r\nnew\r\n\r\n[Note-]\r\nnewer\r\n\r\n"));
    }

    void aClosedNoteLeavesTheSetAtOnceAndIsDeletedLater() {
        TNotesFixture f;
        f.Start();
        // A QPointer turns null when its object is destroyed, which lets the test look at the
        // note's lifetime without touching a dead object.
        QPointer<TFormVorlin> note = NewNote("x");
        note->Menu();
        note->MnSulje->trigger();
        QCOMPARE(Notes().size(), size_t(1));
        QVERIFY(!note.isNull()); // still alive until the command has finished
        // Deferred deletions wait for control to return to the event loop, which does not happen
        // inside a test function, so they are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(note.isNull());
        SaveAllNotes();
        QVERIFY(ReadBytes(NotesFile).find("[Note-2]") == std::string::npos);
    }

    // The main window outlives its own note. It takes over the text and frame of the next note,
    // whose window is destroyed, and the later notes move up. Only the main window's old text goes
    // to the log. The plain pointer `second` must not be used after CloseNote.
    void closingTheMainWindowTakesOverTheFirstFurtherNote() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("main text");
        TFormVorlin* second = NewNote("second");
        second->SetFrameRect(QRect(300, 120, 250, 180));
        TFormVorlin* third = NewNote("third");
        QPointer<TFormVorlin> secondGone = second;
        QSignalSpy ended(main, &TFormVorlin::Closed);

        CloseNote(main);
        QCOMPARE(ended.count(), 0);
        QVERIFY(secondGone.isNull()); // destroyed at once, not archived
        QCOMPARE(main->Text(), std::string("second"));
        QCOMPARE(main->FrameRect(), QRect(300, 120, 250, 180));
        QCOMPARE(Notes(), (std::vector<TFormVorlin*>{main, third}));
        QCOMPARE(ReadBytes(LogPath()), std::string("[Note-]\r\nmain text\r\n\r\n"));
        // With Closing left true, the next close request would go through without saving, as in
        // the first row of closeQueryFollowsTheFlags.
        QVERIFY(!main->Closing);
    }

    void closingTheOnlyNoteEmptiesTheNotesFileAndEnds() {
        TNotesFixture f;
        WriteBytes(NotesFile, Stored);
        TFormVorlin* main = f.Start();
        QSignalSpy ended(main, &TFormVorlin::Closed);
        CloseNote(main);
        QCOMPARE(ended.count(), 1);
        // The note now lives in the log. If it stayed in the notes file as well, it would be
        // loaded again at the next start.
        QCOMPARE(ReadBytes(NotesFile), std::string());
        QCOMPARE(ReadBytes(LogPath()), std::string("[Note-]\r\nstored\r\n\r\n"));
    }

    void aLogThatCannotBeWrittenKeepsTheNoteOpen_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("a directory where the log belongs") << false;
        QTest::newRow("a FIFO that nobody reads") << true;
    }

    void aLogThatCannotBeWrittenKeepsTheNoteOpen() {
        QFETCH(bool, fifo);
        TNotesFixture f;
        f.Start();
        // Both obstacles take the log's own path. A directory cannot be opened for writing. A
        // plain open of a FIFO for writing waits until someone reads it, so the archive has to
        // fail there rather than hang the program.
        QVERIFY((fifo ? ::mkfifo(LogPath().c_str(), 0600) : ::mkdir(LogPath().c_str(), 0755)) == 0);
        TFormVorlin* note = NewNote("precious");
        TBoxAnswerer ok(Qt::Key_Return);
        note->Menu();
        note->MnSulje->trigger();
        QCOMPARE(ok.Count, 1);
        QCOMPARE(ok.Caption, QString("Vorlin"));
        QVERIFY(ok.Text.contains(QString::fromStdString(LogPath())));
        QCOMPARE(Notes().size(), size_t(2));
        QCOMPARE(note->Text(), std::string("precious"));
        // An ordinary note again: its next close request is the close button's, all notes
        // saved and the program ended, not a close of this note alone and unarchived.
        QVERIFY(!note->Closing);
        QSignalSpy ended(FormVorlin, &TFormVorlin::Closed);
        QVERIFY(note->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ReadBytes(NotesFile).find("precious") != std::string::npos);
    }

    void aNotesFileThatCannotBeEmptiedKeepsTheLastNote() {
        TNotesFixture f;
        // Set after the fixture has assigned its own path and before Start() loads the file. The
        // directory is never made, so neither the notes file nor the log beside it can be created.
        NotesFile = f.Path("missing-dir/notes.ini");
        TFormVorlin* main = f.Start();
        main->SetText("last");
        TBoxAnswerer ok(Qt::Key_Return);
        main->Menu();
        main->MnSulje->trigger();
        QCOMPARE(ok.Count, 1);
        QVERIFY(ok.Text.startsWith("Cannot"));
        QVERIFY(main->isVisible());
        QCOMPARE(main->Text(), std::string("last"));
        QVERIFY(!main->Closing);
        // The failed close must also call off the end of the program, not only leave the window
        // open.
        QVERIFY(!ProgramEnding());
    }

    void aFailedSaveAtTheEndKeepsTheProgramOpen() {
        TNotesFixture f;
        NotesFile = f.Path("missing-dir/notes.ini");
        TFormVorlin* main = f.Start();
        main->SetText("unsaved");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        TBoxAnswerer ok(Qt::Key_Return);
        // close() returns false when the window refuses the close event, here because the save
        // failed. Both flags must then be back at their ordinary values, so that a later request
        // tries the save again.
        QVERIFY(!main->close());
        QCOMPARE(ok.Count, 1);
        QVERIFY(ok.Text.startsWith("Cannot create file " + QString::fromStdString(NotesFile)));
        QCOMPARE(ended.count(), 0);
        QVERIFY(main->isVisible());
        QVERIFY(!main->Closing);
        QVERIFY(main->AllowClose);
    }

    // A termination signal that comes while the error of the last close is still shown is
    // not lost: once that box is answered, the program tries again, and ends if it can.
    void aRequestToEndDuringAFailedCloseIsMadeAfterIt() {
        TNotesFixture f;
        NotesFile = f.Path("later/notes.ini");
        TFormVorlin* main = f.Start();
        main->SetText("typed");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        int boxes = 0;
        // The first request does not return while its error box is open, so the rest of the scene
        // has to run from a timer inside the box's event loop. It polls because the box may not be
        // visible at the first tick.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            ++boxes;
            RequestProgramEnd();                        // the second signal
            QVERIFY(QDir(f.Dir.path()).mkdir("later")); // the cause goes away
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start(10);
        RequestProgramEnd(); // the first signal: the save fails and says so
        QCOMPARE(boxes, 1);
        // The second request has not been carried out when the first returns. It runs later from
        // the event loop, which is why the next check waits. The box count stays at 1 because the
        // directory exists by then and the save succeeds.
        QCOMPARE(ended.count(), 0);
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(boxes, 1);
        QVERIFY(ReadBytes(NotesFile).find("\r\ntyped\r\n") != std::string::npos);
    }

    // The session's end: no box, whatever happens; the program stays only when the notes could
    // not be saved.
    void theSessionsEndShowsNothing_data() {
        QTest::addColumn<bool>("saves");
        QTest::newRow("the save succeeds") << true;
        QTest::newRow("the save fails") << false;
    }

    void theSessionsEndShowsNothing() {
        QFETCH(bool, saves);
        TNotesFixture f;
        if (!saves) NotesFile = f.Path("missing-dir/notes.ini");
        TFormVorlin* main = f.Start();
        main->SetText("typed");
        QSignalSpy ended(main, &TFormVorlin::Closed);
        // Here only to count: any box would be answered and raise Count, which must stay 0 even
        // when the save fails.
        TBoxAnswerer ok(Qt::Key_Return);
        // The return value tells whether the notes were saved, and Closed must agree with it: sent
        // once after a save, not at all after a failure.
        QCOMPARE(EndForSession(), saves);
        QCOMPARE(ended.count(), saves ? 1 : 0);
        QCOMPARE(ok.Count, 0);
        if (saves) QVERIFY(ReadBytes(NotesFile).find("\r\ntyped\r\n") != std::string::npos);
    }
};

// Supplies main() with the application object and runs each private slot, once per row where a
// slot of the same name ending in _data exists. As the class is declared in a .cpp file, its moc
// output has to be included after it.
QTEST_MAIN(TestEnding)
#include "tst_ending.moc"
