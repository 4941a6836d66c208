// Saves notes with the program's own save calls (BuildNotesFile, then WriteFileAtomic), so that
// a test can kill it in the middle of a save or let a save run out of disk space.
//
//   killsave print A|B|BIG       the bytes a save of that set writes, on stdout
//   killsave save FILE A|B|BIG   one save; a failure prints its error text and exits 1
//   killsave loop FILE           saves A, B, A, B ... (or B, A ...) until killed
#include "NotesFormat.h"
#include "ZoText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Two sets of 200 notes that differ in every note and in length, so that any mix of the two,
// or a cut-off one, is told apart from both; BIG is for a disk that cannot take it.
std::vector<TNoteRecord> NoteSet(const std::string& name) {
    const int lines = name == "A" ? 3 : name == "B" ? 5 : 40;
    std::vector<TNoteRecord> notes;
    for (int n = 1; n <= 200; ++n) {
        TNoteRecord note;
        note.Placement = std::to_string(10 + n) + "," + std::to_string(20 + n) + ",187,160";
        for (int line = 0; line < lines; ++line)
            note.Text += name + " muistilappu " + std::to_string(n) + " rivi " +
                         std::to_string(line) + "\r\n";
        // A line that is written marked, so that marking is part of every save.
        note.Text += "[ ] " + name + " osta maitoa";
        notes.push_back(note);
    }
    return notes;
}

bool KnownSet(const char* name) {
    return std::strcmp(name, "A") == 0 || std::strcmp(name, "B") == 0 ||
           std::strcmp(name, "BIG") == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: killsave print A|B|BIG | save FILE A|B|BIG | loop FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "print") == 0 && KnownSet(argv[2])) {
        const std::string bytes = BuildNotesFile(NoteSet(argv[2]));
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "save") == 0 && KnownSet(argv[3])) {
        try {
            zo::WriteFileAtomic(argv[2], BuildNotesFile(NoteSet(argv[3])));
        } catch (const zo::EInOutError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "loop") == 0) {
        const std::string sets[] = {BuildNotesFile(NoteSet("A")), BuildNotesFile(NoteSet("B"))};
        // Restarted again and again, it must not always be killed while writing the same set.
        for (unsigned long n = unsigned(::getpid());; ++n)
            zo::WriteFileAtomic(argv[2], sets[n % 2]);
    }
    return Usage();
}
