// CPU of a player whose story waits for a click: a title with a background, a sprite with
// soft edges and a line of text, started as a process in a window at 1280x720 and at
// 1920x1080, measured over 10 s of waiting (utime + stime from /proc), presenting only the
// frames whose picture changed (the default) against presenting every frame
// (player.ini: [window] every_frame=on). Needs the player built and an X display (run it
// under Xvfb on a 1920x1200 screen, so that the larger title's window opens at its own
// size, as scripts/run-benches does).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "kit/render/image.h"
#include "kit/render/image_io.h"
#include "ratio_reporter.h"

#ifdef TSUMUGI_BUILD_DIR
namespace tsu {
namespace {

namespace fs = std::filesystem;

// Makes one title per window size with the command-line tool, runs the player on it as a child
// process and reads from /proc how much CPU it uses. main registers a benchmark for each pair of
// size and mode; BM_IdleCpu gets the title from MakeTitle and hands it to IdleCpu, which starts,
// measures and stops one player. The resulting rate goes two ways: to the library as manual time,
// and into the map behind Measured(), from which main prints it after the run.
constexpr double kSettleSeconds = 3.0;
constexpr double kMeasureSeconds = 10.0;
constexpr double kIdleGoal = 0.02;  // CPU seconds per second of waiting

// Keyed by the strings that Name() builds. A benchmark that was skipped leaves no entry, and main
// passes over it.
std::map<std::string, double>& Measured() {
  static std::map<std::string, double> measured;
  return measured;
}

// True only if the shell ran the command and it exited with status 0.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A title of the given size: its configuration, a script that shows the scene and waits,
// and the pictures (PNG files packed by our tool).
std::optional<fs::path> MakeTitle(int w, int h) {
  // The process id keeps simultaneous runs apart. Both sizes share src, cmp and art, and the
  // second call overwrites them; this works because each call packs its files into its own title
  // directory before it returns.
  const fs::path root = fs::temp_directory_path() / ("tsumugi-idle-bench-" + std::to_string(getpid()));
  const fs::path title = root / (std::to_string(w) + "x" + std::to_string(h));
  const fs::path src = root / "src", cmp = root / "cmp", art = root / "art";
  fs::create_directories(title);
  fs::create_directories(src);
  fs::create_directories(cmp);
  fs::create_directories(art);
  std::ostringstream config;
  config << "title_id = \"IDLE\"\nwindow_caption = \"idle\"\nscreen_preset = 4\nscreen_width = " << w
         << "\nscreen_height = " << h << "\n";
  WriteFileAtomic(root / "config.txt", config.str());
  WriteFileAtomic(src / "_DEF.S", ";; definitions\n");
  WriteFileAtomic(src / "_start.S", "@BG BACK,0\n@SPR CHARA,0\n待っている物語の一行です。\n:TOP\n@CLICK\n@GO TOP\n");
  render::Image back(w, h, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      back.At(x, y) = render::MakePixel(static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                                        static_cast<uint8_t>((x ^ y) & 255));
    }
  }
  render::Image chara(w / 3, h * 8 / 10, true);
  for (int y = 0; y < chara.height; ++y) {
    for (int x = 0; x < chara.width; ++x) {
      const double dx = (x - chara.width / 2.0) / (chara.width / 2.0),
                   dy = (y - chara.height / 2.0) / (chara.height / 2.0);
      // Opaque up to three quarters of the way to the rim of the ellipse, then fading out: at a
      // distance of 0.875 the factor is 0.5 and the alpha 127. The corners lie beyond 1 and clamp
      // to 0.
      const double edge = std::clamp((1.0 - std::sqrt(dx * dx + dy * dy)) * 4.0, 0.0, 1.0);
      chara.At(x, y) = render::MakePixel(230, 180, static_cast<uint8_t>(y & 255), static_cast<uint8_t>(edge * 255));
    }
  }
  if (!render::WritePng(art / "BACK.png", back) || !render::WritePng(art / "CHARA.png", chara)) return std::nullopt;
  const std::string tool = std::string("'") + TSUMUGI_BUILD_DIR + "/src/tsumugi-tool'";
  const std::string quiet = " >/dev/null 2>&1";
  if (!Run(tool + " config build '" + (root / "config.txt").string() + "' '" + (title / "_CONFIG.TAL").string() + "'" +
           quiet) ||
      !Run(tool + " compile '" + src.string() + "' '" + cmp.string() + "'" + quiet) ||
      !Run(tool + " pack-scripts '" + (title / "tl_scr.tal").string() + "' '" + cmp.string() + "'/*.CMP" + quiet) ||
      !Run(tool + " archive pack --kind pictures '" + (title / "tl_gra.tal").string() + "' '" + art.string() +
           "/BACK.png' '" + art.string() + "/CHARA.png' '" + TSUMUGI_SOURCE_DIR + "/demo/loose/sys_win.png'" + quiet)) {
    return std::nullopt;
  }
  return title;
}

// utime + stime of a process, in seconds.
std::optional<double> ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so the fields are counted from behind the last one. What follows is field 3, hence the start
  // of k; utime is field 14 and stime field 15.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; fields >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) {
      stime = std::stoull(field);
      // Both values are in clock ticks: at 100 ticks a second, 12 + 3 ticks give 0.15 s.
      return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return std::nullopt;
}

