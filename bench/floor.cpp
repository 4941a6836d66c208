// The floor for the start-up figures: the least a Qt program can do to show N note-like
// windows (a decorated top-level window holding one QPlainTextEdit with the note's text, at
// the note's place, looking as a note does: no frame, the vertical scroll bar always there,
// 13-pixel text on yellow, the focus left with the first window). Nothing of ours but the notes'
// text and places, so that what the real program costs beyond this is ours to answer for.
//
//   vorlin_floor N          shows N windows, prints when all are exposed, and ends
//   vorlin_floor N --stay   shows N windows and stays, for memory and idle readings
//   vorlin_floor --file F   shows the notes of the notes file F and stays, for the typing
//                           figures; a moment after typing (when the program's autosave
//                           would save) it takes the edited notes' text as a plain extraction
//                           and prints "extract MS" for each, the reference for the window
//                           thread's work at a save
#include "BenchData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <set>
#include <string>
#include <vector>

namespace {

// openbox's frame: 1 pixel left and right, 20 on top, 5 below.
constexpr int FrameLeft = 1, FrameTop = 20, FrameWidth = 2, FrameHeight = 25;

class TExposeCounter : public QObject {
public:
    TExposeCounter(int count, bool stay) : Count(count), Stay(stay) { Clock.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            if (++Exposed == Count && !Stay) {
                std::printf("%d windows exposed after %lld ms\n", Count,
                            static_cast<long long>(Clock.elapsed()));
                QCoreApplication::exit(0);
            }
        }
        return false;
    }

private:
    const int Count;
    const bool Stay;
    int Exposed = 0;
    QElapsedTimer Clock;
};

// The program's autosave moments after a change (half its delay of 2 s once the typing stops,
// at the latest the whole delay after the first change not saved): at each, the edited notes'
// text is extracted as plainly as Qt allows, and the time it took is printed.
class TExtractions : public QObject {
public:
    TExtractions() {
        Quiet.setSingleShot(true);
        Quiet.setInterval(1000);
        Bound.setSingleShot(true);
        Bound.setInterval(2000);
        connect(&Quiet, &QTimer::timeout, this, &TExtractions::Run);
        connect(&Bound, &QTimer::timeout, this, &TExtractions::Run);
    }

    void Watch(QPlainTextEdit* edit) {
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
            Edited.insert(edit);
            Quiet.start();
            if (!Bound.isActive()) Bound.start();
        });
    }

private:
    void Run() {
        Quiet.stop();
        Bound.stop();
        for (QPlainTextEdit* edit : Edited) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray bytes = edit->toPlainText().toUtf8();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            std::printf("extract %.3f %lld\n", ms, static_cast<long long>(bytes.size()));
        }
        std::fflush(stdout);
        Edited.clear();
    }

    QTimer Quiet, Bound;
    std::set<QPlainTextEdit*> Edited;
};

std::vector<TNoteRecord> NotesOfFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ReadNotesFile(bytes).Notes;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool fromFile = argc > 2 && std::strcmp(argv[1], "--file") == 0;
    std::vector<TNoteRecord> notes =
        fromFile ? NotesOfFile(argv[2]) : bench::MakeNotes(argc > 1 ? std::atoi(argv[1]) : 1);
    const int count = int(notes.size());
    const bool stay = fromFile || (argc > 2 && std::strcmp(argv[2], "--stay") == 0);
    if (count < 1) {
        std::fprintf(stderr, "usage: %s N [--stay] | --file NOTES-FILE\n", argv[0]);
        return 2;
    }

    QFont font(QStringLiteral("System"));
    font.setPixelSize(13);
    TExposeCounter counter(count, stay);
    TExtractions extractions;
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int n = 1; n <= count; ++n) {
        TNoteRecord& note = notes[std::size_t(n - 1)];
        bench::TFrame frame;
        bench::ParsePlacement(note.Placement, frame);

        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->setFont(font);
        auto* edit = new QPlainTextEdit(window.get());
        edit->setFrameShape(QFrame::NoFrame);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette yellow = edit->palette();
        yellow.setColor(QPalette::Base, Qt::yellow);
        edit->setPalette(yellow);
        layout->addWidget(edit);
        // Sized first: text laid out at one width only.
        window->setGeometry(frame.Left + FrameLeft, frame.Top + FrameTop, frame.Width - FrameWidth,
                            frame.Height - FrameHeight);
        edit->setPlainText(
            QString::fromUtf8(note.Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Its bytes go: the memory figures compare what each program keeps.
        std::string().swap(note.Text);
        // The focus stays with the first window, as with the notes: the window manager moving
        // it to every window as it maps would be work the program does not cause.
        if (n > 1) window->setAttribute(Qt::WA_ShowWithoutActivating);
        if (fromFile) extractions.Watch(edit);
        window->show();
        window->windowHandle()->installEventFilter(&counter);
        windows.push_back(std::move(window));
    }
    return app.exec();
}
