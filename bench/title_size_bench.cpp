// A title the size of a commercial release against one the size of the demo, both made by
// bench/make-large-title: finding a picture, a voice, a set and a label, start-up to the
// first frame, the backlog panel opening on its pages, the save screen opening on its
// slots, resident memory after start-up, and skipping read lines. Start-up and the reading
// of the sets alone are also compared per set, with ten times the sets against the reference.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/core/screen_stack.h"
#include "engine/saves/saves.h"
#include "engine/script/interpreter.h"
#include "engine/sets/sets.h"
#include "engine/shell/engine.h"
#include "engine/text/message_window.h"
#include "kit/headless/headless_kit.h"
#include "kit/vfs/vfs.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;

// What the generator puts in each size (bench/make-large-title keeps the same table).
struct TitleSize {
  const char* name;
  // Pictures per archive; the names p00000 and up run on from the first archive into the second.
  std::array<int, 2> pictures;
  // Voices per archive, numbered through all three in the same way.
  std::array<int, 3> voices;
  int scripts;
  int labels;
  // Sets come in two kinds, each with prefixes * pieces * pieces names; see BM_FindSet for how a
  // number becomes a name.
  int prefixes;
  int pieces;
  int backlog_pages;
  int save_slots;
};
constexpr TitleSize kLarge{"large", {10000, 10000}, {13334, 13333, 13333}, 300, 200, 50, 10, 300, 200};
constexpr TitleSize kDemo{"demo", {100, 100}, {100, 100, 100}, 10, 20, 1, 7, 30, 60};
// The demo size with 10,000 and with 100,000 sets, for start-up per set.
constexpr TitleSize kSets10k{"sets10k", {100, 100}, {100, 100, 100}, 10, 20, 50, 10, 30, 60};
constexpr TitleSize kSets100k{"sets100k", {100, 100}, {100, 100, 100}, 10, 20, 500, 10, 30, 60};
constexpr int kSkippedLines = 100000;
constexpr int kLinesPerLargeScript = 2000;

// Large: 20000 pictures + 40000 voices + 2 * 50 * 10 * 10 sets = 70000. Demo: 200 + 300 + 2 * 1 *
// 7 * 7 = 598.
int Entries(const TitleSize& s) {
  return s.pictures[0] + s.pictures[1] + s.voices[0] + s.voices[1] + s.voices[2] + 2 * s.prefixes * s.pieces * s.pieces;
}

fs::path TitleDir(const TitleSize& size) {
  const fs::path out = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / size.name;
  const std::string command = std::string("'") + TSUMUGI_SOURCE_DIR + "/bench/make-large-title' --size " + size.name +
                              " '" + TSUMUGI_BUILD_DIR + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "title_size_bench: the %s title did not build\n", size.name);
  return out;
}

const fs::path& Title(const TitleSize& size) {
  static std::map<const TitleSize*, fs::path> made;
  auto it = made.find(&size);
  if (it == made.end()) it = made.emplace(&size, TitleDir(size)).first;
  return it->second;
}

// A booted engine on one title, kept for the look-up benchmarks.
struct Running {
  // Declared before the engine, which is constructed with it, so that the engine is destroyed
  // first.
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
};

std::unique_ptr<Running> Boot(const TitleSize& size) {
  auto r = std::make_unique<Running>();
  EngineOptions options;
  options.settings_root = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / "settings";
  r->engine = std::make_unique<Engine>(r->kit, Title(size), options);
  // Null means the title did not boot; callers have to check before using the engine.
  if (!r->engine->Boot()) return nullptr;
  while (r->engine->presented_frames() < 1 && r->engine->LoopOnce()) {
  }
  return r;
}

