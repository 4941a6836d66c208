#include "VorlinF.h"

#include "Autosave.h"
#include "NotesFormat.h"
#include "ui_VorlinF.h"
#include "Version.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoMsg.h"
#include "ZoText.h"
#include "ZoX11.h"

#include <algorithm>
#include <cstring>
#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <sys/stat.h>
#include <unistd.h>

std::string NotesFile;
TFormVorlin* FormVorlin = nullptr;

namespace {

const QRect DesignedFrame(231, 253, 187, 160);

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Writes the notes file, unless it holds notes that never reached the windows.
void ReplaceNotesFile(const std::string& bytes) {
    if (FormVorlin->LoadFailure) throw zo::EInOutError(*FormVorlin->LoadFailure);
    if (!FormVorlin->Loaded) return;
    try {
        zo::WriteFileAtomic(NotesFile, bytes);
    } catch (const zo::EInOutError& error) {
        // The usual cause: the notes file beside an installed program, where users may not
        // write. Say how to keep the notes elsewhere.
        if (::access(zo::ExtractDirPart(NotesFile).c_str(), W_OK) == 0) throw;
        throw zo::EInOutError(std::string(error.what()) +
                              "\n\nTähän kansioon ei voi tallentaa. Käynnistä Vorlin toisella "
                              "muistilappujen tiedostolla, esimerkiksi:\nvorlin ~/muistilaput.ini");
    }
    FormVorlin->LastWritten = bytes;
}

std::string BuildFromWindows() {
    std::vector<TNoteRecord> records;
    for (TFormVorlin* note : Notes()) records.push_back({note->GetPlacement(), note->Text()});
    return BuildNotesFile(records);
}

// An autosave writes only what differs from the last save.
void AutosaveNotes() {
    if (FormVorlin == nullptr || !FormVorlin->Loaded) return;
    const std::string bytes = BuildFromWindows();
    if (bytes != FormVorlin->LastWritten) ReplaceNotesFile(bytes);
}

// Something about the notes changed: their text, a note's place or size, the set of notes.
void NoteChanged() {
    if (FormVorlin != nullptr && FormVorlin->Autosave) FormVorlin->Autosave->Changed();
}

// Keeps a copy of a notes file that holds more than its notes could take in (damage, hand
// edits, other programs' text), before any save replaces it. Returns the copy's name.
std::string KeepOriginal() {
    const std::string bytes = zo::ReadFileBytes(NotesFile);
    std::string copy = NotesFile + ".bak";
    for (int n = 1; PathExists(copy); ++n) copy = NotesFile + ".bak." + std::to_string(n);
    zo::WriteFileAtomic(copy, bytes);
    return copy;
}

int NonEmptyLines(const zo::TLista& lines) {
    int count = 0;
    for (const zo::TListaRivi* node = lines.First; node != nullptr; node = node->Next)
        count += !node->Text.empty();
    return count;
}

TFormVorlin* FirstFurtherNote() {
    const auto notes = Notes();
    return notes.size() > 1 ? notes[1] : nullptr;
}

} // namespace

// --- the window ----------------------------------------------------------------------------

