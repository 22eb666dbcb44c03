// Script language speed: compile throughput against line splitting, and the interpreter against direct variable calls;
// ratios print at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/script/compiler.h"
#include "engine/script/variables.h"
#include "engine/shell/engine.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

// A story-like script of about 5000 lines: scenes with a label, display and sound
// commands, message lines, assignments, IF/ELSE blocks, sleeps, clicks and remarks.
std::string GenerateStory() {
  // The story is assembled from these literals and converted as a whole by Sjis at the end. One
  // use below indexes the table with k directly, so the inner loop must not run past its six
  // entries.
  static const char* const kMessages[] = {
      "今日は朝から雨が降っていた。傘を持って家を出る。",
      "「おはよう。昨日はよく眠れた？」",
      "彼女はそう言って、少しだけ笑った。",
      "駅までの道はいつもより静かだった。",
      "＄０は窓の外を眺めながら、ため息をついた。",
      "「そんなこと、最初から分かっていたよ」",
  };
  std::string s = ";; Generated story for the compile benchmark.\n";
  int lines = 1;
  // The limit is tested once per scene, and a scene adds 3 + 6 * 16 = 99 lines. Starting from 1,
  // the loop ends after 51 scenes at 5050, and the final END makes 5051. The two increments of
  // lines must follow any change to the text.
  for (int scene = 0; lines < 5000; ++scene) {
    const int v = scene % 100 + 1;
    s += ":SCENE" + std::to_string(scene) + "\n";
    s += "@BG bg_room" + std::to_string(scene % 7) + ",2\n";
    s += "@SE se_door" + std::to_string(scene % 5) + "\n";
    lines += 3;
    for (int k = 0; k < 6; ++k) {
      s += std::string(kMessages[(scene + k) % 6]) + "\n";
      s += std::string(kMessages[(scene + k + 3) % 6]) + "\n";
      s += "!V" + std::to_string(v) + " = V" + std::to_string(v) + " + " + std::to_string(k + 1) + "\n";
      // The flags tested are F0 to F5 while the blocks set F10 to F15, so no block changes a flag
      // that a condition reads.
      s += "@IF V" + std::to_string(v) + " > " + std::to_string(10 * k) + " && F" + std::to_string(k) + " = 0\n";
      s += "{\n" + std::string(kMessages[k]) + "\n!F" + std::to_string(k + 10) + " = 1\n}\n";
      s += "@ELSE\n{\n" + std::string(kMessages[(k + 1) % 6]) + "\n}\n";
      s += "@SLEEP " + std::to_string(100 * (k + 1)) + "\n";
      s += "; a remark for the writers\n";
      s += "@CLICK\n\n";
      lines += 16;
    }
  }
  s += "@END\n";
  return Sjis(s);
}

const std::string& Story() {
  // Generated once; the benchmarks fetch it before their timed loops.
  static const std::string story = GenerateStory();
  return story;
}

