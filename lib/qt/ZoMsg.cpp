#include "ZoMsg.h"

#include "ZoApp.h"
#include "ZoForms.h"
#include "ZoX11.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextBoundaryFinder>

namespace zo {

namespace {
bool NoBoxes = false;

// The room a title bar takes besides its text: the icon and the buttons of the widest
// decorations of the window managers the program meets.
constexpr int TitleBarExtra = 160;
// A frame at least as thick as theirs, for a box whose frame is not known yet on X11, where it
// is learnt once the box is framed.
constexpr QMargins LikelyFrame(10, 40, 10, 10);

// `text` with a break opportunity between the characters of every word wider than `width`.
// NOTE: a label wraps only between words, and the message box lets a word as wide as the
// screen widen it past the screen's edge: such a word must break anywhere.
QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width) {
    QString out;
    static const QRegularExpression words(QStringLiteral("\\S+"));
    qsizetype done = 0;
    for (const QRegularExpressionMatch& word : words.globalMatch(text)) {
        out += text.mid(done, word.capturedStart() - done);
        done = word.capturedEnd();
        const QString captured = word.captured();
        if (metrics.horizontalAdvance(captured) <= width) {
            out += captured;
            continue;
        }
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, captured);
        qsizetype from = 0;
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            if (from > 0) out += QChar(0x200B);
            out += captured.mid(from, to - from);
            from = to;
        }
    }
    return out + text.mid(done);
}

