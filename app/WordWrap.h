// Word wrap that stays linear in the text's length: a note holding a very long word is broken
// anywhere instead of at word boundaries.
#pragma once

#include <QPlainTextDocumentLayout>

class QPlainTextEdit;

class TWordWrapLayout : public QPlainTextDocumentLayout {
public:
    // Gives `edit` a new empty document laid out by this.
    static void Install(QPlainTextEdit* edit);

    // Back to word boundaries, for a text about to replace the whole document.
    void Reset();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    TWordWrapLayout(QTextDocument* document, QPlainTextEdit* edit);
    void SetMode(int mode);

    QPlainTextEdit* const Edit;
    bool Anywhere = false;
    // The mode is being set: the document's call back is not a change of its text.
    bool Setting = false;
};