// One title at a time: with both engines alive, each would measure the other's heap too (a
// picture buffer freed by one is handed back to the system and faulted in again by the other).
Running* Booted(const TitleSize& size) {
  static std::unique_ptr<Running> running;
  static const TitleSize* booted = nullptr;
  if (booted != &size) {
    // Freed before the new boot: the assignment alone would destroy the old engine only after the
    // new one was up. Pointers handed out for the other title are dead from here on.
    running.reset();
    running = Boot(size);
    // Set even if the boot failed, so further calls for this size return null at once instead of
    // trying again.
    booted = &size;
  }
  return running.get();
}

// Names spread over the whole title in a fixed order, so successive look-ups do not repeat.
std::vector<std::string> Spread(int count, int total, const std::function<std::string(int)>& name) {
  std::vector<std::string> out;
  // With a total of 20000 the numbers go 13, 7932, 15851, 3770 and so on. 7919 is prime and
  // divides none of the totals used, so every number comes up once before one repeats; a total
  // below the count does repeat.
  for (int k = 0; k < count; ++k) out.push_back(name(static_cast<int>((int64_t{k} * 7919 + 13) % total)));
  return out;
}

std::string Printf(const char* format, int a, int b = 0, int c = 0) {
  std::array<char, 64> buffer{};
  // Results are cut at 63 characters. Arguments the format does not use are ignored, which is what
  // lets b and c default to 0.
  std::snprintf(buffer.data(), buffer.size(), format, a, b, c);
  return buffer.data();
}

void BM_FindPicture(benchmark::State& state, const TitleSize* size) {
  Running* r = Booted(*size);
  if (!r) return state.SkipWithError("the title does not start");
  const auto names = Spread(4096, size->pictures[0] + size->pictures[1], [](int i) { return Printf("p%05d", i); });
  size_t k = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division; it needs the number of names to stay a power of
    // two, here 4096.
    benchmark::DoNotOptimize(r->engine->archives()->PictureExists(names[k++ & 4095]));
  }
}

void BM_FindVoice(benchmark::State& state, const TitleSize* size) {
  // The look-up goes through a file system of its own, so this benchmark boots no engine.
  KitFileSystem files(Title(*size));
  files.SetArchiveExtension("TAL");
  const int total = size->voices[0] + size->voices[1] + size->voices[2];
  const auto names = Spread(4096, total, [size](int i) {
    // The number stays global while the folder changes. In the large title 13333 is
    // tl_cv/v13333.ogg, 13334 is tl_cv2/v13334.ogg and 26667 is the first in tl_cv3.
    const int archive = i < size->voices[0] ? 1 : i < size->voices[0] + size->voices[1] ? 2 : 3;
    return archive == 1 ? Printf("tl_cv/v%05d.ogg", i) : Printf("tl_cv%d/v%05d.ogg", archive, i);
  });
  // In both sizes the first eight names fall in all three archives, so a missing archive stops the
  // benchmark instead of letting it time failed look-ups.
  for (int k = 0; k < 8; ++k) {
    if (!files.Exists(names[static_cast<size_t>(k)])) return state.SkipWithError("a voice is missing");
  }
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(files.Exists(names[k++ & 4095]));
}

void BM_FindSet(benchmark::State& state, const TitleSize* size) {
  Running* r = Booted(*size);
  if (!r) return state.SkipWithError("the title does not start");
  const int per_file = size->prefixes * size->pieces * size->pieces;
  const auto names = Spread(4096, 2 * per_file, [size](int i) {
    const bool bg = i % 2 == 1;
    // Odd numbers are #R names, even ones #C; the rest is split into prefix and two digits in base
    // `pieces`. Large title: 7932 is even, n = 3966, p = 39, b = 6, f = 6, giving #C39B6F6; 13
    // gives #R00B0P6.
    const int n = i / 2, p = n / (size->pieces * size->pieces), b = n / size->pieces % size->pieces,
              f = n % size->pieces;
    return bg ? Printf("#R%02dB%dP", p, b) + std::to_string(f) : Printf("#C%02dB%dF", p, b) + std::to_string(f);
  });
  // The letter after # tells the two kinds apart, and the flag passed has to agree with it, here
  // and in the loop.
  if (!r->engine->sets().SetPictures(names[0], names[0][1] == 'R', 10)) return state.SkipWithError("a set is missing");
  size_t k = 0;
  for (auto _ : state) {
    const std::string& name = names[k++ & 4095];
    benchmark::DoNotOptimize(r->engine->sets().SetPictures(name, name[1] == 'R', 10));
  }
}

