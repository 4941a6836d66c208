// Vorlin: yellow notes on the desktop, every one kept with its place in one notes file.
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"

int main(int argc, char** argv) {
    // Qt takes its own options (-platform, -display, ...) out of argv first.
    zo::TZoApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    NotesFile = zo::ResolveConfigPath(argc > 1 ? argv[1] : "");
    zo::SetApplicationTitle(QStringLiteral("Vorlin"));

    FormVorlin = zo::TZoForm::Create<TFormVorlin>();
    FormVorlin->show();
    app.exec();
    delete FormVorlin;
    return 0;
}
