// Writes a notes file of N notes, the benchmarks' notes, for the start-up measurements.
#include "BenchData.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NOTES FILE\n", argv[0]);
        return 2;
    }
    try {
        bench::WriteFile(argv[2], BuildNotesFile(bench::MakeNotes(std::atoi(argv[1]))));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