void BM_FindLabel(benchmark::State& state, const TitleSize* size) {
  Running* r = Booted(*size);
  if (!r) return state.SkipWithError("the title does not start");
  Interpreter& in = r->engine->interpreter();
  // The labels are looked up in slot 0, so a script has to be started there first. The engine is
  // shared, so later benchmarks of this title find it in this state.
  if (!in.StartScript("S005", false)) return state.SkipWithError("the script is missing");
  const auto names = Spread(4096, size->labels, [](int i) { return Printf("L%03d", i); });
  if (!in.slot(0).LabelOffset(names[0])) return state.SkipWithError("a label is missing");
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(in.slot(0).LabelOffset(names[k++ & 4095]));
}

void BM_StartToFirstFrame(benchmark::State& state, const TitleSize* size) {
  // Makes the titles before the clock starts; Boot() then gets the path from the cache.
  Title(*size);
  for (auto _ : state) {
    // The engine is destroyed at the end of each iteration, so its teardown is part of the time.
    auto r = Boot(*size);
    if (!r) return state.SkipWithError("the title does not start");
    benchmark::DoNotOptimize(r->engine->presented_frames());
  }
}

// Ten start-ups timed as one: against one start-up with ten times the sets, the ratio is the
// growth of start-up per set.
void BM_StartTenTimes(benchmark::State& state, const TitleSize* size) {
  Title(*size);
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      auto r = Boot(*size);
      if (!r) return state.SkipWithError("the title does not start");
      benchmark::DoNotOptimize(r->engine->presented_frames());
    }
  }
}

// The stored lines of a set file as bench/make-large-title writes it: `prefixes` blocks of
// 10 bodies and 10 faces, so 100 sets a prefix.
std::vector<std::string> SetFileLines(int prefixes) {
  std::vector<std::string> lines = {"SPRSET_SCALE"};
  for (int p = 0; p < prefixes; ++p) {
    lines.push_back(Printf("PREFIX:C%02d,CH%02d_", p, p));
    lines.push_back("{");
    for (int b = 0; b < 10; ++b) lines.push_back(Printf("BODY:B%d,BODY%d", b, b));
    for (int f = 0; f < 10; ++f) lines.push_back(Printf("FACE:F%d,PIECE%d,%d,0", f, f, f * 4));
    lines.push_back("}");
  }
  lines.push_back("#END");
  return lines;
}

// Reading the sets alone: `prefixes` blocks, read 500 / prefixes times an iteration, so that
// every size reads as many sets an iteration and the times compare per set.
void BM_ReadSets(benchmark::State& state, int prefixes) {
  const std::vector<std::string> lines = SetFileLines(prefixes);
  for (auto _ : state) {
    for (int k = 0; k < 500 / prefixes; ++k) {
      SpriteSets sets;
      sets.ReadSets(lines, false);
      benchmark::DoNotOptimize(sets.List(false).size());
    }
  }
}

