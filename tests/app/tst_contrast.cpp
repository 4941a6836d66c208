// The note's colours under light and dark palettes and styles, measured from the drawn pixels
// as the contrast ratios of the accessibility guidelines' formula: the text, the selection and
// the caret on the yellow.
#include "TestSupport.h"
#include "VorlinF.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>

namespace {

double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QColor c) {
    return 0.2126 * Linear(c.red()) + 0.7152 * Linear(c.green()) + 0.0722 * Linear(c.blue());
}

double Contrast(QColor a, QColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background of an area: its commonest colour.
QColor Commonest(const QImage& image, QRect area) {
    std::map<QRgb, int> counts;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

// What is drawn over a background: of antialiased glyphs, the pixel of fullest ink is the one
// that stands out the most.
QColor MostContrasting(const QImage& image, QRect area, QColor against) {
    QColor best = against;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(image.pixel(x, y));
            if (Contrast(c, against) > Contrast(best, against)) best = c;
        }
    return best;
}

// A line of the note in viewport pixels, from its first character to its last.
QRect LineArea(QPlainTextEdit* memo, int line) {
    QTextCursor c(memo->document()->findBlockByNumber(line));
    const QRect start = memo->cursorRect(c);
    c.movePosition(QTextCursor::EndOfBlock);
    const QRect end = memo->cursorRect(c);
    return QRect(QPoint(start.right() + 1, start.top()), QPoint(end.left() - 1, end.bottom()));
}

// A dark palette as programs set one through Qt itself.
QPalette DarkPalette() {
    QPalette p(QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

// The darker scheme of the qt6ct settings tool, read as qt6ct reads it: each group's colours
// in the order of the palette's roles.
QPalette Qt6ctPalette(const QString& path) {
    QSettings scheme(path, QSettings::IniFormat);
    QPalette p;
    const std::pair<const char*, QPalette::ColorGroup> groups[] = {
        {"ColorScheme/active_colors", QPalette::Active},
        {"ColorScheme/inactive_colors", QPalette::Inactive},
        {"ColorScheme/disabled_colors", QPalette::Disabled},
    };
    for (const auto& [key, group] : groups) {
        const QStringList colors = scheme.value(key).toStringList();
        for (int role = 0; role < colors.size() && role < QPalette::NColorRoles; ++role)
            p.setColor(group, QPalette::ColorRole(role), QColor(colors[role].trimmed()));
    }
    return p;
}

const char* const DarkerScheme = "/usr/share/qt6ct/colors/darker.conf";

// A set-up of the desktop, before the note is made (`before`) or after it shows (`after`).
struct TSetup {
    const char* Name;
    std::function<void()> Before;
    std::function<void()> After;
};

// Brings the desktop back as it was, whatever a case set.
class TDesktopKept {
public:
    TDesktopKept()
        : Palette(QApplication::palette()), Style(QApplication::style()->name()),
          FlashTime(QApplication::cursorFlashTime()) {}
    ~TDesktopKept() {
        QApplication::setStyle(Style);
        QApplication::setPalette(Palette);
        QApplication::setCursorFlashTime(FlashTime);
    }

private:
    QPalette Palette;
    QString Style;
    int FlashTime;
};

const double Enough = 4.5; // the guidelines' least for text
const QColor Yellow(Qt::yellow);

} // namespace

class TestContrast : public QObject {
    Q_OBJECT

private slots:
    void theNoteStaysReadableUnderEveryPalette() {
        QVERIFY(QFile::exists(DarkerScheme));
        const auto usePalette = [](QPalette p) { return [p] { QApplication::setPalette(p); }; };
        const auto darkIn = [](const char* style) {
            return [style] {
                QApplication::setStyle(QStyleFactory::create(style));
                QApplication::setPalette(DarkPalette());
            };
        };
        const TSetup setups[] = {
            {"the default palette", {}, {}},
            {"a dark palette", usePalette(DarkPalette()), {}},
            {"the Fusion style with a dark palette", darkIn("Fusion"), {}},
            {"the Windows style with a dark palette", darkIn("Windows"), {}},
            {"the Adwaita-Dark style with its own palette",
             [] {
                 QStyle* style = QStyleFactory::create("Adwaita-Dark");
                 QVERIFY2(style != nullptr, "the Adwaita-Dark style is not installed");
                 QApplication::setStyle(style);
                 // As the desktop's settings set it: the style's own palette.
                 QApplication::setPalette(style->standardPalette());
                 QVERIFY(style->standardPalette().color(QPalette::WindowText).lightness() > 200);
             },
             {}},
            {"qt6ct's darker scheme", usePalette(Qt6ctPalette(DarkerScheme)), {}},
            {"the desktop turning dark under the open note", {}, usePalette(DarkPalette())},
            {"qt6ct's darker scheme taken while the note is open",
             {},
             usePalette(Qt6ctPalette(DarkerScheme))},
        };
        for (const TSetup& setup : setups) {
            qInfo("%s", setup.Name);
            TDesktopKept kept;
            // A steady caret: drawn in every picture taken.
            QApplication::setCursorFlashTime(0);
            if (setup.Before) setup.Before();
            if (QTest::currentTestFailed()) return;
            TNotesFixture f;
            TFormVorlin* w = f.Start();
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            if (setup.After) setup.After();
            // The menus and boxes keep the desktop's colours: only the text control has its own.
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
                QTRY_COMPARE(w->palette().color(role), QApplication::palette().color(role));
                QCOMPARE(w->Menu()->palette().color(role),
                         QApplication::palette(w->Menu()).color(role));
            }
            QPlainTextEdit* memo = w->Memo;
            memo->setFocus();
            QTRY_VERIFY(memo->hasFocus());
            Measure(memo);
            if (QTest::currentTestFailed()) return;
        }
    }

private:
    void Measure(QPlainTextEdit* memo) {
        memo->setPlainText("Muistilappu\nValittu rivi\n");
        QTextCursor select(memo->document()->findBlockByNumber(1));
        select.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        memo->setTextCursor(select);

        // The caret at the end of the selection stays out of the areas measured.
        const QImage active = memo->viewport()->grab().toImage();
        const QColor yellow = Commonest(active, memo->viewport()->rect());
        QCOMPARE(yellow, Yellow);
        const QRect plain = LineArea(memo, 0);
        const QColor text = MostContrasting(active, plain, yellow);
        QVERIFY2(Contrast(text, yellow) >= Enough, Ratio("text", text, yellow));
        MeasureSelection(active, LineArea(memo, 1), yellow, "active");

        // Another window active: the note's text control keeps its colours.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!memo->hasFocus());
        MeasureSelection(memo->viewport()->grab().toImage(), LineArea(memo, 1), yellow, "inactive");
        other.hide();
        memo->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(memo->window()));
        memo->setFocus();

        // The caret alone on the empty last line, where only the yellow is under it.
        memo->moveCursor(QTextCursor::End);
        const QRect caret = memo->cursorRect();
        QColor drawn;
        QTRY_VERIFY((drawn = MostContrasting(memo->viewport()->grab().toImage(), caret, yellow)) !=
                    yellow);
        QVERIFY2(Contrast(drawn, yellow) >= Enough, Ratio("caret", drawn, yellow));
    }

    void MeasureSelection(const QImage& image, QRect line, QColor yellow, const char* state) {
        const QColor selection = Commonest(image, line);
        const QColor selected = MostContrasting(image, line, selection);
        const QByteArray what = QByteArray(state) + " selection";
        QVERIFY2(Contrast(selection, yellow) >= Enough, Ratio(what, selection, yellow));
        QVERIFY2(Contrast(selected, selection) >= Enough,
                 Ratio(what + "'s text", selected, selection));
    }

    // Kept alive for QVERIFY2's message.
    const char* Ratio(const QByteArray& what, QColor fore, QColor back) {
        Message = what + " " + fore.name().toLatin1() + " on " + back.name().toLatin1() + ": " +
                  QByteArray::number(Contrast(fore, back), 'f', 2) + ":1";
        qInfo("  %s", Message.constData());
        return Message.constData();
    }

    QByteArray Message;
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
