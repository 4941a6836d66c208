// Writes a notes file of N notes, the benchmarks' notes, for the start-up measurements; with
// BYTES, N long notes of about BYTES bytes of text each, for the typing and autosave ones.
#include "BenchData.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s NOTES FILE [BYTES]\n", argv[0]);
        return 2;
    }
    try {
        const int count = std::atoi(argv[1]);
        std::vector<TNoteRecord> notes;
        if (argc == 4)
            for (int n = 1; n <= count; ++n)
                notes.push_back(bench::MakeLongNote(n, std::strtoull(argv[3], nullptr, 10)));
        else
            notes = bench::MakeNotes(count);
        bench::WriteFile(argv[2], BuildNotesFile(notes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