TFormVorlin::TFormVorlin(QWidget* owner) : TZoForm(owner), ui(new Ui::TFormVorlin) {
    ui->setupUi(this);
    Memo = ui->Memo;
    MnUusi = ui->MnUusi;
    MnKopioi = ui->MnKopioi;
    MnLeikkaa = ui->MnLeikkaa;
    MnLiita = ui->MnLiita;
    MnSulje = ui->MnSulje;
    MnSuljeKaikki = ui->MnSuljeKaikki;
    MnAbout = ui->MnAbout;
    MnSeuraava = ui->MnSeuraava;

    QFont font(QStringLiteral("System"));
    font.setPixelSize(13);
    setFont(font);
    QPalette yellow = Memo->palette();
    yellow.setColor(QPalette::Base, Qt::yellow);
    yellow.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    Memo->setPalette(yellow);

    PopupMenu = new QMenu(this);
    PopupMenu->addActions({MnKopioi, MnLeikkaa, MnLiita});
    N1 = PopupMenu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    PopupMenu->addActions({MnUusi, MnSeuraava, MnSulje, MnSuljeKaikki});
    N2 = PopupMenu->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    PopupMenu->addAction(MnAbout);
    // The shortcuts work wherever the focus is in this window.
    addActions({MnKopioi, MnLeikkaa, MnLiita, MnUusi, MnSeuraava, MnSulje, MnSuljeKaikki});

    const std::pair<QAction*, void (TFormVorlin::*)()> handlers[] = {
        {MnUusi, &TFormVorlin::MnUusiClick},
        {MnKopioi, &TFormVorlin::MnKopioiClick},
        {MnLeikkaa, &TFormVorlin::MnLeikkaaClick},
        {MnLiita, &TFormVorlin::MnLiitaClick},
        {MnSulje, &TFormVorlin::MnSuljeClick},
        {MnSuljeKaikki, &TFormVorlin::MnSuljeKaikkiClick},
        {MnAbout, &TFormVorlin::MnAboutClick},
        {MnSeuraava, &TFormVorlin::MnSeuraavaClick},
    };
    for (auto [action, handler] : handlers)
        connect(action, &QAction::triggered, this,
                [this, handler = handler] { zo::RunCommand([&] { (this->*handler)(); }); });

    connect(Memo->document(), &QTextDocument::contentsChanged, this, [] { NoteChanged(); });
    Memo->installEventFilter(this);
    Memo->viewport()->installEventFilter(this);
    SetFrameRect(DesignedFrame);
}

TFormVorlin::~TFormVorlin() {
    delete ui;
    if (FormVorlin == this) FormVorlin = nullptr;
}

void TFormVorlin::FormCreate(QObject*) {
    Closing = false;
    AllowClose = true;
    static bool bound = false;
    if (!bound) {
        // The one save trigger: the program as a whole losing the focus to another program.
        bound = true;
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                         [](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationInactive) zo::RunCommand(SaveAllNotes);
                         });
    }
}

void TFormVorlin::FormShow(QObject*) {
    if (this == FormVorlin && !Loaded && !LoadFailure) LoadAllNotes();
}

void TFormVorlin::FormDeactivate(QObject*) {
    if (!isMinimized()) return;
    if (this != FormVorlin) {
        // Hidden first, so that going back to the normal state does not map it again.
        hide();
        HiddenWithApp = true;
        HiddenState = windowState() & ~Qt::WindowMinimized;
    }
    MinimizeApplication();
}

bool TFormVorlin::event(QEvent* event) {
    if (event->type() == QEvent::Show && !event->spontaneous() && this != FormVorlin)
        zo::SetSkipTaskbar(this);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) NoteChanged();
    // NOTE: when the focus goes to another program the application turns inactive before the
    // window hears of it, so an active application means the focus went to one of our windows.
    if (event->type() == QEvent::WindowDeactivate &&
        QGuiApplication::applicationState() == Qt::ApplicationActive)
        zo::RunCommand([this] { FormDeactivate(this); });
    return TZoForm::event(event);
}