// A box that shows all of its caption and text and stands in the middle of its screen.
class TBox : public QMessageBox {
public:
    TBox(const QString& caption, const QString& text) {
        setWindowTitle(caption);
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        setText(BreakLongWords(text, QFontMetrics(font()), std::min(screen.width() / 2, 500)));
        setWindowModality(Qt::ApplicationModal);
        // What is copied of the text, or selected for pasting with the middle button, is the
        // text as given, without the breaks put in for showing it: a file's name pasted
        // elsewhere must still name the file.
        QClipboard* clipboard = QGuiApplication::clipboard();
        const auto unbreak = [clipboard, text](QClipboard::Mode mode) {
            const QString copied = clipboard->text(mode);
            if (!copied.contains(QChar(0x200B))) return;
            // Another program's text is left as it is.
            if (const QString given = QString(copied).remove(QChar(0x200B)); text.contains(given))
                clipboard->setText(given, mode);
        };
        connect(clipboard, &QClipboard::dataChanged, this,
                [unbreak] { unbreak(QClipboard::Clipboard); });
        connect(clipboard, &QClipboard::selectionChanged, this,
                [unbreak] { unbreak(QClipboard::Selection); });
    }

protected:
    void showEvent(QShowEvent* event) override {
        // NOTE: Qt's box places itself by its former size, then sizes itself here; the box is
        // placed again before it is mapped.
        QMessageBox::showEvent(event);
        // NOTE: a window manager may frame a window of a fixed size thinner (no resize
        // handle): it is asked once the box has its size, and its answer is taken only for a
        // window that fits on the screen.
        Frame = OnX11() ? LikelyFrame : QMargins();
        Fit();
        AskFrameExtents(this);
        if (const std::optional<QMargins> frame = FrameToCome()) {
            Frame = *frame;
            Fit();
        }
        // A window manager that does not say beforehand how it frames a window frames the box
        // as it likes: once framed, the box is placed again by the frame it has.
        Moves = 0;
        WatchFrame(this, [this] { return !Centred(); });
    }
    bool event(QEvent* event) override {
        // NOTE: Qt's box sizes itself anew at each layout request, to a width of its own; one
        // sizing only, or the two fight, and the window manager is left with a box resized
        // back and forth, which it may put anywhere.
        if (event->type() == QEvent::LayoutRequest && !Fitted.isEmpty()) {
            const bool done = QDialog::event(event);
            Fit();
            return done;
        }
        return QMessageBox::event(event);
    }
    void changeEvent(QEvent* event) override {
        // A new style or font sizes the box afresh.
        QMessageBox::changeEvent(event);
        if (!Fitted.isEmpty() && size() != Fitted) Fit();
    }

private:
    // The frame the window manager puts around the box; for one that does not answer before
    // mapping, the frame of another of the program's windows, which it decorates alike.
    std::optional<QMargins> FrameToCome() const {
        if (const std::optional<QMargins> answered = AnsweredFrameExtents())
            return *answered / devicePixelRatio();
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window == this || !window->isVisible()) continue;
            if (const std::optional<QMargins> frame = FrameExtents(window))
                return *frame / devicePixelRatio();
        }
        return std::nullopt;
    }
    // NOTE: Qt's box sizes its caption by a font of Qt's own and only up to a limit of its own
    // below the screen's width: the window manager then cuts the caption.
    void Fit() {
        const QRect screen = this->screen()->availableGeometry();
        const int room = screen.width() - Frame.left() - Frame.right();
        const int title = QFontMetrics(QApplication::font()).horizontalAdvance(windowTitle());
        const int wide = std::clamp(title + TitleBarExtra, width(), std::max(room, width()));
        // Wider, wrapped text may need fewer lines: the height is the box's own for the width.
        int high = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wide)
                                                 : layout()->totalMinimumSize().height();
        // Once scrolling, the text asks for no height of its own: the box keeps the screen's.
        if (const int tallest = screen.height() - Frame.top() - Frame.bottom();
            high > tallest || Scroller != nullptr) {
            ScrollText();
            high = tallest;
        }
        const QSize size(wide, high);
        Fitted = size;
        setFixedSize(size);
        if (testAttribute(Qt::WA_Mapped)) {
            Moves = 0;
            Centred();
            return;
        }
        const QSize outer = size.grownBy(Frame);
        // Placed by its client area, which window managers keep where it was asked to be.
        const QPoint corner(screen.x() + (screen.width() - outer.width()) / 2,
                            screen.y() + (screen.height() - outer.height()) / 2);
        setGeometry(QRect(corner, outer).marginsRemoved(Frame));
    }
    // NOTE: Qt's box grows with its text past the bottom of the screen, and its buttons with
    // it: a text taller than the screen scrolls instead.
    void ScrollText() {
        if (Scroller != nullptr) return;
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label == nullptr) return;
        Scroller = new QScrollArea(this);
        Scroller->setFrameShape(QFrame::NoFrame);
        Scroller->setWidgetResizable(true);
        Scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Reached with Tab, so that the keyboard scrolls it too; the buttons keep the focus.
        Scroller->setFocusPolicy(Qt::TabFocus);
        delete layout()->replaceWidget(label, Scroller);
        Scroller->setWidget(label);
    }
    // True once the box's frame, as the X server has it, stands in the middle of the screen;
    // moves the box there, a few times at most, while it does not.
    bool Centred() {
        const std::optional<QRect> frame = ServerFrameRect(this);
        const std::optional<QMargins> extents = FrameExtents(this);
        if (!frame || !extents) return false; // not framed yet
        if (const QMargins framed = *extents / devicePixelRatio(); framed != Frame) {
            // A frame other than the one foreseen: the room for the box is other too.
            Frame = framed;
            Fit();
            return false;
        }
        // By the size the box is given, which the server may not have yet.
        const QSize client = ToPixels(this, QRect(QPoint(), Fitted)).size();
        const QSize outer = client.grownBy(*extents);
        const QRect area = ToPixels(this, screen()->availableGeometry());
        const QRect wanted(QPoint(area.x() + (area.width() - outer.width()) / 2,
                                  area.y() + (area.height() - outer.height()) / 2),
                           outer);
        if (*frame == wanted || Moves >= MostMoves) return true;
        ++Moves;
        PlaceClient(this, wanted.marginsRemoved(*extents));
        return false;
    }

    // A window manager that keeps the box elsewhere is not asked for ever.
    static constexpr int MostMoves = 3;
    QMargins Frame;
    QSize Fitted;
    int Moves = 0;
    QScrollArea* Scroller = nullptr;
};
} // namespace

// Keeps the previous value so that guards can nest: when an inner one ends, boxes stay off until
// the outer one ends.
TNoBoxes::TNoBoxes() : Outer(NoBoxes) {
    NoBoxes = true;
}

TNoBoxes::~TNoBoxes() {
    NoBoxes = Outer;
}

int MsgBox(const QString& caption, const QString& text, int flags) {
    using B = QMessageBox::StandardButton;
    if (NoBoxes) {
        std::fprintf(stderr, "%s: %s\n",
                     qPrintable(caption.isEmpty() ? ApplicationTitle() : caption),
                     qPrintable(text));
        return (flags & 0xF) == MB_OK ? IDOK : (flags & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
    }
    TBox box(caption.isEmpty() ? ApplicationTitle() : caption, text);

    switch (flags & 0xF) {
    case MB_OKCANCEL:
        box.setStandardButtons(B::Ok | B::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(B::Yes | B::No | B::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(B::Yes | B::No);
        box.setEscapeButton(B::No);
        break;
    default:
        box.setStandardButtons(B::Ok);
        break;
    }
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }

    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case B::Ok:
        return IDOK;
    case B::Yes:
        return IDYES;
    case B::No:
        return IDNO;
    default:
        return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
}

bool Confirm(const QString& caption, const QString& text) {
    return MsgBox(caption, text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

} // namespace zo
