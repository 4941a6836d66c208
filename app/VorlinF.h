// The note window, the set of notes, and the commands on them.
#pragma once

#include "NotesFormat.h"
#include "ZoForms.h"

#include <memory>
#include <optional>
#include <QStringList>
#include <string>
#include <vector>

class QAction;
class TNoteBody;
class QMenu;
class QPlainTextEdit;
namespace Ui {
class TFormVorlin;
}

class TFormVorlin;
class TNotes;
// The first note window: the application's main window, parent of every further note.
extern TFormVorlin* FormVorlin;

class TFormVorlin : public zo::TZoForm {
    Q_OBJECT

public:
    explicit TFormVorlin(QWidget* owner = nullptr);
    ~TFormVorlin() override;

    QPlainTextEdit* Memo;
    // The context menu and its items, made by Menu() when first wanted: most notes never show
    // theirs, and hundreds of menus made at the start would slow it. The items' keys work from
    // the start, in every note.
    QMenu* PopupMenu = nullptr;
    QAction* MnUusi = nullptr;
    QAction* MnKopioi = nullptr;
    QAction* MnLeikkaa = nullptr;
    QAction* N1 = nullptr;
    QAction* MnLiita = nullptr;
    QAction* MnSulje = nullptr;
    QAction* MnSuljeKaikki = nullptr;
    QAction* N2 = nullptr;
    QAction* MnAbout = nullptr;
    QAction* MnSeuraava = nullptr;

    // Whether the next close request from the user may proceed (false only between a refused
    // Alt+F4 confirmation and the close request that follows it).
    bool AllowClose = true;

    // The controller of the notes, which made this window.
    TNotes* Controller = nullptr;
    // The application's main window, the first note.
    bool IsMain() const;
    // On the main window: the commands' keys, one set for all the notes.
    void TakeCommandKeys();

    void FormClose(QObject* Sender, zo::TCloseAction& Action) override;
    void FormCreate(QObject* Sender) override;
    void FormShow(QObject* Sender) override;
    void FormDeactivate(QObject* Sender);
    void FormKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void FormCloseQuery(QObject* Sender, bool& CanClose);

    void MnUusiClick();
    void MnSeuraavaClick();
    void MnKopioiClick();
    void MnLeikkaaClick();
    void MnLiitaClick();
    void MnSuljeClick();
    void MnSuljeKaikkiClick();
    void MnAboutClick();

    // On the main window: its controller reads the notes file and gives this window the first
    // note; once it is mapped, the others follow (TNotes::MainShown).
    void LoadAllNotes();
    // Shows the window without giving it the focus.
    void ShowRefusingFocus();

    // The context menu (PopupMenu) and its items, made on the first call.
    QMenu* Menu();

    // The note's text as bytes of the system's 8-bit encoding, lines separated by CR LF.
    std::string Text() const;
    // The note's text for the notes file; the same until the text changes.
    std::shared_ptr<const TNoteBody> Body() const;
    // `text` in UTF-8, as the notes file's reader gives it. True when the window holds exactly
    // these bytes (its Text() gives them back).
    bool SetText(const std::string& text);
    // The note's lines as word wrap shows them now, the final empty line left out; a paragraph
    // that its lines do not cover whole is one line.
    QStringList DisplayLines() const;

signals:
    // This window has closed. A further note is then no longer one of the notes and waits
    // for deletion; when the main window closes, the program ends and the further notes die
    // with it.
    void Closed();
    // Something about this note changed: its text, place or size.
    void Changed();

protected:
    void CloseQuery(bool& canClose) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // NOTE: a window manager that keeps programs from stealing the focus (kwin) refuses it to
    // a program whose first window comes after windows mapped without it: the main note is
    // mapped first, then the further notes.
    void setVisible(bool visible) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowPopupMenu(const QPoint& globalPos, bool fromKeyboard = true);
    // Where a menu opened from the keyboard appears: the text's top left corner.
    QPoint KeyboardMenuPos() const;
    // The note's number and its first line, as a screen reader names the window and its text.
    void NameForReaders();
    // A close request for this window: asked, saved and answered as the close commands say.
    void AnswerClose(QCloseEvent* event);

    Ui::TFormVorlin* ui;
    // Its place in the order the notes opened, from 1, given by the controller.
    int Number = 0;
    // Body() as it was last taken; a save takes every note's text, most of them unchanged.
    mutable std::shared_ptr<const TNoteBody> TakenBody;
    friend class TNotes;
};

// Moves the focus from `w` to the next note in order, from the last back to the main window.
void FocusNextNote(TFormVorlin* w);

// Rewrites the notes file from the note windows, written and flushed before it returns.
void SaveAllNotes();
// Places the window where the note was stored, on a screen.
void PlaceNote(TFormVorlin* window, const TNoteRecord& note);

bool ConfirmExit(TFormVorlin* w);
// Saves every note (somewhere) and ends the program, whichever note `w` asked.
void SaveAndCloseAll(TFormVorlin* w);
// Archives the note's text and closes it; the main window takes over the first further note.
void CloseNote(TFormVorlin* w);
