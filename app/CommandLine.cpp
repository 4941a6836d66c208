#include "CommandLine.h"

#include "DataFolder.h"
#include "ZoFiles.h"
#include "ZoText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

std::optional<int> AnswerInfoOptions(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorlin %s (%s)\n", VorlinVersion, VorlinDate);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") != 0) return std::nullopt;
    const std::string base = zo::ExtractBaseName(zo::ProgramPath());
    std::printf("Käyttö: vorlin [MUISTILAPPUJEN TIEDOSTO]\n"
                "\n"
                "Keltaiset muistilaput työpöydälle; jokainen lappu paikkoineen tallentuu\n"
                "yhteen tiedostoon ja palaa paikalleen seuraavalla käynnistyskerralla.\n"
                "\n"
                "Argumentti voi olla\n"
                "  tiedosto   muistilappujen tiedosto, esimerkiksi ~/muistilaput.ini\n"
                "  kansio     tiedosto %s.ini siinä kansiossa\n"
                "  .pääte     tiedosto %s.pääte ohjelman kansiossa, esimerkiksi .txt\n"
                "Ilman argumenttia tiedosto on %s.ini ohjelman kansiossa tai, jos siihen ei\n"
                "voi kirjoittaa, vorlin/vorlin.ini käyttäjän datakansiossa; nyt se on\n"
                "%s.\n"
                "Suljettujen lappujen teksti arkistoituu samannimiseen .log-tiedostoon.\n"
                "\n"
                "  --help      tämä ohje\n"
                "  --version   ohjelman versio\n"
                "Qt:n omat valitsimet, kuten -platform ja -display, toimivat myös.\n",
                base.c_str(), base.c_str(), base.c_str(), DefaultNotesFile().c_str());
    return 0;
}

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool PlatformChosen(int argc, char** argv) {
    if (Set("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    return false;
}

} // namespace

std::string DefaultNotesFile() {
    // NOTE: an installed program's folder is the system's; notes would be read from it but
    // never saved.
    if (::faccessat(AT_FDCWD, zo::DefaultDir().c_str(), W_OK, AT_EACCESS) == 0)
        return zo::DefaultIniFile;
    return DataFolder() + "/vorlin.ini";
}

std::string ChooseNotesFile(const char* argument) {
    if (argument != nullptr) return zo::ResolveConfigPath(argument);
    const std::string file = DefaultNotesFile();
    if (file != zo::DefaultIniFile) MakePrivateDirs(file.substr(0, file.rfind('/')));
    return file;
}

void PreferX11(int argc, char** argv) {
    if (PlatformChosen(argc, argv) || !Set("WAYLAND_DISPLAY") || !Set("DISPLAY")) return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (reachable) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

bool DisplayReachable(int argc, char** argv) {
    // Another platform chosen, or Wayland: the toolkit handles those itself.
    if (PlatformChosen(argc, argv) || Set("WAYLAND_DISPLAY")) return true;
    const char* display = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0 && i + 1 < argc) display = argv[i + 1];
    xcb_connection_t* c = xcb_connect(display, nullptr);
    const bool reachable = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (!reachable) {
        const char* name = display != nullptr ? display : std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "vorlin: näyttöä ei tavoiteta (DISPLAY=%s); käynnistä Vorlin "
                     "työpöytäistunnossa\n",
                     name != nullptr ? name : "");
    }
    return reachable;
}
