// The note window: its settings, its menu and shortcuts, the note set and the minimise rule.
#include "TestSupport.h"
#include "VorlinF.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <string>

namespace {

// Asks for activation and waits, returning false if the window isn't active before the timeout.
// Shortcuts are matched against the active window, so callers check the result before sending
// keys.
bool Activate(TFormVorlin* w) {
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// The note's paragraphs that have their lines laid out.
int LaidOut(const TFormVorlin* w) {
    // A paragraph whose lines haven't been laid out has a layout object with a line count of 0.
    // Reading the count doesn't lay anything out, so measuring leaves the result unchanged.
    int count = 0;
    for (QTextBlock block = w->Memo->document()->begin(); block.isValid(); block = block.next())
        if (block.layout()->lineCount() > 0) ++count;
    return count;
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own fixture and starts
// the program from it, so no notes carry over from one test to the next.
class TestNoteWindow : public QObject {
    Q_OBJECT

private slots:
    void windowIsSetUpAsDesigned() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        QCOMPARE(w->windowTitle(), QString("Vorlin"));
        QCOMPARE(w->font().family(), QString("System"));
        QCOMPARE(w->font().pixelSize(), 13);
        QCOMPARE(w->Memo->document()->defaultFont(), w->font());
        QCOMPARE(w->Memo->palette().color(QPalette::Base), QColor(Qt::yellow));
        QCOMPARE(w->Memo->frameShape(), QFrame::NoFrame);
        QCOMPARE(w->Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(w->Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w->Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w->Memo->geometry(), w->rect()); // fills the client area
        QVERIFY(Activate(w));
        // A plain Tab is typed into the note as a character instead of moving the focus, unlike
        // Ctrl+Tab, which switches notes.
        QTest::keyClick(w->Memo, Qt::Key_Tab);
        QCOMPARE(w->Memo->toPlainText(), QString("\t"));
    }

    void aNoteWithAVeryLongWordIsBrokenAnywhere() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        // Reads the mode from the document afresh at each call, so it shows the effect of the
        // latest change of text.
        const auto mode = [w] { return w->Memo->document()->defaultTextOption().wrapMode(); };
        const std::string word(5000, 'f');
        // The order matters: the last case follows notes with a 5000-letter word, so it shows that
        // the mode goes back once the long word is gone. A word of 900 letters isn't yet long
        // enough to change it.
        const std::pair<std::string, QTextOption::WrapMode> cases[] = {
            {"sana " + std::string(900, 'a'), QTextOption::WrapAtWordBoundaryOrAnywhere},
            {word, QTextOption::WrapAnywhere},
            {"sana\r\n" + word + "\r\nsana", QTextOption::WrapAnywhere},
            {"sana sana", QTextOption::WrapAtWordBoundaryOrAnywhere},
        };
        for (const auto& [text, expected] : cases) {
            w->SetText(text);
            QCOMPARE(mode(), expected);
            // The text comes back with its CRLF line breaks, and the choice of wrap mode doesn't
            // alter it.
            QCOMPARE(w->Text(), text);
        }
        // Typed or pasted into a note of short words.
        w->Memo->moveCursor(QTextCursor::End);
        // The note still holds "sana sana", so the last word grows from 4 to 2004 letters without
        // SetText being called. The mode must therefore follow edits too.
        w->Memo->insertPlainText(QString(2000, u'x'));
        QCOMPARE(mode(), QTextOption::WrapAnywhere);
        QCOMPARE(w->Memo->wordWrapMode(), QTextOption::WrapAnywhere);
    }

    // Laid out whole, a note of megabytes would hold about a third more memory and take a second
    // of work at the start, for lines nobody looks at; a key needs only its own line. So only
    // the lines shown are laid out: at the start, at the first keys anywhere in the note, and
    // after the save that follows.
    void aBigNoteLaysOutOnlyTheLinesShown() {
        TNotesFixture f;
        std::string text = "1. kokous kirjasto posti";
        // Each paragraph adds about 40 bytes, so the loop ends with roughly 50,000 of them.
        for (int i = 2; text.size() < 2'000'000; ++i)
            text += "\r\n" + std::to_string(i) + ". neuvottelu maitoa tarjous kello";
        // Written before Start, which reads the note from this file. The heading, the line with
        // the numbers and the closing blank line aren't part of the note's text, as the comparison
        // below shows.
        WriteBytes(f.NotesPath, "[Note-1]\r\nText=100,100,300,200\r\n" + text + "\r\n\r\n");
        TFormVorlin* w = f.Start();
        QVERIFY(Activate(w));
        QCOMPARE(w->Text(), text);
        // Counted once, as the keys typed later add no paragraph. With about 50,000 paragraphs,
        // the limit of one in a hundred allows some 500 laid out.
        const int paragraphs = w->Memo->document()->blockCount();
        const auto fewLaidOut = [&](const char* when) {
            const int laidOut = LaidOut(w);
            // At least the lines in view, which Qt lays out to paint them.
            const bool few = laidOut > 0 && laidOut < paragraphs / 100;
            if (!few) qWarning("%s: %d of %d paragraphs laid out", when, laidOut, paragraphs);
            return few;
        };
        QVERIFY(fewLaidOut("shown"));

        QTest::keyClick(w->Memo, Qt::Key_X);
        QVERIFY(fewLaidOut("a key at the start"));
        // Jumps from the first paragraph to the last, which must not lay out those in between.
        QTest::keyClick(w->Memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(w->Memo, Qt::Key_Y);
        QVERIFY(fewLaidOut("a key at the end"));
        QCOMPARE(w->Text(), "x" + text + "y");

        // The file is read only after the save has finished; before that it would still hold the
        // text without the typed x and y.
        QVERIFY(WaitUntilSaved());
        QVERIFY(fewLaidOut("saved"));
        const std::string saved = ReadBytes(f.NotesPath);
        QVERIFY(saved.find("\r\nx1. kokous") != std::string::npos);
        QVERIFY(saved.ends_with("kelloy\r\n\r\n"));
    }

    void contextMenuHasItsItemsInOrder() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        QStringList seen;
        // Separators have neither text nor shortcut, so N1 gives "N1||". The shortcut is written
        // in its portable form, which doesn't depend on the language of the system.
        for (QAction* a : w->Menu()->actions())
            seen << a->objectName() + "|" + a->text() + "|" + a->shortcut().toString();
        const QStringList expected = {"MnKopioi|Kopioi|Ctrl+C",
                                      "MnLeikkaa|Leikkaa|Ctrl+X",
                                      "MnLiita|Liitä|Ctrl+V",
                                      "N1||",
                                      "MnUusi|Uusi|Ctrl+N",
                                      "MnSeuraava|Seuraava|Ctrl+Tab",
                                      "MnSulje|Sulje|Ctrl+W",
                                      "MnSuljeKaikki|Tallenna ja sulje kaikki|Ctrl+Q",
                                      "N2||",
                                      "MnAbout|Tietoa ohjelmasta|"};
        QCOMPARE(seen, expected);
        // An ordinary item without text would give the same string, so the separators are checked
        // by kind as well.
        QVERIFY(w->N1->isSeparator() && w->N2->isSeparator());
    }

    void ctrlNMakesNotesAtTheDesignedPlaceAndCtrlShiftNDoesNot() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        QVERIFY(Activate(w));
        for (int i = 0; i < 3; ++i) {
            // The key goes to whichever note has the focus. Waiting for the new note to become
            // active means that the next round starts from that one: notes 2, 3 and 4 are each
            // made from the one before.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
            QCOMPARE(Notes().size(), size_t(i + 2));
            QTRY_COMPARE(QApplication::activeWindow(), Notes().back());
        }
        // New notes aren't staggered: all four, the first included, lie at the same place.
        for (TFormVorlin* note : Notes()) QCOMPARE(note->FrameRect(), QRect(231, 253, 187, 160));

        // The shortcut needs its exact modifiers, so the count stays at the four notes made so
        // far.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Notes().size(), size_t(4));
    }

    void ctrlTabCyclesThroughTheNotesAndTypesNoTab() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        QVERIFY(Activate(main));
        QTest::keyClick(main->Memo, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::activeWindow(), main); // the only note keeps the focus

        main->MnUusiClick();
        main->MnUusiClick();
        const auto notes = Notes();
        // Making notes moves the activation, so the main note is activated again to give the cycle
        // a known start. From notes[0] it goes to 1, then 2, then wraps round to 0.
        QVERIFY(Activate(main));
        for (TFormVorlin* expected : {notes[1], notes[2], notes[0]}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            QTRY_COMPARE(QApplication::activeWindow(), expected);
        }
        for (TFormVorlin* note : notes) QCOMPARE(note->Memo->toPlainText(), QString());
    }

