#include "WordWrap.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// NOTE: at word boundaries, Qt breaks a word longer than the line only once it has measured it
// to its end, and measures it again for each of its lines: a word of n characters costs time
// in the square of n. Beyond this length the text is broken anywhere, in linear time; a line of
// a maximised note holds a few hundred characters, so words this long are broken anyway.
constexpr int LongestWord = 1000;

// Whether the text from `from` to `to` holds more than LongestWord characters without a space.
bool HasLongWord(const QTextDocument* document, int from, int to) {
    QTextCursor cursor(const_cast<QTextDocument*>(document));
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    int run = 0;
    // Paragraphs are separated by U+2029, a space.
    for (const QChar c : cursor.selectedText()) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongestWord) return true;
    }
    return false;
}

} // namespace

void TWordWrapLayout::Install(QPlainTextEdit* edit) {
    auto* document = new QTextDocument(edit);
    // NOTE: the editor gives its font only to the document it made itself.
    document->setDefaultFont(edit->font());
    document->setDocumentLayout(new TWordWrapLayout(document, edit));
    edit->setDocument(document);
}

TWordWrapLayout::TWordWrapLayout(QTextDocument* document, QPlainTextEdit* edit)
    : QPlainTextDocumentLayout(document), Edit(edit) {}

void TWordWrapLayout::Reset() {
    if (Anywhere) SetMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Anywhere = false;
}

void TWordWrapLayout::SetMode(int mode) {
    Setting = true;
    Edit->setWordWrapMode(QTextOption::WrapMode(mode));
    Setting = false;
}

void TWordWrapLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (Setting) return;
    // Decided before the change is laid out: laid out at word boundaries first, a pasted long
    // word would cost what this avoids.
    const int end = document()->characterCount() - 1;
    if (!Anywhere && HasLongWord(document(), qMax(0, from - LongestWord),
                                 qMin(end, from + charsAdded + LongestWord))) {
        Anywhere = true;
        SetMode(QTextOption::WrapAnywhere);
        // Every paragraph laid out again, in the new mode.
        QPlainTextDocumentLayout::documentChanged(0, 0, end + 1);
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}
