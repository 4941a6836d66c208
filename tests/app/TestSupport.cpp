#include "TestSupport.h"

#include "NotesStore.h"
#include "VorlinF.h"
#include "ZoApp.h"

#include <fstream>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <sstream>

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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

TBoxAnswerer::TBoxAnswerer(Qt::Key key) : Key(key) {
    Poll.setInterval(10);
    connect(&Poll, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        ++Count;
        Caption = box->windowTitle();
        Text = box->text();
        QTest::keyClick(box, Key);
    });
    Poll.start();
}