extern "C" char** environ;

// CPU seconds per second of a player waiting in the title, or nullopt (with why).
std::optional<double> IdleCpu(const fs::path& title, bool every_frame, std::string* why) {
  const fs::path settings = title.parent_path() / (every_frame ? "every.ini" : "changed.ini");
  WriteFileAtomic(settings, std::string("[window]\nevery_frame=") + (every_frame ? "on" : "off") + "\n");
  const fs::path config_home = title.parent_path() / "config";
  fs::create_directories(config_home);
  // The child's environment is a copy of ours with XDG_CONFIG_HOME pointing into the bench
  // directory. The loop leaves out the inherited entry, so that the variable does not occur twice.
  std::vector<std::string> env_text{"XDG_CONFIG_HOME=" + config_home.string()};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env_text.emplace_back(*e);
  }
  // Pointers are taken only once env_text is complete, because a growing vector moves its strings
  // and would leave them dangling. The closing null pointer marks the end of the array for
  // posix_spawn; argv below follows the same rules.
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args{TSUMUGI_BUILD_DIR "/src/tsumugi", "--game-dir", title.string(), "--settings",
                                settings.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so 0 is the only success.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *why = "cannot start the player";
    return std::nullopt;
  }
  // Lets the start-up work pass before the first reading, so that it does not count as waiting.
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
  const auto start = ProcessCpu(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
  const auto end = ProcessCpu(pid);
  // A sleep may last longer than asked, so the rate is taken over the time that really passed:
  // 0.15 CPU seconds in 10.0 s give 0.015.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  kill(pid, SIGTERM);
  int status = 0;
  // Reaps the child and blocks until it is gone, so that this player does not overlap with the
  // next measurement.
  waitpid(pid, &status, 0);
  if (!start || !end) {
    *why = "the player ended early (no X display, or another copy of the player running?)";
    return std::nullopt;
  }
  return (*end - *start) / wall;
}

std::string Name(int w, int h, bool every_frame) {
  return "BM_Idle/" + std::to_string(w) + "x" + std::to_string(h) + (every_frame ? "/every_frame" : "/changed");
}

void BM_IdleCpu(benchmark::State& state, int w, int h, bool every_frame) {
  static std::optional<fs::path> titles[2];
  // Slot 0 serves widths up to 1280 and slot 1 the larger ones, so both modes of a size run the
  // same title. A failed attempt leaves the slot empty, and the next call tries again.
  const int k = w > 1280;
  if (!titles[k]) titles[k] = MakeTitle(w, h);
  if (!titles[k]) {
    state.SkipWithError("the title could not be made");
    return;
  }
  for (auto _ : state) {
    std::string why;
    const auto cpu = IdleCpu(*titles[k], every_frame, &why);
    if (!cpu) {
      state.SkipWithError(why.c_str());
      break;
    }
    // The benchmark's time is the CPU seconds spent per second of waiting.
    state.SetIterationTime(*cpu);
    state.counters["cpu_s_per_s"] = *cpu;
    Measured()[Name(w, h, every_frame)] = *cpu;
  }
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("idle_bench: no X display; run it under Xvfb (a 1920x1080 screen)\n");
    // A missing display ends the program with status 0, as nothing to measure rather than as a
    // failure.
    return 0;
  }
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    for (bool every : {false, true}) {
      const std::string name =
          "BM_Idle/" + std::to_string(w) + "x" + std::to_string(h) + (every ? "/every_frame" : "/changed");
      // One iteration is enough, as each takes about 13 s of settling and measuring. With manual
      // time the library reports what SetIterationTime was given, so 0.015 CPU seconds per second
      // show as 15 ms.
      benchmark::RegisterBenchmark(name.c_str(), tsu::BM_IdleCpu, w, h, every)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Manual time is reported as real time. The CPU clock would cover this process, which mostly
  // sleeps while the player runs.
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratio("idle CPU 1280x720, changed frames / every frame", "BM_Idle/1280x720/changed",
                 "BM_Idle/1280x720/every_frame");
  reporter.Ratio("idle CPU 1920x1080, changed frames / every frame", "BM_Idle/1920x1080/changed",
                 "BM_Idle/1920x1080/every_frame");
  for (const char* size : {"1280x720", "1920x1080"}) {
    const auto& measured = tsu::Measured();
    for (const char* mode : {"/changed", "/every_frame"}) {
      // This key must be spelled exactly as Name() builds it, or the line is silently left out.
      const auto it = measured.find(std::string("BM_Idle/") + size + mode);
      if (it == measured.end()) continue;
      // Only the default mode is held to the goal; the other is printed for comparison.
      const bool goal = std::string(mode) == "/changed";
      std::printf("%-48s %6.4f s/s", ("idle CPU per second at " + std::string(size) + mode).c_str(), it->second);
      if (goal) std::printf("  (goal <= %.2f) %s", tsu::kIdleGoal, it->second <= tsu::kIdleGoal ? "ok" : "MISSED");
      std::printf("\n");
    }
  }
  return 0;
}
#else
int main() {
  std::printf("idle_bench: the player is not built (TSUMUGI_PLAYER=OFF)\n");
  return 0;
}
#endif
