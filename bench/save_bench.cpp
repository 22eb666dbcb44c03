// Saved games: a slot save (thumbnail and system data included) against writing the same
// bytes with one durable write per file, a load to its first presented frame against one
// composition plus reading the file, and the save screen's swap of two slots against the
// three-rename swap it replaced, and rollback's page kept in memory (a snapshot made as a
// save is, packed) against the save and the page's frame, its restore against a load;
// ratios print at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "bench_title.h"
#include "engine/rollback/rollback.h"
#include "engine/saves/saves.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;

// A 640 × 480 title with a 160 × 120 thumbnail: a background, two sprites and a page of
// text, then a page wait.
struct BenchTitle {
  fs::path dir;
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;

  BenchTitle() {
    std::string pattern = (fs::temp_directory_path() / "tsumugi-save-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    Bytes config(4096, 0);
    config[0] = 'B';
    config[0x40] = 'B';
    config[0x5E0] = 160;
    config[0x5E2] = 120;
    config[0x5F8] = 5;
    config[0x5F9] = 2;
    WriteFileAtomic(dir / "_CONFIG.TAL", config);
    const std::string source = Sjis(
        "!S1 = 1\n@BG BACK,0\n@SPR A,C,0\n>ハル\n一ページ目の文章です。\\\n@CLS\n"
        "二ページ目の文章がここに続きます。\n:IDLE\n@GAME\n@GO IDLE\n");
    SourceTable table{{"_START", source}, {"_DEF", ""}};
    ErrorReporter reporter;
    CompileResult result = CompileScript("_START", table, {}, reporter);
    for (const auto& line : reporter.lines()) std::fprintf(stderr, "%s\n", SjisToUtf8(line).c_str());
    if (!result.ok()) std::abort();
    const Bytes image = *result.ImageBytes();
    const std::vector<ScriptArchiveInput> scripts{{"_START", image}};
    WriteFileAtomic(dir / "tl_scr.tal", *PackScriptArchive(scripts));
    WriteBenchPictures(dir, {{"BACK", render::Image(640, 480, false, 0xFF336699u)},
                             {"A", render::Image(200, 400, true, 0xFF00FF00u)},
                             {"C", render::Image(200, 400, true, 0xFFFF0000u)}});
    EngineOptions options;
    options.seed = 1;
    options.settings_root = dir / "settings";
    engine = std::make_unique<Engine>(kit, dir, options);
    if (!engine->Boot()) std::abort();
    for (int i = 0; i < 120; ++i) engine->LoopOnce();
  }
  ~BenchTitle() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Saves& saves() { return dynamic_cast<Saves&>(engine->roles().saves()); }
};

BenchTitle& Title() {
  static BenchTitle title;
  return title;
}

// The reference: the same bytes, one write each, flushed and renamed into place.
void WriteDurably(const fs::path& path, const Bytes& bytes) {
  const fs::path temp = path.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    std::abort();
  }
  ::close(fd);
  fs::rename(temp, path);
}

