// Start-up of the demo title to its first presented frame, headless, and each stage's share;
// the reference is reading every file of the title once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/shell/engine.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The names are kept apart in the order they first came, since the map sorts by name. The seconds
// add up over all iterations, so they serve for shares, not for the time of one start.
struct StageTimes {
  std::vector<std::string> order;
  std::map<std::string, double> seconds;
};

fs::path DemoTitle() {
  // Built once per process: the static keeps the path, and later callers get it without running
  // the script again.
  static const fs::path dir = [] {
    fs::path out = fs::temp_directory_path() / "tsumugi-startup-bench" / "demo";
    const std::string command = std::string("cd '") + TSUMUGI_SOURCE_DIR + "' && scripts/build-demo '" +
                                TSUMUGI_BUILD_DIR + "' '" + out.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "startup_bench: the demo title did not build\n");
    return out;
  }();
  return dir;
}

void BM_StartToFirstFrame(benchmark::State& state, StageTimes* stages) {
  const fs::path title = DemoTitle();
  // Beside the title's folder, not inside it, so nothing kept there counts among the files
  // BM_ReadTitleFiles reads.
  const fs::path settings = title.parent_path() / "settings";
  for (auto _ : state) {
    HeadlessKit kit;
    std::string stage = "(configuration and kit)";
    Clock::time_point mark = Clock::now();
    // Books the time since the last mark under the open stage, then opens the next. A line "A"
    // coming 5 ms after the first mark gives those 5 ms to "(configuration and kit)" and starts
    // "A".
    auto close_stage = [&](std::string next) {
      const Clock::time_point now = Clock::now();
      // Has to come before the += below, which creates the key; after that no name would look new
      // and the order would stay empty.
      if (!stages->seconds.count(stage)) stages->order.push_back(stage);
      stages->seconds[stage] += std::chrono::duration<double>(now - mark).count();
      stage = std::move(next);
      mark = now;
    };
    EngineOptions options;
    options.settings_root = settings;
    options.on_startup_stage = [&](std::string_view line) { close_stage(std::string(line)); };
    Engine engine(kit, title, options);
    if (!engine.Boot()) {
      state.SkipWithError("the demo title does not start");
      break;
    }
    while (engine.presented_frames() < 1 && engine.LoopOnce()) {
    }
    // No log line follows the last stage, so it is closed by hand. The engine's teardown comes
    // later: inside the timed iteration, but in no stage.
    close_stage("");
  }
}

void BM_ReadTitleFiles(benchmark::State& state) {
  const fs::path title = DemoTitle();
  std::vector<char> buffer;
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(title)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      buffer.assign(std::istreambuf_iterator<char>(in), {});
      bytes += buffer.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tsu::StageTimes stages;
  benchmark::RegisterBenchmark("BM_StartToFirstFrame", tsu::BM_StartToFirstFrame, &stages)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ReadTitleFiles", tsu::BM_ReadTitleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratio("start-up to first frame / reading the title", "BM_StartToFirstFrame", "BM_ReadTitleFiles");
  double total = 0;
  for (const auto& [name, s] : stages.seconds) total += s;
  // A stage runs from its line in the startup log to the next line (the last one to the
  // first presented frame).
  std::printf("start-up stages (share of the time to the first frame):\n");
  // Dividing by the total cancels the number of iterations: 0.2 s of 0.8 s prints 25.0%.
  for (const std::string& name : stages.order) {
    std::printf("  %-28s %5.1f%%\n", name.c_str(), 100.0 * stages.seconds[name] / total);
  }
  benchmark::Shutdown();
}
