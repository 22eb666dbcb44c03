// Start-up of the demo title to its first presented frame, headless, and each stage's share;
// the reference is reading every file of the title once. With the player built and an X
// display (run under Xvfb, see tests/e2e/x11.bash), the player is also started as a
// process, from launch to its first presented frame, against a bare SDL program that opens
// a window and presents once; the CPU time of the start and the shared objects each loads
// are printed beside.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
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
  const fs::path settings = title.parent_path() / "settings";
  for (auto _ : state) {
    HeadlessKit kit;
    std::string stage = "(configuration and kit)";
    Clock::time_point mark = Clock::now();
    auto close_stage = [&](std::string next) {
      const Clock::time_point now = Clock::now();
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
    close_stage("");
  }
}

#ifdef TSUMUGI_PLAYER_BUILT
extern "C" char** environ;

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// One start of a program as a process: from just before the spawn to the first present
// the program reports, the CPU time it had used by then, and the CPU time of the whole run.
struct ProcessStart {
  double to_first_present_s = 0;
  double cpu_to_first_present_s = 0;
  double cpu_whole_run_s = 0;
};

std::optional<ProcessStart> StartProcess(const std::vector<std::string>& args, std::string* why) {
  const fs::path report = fs::temp_directory_path() / ("tsumugi-start-report-" + std::to_string(getpid()));
  fs::remove(report);
  std::vector<std::string> env_text{"TSUMUGI_START_REPORT=" + report.string()};
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env, argv;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args_copy = args;
  for (std::string& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int64_t launch = MonotonicNs();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *why = "cannot start " + args[0];
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::ifstream in(report);
  std::string key;
  int64_t first_present = 0, cpu = 0;
  for (int64_t value = 0; in >> key >> value;) (key == "first_present_ns" ? first_present : cpu) = value;
  fs::remove(report);
  if (first_present == 0) {
    *why = args[0] + " presented no frame (no X display, or another copy of the player running?)";
    return std::nullopt;
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return ProcessStart{(first_present - launch) / 1e9, cpu / 1e9, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The shared objects the dynamic loader maps for a program, as ldd lists them.
int SharedObjects(const std::string& program) {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
  pclose(pipe);
  return lines;
}

const std::string kPlayer = std::string(TSUMUGI_BUILD_DIR) + "/src/tsumugi";
const std::string kBareSdl = std::string(TSUMUGI_BUILD_DIR) + "/bench/sdl_window_reference";

void BM_ProcessStart(benchmark::State& state, std::vector<std::string> args) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under Xvfb)");
    return;
  }
  ProcessStart sum;
  for (auto _ : state) {
    std::string why;
    const std::optional<ProcessStart> run = StartProcess(args, &why);
    if (!run) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(run->to_first_present_s);
    sum.cpu_to_first_present_s += run->cpu_to_first_present_s;
    sum.cpu_whole_run_s += run->cpu_whole_run_s;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_to_first_ms"] = 1000 * sum.cpu_to_first_present_s / n;
  state.counters["cpu_whole_run_ms"] = 1000 * sum.cpu_whole_run_s / n;
  state.counters["shared_objects"] = SharedObjects(args[0]);
}
#endif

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
  benchmark::RegisterBenchmark("BM_ReadTitleFiles", tsu::BM_ReadTitleFiles)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#ifdef TSUMUGI_PLAYER_BUILT
  // The player plays one frame after the start's 200 ms of frames and ends: the whole run's
  // CPU time is the start's, the frames' and the shut-down's.
  const std::vector<std::string> player{tsu::kPlayer, "--game-dir", tsu::DemoTitle().string(), "--frames", "1"};
  benchmark::RegisterBenchmark("BM_PlayerLaunchToFirstPresent", tsu::BM_ProcessStart, player)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(15);
  benchmark::RegisterBenchmark("BM_BareSdlWindowLaunchToFirstPresent", tsu::BM_ProcessStart,
                               std::vector<std::string>{tsu::kBareSdl})
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(15);
#endif
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratio("start-up to first frame / reading the title", "BM_StartToFirstFrame", "BM_ReadTitleFiles");
  // Launch to the first frame was 0.33 s before the movie libraries were loaded on demand;
  // 50 ms is the goal, about twice a bare SDL window start on an idle machine.
  reporter.Ratio("player launch to first present / bare SDL window", "BM_PlayerLaunchToFirstPresent",
                 "BM_BareSdlWindowLaunchToFirstPresent", 2.0);
  double total = 0;
  for (const auto& [name, s] : stages.seconds) total += s;
  // A stage runs from its line in the startup log to the next line (the last one to the
  // first presented frame).
  std::printf("start-up stages (share of the time to the first frame):\n");
  for (const std::string& name : stages.order) {
    std::printf("  %-28s %5.1f%%\n", name.c_str(), 100.0 * stages.seconds[name] / total);
  }
  benchmark::Shutdown();
}