// The panel opened on a backlog of `backlog_pages` read pages and shown for one frame.
void BM_OpenBacklog(benchmark::State& state, const TitleSize* size) {
  Running* r = Booted(*size);
  if (!r) return state.SkipWithError("the title does not start");
  Engine& e = *r->engine;
  BacklogRecords& records = dynamic_cast<MessageWindow&>(e.roles().message_window()).page().backlog();
  // Emptied first, since the engine is shared and the benchmark function may be called several
  // times. The four lists run in parallel: each page adds one entry to every list.
  records = {};
  for (int i = 0; i < size->backlog_pages; ++i) {
    records.text.push_back(Printf("page %d: ", i) + std::string(60, 'x'));
    records.screen.push_back("S000");
    records.sprites.emplace_back();
    records.speaker.emplace_back();
  }
  e.vars().S(SystemValue::kGameContext) = 1;
  Screen* panel = e.screens().Find(Layer::kSubScreen, SubScreen::BacklogPanel);
  if (!panel) return state.SkipWithError("no backlog panel");
  for (auto _ : state) {
    if (!panel->Open(e, 0)) {
      const std::string why =
          "the backlog panel did not open (sub-screen " + std::to_string(static_cast<int>(e.shell().sub_screen)) + ")";
      return state.SkipWithError(why.c_str());
    }
    // The frame that shows the panel. Closing it and the frame after that are timed too, unlike in
    // BM_OpenSaveScreen.
    e.LoopOnce();
    panel->Close(e);
    // Cleared by hand so that the next Open starts with no sub-screen up.
    e.shell().sub_screen = SubScreen::None;
    e.LoopOnce();
  }
}

// The save screen opened on every slot saved (one real save copied into each), and left.
void BM_OpenSaveScreen(benchmark::State& state, const TitleSize* size) {
  Running* r = Booted(*size);
  if (!r) return state.SkipWithError("the title does not start");
  Engine& e = *r->engine;
  if (!e.roles().saves().SaveSlot(e, 1)) return state.SkipWithError("the title cannot save");
  const Bytes bytes = *ReadFileBytes(Saves::SlotPath(e, 1));
  // Slot 1 holds the real save, so copying begins at 2. All of this happens before the timed loop.
  for (int n = 2; n <= size->save_slots; ++n) WriteFileAtomic(Saves::SlotPath(e, n), bytes);
  Screen* screen = e.screens().Find(Layer::kSubScreen, SubScreen::SaveLoad);
  if (!screen) return state.SkipWithError("no save screen");
  for (auto _ : state) {
    if (!screen->Open(e, 0)) return state.SkipWithError("the save screen did not open");
    // Only Open is timed; closing the screen and running a frame without it just prepare the next
    // round.
    state.PauseTiming();
    screen->Close(e);
    e.shell().sub_screen = SubScreen::None;
    e.LoopOnce();
    state.ResumeTiming();
  }
}

void BM_SkipReadLines(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto r = Boot(kLarge);
    if (!r) return state.SkipWithError("the title does not start");
    Engine& e = *r->engine;
    Interpreter& in = e.interpreter();
    std::fill(in.read_marks().begin(), in.read_marks().end(), uint8_t{0xFF});
    e.vars().G(GlobalValue::kSkipFollowsReadMarks) = 0;
    const std::string last = Printf("S%03d", kSkippedLines / kLinesPerLargeScript);
    state.ResumeTiming();
    e.SetSkipMode(true);
    while (in.slot(0).name != last && e.LoopOnce()) {
      if (e.shell().engine_mode == EngineMode::Halted) return state.SkipWithError("the story halted");
      e.SetSkipMode(true);
    }
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSkippedLines);
}

