/*
 * Answers the two informational options, turns an argument into the path of the notes file, and
 * picks and probes the display before Qt opens it. PathOfUrl decodes a file URL on its way in, and
 * FileUrl writes the same form on the way out. The display functions are tied together by the
 * process environment: PreferX11 writes QT_QPA_PLATFORM there, which PlatformChosen from then on
 * takes for a choice already made. PreferX11 has to run before the Qt application object is
 * constructed, since that is when Qt reads the variable.
 */
#include "CommandLine.h"

#include "DataFolder.h"
#include "ZoFiles.h"
#include "ZoText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

std::optional<int> AnswerInfoOptions(int argc, char** argv) {
    // Just the first argument is looked at: --help after a file name is not answered here.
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
                "  file:///…  tiedosto URL-osoitteena, tavut %%XX-koodattuina\n"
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

// A variable set to the empty string counts as not set.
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

constexpr std::string_view UrlStart = "file://";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path a local file's URL names; `url` itself when it is no such URL.
std::string PathOfUrl(std::string_view url) {
    if (!url.starts_with(UrlStart)) return std::string(url);
    std::string_view rest = url.substr(UrlStart.size());
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    // With some other host in it, the URL is handed back whole and undecoded.
    if (!rest.starts_with('/')) return std::string(url);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // The bound comes first, so that a '%' with fewer than two characters after it reads
        // nothing past the end. "%C3" gives 12 * 16 + 3 = 195, one byte of the path.
        const int high = i + 2 < rest.size() && rest[i] == '%' ? HexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
        // A '%' without two hex digits after it stands for itself: "100%" and "%zz" come through
        // unchanged.
        if (low < 0) {
            path += rest[i];
            continue;
        }
        path += char(high * 16 + low);
        i += 2;
    }
    return path;
}

} // namespace

std::string FileUrl(const std::string& path) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Spelled out: the locale's idea of a letter may take in bytes above 127.
    constexpr std::string_view Plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789-._~/";
    std::string url(UrlStart);
    // Unsigned, because a negative char shifted right would index before Digits. The UTF-8 bytes
    // of "ä" become "%C3%A4", and '%' itself becomes "%25", so PathOfUrl gets the same bytes back.
    for (const unsigned char c : path) {
        if (Plain.find(char(c)) != std::string_view::npos) {
            url += char(c);
        } else {
            url += '%';
            url += Digits[c >> 4];
            url += Digits[c & 15];
        }
    }
    return url;
}

std::string DefaultNotesFile() {
    // NOTE: an installed program's folder is the system's; notes would be read from it but
    // never saved.
    if (::faccessat(AT_FDCWD, zo::DefaultDir().c_str(), W_OK, AT_EACCESS) == 0)
        return zo::DefaultIniFile;
    return DataFolder() + "/vorlin.ini";
}

std::string ChooseNotesFile(const char* argument) {
    if (argument != nullptr) return zo::ResolveConfigPath(PathOfUrl(argument));
    const std::string file = DefaultNotesFile();
    // Needed just for the data folder: the program's own folder has already passed the write test.
    if (file != zo::DefaultIniFile) MakePrivateDirs(file.substr(0, file.rfind('/')));
    return file;
}

void PreferX11(int argc, char** argv) {
    if (PlatformChosen(argc, argv) || !Set("WAYLAND_DISPLAY") || !Set("DISPLAY")) return;
    // xcb_connect returns a connection object even when it fails, so the error is asked of it, and
    // it is released either way.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (reachable) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

bool DisplayReachable(int argc, char** argv) {
    // Another platform chosen, or Wayland: the toolkit handles those itself.
    if (PlatformChosen(argc, argv) || Set("WAYLAND_DISPLAY")) return true;
    const char* display = nullptr;
    // The last -display with a value wins; with none, the null name makes xcb use $DISPLAY, which
    // is also what the message below then shows.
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
