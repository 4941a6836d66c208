#include "VorlinF.h"

#include "Notes.h"
#include "NotesImage.h"
#include "ui_VorlinF.h"
#include "Version.h"
#include "WordWrap.h"
#include "ZoApp.h"
#include "ZoMsg.h"
#include "ZoX11.h"

#include <algorithm>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWindowStateChangeEvent>
#include <utility>

TFormVorlin* FormVorlin = nullptr;

namespace {
// In device-independent pixels: on a high-DPI screen a new note grows with its text.
const QRect DesignedFrame(231, 253, 187, 160);

// Of a note's first line, the most its accessible name repeats.
const int NamedChars = 60;

// A command of the note window: its menu item, and what it does.
struct TCommand {
    QAction* TFormVorlin::*Item;
    const char* Name;
    const char* Text;
    QKeyCombination Key;
    void (TFormVorlin::*Run)();
};

// In the menu's order.
const TCommand Commands[] = {
    {&TFormVorlin::MnKopioi, "MnKopioi", "Kopioi", Qt::CTRL | Qt::Key_C,
     &TFormVorlin::MnKopioiClick},
    {&TFormVorlin::MnLeikkaa, "MnLeikkaa", "Leikkaa", Qt::CTRL | Qt::Key_X,
     &TFormVorlin::MnLeikkaaClick},
    {&TFormVorlin::MnLiita, "MnLiita", "Liitä", Qt::CTRL | Qt::Key_V, &TFormVorlin::MnLiitaClick},
    {&TFormVorlin::MnUusi, "MnUusi", "Uusi", Qt::CTRL | Qt::Key_N, &TFormVorlin::MnUusiClick},
    {&TFormVorlin::MnSeuraava, "MnSeuraava", "Seuraava", Qt::CTRL | Qt::Key_Tab,
     &TFormVorlin::MnSeuraavaClick},
    {&TFormVorlin::MnSulje, "MnSulje", "Sulje", Qt::CTRL | Qt::Key_W, &TFormVorlin::MnSuljeClick},
    {&TFormVorlin::MnSuljeKaikki, "MnSuljeKaikki", "Tallenna ja sulje kaikki", Qt::CTRL | Qt::Key_Q,
     &TFormVorlin::MnSuljeKaikkiClick},
    {&TFormVorlin::MnAbout, "MnAbout", "Tietoa ohjelmasta", QKeyCombination::fromCombined(0),
     &TFormVorlin::MnAboutClick},
};

// The commands' keys, one set for all the notes, each key acting on the active note. Given to
// every note, they would be that many entries in Qt's one table of shortcuts, which it keeps
// sorted, and made for each note at the start.
void GiveKeys(TFormVorlin* mainWindow) {
    for (const TCommand& command : Commands) {
        if (command.Key.toCombined() == 0) continue;
        auto* key = new QShortcut(QKeySequence(command.Key), mainWindow);
        // A modal box still takes the keys itself: Qt passes no shortcut of a window it blocks.
        key->setContext(Qt::ApplicationShortcut);
        QObject::connect(key, &QShortcut::activated, mainWindow, [run = command.Run] {
            // An open menu leaves the keys without effect, as Qt does with a window's own
            // shortcuts: they work only while their window is the active one, and a menu is.
            if (QApplication::activePopupWidget() != nullptr) return;
            if (auto* note = qobject_cast<TFormVorlin*>(QApplication::activeWindow()))
                zo::RunCommand([&] { (note->*run)(); });
        });
    }
}
} // namespace

// --- the window ----------------------------------------------------------------------------

TFormVorlin::TFormVorlin(QWidget* owner) : TZoForm(owner), ui(new Ui::TFormVorlin) {
    // Set before the window has children, which take it as they are made: set after, it is
    // passed down to each of them again.
    QFont font(QStringLiteral("System"));
    font.setPixelSize(13);
    setFont(font);
    ui->setupUi(this);
    Memo = ui->Memo;
    TWordWrapLayout::Install(Memo);

    // The note's own colours, the same under every theme and in every colour group, so that
    // a dark theme cannot put light text on the yellow, nor an inactive note change. Only the
    // text control takes them: the menus and boxes follow the desktop. Roles set here stay
    // when the desktop's palette changes later. The navy selection stands out against the
    // yellow (15:1) and its white text against it (16:1).
    QPalette yellow = Memo->palette();
    yellow.setColor(QPalette::Base, Qt::yellow);
    yellow.setColor(QPalette::Text, Qt::black);
    yellow.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    yellow.setColor(QPalette::HighlightedText, Qt::white);
    Memo->setPalette(yellow);

    connect(Memo->document(), &QTextDocument::contentsChanged, this, [this] {
        TakenBody.reset();
        NameForReaders();
        emit Changed();
    });
    Memo->installEventFilter(this);
    Memo->viewport()->installEventFilter(this);
    SetFrameRect(zo::ToPixels(this, DesignedFrame));
}

