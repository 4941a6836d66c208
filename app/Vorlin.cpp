// Vorlin: yellow notes on the desktop, every one kept with its place in one notes file.
#include "CommandLine.h"
#include "Notes.h"
#include "Presenter.h"
#include "Session.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoCaret.h"
#include "ZoFiles.h"
#include "ZoInstance.h"
#include "ZoSignals.h"
#include "ZoText.h"

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <string>

// Full path of the notes file, fixed at start-up.
std::string NotesFile;

namespace {

// Every size drawn for the icon, so that the window manager never has to scale one down.
QIcon ProgramIcon() {
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icons")).entryInfoList()) {
        const int side = file.baseName().toInt();
        const QByteArray pixels = QResource(file.filePath()).uncompressedData();
        if (side <= 0 || pixels.size() != 4 * side * side) continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), side, side,
                           QImage::Format_RGBA8888);
        // A copy: the image must not outlive the bytes it was made on.
        icon.addPixmap(QPixmap::fromImage(image.copy()));
    }
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    // NOTE: a write past the file-size limit (ulimit -f) raises SIGXFSZ, which ends the
    // process on the spot, in the middle of a save. Ignored, the write fails with EFBIG, shown
    // as any failed save is, and the notes stay in their windows.
    std::signal(SIGXFSZ, SIG_IGN);
    // NOTE: glibc's allocator raises the size from which it maps memory of its own for a
    // buffer each time it frees a larger mapped one, and keeps what it frees below that size
    // in its heaps: after a save of a megabyte note, the save's buffers of that note's size
    // stayed resident for good. A fixed size hands each back as it is freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (const auto code = AnswerInfoOptions(argc, argv)) return *code;
    PreferX11(argc, argv);
    if (!DisplayReachable(argc, argv)) return 1;

    // Qt takes its own options (-platform, -display, ...) out of argv first.
    zo::TZoApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.SetIcon(ProgramIcon());

    zo::SetApplicationTitle(QStringLiteral("Vorlin"));
    // The program speaks Finnish whatever the desktop's language, Qt's own buttons included.
    if (!zo::UseQtTexts(QLocale(QLocale::Finnish)))
        std::fputs("vorlin: Qt:n suomenkieliset tekstit (qtbase_fi.qm) puuttuvat; kysymysten "
                   "painikkeet jäävät englanninkielisiksi\n",
                   stderr);
    try {
        NotesFile = ChooseNotesFile(argc > 1 ? argv[1] : nullptr);
    } catch (const zo::EInOutError& error) {
        zo::ShowException(error);
        return 1;
    }

    // A second copy on the same notes file would overwrite the first one's notes with its
    // own: it brings the running one to the front instead, or says why it cannot.
    zo::TSingleInstance instance;
    QObject::connect(&instance, &zo::TSingleInstance::Trouble, &app, PresentWarningLater);
    const QString notes = QString::fromLocal8Bit(NotesFile);
    switch (instance.Claim(NotesFile)) {
    case zo::TSingleInstance::Claimed:
        break;
    case zo::TSingleInstance::HandedOver:
        return 0;
    case zo::TSingleInstance::Unreachable:
        PresentWarning(
            QStringLiteral("Vorlin on jo käynnissä tällä muistilappujen tiedostolla:\n%1")
                .arg(notes));
        return 1;
    }

    TNotes controller(NotesFile);
    TFormVorlin* main = controller.Start();
    // NOTE: quit() would first close every other window, and each would ask to save and end
    // again; exit() only ends the loop.
    QObject::connect(main, &TFormVorlin::Closed, &app, [] { QCoreApplication::exit(0); });

    // Termination signals are close requests like the close button: all notes saved, then
    // the end. Only notes that can be saved nowhere keep the program open.
    zo::RunCommand(
        [&app, &controller] { zo::OnTerminationRequest(&app, [&] { controller.RequestEnd(); }); });
    JoinSession(app, controller);

    QObject::connect(&instance, &zo::TSingleInstance::Activated, &controller,
                     [&controller] { controller.BringToFront(); });

    // Idle notes cost nothing: the caret rests after ten quiet seconds.
    zo::TCaretRest caret(10000);

    main->show();
    app.exec();
    return 0;
}
