// The notes file as the program reads it at start-up and writes it at every save.
#include "BenchData.h"

#include "ZoText.h"

#include <benchmark/benchmark.h>
#include <map>

namespace {

const std::string& NotesFileOf(int count) {
    static bench::TScratchDir dir;
    static std::map<int, std::string> files;
    auto [it, added] = files.try_emplace(count);
    if (added) {
        it->second = dir.File("notes-" + std::to_string(count) + ".ini");
        bench::WriteFile(it->second, BuildNotesFile(bench::MakeNotes(count)));
    }
    return it->second;
}

// A notes file read into notes through the library's INI reader (SharedIni), section by section:
// the reader's cost on the program's own files. The program itself reads its file in one pass
// (ReadNotesFile), which the start-up figures time.
template <bench::TParsedNotes (*Parse)(zo::TIniFile&, const std::string&)>
void ParseBenchmark(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& path = NotesFileOf(count);
    for (auto _ : state) {
        bench::TParsedNotes parsed = Parse(zo::SharedIni, path);
        if (int(parsed.Notes.size()) != count || parsed.Unread != 0) {
            state.SkipWithError("the notes did not come back as written");
            break;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Both parses run over the same notes files.
void NoteFiles(benchmark::internal::Benchmark* b) {
    b->ArgName("notes")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
}

void BM_ParseAllNotes(benchmark::State& state) {
    ParseBenchmark<bench::ParseAllNotes>(state);
}
BENCHMARK(BM_ParseAllNotes)->Apply(NoteFiles);

void BM_ParseAllNotesByName(benchmark::State& state) {
    ParseBenchmark<bench::ParseAllNotesByName>(state);
}
BENCHMARK(BM_ParseAllNotesByName)->Apply(NoteFiles);

void BM_BuildNotesFile(benchmark::State& state) {
    const std::vector<TNoteRecord> notes = bench::MakeNotes(int(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string file = BuildNotesFile(notes);
        bytes = file.size();
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildNotesFile)
    ->ArgName("notes")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

// A save without the windows: the file built from the notes, written beside the old one,
// flushed to disk when sync is on, renamed over it (and the folder flushed).
void BM_SaveNotes(benchmark::State& state) {
    static bench::TScratchDir dir;
    const std::vector<TNoteRecord> notes = bench::MakeNotes(int(state.range(0)));
    const bool sync = state.range(1) != 0;
    const std::string path = dir.File("saved.ini");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string file = BuildNotesFile(notes);
        zo::WriteFileAtomic(path, file, sync);
        bytes = file.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_SaveNotes)
    ->ArgNames({"notes", "sync"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