    void theKeysActOnTheActiveNoteAndNotWhileAMenuIsOpen() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->SetText("main");
        main->MnUusiClick();
        TFormVorlin* note = Notes()[1];
        note->SetText("note");
        QVERIFY(Activate(note));
        QMenu* menu = note->Menu();
        // popup returns at once, where exec would block the test until the menu closed.
        menu->popup(note->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Notes().size(), size_t(2)); // the menu has the keyboard
        menu->close();
        QVERIFY(Activate(note));
        QTest::keyClick(note->Memo, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Notes().size(), size_t(3));
        TFormVorlin* made = Notes()[2];

        // The note just made may have taken the activation, and Ctrl+W closes the active note.
        // Without this the wrong one could go.
        QVERIFY(Activate(note));
        QTest::keyClick(note->Memo, Qt::Key_W, Qt::ControlModifier);
        // The notes left keep their order, so the third moves up into the place of the closed
        // second.
        QCOMPARE(Notes(), (std::vector<TFormVorlin*>{main, made}));
        QCOMPARE(main->Text(), std::string("main"));
    }

    void clipboardCommandsOfTheMenu() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        w->Memo->setPlainText("abc def");
        w->Memo->selectAll();
        w->Menu();
        w->MnKopioi->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("abc def"));
        // Copying left the selection in place, so the cut takes the whole text again and the
        // clipboard still holds "abc def".
        w->MnLeikkaa->trigger();
        QCOMPARE(w->Memo->toPlainText(), QString());
        w->Memo->setPlainText("x");
        // setPlainText puts the cursor at the start, where pasting would give "abc defx".
        w->Memo->moveCursor(QTextCursor::End);
        w->MnLiita->trigger();
        QCOMPARE(w->Memo->toPlainText(), QString("xabc def"));
    }

    void minimisingTheMainWindowHidesEveryNoteAndRestoringBringsThemBack() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->MnUusiClick();
        main->MnUusiClick();
        const auto notes = Notes();
        // One note is maximised and the other left normal, so that the restore is checked for both
        // states.
        notes[2]->showMaximized();

        main->showMinimized();
        // Window state changes may arrive through the event loop, so the result is polled for.
        QTRY_VERIFY(!notes[1]->isVisible() && !notes[2]->isVisible());
        main->showNormal();
        QTRY_VERIFY(notes[1]->isVisible() && notes[2]->isVisible());
        QVERIFY(notes[2]->isMaximized());
        QVERIFY(!notes[1]->isMinimized());
    }

    void aMinimisedNoteLeftForAnotherMinimisesTheApplication() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->MnUusiClick();
        TFormVorlin* note = Notes()[1];
        note->showMinimized();
        // The handler is called directly, in place of a real switch to another window. Its effect
        // is checked at once, without waiting.
        note->FormDeactivate(note);
        QVERIFY(main->isMinimized());
        QVERIFY(!note->isVisible());

        main->showNormal();
        QTRY_VERIFY(note->isVisible());
        // The note was minimised when it was hidden, yet it comes back open. A maximised note, by
        // contrast, keeps its state.
        QVERIFY(!note->isMinimized());
    }

    void furtherNotesDieWithTheMainWindow() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->MnUusiClick();
        // QPointer becomes null when its object is destroyed, so it can be tested after the
        // delete, where a plain pointer would dangle.
        QPointer<TFormVorlin> note = Notes()[1];
        delete main;
        QVERIFY(note.isNull());
        // The main note leaves the set as well, so no pointer to a deleted window stays in it.
        QVERIFY(Notes().empty());
    }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
