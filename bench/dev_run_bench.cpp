// A development run against a plain one: a frame of the story waiting on a page with the
// folder watch idle, and the hot reload of one changed script in the title the size of a
// commercial release (bench/make-large-title), from the archive replaced to the story back
// on its page.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/dev/dev_run.h"
#include "engine/script/interpreter.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "formats/script_envelope.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;

fs::path Generated(const char* size) {
  const fs::path out = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / size;
  const std::string command = std::string("'") + TSUMUGI_SOURCE_DIR + "/bench/make-large-title' --size " + size + " '" +
                              TSUMUGI_BUILD_DIR + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "dev_run_bench: the %s title did not build\n", size);
  return out;
}

// A copy of a title whose files are links to the generated one's, so that replacing an
// archive in it leaves the original alone.
fs::path LinkedCopy(const fs::path& title, const char* name) {
  const fs::path copy = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / name;
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::create_directories(copy, ec);
  for (const auto& item : fs::directory_iterator(title, ec)) {
    if (item.is_regular_file()) fs::create_hard_link(item.path(), copy / item.path().filename(), ec);
  }
  return copy;
}

struct Running {
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
};

std::unique_ptr<Running> Boot(const fs::path& title, bool dev) {
  auto r = std::make_unique<Running>();
  EngineOptions options;
  options.settings_root = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / "settings";
  options.dev = dev;
  r->engine = std::make_unique<Engine>(r->kit, title, options);
  if (!r->engine->Boot()) return nullptr;
  // Past the start-up's reports, whose overlay lines last five seconds of frames.
  for (int i = 0; i < 400 && r->engine->LoopOnce(); ++i) {
  }
  return r;
}

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Both runs at once, a frame of each in turn, so that the neighbours' load on the shared
// machine falls on both alike; each run's frames are summed in processor time apart.
double dev_over_plain = 0;

void BM_FramePlainThenDev(benchmark::State& state) {
  static const fs::path title = Generated("demo");
  auto plain = Boot(title, false);
  auto developing = Boot(title, true);
  if (!plain || !developing) return state.SkipWithError("the title does not start");
  if (!developing->engine->dev()->overlay().Visible(developing->kit.Tick()).empty()) {
    return state.SkipWithError("the overlay still shows a line");
  }
  double sums[2] = {0, 0};
  for (auto _ : state) {
    for (int which : {0, 1}) {
      const double start = ThreadCpuNs();
      (which == 0 ? plain : developing)->engine->LoopOnce();
      sums[which] += ThreadCpuNs() - start;
    }
  }
  if (sums[0] > 0) dev_over_plain = sums[1] / sums[0];
  state.counters["plain_us"] = sums[0] / 1e3 / static_cast<double>(state.iterations());
  state.counters["dev_us"] = sums[1] / 1e3 / static_cast<double>(state.iterations());
}

// The script archive with the first message of one script changed (`edited`) or as built.
Bytes ScriptArchive(const fs::path& title, const std::string& script, bool edited) {
  const Bytes file = *ReadFileBytes(title / "tl_scr.tal");
  auto header = ParseArchiveHeader(file);
  auto entries = header ? ParseArchiveIndex(ByteSpan(file).first(ArchiveIndexLength(*header)), ArchiveKind::Scripts)
                        : std::nullopt;
  if (!entries) return {};
  std::vector<Bytes> images;
  std::vector<ScriptArchiveInput> inputs;
  images.reserve(entries->size());
  for (const ArchiveEntry& e : *entries) {
    Bytes bytes(ArchiveEntryBytes(file, e)->begin(), ArchiveEntryBytes(file, e)->end());
    if (edited && e.name == script) {
      ScriptImage image = *ParseScriptEnvelope(bytes);
      for (std::string& s : image.strings) {
        if (s.empty()) continue;
        s += " (edited)";
        break;
      }
      bytes = *BuildScriptImage(image);
    }
    images.push_back(std::move(bytes));
    inputs.push_back({e.name, images.back()});
  }
  return *PackScriptArchive(inputs);
}

// The mean wall time of a reload, for its goal.
double reload_ms = 0;

void BM_HotReloadOneScript(benchmark::State& state) {
  const fs::path title = LinkedCopy(Generated("large"), "large-dev");
  auto r = Boot(title, true);
  if (!r) return state.SkipWithError("the title does not start");
  const std::string script = r->engine->interpreter().slot(0).name;
  const Bytes versions[2] = {ScriptArchive(title, script, true), ScriptArchive(title, script, false)};
  if (versions[0].empty()) return state.SkipWithError("the script archive does not read");
  int k = 0;
  double total_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileAtomic(title / "tl_scr.tal", versions[k++ & 1]);
    const int before = r->engine->dev()->reloads();
    state.ResumeTiming();
    // The frames of the settling time run unthrottled here; the wall time of a windowed
    // run adds DevRun::kSettleMs to it.
    const auto start = std::chrono::steady_clock::now();
    while (r->engine->dev()->reloads() == before && r->engine->LoopOnce()) {
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (r->engine->interpreter().slot(0).name != script) state.SkipWithError("the story left its script");
  reload_ms = total_ms / static_cast<double>(state.iterations());
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  using namespace tsu;
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_FramePlainThenDev", BM_FramePlainThenDev)->Iterations(20000);
  benchmark::RegisterBenchmark("BM_HotReloadOneScript", BM_HotReloadOneScript)->UseRealTime()->Iterations(10);
  // Frames in processor time (the machine is shared); the reload in wall time, as its goal is.
  bench::RatioReporter reporter(bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%-48s %6.3fx  (goal <= 1.02x) %s\n", "a --dev frame, the watch idle / a plain frame", dev_over_plain,
              dev_over_plain <= 1.02 ? "ok" : "MISSED");
  reporter.Ratio("hot reload of one script (large title) / two frames", "BM_HotReloadOneScript",
                 "BM_FramePlainThenDev");
  std::printf("%-48s %6.1f ms  (goal <= 200 ms wall) %s\n", "hot reload of one script, large title", reload_ms,
              reload_ms <= 200 ? "ok" : "MISSED");
  benchmark::Shutdown();
}