void TFormVorlin::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && this == FormVorlin) {
        const bool was =
            static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (isMinimized() && !was)
            MinimizeApplication();
        else if (!isMinimized() && was)
            RestoreApplication();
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
        ShowPopupMenu(menu->reason() == QContextMenuEvent::Mouse
                          ? menu->globalPos()
                          : Memo->viewport()->mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return TZoForm::eventFilter(watched, event);
}

void TFormVorlin::ShowPopupMenu(const QPoint& globalPos) {
    PopupMenu->popup(globalPos);
}

std::string TFormVorlin::Text() const {
    // The raw text keeps no-break spaces, which toPlainText() would turn into spaces.
    QString text = Memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    std::string bytes = text.toLocal8Bit().toStdString();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void TFormVorlin::SetText(const std::string& text) {
    QString s = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo->setPlainText(s);
}

QStringList TFormVorlin::DisplayLines() const {
    QStringList lines;
    QTextDocument* doc = Memo->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Blocks off the screen are laid out lazily; asking for their size lays them out.
        doc->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        if (layout == nullptr || layout->lineCount() == 0) {
            lines << block.text();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// --- the note set and the simple commands --------------------------------------------------

std::vector<TFormVorlin*> Notes() {
    std::vector<TFormVorlin*> notes;
    if (FormVorlin == nullptr) return notes;
    notes.push_back(FormVorlin);
    for (QObject* child : FormVorlin->children())
        if (auto* note = qobject_cast<TFormVorlin*>(child); note != nullptr && !note->Released)
            notes.push_back(note);
    return notes;
}

void TFormVorlin::MnUusiClick() {
    auto* note = TZoForm::Create<TFormVorlin>(FormVorlin);
    NoteChanged();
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
    const auto notes = Notes();
    if (notes.empty()) return;
    auto it = std::find(notes.begin(), notes.end(), w);
    TFormVorlin* next = (it == notes.end() || it + 1 == notes.end()) ? notes.front() : *(it + 1);
    next->raise();
    next->activateWindow();
}

void MinimizeApplication() {
    for (TFormVorlin* note : Notes()) {
        if (note == FormVorlin || !note->isVisible()) continue;
        note->HiddenWithApp = true;
        note->HiddenState = note->windowState();
        note->hide();
    }
    if (FormVorlin != nullptr && !FormVorlin->isMinimized()) FormVorlin->showMinimized();
}

void RestoreApplication() {
    for (TFormVorlin* note : Notes()) {
        if (!note->HiddenWithApp) continue;
        note->HiddenWithApp = false;
        note->setWindowState(note->HiddenState);
        note->show();
    }
    // The focus stays with the window the user restored, not the last note shown.
    if (FormVorlin != nullptr) FormVorlin->activateWindow();
}

void BringAllToFront() {
    if (FormVorlin->isMinimized())
        FormVorlin->setWindowState(FormVorlin->windowState() & ~Qt::WindowMinimized);
    for (TFormVorlin* note : Notes()) note->raise();
    FormVorlin->raise();
    FormVorlin->activateWindow();
}

// --- the notes file ------------------------------------------------------------------------

void SaveAllNotes() {
    if (FormVorlin == nullptr) return;
    ReplaceNotesFile(BuildFromWindows());
}

void TFormVorlin::LoadAllNotes() {
    try {
        if (!zo::SharedIni.Init(NotesFile) && PathExists(NotesFile)) {
            const int err = zo::SharedIni.LoadErrno;
            zo::SharedIni.Done();
            LoadFailure = "Cannot open file " + NotesFile + ": " + std::strerror(err);
            return;
        }
    } catch (const zo::EInOutError& error) {
        zo::SharedIni.Lines.Done();
        LoadFailure = error.what();
        throw;
    }
    int unread = NonEmptyLines(zo::SharedIni.Lines);
    zo::TLista list;
    const zo::TSectionIndex sections = zo::SharedIni.IndexSections();
    for (int i = 1; zo::SharedIni.ReadSection(sections, NoteSectionName(i), list); ++i) {
        unread -= 1 + ReadLineCount(list);
        TFormVorlin* note = i == 1 ? this : TZoForm::Create<TFormVorlin>(this);
        LoadNoteFromSection(note, list);
        // A note stored on a screen that is gone would come back out of sight.
        if (const QRect seen = zo::OntoScreens(note->FrameRect()); seen != note->FrameRect())
            note->SetFrameRect(seen);
        if (note != this) note->show();
    }
    list.Done();
    zo::SharedIni.Done();

    if (unread > 0) {
        try {
            const std::string copy = KeepOriginal();
            // Shown once the program runs, not in the middle of showing the first note.
            QTimer::singleShot(0, this, [copy] {
                zo::MsgBox(
                    QString(),
                    QStringLiteral("Tiedostossa %1 on tekstiä, jota ei voitu lukea "
                                   "muistilapuiksi.\nAlkuperäinen tiedosto on tallessa "
                                   "nimellä %2.")
                        .arg(QString::fromLocal8Bit(NotesFile), QString::fromLocal8Bit(copy)),
                    zo::MB_OK | zo::MB_ICONWARNING);
            });
        } catch (const zo::EInOutError& error) {
            LoadFailure = error.what();
            throw;
        }
    }
    Loaded = true;
    LastWritten = BuildFromWindows();
    Autosave = new TAutosave(2000, AutosaveNotes);
    Autosave->setParent(this);
}

void LoadNoteFromSection(TFormVorlin* window, zo::TLista& lines) {
    window->SetText(NoteTextFromSection(
        lines, [window](const std::string& value) { return window->SetPlacement(value); }));
}

// --- keys, the about box and ending the program --------------------------------------------

void TFormVorlin::FormKeyDown(QObject*, int Key, Qt::KeyboardModifiers Shift) {
    Shift &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (Shift == Qt::AltModifier && Key == Qt::Key_F4) {
        AllowClose = ConfirmExit(this);
        // Qt has no default handling of Alt+F4: make the close request it would have made.
        close();
        return;
    }
    if (Shift == Qt::NoModifier) {
        if (Key == Qt::Key_F1)
            MnAboutClick();
        else if (Key == Qt::Key_F10)
            ShowPopupMenu(FrameRect().topLeft() + QPoint(20, 50));
    }
}

bool ConfirmExit(TFormVorlin* w) {
    return w->Closing || zo::Confirm(zo::ApplicationTitle(), QStringLiteral("Suljetaan ohjelma."));
}

void TFormVorlin::CloseQuery(bool& canClose) {
    FormCloseQuery(this, canClose);
}

void TFormVorlin::FormCloseQuery(QObject*, bool& CanClose) {
    if (Closing) {
        CanClose = true;
    } else {
        CanClose = AllowClose;
        if (AllowClose) SaveAndCloseAll(this);
    }
    AllowClose = true;
}

void SaveAndCloseAll(TFormVorlin*) {
    SaveAllNotes();
    FormVorlin->Closing = true;
    FormVorlin->close();
}

void TFormVorlin::FormClose(QObject*, zo::TCloseAction& Action) {
    if (this != FormVorlin) {
        Released = true;
        Action = zo::TCloseAction::Free;
        NoteChanged();
        return;
    }
    emit Closed();
}

void TFormVorlin::MnSuljeKaikkiClick() {
    if (ConfirmExit(this)) SaveAndCloseAll(this);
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
            .arg(QString::fromLocal8Bit(NotesFile), QString::fromLatin1(VorlinVersion),
                 QString::fromLatin1(VorlinDate));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// --- closing one note ----------------------------------------------------------------------

void TFormVorlin::MnSuljeClick() {
    CloseNote(this);
}

void AppendToArchive(const QStringList& displayLines) {
    zo::TTextWriter log;
    log.Open(zo::ChangeExt(NotesFile, "log"), zo::TTextWriter::TMode::Append);
    log.WriteLine("[Note-]");
    for (const QString& line : displayLines) log.WriteLine(line.toLocal8Bit().toStdString());
    log.WriteLine("");
    log.Close();
}

void CloseNote(TFormVorlin* w) {
    w->Closing = true;
    bool closeSelf = true;
    if (!w->Memo->document()->isEmpty()) AppendToArchive(w->DisplayLines());
    if (w == FormVorlin) {
        if (TFormVorlin* first = FirstFurtherNote()) {
            w->SetFrameRect(first->FrameRect());
            w->SetText(first->Text());
            delete first;
            NoteChanged();
            closeSelf = false;
        } else {
            ReplaceNotesFile(std::string());
        }
    }
    if (closeSelf) w->close();
    w->Closing = false;
}
