// The base form (placement text, stored placement, screen rules, stopwatch), the message
// boxes and the application's error display, on a 1280 x 1024 offscreen screen.
#include "QtTestSupport.h"
#include "ZoApp.h"
#include "ZoCaret.h"
#include "ZoError.h"
#include "ZoForms.h"
#include "ZoMsg.h"
#include "ZoStr.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <stdexcept>

using zo::TZoForm;

namespace {

// A form with nothing but a caption, under which its placement is stored.
class TPlainForm : public TZoForm {
public:
    explicit TPlainForm(const QString& caption) { setWindowTitle(caption); }
};

// What the stopwatch reads while FakeClock is the clock source; a test moves time by assigning it.
// The last field counts hundredths of a second.
zo::TClockTime FakeNow;
zo::TClockTime FakeClock() {
    return FakeNow;
}

} // namespace

class TestZoForms : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests if it fails. The title is the caption
    // later tests expect on boxes given none, and the tables below are worked out for this screen
    // size.
    void initTestCase() {
        zo::SetApplicationTitle("Vorlin");
        QCOMPARE(zo::ScreenWidth(), 1280);
        QCOMPARE(zo::ScreenHeight(), 1024);
    }

    // A frame that ends near the right or bottom edge is written as its offset from that edge less
    // 1000, each axis judged by itself. Near both edges: 1100 - 1280 - 1000 = -1180 and 900 - 1024
    // - 1000 = -1124.
    void placementTextAnchorsNearTheRightAndBottomEdges_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("text");
        QTest::newRow("free") << QRect(100, 100, 187, 160) << "100,100,187,160";
        QTest::newRow("near both edges") << QRect(1100, 900, 187, 160) << "-1180,-1124,187,160";
        QTest::newRow("193 from the right") << QRect(900, 100, 187, 160) << "-1380,100,187,160";
        QTest::newRow("293 from the right") << QRect(800, 100, 187, 160) << "800,100,187,160";
        QTest::newRow("left of the screen") << QRect(-1200, 100, 187, 160) << "-1200,100,187,160";
        QTest::newRow("on the right edge") << QRect(1280, 100, 187, 160) << "-1000,100,187,160";
        // The limit at the bottom: 1024 - 614 - 160 leaves 250 pixels and the number stays plain;
        // one pixel lower leaves 249 and gives 615 - 1024 - 1000 = -1409.
        QTest::newRow("250 from the bottom") << QRect(10, 614, 187, 160) << "10,614,187,160";
        QTest::newRow("249 from the bottom") << QRect(10, 615, 187, 160) << "10,-1409,187,160";
    }

    void placementTextAnchorsNearTheRightAndBottomEdges() {
        QFETCH(QRect, frame);
        QFETCH(QString, text);
        TPlainForm form("Test");
        form.SetFrameRect(frame);
        QCOMPARE(QString::fromStdString(form.GetPlacement()), text);
    }

    // Anchored to the edges of the whole desktop, whatever monitor a note is on; read back at
    // the same frame.
    void placementTextAnchorsToTheWholeDesktop_data() {
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("text");
        // Sizes of whole desktops: monitors side by side, of unequal height, and stacked. They are
        // passed as arguments, so the test needs no such screens.
        const QSize wide(2560, 1024), mixed(3200, 1080), tall(1280, 2048);
        QTest::newRow("on the right monitor")
            << wide << QRect(1500, 200, 200, 150) << "1500,200,200,150";
        // The frame crosses x = 1280, where the left monitor ends, but 2560 - 1180 - 200 leaves
        // 1180 pixels to the desktop's edge, so it is not anchored.
        QTest::newRow("right of the left monitor's edge")
            << wide << QRect(1180, 200, 200, 150) << "1180,200,200,150";
        QTest::newRow("near the desktop's corner")
            << wide << QRect(2300, 800, 200, 150) << "-1260,-1224,200,150";
        QTest::newRow("near the taller monitor's bottom")
            << mixed << QRect(100, 900, 200, 150) << "100,-1180,200,150";
        QTest::newRow("near the lower monitor's top")
            << tall << QRect(300, 900, 200, 150) << "300,900,200,150";
        QTest::newRow("on the lower monitor")
            << tall << QRect(300, 1400, 200, 150) << "300,1400,200,150";
        // Only 80 pixels are left to the right and 98 below: 1000 - 1280 - 1000 = -1280 and 1800 -
        // 2048 - 1000 = -1248.
        QTest::newRow("near the lower monitor's corner")
            << tall << QRect(1000, 1800, 200, 150) << "-1280,-1248,200,150";
    }

    void placementTextAnchorsToTheWholeDesktop() {
        QFETCH(QSize, desktop);
        QFETCH(QRect, frame);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(zo::PlacementText(frame, desktop)), text);
        int numbers[4];
        // ReadPlacement is not given the desktop, so the anchors are resolved in PlacementFrame:
        // -1260 + 1000 + 2560 = 2300. The frame comes back only with the desktop size it was
        // written for.
        QVERIFY(zo::ReadPlacement(text.toStdString(), numbers));
        QCOMPARE(zo::PlacementFrame(numbers, desktop), frame);
    }

    // A field counts if it begins with a number, decimal or hexadecimal, and what follows the
    // number is ignored. One field that does not, or fewer than four fields, refuses the whole
    // text and leaves the frame as it was.
    void setPlacementReadsFourNumberLikeFields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QRect>("frame");
        const QRect before(5, 6, 70, 80);
        QTest::newRow("plain") << "10,20,30,40" << true << QRect(10, 20, 30, 40);
        QTest::newRow("fifth field ignored") << "10,20,30,40,50" << true << QRect(10, 20, 30, 40);
        QTest::newRow("hexadecimal") << "0x10,20,30,40" << true << QRect(16, 20, 30, 40);
        QTest::newRow("trailing text") << "12px,20,30,40" << true << QRect(12, 20, 30, 40);
        QTest::newRow("cut to 8 characters")
            << "123456789,20,30,40" << true << QRect(12345678, 20, 30, 40);
        QTest::newRow("anchored") << "-1180,-1124,187,160" << true << QRect(1100, 900, 187, 160);
        // Read as an anchor: -1200 + 1000 + 1280 = 1080. A frame that really stood at x = -1200 is
        // written with the same number, so it comes back on the screen.
        QTest::newRow("restored right of -1200")
            << "-1200,100,187,160" << true << QRect(1080, 100, 187, 160);
        // Only numbers below -1000 are anchors; -1000 itself is a plain coordinate.
        QTest::newRow("-1000 is not anchored")
            << "-1000,100,187,160" << true << QRect(-1000, 100, 187, 160);
        // Width and height are cut to the screen's size, while the position is taken as it stands.
        QTest::newRow("no larger than the screens")
            << "99999999,20,99999999,99999999" << true << QRect(99999999, 20, 1280, 1024);
        QTest::newRow("three fields") << "10,20,30" << false << before;
        QTest::newRow("a word") << "10,20,30,abc" << false << before;
        QTest::newRow("space after a comma") << "10, 20 ,30,40" << false << before;
        QTest::newRow("empty") << "" << false << before;
    }

    void setPlacementReadsFourNumberLikeFields() {
        QFETCH(QString, text);
        QFETCH(bool, applied);
        QFETCH(QRect, frame);
        TPlainForm form("Test");
        // A known frame to start from, so that a refused text can be seen to change nothing.
        form.SetFrameRect(QRect(5, 6, 70, 80));
        QCOMPARE(form.SetPlacement(text.toStdString()), applied);
        QCOMPARE(form.FrameRect(), frame);
    }

    void placementIsStoredUnderTheCaption() {
        QTemporaryDir dir;
        // All forms share this path, so it is set before the first one is created.
        zo::PlacementFile = dir.filePath("settings.ini").toStdString();
        {
            auto* form = TZoForm::Create<TPlainForm>("Asetukset");
            form->SetFrameRect(QRect(10, 20, 300, 200));
            // The placement must still go under the caption the form was created with: stored
            // under the new one, it would not be found when the form is next created.
            form->setWindowTitle("Changed while open");
            form->SavePlacement();
            delete form;
        }
        QCOMPARE(ReadBytes(zo::PlacementFile),
                 std::string("[Asetukset]\r\nPaikka=10,20,300,200\r\n"));

        auto* again = TZoForm::Create<TPlainForm>("Asetukset"); // FormCreate loads it
        QCOMPARE(again->FrameRect(), QRect(10, 20, 300, 200));
        again->showMaximized();
        again->SavePlacement(); // a maximised window stores nothing
        QCOMPARE(ReadBytes(zo::PlacementFile),
                 std::string("[Asetukset]\r\nPaikka=10,20,300,200\r\n"));
        delete again;

        // LoadPlacement tells whether an entry was found, not whether it could be applied: "abc"
        // gives true and leaves the frame alone, while a caption with no section gives false.
        WriteBytes(zo::PlacementFile, "[Asetukset]\r\nPaikka=abc\r\n");
        TPlainForm refused("Asetukset");
        refused.SetFrameRect(QRect(1, 2, 100, 100));
        QVERIFY(refused.LoadPlacement());
        QCOMPARE(refused.FrameRect(), QRect(1, 2, 100, 100));
        TPlainForm unknown("Tuntematon");
        QVERIFY(!unknown.LoadPlacement());

        // A settings file that cannot be read gives a window made no placement, and the window
        // is made all the same; saving into it is an error.
        zo::PlacementFile = dir.path().toStdString();
        // PlacementFile now names a folder, which can be neither read nor written as a file
        // whatever the user's rights.
        auto* unreadable = TZoForm::Create<TPlainForm>("Asetukset");
        QVERIFY(!unreadable->LoadPlacement());
        QVERIFY_THROWS_EXCEPTION(zo::EInOutError, unreadable->SavePlacement());
        delete unreadable;
    }

    void aWindowShownWithoutActivatingLeavesTheFocusWhereItWas() {
        TPlainForm first("First");
        first.show();
        // The first window must be active before the second is shown, or the check of the active
        // window below would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&first));
        TPlainForm second("Second");
        second.setAttribute(Qt::WA_ShowWithoutActivating);
        second.show();
        // The platform would have activated it before exposing it.
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCOMPARE(QApplication::activeWindow(), &first);
        QCOMPARE(second.windowHandle()->flags(), second.windowFlags());
    }

    void keepOnScreenPullsBackFromTheRightAndBottom_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("after");
        // A frame with too little left in view is moved wholly inside, two pixels short of the
        // edge: 1280 - 187 - 2 = 1091. Ten visible pixels are enough to leave it, as the next row
        // shows with 1280 - 1270.
        QTest::newRow("beyond the right") << QRect(1275, 10, 187, 160) << QPoint(1091, 10);
        QTest::newRow("just inside right") << QRect(1270, 10, 187, 160) << QPoint(1270, 10);
        QTest::newRow("beyond the bottom") << QRect(10, 1015, 187, 160) << QPoint(10, 862);
        // The same rule downwards: 1024 - 1014 leaves ten pixels and the frame stays, while at
        // 1015 nine are left and it moves to 1024 - 160 - 2 = 862.
        QTest::newRow("just inside bottom") << QRect(10, 1014, 187, 160) << QPoint(10, 1014);
        QTest::newRow("left and above stay") << QRect(-500, -300, 187, 160) << QPoint(-500, -300);
    }

    void keepOnScreenPullsBackFromTheRightAndBottom() {
        QFETCH(QRect, frame);
        QFETCH(QPoint, after);
        TPlainForm form("Test");
        form.SetFrameRect(frame);
        form.KeepOnScreen();
        QCOMPARE(form.FrameRect().topLeft(), after);
    }

    void stopwatchCountsAcrossMidnight() {
        zo::SetClockSource(FakeClock);
        TPlainForm form("Test");
        FakeNow = {23, 59, 59, 50};
        // The first reading has no earlier time to measure from and gives -1.
        QCOMPARE(form.ElapsedTime(false), -1);
        FakeNow = {0, 0, 0, 25};
        // Half a second before midnight and a quarter after it make 75 hundredths; a plain
        // subtraction of the times of day would come out negative.
        QCOMPARE(form.ElapsedTime(true), 75);
        QCOMPARE(form.PeakElapsed, 75);
        FakeNow = {0, 0, 0, 10};
        form.ElapsedTime(true);
        // The peak keeps the longest time measured, and the later reading leaves it alone.
        QCOMPARE(form.PeakElapsed, 75);
        // The clock source outlives this form, so it is reset for the tests that follow.
        zo::SetClockSource(nullptr);
    }

    void theCaretRestsAfterAQuietWhileAndBlinksAgainAtTheNextKey() {
        // Read before the caret rest exists, since that sets the application's flash time to 0 to
        // stop the blinking.
        const int flash = QApplication::cursorFlashTime();
        QVERIFY(flash > 0);
        TPlainForm form("Test");
        form.show();
        zo::TCaretRest rest(50);
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        QTest::keyClick(&form, Qt::Key_A);
        // Compared at once, without waiting: the key itself must bring the blinking back, with the
        // same flash time as before.
        QCOMPARE(QApplication::cursorFlashTime(), flash);
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        // The flash time belongs to the whole application and is 0 at this point, so it is put
        // back by hand.
        QApplication::setCursorFlashTime(flash);
    }

    void bringUpShowsRestoresOrFocuses() {
        TPlainForm form("Test");
        // Called on a form never shown, then on a minimised one: the same call has to show the
        // first and restore the second.
        form.BringUp();
        QVERIFY(form.isVisible());
        form.showMinimized();
        form.BringUp();
        QVERIFY(!form.isMinimized());
    }

    void confirmIsTrueOnlyForOk() {
        {
            // The block ends this answerer before the next is made. With both alive, each would
            // poll the same box, and Return could be pressed where Escape is meant.
            TBoxAnswerer ok(Qt::Key_Return);
            QVERIFY(zo::Confirm("Vorlin", "Suljetaan ohjelma."));
            QCOMPARE(ok.Caption, QString("Vorlin"));
            QCOMPARE(ok.Text, QString("Suljetaan ohjelma."));
        }
        TBoxAnswerer escape(Qt::Key_Escape);
        QVERIFY(!zo::Confirm("Vorlin", "Suljetaan ohjelma."));
        QCOMPARE(escape.Count, 1);
    }

    void qtsOwnButtonsSpeakTheLanguageChosenWhateverTheLocale() {
        // An English default locale, so that Finnish buttons can only come from the language given
        // to UseQtTexts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(zo::UseQtTexts(QLocale(QLocale::Finnish)),
                 "Qt's Finnish translation (qtbase_fi.qm) is not installed");
        // Qt's Finnish, as the Finnish desktops have it: "Peru" rather than "Peruuta".
        const std::pair<int, QStringList> boxes[] = {{zo::MB_OKCANCEL, {"OK", "Peru"}},
                                                     {zo::MB_YESNO, {"&Ei", "&Kyllä"}}};
        for (const auto& [buttons, texts] : boxes) {
            TBoxAnswerer answer(Qt::Key_Escape);
            zo::MsgBox("Vorlin", "Suljetaan ohjelma.", buttons);
            QStringList seen = answer.Buttons;
            // The order of buttons in a box depends on the platform's style, so the texts are
            // compared sorted.
            seen.sort();
            QCOMPARE(seen, texts);
        }
        // Without a translation Qt speaks English again.
        QVERIFY(!zo::UseQtTexts(QLocale(QLocale::C)));
        TBoxAnswerer answer(Qt::Key_Escape);
        zo::MsgBox("Vorlin", "Suljetaan ohjelma.", zo::MB_OKCANCEL);
        QVERIFY(answer.Buttons.contains("Cancel"));
        // The default locale is shared by the whole program, so the system's is put back.
        QLocale::setDefault(QLocale::system());
    }

    void msgBoxWithoutCaptionShowsTheTitleAndTheWholeText() {
        const QString longText = QString("pitkä teksti ").repeated(200);
        // The text is some 2600 characters long. The answerer takes the break opportunities out of
        // what it remembers, so Text can be compared with the text given.
        TBoxAnswerer answer(Qt::Key_Return);
        QCOMPARE(zo::MsgBox("", longText, zo::MB_OK), int(zo::IDOK));
        QCOMPARE(answer.Caption, QString("Vorlin"));
        QCOMPARE(answer.Text, longText);
    }

    void aBoxShowsItsWholeCaptionAndTextInTheMiddleOfTheScreen_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "Vorlin"
                               << "Suljetaan ohjelma.";
        // The text is short here, so only the caption can make the box wide enough.
        QTest::newRow("long caption") << QString("Otsikko ").repeated(18) << "Teksti.";
        QTest::newRow("long word") << "Vorlin"
                                   << "Tiedosto /" + QString("hakemisto").repeated(60);
        // Word wrapping cannot split a word by itself: without break opportunities the label would
        // need the width of 3000 letters in a row.
        QTest::newRow("word wider than the screen")
            << "Vorlin" << QString("ä").repeated(3000) + " loppu";
        QTest::newRow("many lines") << "Vorlin" << QString("rivi\n").repeated(40);
        QTest::newRow("more lines than the screen holds")
            << "Vorlin" << QString("rivi\n").repeated(200) + "loppu";
    }
    void aBoxShowsItsWholeCaptionAndTextInTheMiddleOfTheScreen() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QRect box, label;
        QSize labelNeeds, labelHas;
        QString copied;
        // Runs from the answerer's timer while MsgBox is still waiting, the only time the box can
        // be measured. It returns true at once, so the key is pressed right after the measuring,
        // and the results are checked when MsgBox has returned.
        TBoxAnswerer answer(Qt::Key_Return, [&] {
            auto* shown = qobject_cast<QWidget*>(QApplication::activeModalWidget());
            // The object name QMessageBox gives the label that holds its text.
            auto* words = shown->findChild<QLabel*>("qt_msgbox_label");
            box = shown->geometry();
            // A text taller than the screen is shown in a part that scrolls.
            auto* scroller = qobject_cast<QScrollArea*>(words->parentWidget()->parentWidget());
            const QWidget* shownPart = scroller ? static_cast<QWidget*>(scroller) : words;
            label = QRect(shownPart->mapTo(shown, QPoint()), shownPart->size());
            // The least width the label asks for, and the height its text takes when wrapped at
            // the width it has now.
            labelNeeds =
                QSize(words->minimumSizeHint().width(), words->heightForWidth(words->width()));
            labelHas = words->size();
            // The box's text can be selected with the mouse and copied.
            words->setSelection(0, int(words->text().size()));
            QTest::keyClick(words, Qt::Key_C, Qt::ControlModifier);
            copied = QGuiApplication::clipboard()->text();
            return true;
        });
        zo::MsgBox(caption, text, zo::MB_OK);
        const QRect screen(0, 0, 1280, 1024);
        QVERIFY2(screen.contains(box), qPrintable(QString("%1,%2 %3x%4")
                                                      .arg(box.x())
                                                      .arg(box.y())
                                                      .arg(box.width())
                                                      .arg(box.height())));
        // One pixel of slack, since QRect rounds a centre to whole pixels: a screen 1280 wide has
        // its centre at 639.
        QVERIFY(qAbs(box.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(box.center().y() - screen.center().y()) <= 1);
        // Wider than the caption, not just as wide, because the title bar holds more than the
        // caption.
        QVERIFY(box.width() > QFontMetrics(QApplication::font()).horizontalAdvance(caption));
        QVERIFY(QRect(QPoint(), box.size()).contains(label));
        // The width is checked against the visible part as well, so nobody has to scroll sideways.
        // The height is checked against the label alone, as a long text may be taller than the
        // part in view.
        QVERIFY(labelNeeds.width() <= label.width());
        QVERIFY(labelNeeds.width() <= labelHas.width());
        QVERIFY(labelNeeds.height() <= labelHas.height());
        QCOMPARE(answer.Text, text);
        // Copied, it is the text as given, for pasting a file's name elsewhere.
        QCOMPARE(copied, text);
    }

    void anErrorStopsTheCommandAndIsShownCaptionedWithTheTitle() {
        TBoxAnswerer answer(Qt::Key_Return);
        bool after = false;
        // RunCommand catches the exception, shows its message in a box and returns false once the
        // box is closed, so the answerer must exist before the call.
        const bool ok = zo::RunCommand([&] {
            throw std::runtime_error("Disk full: /tmp/notes.ini");
            after = true;
        });
        QVERIFY(!ok);
        QVERIFY(!after);
        // The error is shown once, not again by a handler further out.
        QCOMPARE(answer.Count, 1);
        QCOMPARE(answer.Caption, QString("Vorlin"));
        QCOMPARE(answer.Text, QString("Disk full: /tmp/notes.ini"));
    }
};

QTEST_MAIN(TestZoForms)
#include "tst_zoforms.moc"
