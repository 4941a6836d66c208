// The note window: its settings, its menu and shortcuts, the note set and the minimise rule.
#include "TestSupport.h"
#include "VorlinF.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

namespace {

bool Activate(TFormVorlin* w) {
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

} // namespace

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
        QTest::keyClick(w->Memo, Qt::Key_Tab);
        QCOMPARE(w->Memo->toPlainText(), QString("\t"));
    }

    void aNoteWithAVeryLongWordIsBrokenAnywhere() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        const auto mode = [w] { return w->Memo->document()->defaultTextOption().wrapMode(); };
        const std::string word(5000, 'f');
        const std::pair<std::string, QTextOption::WrapMode> cases[] = {
            {"sana " + std::string(900, 'a'), QTextOption::WrapAtWordBoundaryOrAnywhere},
            {word, QTextOption::WrapAnywhere},
            {"sana\r\n" + word + "\r\nsana", QTextOption::WrapAnywhere},
            {"sana sana", QTextOption::WrapAtWordBoundaryOrAnywhere},
        };
        for (const auto& [text, expected] : cases) {
            w->SetText(text);
            QCOMPARE(mode(), expected);
            QCOMPARE(w->Text(), text);
        }
        // Typed or pasted into a note of short words.
        w->Memo->moveCursor(QTextCursor::End);
        w->Memo->insertPlainText(QString(2000, u'x'));
        QCOMPARE(mode(), QTextOption::WrapAnywhere);
        QCOMPARE(w->Memo->wordWrapMode(), QTextOption::WrapAnywhere);
    }

    void contextMenuHasItsItemsInOrder() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        QStringList seen;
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
        QVERIFY(w->N1->isSeparator() && w->N2->isSeparator());
    }

    void ctrlNMakesNotesAtTheDesignedPlaceAndCtrlShiftNDoesNot() {
        TNotesFixture f;
        TFormVorlin* w = f.Start();
        QVERIFY(Activate(w));
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
            QCOMPARE(Notes().size(), size_t(i + 2));
            QTRY_COMPARE(QApplication::activeWindow(), Notes().back());
        }
        for (TFormVorlin* note : Notes()) QCOMPARE(note->FrameRect(), QRect(231, 253, 187, 160));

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
        menu->popup(note->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Notes().size(), size_t(2)); // the menu has the keyboard
        menu->close();
        QVERIFY(Activate(note));
        QTest::keyClick(note->Memo, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Notes().size(), size_t(3));
        TFormVorlin* made = Notes()[2];

        QVERIFY(Activate(note));
        QTest::keyClick(note->Memo, Qt::Key_W, Qt::ControlModifier);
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
        w->MnLeikkaa->trigger();
        QCOMPARE(w->Memo->toPlainText(), QString());
        w->Memo->setPlainText("x");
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
        notes[2]->showMaximized();

        main->showMinimized();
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
        note->FormDeactivate(note);
        QVERIFY(main->isMinimized());
        QVERIFY(!note->isVisible());

        main->showNormal();
        QTRY_VERIFY(note->isVisible());
        QVERIFY(!note->isMinimized());
    }

    void furtherNotesDieWithTheMainWindow() {
        TNotesFixture f;
        TFormVorlin* main = f.Start();
        main->MnUusiClick();
        QPointer<TFormVorlin> note = Notes()[1];
        delete main;
        QVERIFY(note.isNull());
        QVERIFY(Notes().empty());
    }
};

QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
