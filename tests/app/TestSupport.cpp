/*
 * Builds and takes down the program state a test works on. The fixture points the data folder into
 * its temporary directory, and its controller makes the main window; the free functions reach that
 * controller through the global FormVorlin and so also cope with there being none. The change of
 * user works on the fixture's directory, so the fixture has to exist first.
 */
#include "TestSupport.h"

#include "Notes.h"
#include "NotesStore.h"
#include "VorlinF.h"
#include "ZoApp.h"

#include <pwd.h>
#include <QCoreApplication>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

TNotesFixture::TNotesFixture() {
    // Rescued notes go to the test's own folder, never the user's.
    qputenv("XDG_DATA_HOME", Dir.filePath(QStringLiteral("data")).toLocal8Bit());
    zo::SetApplicationTitle("Vorlin");
}

TNotesFixture::~TNotesFixture() {
    Controller.reset(); // the windows go with it
    // With no event loop running here, notes closed but not yet deleted would outlive the fixture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TFormVorlin* TNotesFixture::Start() {
    TFormVorlin* main = Make();
    main->show();
    return main;
}

TFormVorlin* TNotesFixture::Make() {
    Controller = std::make_unique<TNotes>(NotesPath, Limits);
    return Controller->Start();
}

std::string TNotesFixture::Path(const char* name) const {
    return Dir.filePath(QString::fromUtf8(name)).toStdString();
}

std::vector<TFormVorlin*> Notes() {
    if (FormVorlin == nullptr || FormVorlin->Controller == nullptr) return {};
    return FormVorlin->Controller->Windows();
}

bool WaitUntilSaved(int timeoutMs) {
    TNotesStore* store = FormVorlin != nullptr && FormVorlin->Controller != nullptr
                             ? FormVorlin->Controller->Store()
                             : nullptr;
    if (store == nullptr) return true;
    if (!QTest::qWaitFor([store] { return !store->AutosavePending(); }, timeoutMs)) return false;
    // A save no longer pending may still be under way, so its writing is waited for separately.
    store->WaitForSaves();
    // The saver's results arrive as posted calls; a failure shows its box inside.
    QCoreApplication::sendPostedEvents();
    return true;
}

TAsPlainUser::TAsPlainUser(const TNotesFixture& f) {
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody != nullptr);
    const std::string data = f.Path("data");
    QVERIFY(::chmod(f.Dir.path().toLocal8Bit().constData(), 0711) == 0);
    // Fails if the folder is there already, so this precedes whatever else makes it.
    QVERIFY(::mkdir(data.c_str(), 0700) == 0);
    QVERIFY(::chown(data.c_str(), nobody->pw_uid, nobody->pw_gid) == 0);
    // Effective ids only, for every thread: the saved ones bring root back.
    QVERIFY(::setegid(nobody->pw_gid) == 0);
    // The group went first: without root's id it could no longer be changed.
    QVERIFY(::seteuid(nobody->pw_uid) == 0);
    Dropped = true;
}

TAsPlainUser::~TAsPlainUser() {
    if (!Dropped) return;
    // The reverse order: the user first, since setting the group needs root.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) qFatal("cannot become root again");
}