// Resident memory after start-up, measured in a child process so that neither title's
// pages count for the other.
double ResidentMiBAfterStart(const TitleSize& size) {
  // Made before the fork, so the child finds the paths ready and only the boot lies between its
  // two readings.
  Title(size);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    auto rss = [] {
      std::ifstream statm("/proc/self/statm");
      // The first two fields of statm are the total and the resident size, in pages: 25600
      // resident pages of 4096 bytes are 100 MiB.
      long pages = 0, resident = 0;
      statm >> pages >> resident;
      return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    };
    // The child starts with pages taken over from the parent; subtracting them leaves what the
    // boot added. The engine is still alive at the second reading.
    const double before = rss();
    auto r = Boot(size);
    const double after = r ? rss() - before : -1;
    if (write(fds[1], &after, sizeof after) != sizeof after) _exit(1);
    // _exit rather than return or exit: the child must not go on into the benchmarks, nor flush
    // output buffers copied from the parent.
    _exit(0);
  }
  // Closed before reading: if the child dies without writing, read then sees the end of the pipe
  // and the result stays -1, instead of waiting forever.
  close(fds[1]);
  double mib = -1;
  if (read(fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return mib;
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  using namespace tsu;
  benchmark::Initialize(&argc, argv);
  // Memory first, before this process has booted anything.
  const double large_mib = ResidentMiBAfterStart(kLarge);
  const double demo_mib = ResidentMiBAfterStart(kDemo);

  // Every benchmark of one title, then every one of the other: one start-up each.
  for (const TitleSize* s : {&kLarge, &kDemo}) {
    const std::string suffix = std::string("/") + s->name;
    benchmark::RegisterBenchmark(("BM_FindPicture" + suffix).c_str(), BM_FindPicture, s);
    benchmark::RegisterBenchmark(("BM_FindVoice" + suffix).c_str(), BM_FindVoice, s);
    benchmark::RegisterBenchmark(("BM_FindSet" + suffix).c_str(), BM_FindSet, s);
    benchmark::RegisterBenchmark(("BM_FindLabel" + suffix).c_str(), BM_FindLabel, s);
    benchmark::RegisterBenchmark(("BM_StartToFirstFrame" + suffix).c_str(), BM_StartToFirstFrame, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_OpenBacklog" + suffix).c_str(), BM_OpenBacklog, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_OpenSaveScreen" + suffix).c_str(), BM_OpenSaveScreen, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_StartToFirstFrame/sets100k", BM_StartToFirstFrame, &kSets100k)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_StartTenTimes/sets10k", BM_StartTenTimes, &kSets10k)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ReadSets/50k", BM_ReadSets, 500)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadSets/5k", BM_ReadSets, 50)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SkipReadLines", BM_SkipReadLines)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  // Processor time: the machine is shared, and the wall clock would measure the neighbours.
  bench::RatioReporter reporter(bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratio("finding a picture, large / demo-size title", "BM_FindPicture/large", "BM_FindPicture/demo", 2);
  reporter.Ratio("finding a voice, large / demo-size title", "BM_FindVoice/large", "BM_FindVoice/demo", 2);
  reporter.Ratio("finding a set, large / demo-size title", "BM_FindSet/large", "BM_FindSet/demo", 2);
  reporter.Ratio("finding a label, large / demo-size title", "BM_FindLabel/large", "BM_FindLabel/demo", 2);
  reporter.Ratio("start-up to the first frame, large / demo-size", "BM_StartToFirstFrame/large",
                 "BM_StartToFirstFrame/demo", 3);
  reporter.Ratio("start-up per set, 100k / 10k sets", "BM_StartToFirstFrame/sets100k", "BM_StartTenTimes/sets10k", 2);
  reporter.Ratio("reading the sets per set, 50k / 5k sets", "BM_ReadSets/50k", "BM_ReadSets/5k", 2);
  reporter.Ratio("backlog panel opening, 300 / 30 pages", "BM_OpenBacklog/large", "BM_OpenBacklog/demo");
  reporter.Ratio("save screen opening, 200 / 60 slots", "BM_OpenSaveScreen/large", "BM_OpenSaveScreen/demo", 2);
  reporter.Rate("skipping read lines with skip mode (headless)", "BM_SkipReadLines", "lines", 20000);
  std::printf("%-48s %.1f MiB large, %.1f MiB demo-size\n", "resident memory after start-up", large_mib, demo_mib);
  const double per_10k = (large_mib - demo_mib) / ((Entries(kLarge) - Entries(kDemo)) / 10000.0);
  std::printf("%-48s %.2f MiB per 10,000 entries (pictures, voices, sets)\n", "  growth with the title", per_10k);
  benchmark::Shutdown();
}