// A final newline adds no extra line: "a\nb" and "a\nb\n" both count 2.
size_t CountLines(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

void BM_CompileStory(benchmark::State& state) {
  const std::string& source = Story();
  const SourceTable table{{"_DEF", ""}, {"STORY", source}};
  const size_t lines = CountLines(source);
  for (auto _ : state) {
    // A new reporter for each compile, so the count tested below belongs to this one alone.
    ErrorReporter reporter;
    CompileResult result = CompileScript("STORY", source, table, {}, reporter);
    if (!result.ok() || reporter.count() != 0) {
      state.SkipWithError("the generated story does not compile cleanly");
      break;
    }
    benchmark::DoNotOptimize(result.image.code.data());
  }
  // Items are source lines, which makes the reported rate lines per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_CompileStory)->Unit(benchmark::kMicrosecond);

// The floor any line-based compiler pays: splitting the same bytes into lines.
void BM_GetlineStory(benchmark::State& state) {
  const std::string& source = Story();
  size_t lines = 0;
  for (auto _ : state) {
    // The stream copies the whole source, and that copy is part of the measured floor.
    std::istringstream in(source);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
      benchmark::DoNotOptimize(line.data());
      ++n;
    }
    lines = n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_GetlineStory)->Unit(benchmark::kMicrosecond);

// The interpreter workload: a counted loop with an assignment, a condition with a
// single-statement IF, and the counter step. V is 16-bit, so the sum is kept below 32768.
constexpr int kLoopCount = 10000;
// After the subtraction the sum is at most 20000 and the next addend at most 9999, so it peaks no
// higher than 29999, within 16 bits.
constexpr int kSumLimit = 20000;

// The 10000 and 20000 in the text repeat kLoopCount and kSumLimit and must change with them, or
// the result check fails.
const char* const kLoopScript =
    "!V1 = 0\n"
    "!V2 = 0\n"
    "@LOOP V1 < 10000\n"
    "{\n"
    "!V2 = V2 + V1\n"
    "@IF V2 > 20000 !V2 = V2 - 20000\n"
    "!V1 = V1 + 1\n"
    "}\n"
    "@STOP\n";

// Mirrors the script's arithmetic, including the strict comparison: 0 to 199 add up to 19900,
// adding 200 gives 20100, and the sum drops to 100.
int32_t ExpectedSum() {
  int32_t sum = 0;
  for (int32_t i = 0; i < kLoopCount; ++i) {
    sum += i;
    if (sum > kSumLimit) sum -= kSumLimit;
  }
  return sum;
}

// Holds the compiled image as a master that every run copies into the script slot. The kit comes
// before the engine so that it is destroyed after it.
struct LoopTitle {
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  ScriptImage image;
};

// Returns null and fills error if the compile fails or reports anything. The title is built in
// place on the heap, so the kit handed to the engine keeps its address when the pointer is
// returned.
std::unique_ptr<LoopTitle> MakeLoopTitle(std::string* error) {
  auto title = std::make_unique<LoopTitle>();
  EngineOptions options;
  options.settings_root = "/nonexistent/tsumugi-script-bench";
  title->engine = std::make_unique<Engine>(title->kit, std::filesystem::path(), options);
  ErrorReporter reporter;
  const SourceTable table{{"_DEF", ""}, {"LOOP", kLoopScript}};
  CompileResult result = CompileScript("LOOP", kLoopScript, table, {}, reporter);
  if (!result.ok() || reporter.count() != 0) {
    *error = "the loop script does not compile cleanly";
    return nullptr;
  }
  title->image = std::move(result.image);
  // Boot is not called here; the mode and the slot's name are set by hand instead.
  title->engine->shell().SetEngineMode(EngineMode::Game);
  title->engine->interpreter().slot(0).name = "LOOP";
  return title;
}

// Runs the loop script from its start to its STOP; the number of records stepped.
int64_t RunLoopScript(LoopTitle& title) {
  Engine& engine = *title.engine;
  ScriptSlot& slot = engine.interpreter().slot(0);
  // The fresh image and the zero pc restart the script. The variables carry over from the last
  // run, and the script's first two assignments clear them. This copy is inside the timed loop.
  slot.image = title.image;
  slot.pc = 0;
  engine.vars().S(SystemValue::kStepEndsFrame) = 0;
  int64_t steps = 0;
  while (true) {
    // Set again before every step, so that each one starts from the running state.
    engine.shell().wait_state = WaitState::Running;
    ++steps;
    // Any result but kNext ends the run, and that last step is already counted.
    if (engine.interpreter().RunScriptStep(0) != Step::kNext) break;
  }
  return steps;
}

// Set by BM_InterpretLoop and read by BM_DirectLoop for its item count, so the interpreter
// benchmark has to be registered, and run, first.
int64_t g_loop_steps = 0;

void BM_InterpretLoop(benchmark::State& state) {
  std::string error;
  auto title = MakeLoopTitle(&error);
  if (!title) {
    state.SkipWithError(error.c_str());
    return;
  }
  int64_t steps = 0;
  for (auto _ : state) {
    steps = RunLoopScript(*title);
  }
  // Checked after the timing: the variables show the last run's result, while the reporter's count
  // covers all runs.
  if (title->engine->vars().V(2) != ExpectedSum() || title->engine->vars().V(1) != kLoopCount ||
      title->engine->reporter().count() != 0) {
    state.SkipWithError("the loop script computed something else");
    return;
  }
  g_loop_steps = steps;
  state.SetItemsProcessed(state.iterations() * steps);
  state.counters["records"] = static_cast<double>(steps);
}
BENCHMARK(BM_InterpretLoop)->Unit(benchmark::kMicrosecond);

// The same loop as direct Read/Write calls with the same variable codes.
void BM_DirectLoop(benchmark::State& state) {
  auto vars = std::make_unique<Variables>();  // 180 KB of banks: off the stack
  ErrorReporter reporter;
  constexpr uint16_t kV1 = kCodeV + 1, kV2 = kCodeV + 2;
  for (auto _ : state) {
    // Cleared in every iteration, as the script does with its first two assignments.
    vars->Write(kV1, 0, reporter);
    vars->Write(kV2, 0, reporter);
    while (vars->Read(kV1, reporter) < kLoopCount) {
      vars->Write(kV2, vars->Read(kV2, reporter) + vars->Read(kV1, reporter), reporter);
      if (vars->Read(kV2, reporter) > kSumLimit) vars->Write(kV2, vars->Read(kV2, reporter) - kSumLimit, reporter);
      vars->Write(kV1, vars->Read(kV1, reporter) + 1, reporter);
    }
    benchmark::ClobberMemory();
  }
  if (vars->V(2) != ExpectedSum()) {
    state.SkipWithError("the direct loop computed something else");
    return;
  }
  // Counted in the interpreter's records so that both rates compare.
  state.SetItemsProcessed(state.iterations() * g_loop_steps);
}
BENCHMARK(BM_DirectLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Printing the size also generates the story before any benchmark starts.
  std::printf("story: %zu bytes, %zu lines\n", tsu::Story().size(), tsu::CountLines(tsu::Story()));
  tsu::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Rate("compile throughput", "BM_CompileStory", "source lines");
  reporter.Rate("interpreter throughput", "BM_InterpretLoop", "records");
  reporter.Ratio("compile vs getline", "BM_CompileStory", "BM_GetlineStory", 10.0);
  // One iteration of either benchmark is a full run of 10000 rounds, so their times compare
  // directly.
  reporter.Ratio("interpreter vs direct Read/Write", "BM_InterpretLoop", "BM_DirectLoop", 3.0);
  benchmark::Shutdown();
  return 0;
}
