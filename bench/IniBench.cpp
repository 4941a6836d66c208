// Reading and writing a whole INI file: the notes file's first and last step. The file is in
// the page cache after the first round, so these measure our code and the copies it makes,
// not the disk.
#include "BenchData.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

constexpr std::size_t MB = 1000 * 1000;

// One file per size for the whole run: writing 50 MB for every benchmark would dwarf them.
const std::string& FileOfSize(std::size_t size) {
    static bench::TScratchDir dir;
    static std::map<std::size_t, std::string> files;
    auto [it, added] = files.try_emplace(size);
    if (added) {
        it->second = dir.File("notes-" + std::to_string(size) + ".ini");
        bench::WriteFile(it->second, bench::NotesFileOfSize(size));
    }
    return it->second;
}

std::int64_t BytesOf(const zo::TIniFile& ini) {
    std::int64_t bytes = 0;
    for (const zo::TListaRivi* node = ini.Lines.First; node != nullptr; node = node->Next)
        bytes += std::int64_t(node->Text.size()) + 2;
    return bytes;
}

void BM_IniLoad(benchmark::State& state) {
    zo::TIniFile ini;
    ini.FileName = FileOfSize(std::size_t(state.range(0)) * MB);
    for (auto _ : state) {
        // Releasing the previous round's lines is the next Init's work, not Load's.
        state.PauseTiming();
        ini.Lines.Done();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ini.Load());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BytesOf(ini));
    state.counters["lines"] = double(ini.Lines.Count);
}
BENCHMARK(BM_IniLoad)->ArgName("MB")->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_IniFlush(benchmark::State& state) {
    static bench::TScratchDir out;
    zo::TIniFile ini;
    ini.FileName = FileOfSize(std::size_t(state.range(0)) * MB);
    ini.Load();
    ini.FileName = out.File("flushed.ini");
    for (auto _ : state) {
        ini.Modified = true;
        ini.Flush();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BytesOf(ini));
}
BENCHMARK(BM_IniFlush)->ArgName("MB")->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