TFormVorlin::~TFormVorlin() {
    delete ui;
    if (IsMain()) Controller->MainGone();
}

bool TFormVorlin::IsMain() const {
    return Controller != nullptr && Controller->IsMain(this);
}

void TFormVorlin::TakeCommandKeys() {
    GiveKeys(this);
}

void TFormVorlin::FormCreate(QObject*) {
    AllowClose = true;
}

void TFormVorlin::FormShow(QObject*) {
    if (IsMain()) LoadAllNotes();
}

void TFormVorlin::LoadAllNotes() {
    if (Controller != nullptr) Controller->Load();
}

void TFormVorlin::setVisible(bool visible) {
    TZoForm::setVisible(visible);
    if (visible && IsMain()) Controller->MainShown();
}

void TFormVorlin::FormDeactivate(QObject*) {
    if (isMinimized() && Controller != nullptr) Controller->Minimize(this);
}

bool TFormVorlin::event(QEvent* event) {
    if (event->type() == QEvent::Show && !event->spontaneous() && !IsMain())
        zo::SetSkipTaskbar(this);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) emit Changed();
    // NOTE: when the focus goes to another program the application turns inactive before the
    // window hears of it, so an active application means the focus went to one of our windows.
    if (event->type() == QEvent::WindowDeactivate &&
        QGuiApplication::applicationState() == Qt::ApplicationActive)
        zo::RunCommand([this] { FormDeactivate(this); });
    return TZoForm::event(event);
}

void TFormVorlin::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && IsMain()) {
        const bool was =
            static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (isMinimized() && !was)
            Controller->Minimize();
        else if (!isMinimized() && was)
            Controller->Restore();
    }
    TZoForm::changeEvent(event);
}

bool TFormVorlin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == Memo) {
        auto* key = static_cast<QKeyEvent*>(event);
        zo::RunCommand([&] { FormKeyDown(this, key->key(), key->modifiers()); });
        return false; // the key goes on to the text
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        const bool mouse = menu->reason() == QContextMenuEvent::Mouse;
        ShowPopupMenu(mouse ? menu->globalPos() : KeyboardMenuPos(), !mouse);
        return true;
    }
    return TZoForm::eventFilter(watched, event);
}

QMenu* TFormVorlin::Menu() {
    if (PopupMenu != nullptr) return PopupMenu;
    PopupMenu = new QMenu(this);
    PopupMenu->setAccessibleName(QStringLiteral("Muistilapun valikko"));
    for (const TCommand& command : Commands) {
        QAction* item = PopupMenu->addAction(QString::fromUtf8(command.Text));
        item->setObjectName(QLatin1String(command.Name));
        // Shown beside the item. Qt runs an item's shortcut only through a window the item is
        // on, and a context menu is not one: the key is the one all the notes share.
        item->setShortcut(QKeySequence(command.Key));
        connect(item, &QAction::triggered, this,
                [this, run = command.Run] { zo::RunCommand([&] { (this->*run)(); }); });
        this->*command.Item = item;
    }
    N1 = PopupMenu->insertSeparator(MnUusi);
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu->insertSeparator(MnAbout);
    N2->setObjectName(QStringLiteral("N2"));
    return PopupMenu;
}

QPoint TFormVorlin::KeyboardMenuPos() const {
    return Memo->viewport()->mapToGlobal(QPoint(0, 0));
}

void TFormVorlin::ShowPopupMenu(const QPoint& globalPos, bool fromKeyboard) {
    QMenu* menu = Menu();
    menu->popup(globalPos);
    // Opened from the keyboard, the menu starts on its first item, which a screen reader then
    // reads; a menu opened with the mouse waits for the pointer.
    if (fromKeyboard) menu->setActiveAction(menu->actions().constFirst());
}

void TFormVorlin::NameForReaders() {
    // The caption stays the program's name; a screen reader tells the notes apart by these.
    QTextDocument* doc = Memo->document();
    QString line;
    for (int i = 0; i < NamedChars; ++i) {
        const QChar c = doc->characterAt(i);
        if (c.isNull() || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) break;
        line += c;
    }
    line = line.simplified();
    QString name = QStringLiteral("Muistilappu %1").arg(Number);
    if (!line.isEmpty()) name += QStringLiteral(": ") + line;
    if (name == accessibleName()) return;
    setAccessibleName(name);
    Memo->setAccessibleName(name);
}

// The raw text keeps no-break spaces, which toPlainText() would turn into spaces.
std::string TFormVorlin::Text() const {
    return NoteText(Memo->document()->toRawText());
}

