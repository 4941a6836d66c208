// The placer, through the base window that tells it what the window hears: where a window
// hidden by the program comes back, and windows out of sight brought onto a screen, on a
// 1280 x 1024 offscreen screen.
#include "ZoForms.h"

#include <QTest>

using zo::TZoForm;

namespace {

class TPlainForm : public TZoForm {
public:
    explicit TPlainForm(const QString& caption) { setWindowTitle(caption); }
};

} // namespace

class TestZoPlacer : public QObject {
    Q_OBJECT

private slots:
    void aHiddenWindowComesBackWhereItWas() {
        TPlainForm form("Test");
        form.SetFrameRect(QRect(100, 120, 200, 170));
        form.show();
        form.hide();
        // Some window managers put a withdrawn window back at its frame's corner.
        form.move(60, 70);
        QCOMPARE(form.FrameRect(), QRect(100, 120, 200, 170));
        form.show();
        QCOMPARE(form.FrameRect(), QRect(100, 120, 200, 170));
        QCOMPARE(form.geometry(), QRect(100, 120, 200, 170));

        // Placed while hidden: it shows there.
        form.hide();
        form.SetFrameRect(QRect(300, 310, 250, 200));
        form.show();
        QCOMPARE(form.geometry(), QRect(300, 310, 250, 200));
    }

    void notesOutOfSightComeOntoTheNearestScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("seen");
        const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
        QTest::newRow("on a screen") << QRect(100, 100, 187, 160) << QRect(100, 100, 187, 160);
        QTest::newRow("partly visible") << QRect(-150, 900, 187, 160) << QRect(-150, 900, 187, 160);
        QTest::newRow("right of both") << QRect(3500, 200, 187, 160) << QRect(3013, 200, 187, 160);
        QTest::newRow("below the first") << QRect(300, 1500, 187, 160) << QRect(300, 864, 187, 160);
        QTest::newRow("above and left") << QRect(-900, -700, 187, 160) << QRect(0, 0, 187, 160);
        QTest::newRow("larger than the screen")
            << QRect(-5000, 0, 3000, 2000) << QRect(0, 0, 3000, 2000);
    }

    void notesOutOfSightComeOntoTheNearestScreen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, seen);
        const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
        QCOMPARE(zo::OntoScreens(frame, screens), seen);
    }
};

QTEST_MAIN(TestZoPlacer)
#include "tst_zoplacer.moc"