void BM_SaveSlot(benchmark::State& state) {
  BenchTitle& t = Title();
  for (auto _ : state) {
    if (!t.saves().SaveSlot(*t.engine, 21)) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond);

void BM_WriteSameBytes(benchmark::State& state) {
  BenchTitle& t = Title();
  t.saves().SaveSlot(*t.engine, 21);
  const fs::path folder = Saves::SaveFolder(*t.engine);
  const Bytes slot = *ReadFileBytes(folder / "save21.sav");
  const Bytes system = *ReadFileBytes(folder / "save00.sav");
  for (auto _ : state) {
    WriteDurably(folder / "ref00.sav", system);
    WriteDurably(folder / "ref21.sav", slot);
  }
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

void BM_LoadSlotToFrame(benchmark::State& state) {
  BenchTitle& t = Title();
  t.saves().SaveSlot(*t.engine, 22);
  for (auto _ : state) {
    if (!t.saves().LoadSlot(*t.engine, 22)) state.SkipWithError("the load failed");
    t.engine->LoopOnce();
  }
}
BENCHMARK(BM_LoadSlotToFrame)->Unit(benchmark::kMillisecond);

void BM_ComposeAndRead(benchmark::State& state) {
  BenchTitle& t = Title();
  t.saves().SaveSlot(*t.engine, 22);
  const fs::path path = Saves::SlotPath(*t.engine, 22);
  for (auto _ : state) {
    auto bytes = ReadFileBytes(path);
    benchmark::DoNotOptimize(bytes);
    t.engine->roles().display().ComposeFrame(*t.engine);
  }
}
BENCHMARK(BM_ComposeAndRead)->Unit(benchmark::kMillisecond);

// Rollback: what each page the story comes to costs, the snapshot made and packed.
void BM_RollbackKeepPage(benchmark::State& state) {
  BenchTitle& t = Title();
  size_t packed = 0;
  for (auto _ : state) {
    const Bytes kept = Rollback::Pack(t.saves().SnapshotState(*t.engine));
    if (kept.empty()) state.SkipWithError("no snapshot");
    packed = kept.size();
  }
  state.counters["bytes_per_page"] = static_cast<double>(packed);
}
BENCHMARK(BM_RollbackKeepPage)->Unit(benchmark::kMillisecond);

// A step back: the page unpacked and restored, to its first presented frame.
void BM_RollbackRestoreToFrame(benchmark::State& state) {
  BenchTitle& t = Title();
  const Bytes kept = Rollback::Pack(t.saves().SnapshotState(*t.engine));
  for (auto _ : state) {
    if (!t.saves().RestoreState(*t.engine, Rollback::Unpack(kept))) state.SkipWithError("the restore failed");
    t.engine->LoopOnce();
  }
}
BENCHMARK(BM_RollbackRestoreToFrame)->Unit(benchmark::kMillisecond);

// The reference for a page: composing its frame once.
void BM_ComposePageFrame(benchmark::State& state) {
  BenchTitle& t = Title();
  for (auto _ : state) t.engine->roles().display().ComposeFrame(*t.engine);
}
BENCHMARK(BM_ComposePageFrame)->Unit(benchmark::kMillisecond);

// Slots 23 and 24 saved; the latest save another slot, so no swap moves the mark.
void SaveTwoToSwap(BenchTitle& t) {
  for (int slot : {23, 24, 21}) {
    if (!t.saves().SaveSlot(*t.engine, slot)) std::abort();
  }
}

void BM_SwapSlots(benchmark::State& state) {
  BenchTitle& t = Title();
  SaveTwoToSwap(t);
  for (auto _ : state) {
    if (!t.saves().SwapSlots(*t.engine, 23, 24)) state.SkipWithError("the swap failed");
  }
}
BENCHMARK(BM_SwapSlots)->Unit(benchmark::kMicrosecond);

// The swap where the file system cannot exchange two files: three renames after a durable
// journal.
void BM_SwapSlotsThroughJournal(benchmark::State& state) {
  BenchTitle& t = Title();
  SaveTwoToSwap(t);
  SetFileStepHook(
      [](FileStep step, const fs::path&, const fs::path&) { return step == FileStep::kExchange ? EINVAL : 0; });
  for (auto _ : state) {
    if (!t.saves().SwapSlots(*t.engine, 23, 24)) state.SkipWithError("the swap failed");
  }
  SetFileStepHook({});
}
BENCHMARK(BM_SwapSlotsThroughJournal)->Unit(benchmark::kMicrosecond);

// The reference: the swap the engine made before, the same looks for the two slots and the
// latest mark's read around three plain renames through swap.tmp.
void BM_ThreeRenameSwap(benchmark::State& state) {
  BenchTitle& t = Title();
  SaveTwoToSwap(t);
  Engine& e = *t.engine;
  const fs::path a = Saves::SlotPath(e, 23), b = Saves::SlotPath(e, 24), temp = Saves::SaveFolder(e) / "swap.tmp";
  for (auto _ : state) {
    if (!t.saves().SlotExists(e, 23) || !t.saves().SlotExists(e, 24)) state.SkipWithError("no slots");
    fs::rename(a, temp);
    fs::rename(b, a);
    fs::rename(temp, b);
    benchmark::DoNotOptimize(t.saves().LatestSave(e));
  }
}
BENCHMARK(BM_ThreeRenameSwap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Real time: the saves wait on the disk, which CPU time does not see.
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  // The title boots before any timing: a first iteration that paid for it would be the
  // only one measured.
  tsu::Title();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("save (thumbnail, system data) vs same bytes written", "BM_SaveSlot", "BM_WriteSameBytes", 2.0);
  reporter.Ratio("load to the first frame vs compose + read", "BM_LoadSlotToFrame", "BM_ComposeAndRead", 3.0);
  reporter.Ratio("swap (one exchange) vs the three-rename swap", "BM_SwapSlots", "BM_ThreeRenameSwap", 1.05);
  reporter.Ratio("swap through its journal vs the three-rename swap", "BM_SwapSlotsThroughJournal",
                 "BM_ThreeRenameSwap");
  reporter.Ratio("rollback: keeping a page vs the slot save", "BM_RollbackKeepPage", "BM_SaveSlot");
  reporter.Ratio("rollback: keeping a page vs composing its frame", "BM_RollbackKeepPage", "BM_ComposePageFrame");
  reporter.Ratio("rollback: a step back to its frame vs a load to it", "BM_RollbackRestoreToFrame",
                 "BM_LoadSlotToFrame");
  {
    tsu::BenchTitle& t = tsu::Title();
    const size_t raw = t.saves().SnapshotState(*t.engine).size();
    const size_t packed = tsu::Rollback::Pack(t.saves().SnapshotState(*t.engine)).size();
    const double mb = static_cast<double>(packed * tsu::Rollback::kMaxPages) / (1 << 20);
    std::printf("%-48s %6.2f MB  (goal <= 20 MB) %s; %zu bytes a page, %zu unpacked\n",
                "rollback: 100 pages of this title in memory", mb, mb <= 20 ? "ok" : "MISSED", packed, raw);
  }
  benchmark::Shutdown();
  return 0;
}