std::shared_ptr<const TNoteBody> TFormVorlin::Body() const {
    if (!TakenBody) TakenBody = std::make_shared<const TNoteBody>(Memo->document()->toRawText());
    return TakenBody;
}

bool TFormVorlin::SetText(const std::string& text) {
    QStringDecoder system(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    QString s = system.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // NOTE: QPlainTextEdit::setPlainText lays out lines that are laid out again right after:
    // it selects the whole text to give it the default format, which lays out the last line
    // (and, shown, the lines in view) and then drops every layout. Set on the document, each
    // line is laid out once, when it is first shown or the caret needs it. The caret is taken
    // out meanwhile, as Qt does inside: the new text would push it to the end.
    QTextDocument* doc = Memo->document();
    Memo->setTextCursor(QTextCursor());
    static_cast<TWordWrapLayout*>(doc->documentLayout())->Reset();
    doc->setPlainText(s);
    doc->setModified(false);
    Memo->setTextCursor(QTextCursor(doc));
    if (Text() != text) return false;
    // The file's bytes, which the document gives back: the first save need not take them again.
    TakenBody = std::make_shared<const TNoteBody>(text);
    return true;
}

QStringList TFormVorlin::DisplayLines() const {
    QStringList lines;
    QTextDocument* doc = Memo->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Blocks off the screen are laid out lazily; asking for their size lays them out.
        doc->documentLayout()->blockBoundingRect(block);
        const QString text = block.text();
        const QTextLayout* layout = block.layout();
        const qsizetype before = lines.size();
        int covered = 0;
        for (int i = 0; layout != nullptr && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (line.textStart() != covered) break;
            lines << text.mid(line.textStart(), line.textLength());
            covered += line.textLength();
        }
        // Not laid out, or laid out only in part (the layout gives up on a paragraph of tens
        // of millions of characters): the paragraph itself, so that no text goes missing.
        if (covered != text.size()) {
            lines.resize(before);
            lines << text;
        }
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// --- the note set and the simple commands --------------------------------------------------

void TFormVorlin::MnUusiClick() {
    TFormVorlin* note = Controller->NewNote();
    note->show();
    note->raise();
    note->activateWindow();
}

void TFormVorlin::MnSeuraavaClick() {
    FocusNextNote(this);
}
void TFormVorlin::MnKopioiClick() {
    Memo->copy();
}
void TFormVorlin::MnLeikkaaClick() {
    Memo->cut();
}
void TFormVorlin::MnLiitaClick() {
    Memo->paste();
}

void FocusNextNote(TFormVorlin* w) {
    if (w->Controller != nullptr) w->Controller->FocusNext(w);
}

// --- keys and the about box ---------------------------------------------------------------

void TFormVorlin::FormKeyDown(QObject*, int Key, Qt::KeyboardModifiers Shift) {
    Shift &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const Qt::KeyboardModifiers withAlt = Shift & ~(Qt::ShiftModifier | Qt::ControlModifier);
    if (withAlt == Qt::AltModifier && Key == Qt::Key_F4) {
        // Alt+F4 alone asks; with Shift or Ctrl besides, it closes like the close button.
        if (Shift == Qt::AltModifier) AllowClose = ConfirmExit(this);
        // Qt has no default handling of Alt+F4: make the close request it would have made.
        close();
        return;
    }
    if (Shift == Qt::NoModifier) {
        if (Key == Qt::Key_F1)
            MnAboutClick();
        else if (Key == Qt::Key_F10)
            ShowPopupMenu(zo::FromPixels(this, FrameRect()).topLeft() + QPoint(20, 50));
    } else if (Shift == Qt::ShiftModifier && Key == Qt::Key_F10) {
        // NOTE: Qt on X11 makes no context menu event of Shift+F10 (only of the Menu key),
        // though desktops use the key for one: it opens the menu the Menu key opens.
        ShowPopupMenu(KeyboardMenuPos());
    }
}

void TFormVorlin::MnAboutClick() {
    const QString text =
        QStringLiteral("Vorlin - Muistilappu\n\n"
                       "Useita muistilappuja tallennuksineen\n"
                       "tiedostoon: %1\n\n"
                       "Versio %2  %3\n"
                       "Vorlinin kehittäjät\n"
                       "kehittajat@vorlin.invalid\n"
                       "https://vorlin.invalid")
            .arg(QString::fromLocal8Bit(Controller->FilePath()), QString::fromLatin1(VorlinVersion),
                 QString::fromLatin1(VorlinDate));
    zo::MsgBox(QStringLiteral("Information"), text, zo::MB_OK | zo::MB_ICONINFORMATION);
}
