#include "TestSupport.h"

#include "NotesStore.h"
#include "VorlinF.h"
#include "ZoApp.h"

#include <QCoreApplication>
#include <QTest>

TNotesFixture::TNotesFixture() {
    NotesFile = Path("notes.ini");
    // Tests wait for the autosave, never for a fixed time: it need not wait long.
    AutosaveDelayMs = 20;
    zo::SetApplicationTitle("Vorlin");
}

TNotesFixture::~TNotesFixture() {
    delete FormVorlin; // the further notes go with it
    FormVorlin = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TFormVorlin* TNotesFixture::Start() {
    FormVorlin = zo::TZoForm::Create<TFormVorlin>();
    FormVorlin->show();
    return FormVorlin;
}

std::string TNotesFixture::Path(const char* name) const {
    return Dir.filePath(QString::fromUtf8(name)).toStdString();
}

bool WaitUntilSaved(int timeoutMs) {
    TNotesStore* store = FormVorlin != nullptr ? FormVorlin->Store.get() : nullptr;
    if (store == nullptr) return true;
    if (!QTest::qWaitFor([store] { return !store->AutosavePending(); }, timeoutMs)) return false;
    store->WaitForSaves();
    // The saver's results arrive as posted calls; a failure shows its box inside.
    QCoreApplication::sendPostedEvents();
    return true;
}
