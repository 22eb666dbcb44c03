// What an attached debugger costs the story when nobody uses it: a heavy frame of records
// (a counted loop) and the frame's poll of the debug adapter, with no debugger, with the
// adapter listening and no client, and with a breakpoint the story never reaches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/debug/debug_host.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

// About 30,000 records: far more than a frame of a real story runs.
const char* const kFrameScript =
    "!V1 = 0\n"
    "@LOOP V1 < 6000\n"
    "{\n"
    "!V2 = V2 + V1 % 7\n"
    "!V1 = V1 + 1\n"
    "}\n"
    "@STOP\n";

struct Story {
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  ScriptImage image;
};

std::unique_ptr<Story> MakeStory() {
  auto story = std::make_unique<Story>();
  EngineOptions options;
  options.settings_root = "/nonexistent/tsumugi-debug-bench";
  story->engine = std::make_unique<Engine>(story->kit, std::filesystem::path("/nonexistent"), options);
  ErrorReporter reporter;
  const SourceTable table{{"_DEF", ""}, {"FRAME", kFrameScript}};
  CompileResult result = CompileScript("FRAME", kFrameScript, table, {}, reporter);
  if (!result.ok()) return nullptr;
  story->image = std::move(result.image);
  story->engine->shell().SetEngineMode(EngineMode::Game);
  story->engine->interpreter().slot(0).name = "FRAME";
  return story;
}

// One frame: the script from its start to its STOP, then the debugger's turn.
void RunFrame(Story& story, DebugHost* host) {
  Engine& engine = *story.engine;
  ScriptSlot& slot = engine.interpreter().slot(0);
  slot.image = story.image;
  slot.pc = 0;
  while (true) {
    engine.shell().wait_state = WaitState::Running;
    if (engine.interpreter().RunScriptStep(0) != Step::kNext) break;
  }
  if (host) host->Frame(false);
}

enum class Attached { kNone, kAdapterIdle, kBreakpointElsewhere, kAttachedNotPolled };

void BM_Frame(benchmark::State& state, Attached attached) {
  auto story = MakeStory();
  if (!story) {
    state.SkipWithError("the frame script does not compile");
    return;
  }
  std::unique_ptr<DebugHost> host;
  if (attached != Attached::kNone) {
    std::string error;
    host = DebugHost::Adapter(*story->engine, 0, &error);
    if (!host) {
      state.SkipWithError(error.c_str());
      return;
    }
    host->debugger().Release();
    // A breakpoint in a script the title does not have: each record still looks at it.
    if (attached == Attached::kBreakpointElsewhere) host->debugger().AddBreakpoint("ELSEWHERE", 1);
    host->Frame(false);
  }
  DebugHost* polled = attached == Attached::kAttachedNotPolled ? nullptr : host.get();
  for (auto _ : state) RunFrame(*story, polled);
  if (story->engine->vars().V(1) != 6000) state.SkipWithError("the frame script computed something else");
}
BENCHMARK_CAPTURE(BM_Frame, plain, Attached::kNone)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, adapter_idle, Attached::kAdapterIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, attached_not_polled, Attached::kAttachedNotPolled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, breakpoint_elsewhere, Attached::kBreakpointElsewhere)->Unit(benchmark::kMicrosecond);
// The plain frame once more, last: how far the machine drifts over the run.
BENCHMARK_CAPTURE(BM_Frame, plain_again, Attached::kNone)->Unit(benchmark::kMicrosecond);

// The adapter's poll alone (no client): what a light frame pays on top of its own work.
void BM_AdapterPoll(benchmark::State& state) {
  auto story = MakeStory();
  std::string error;
  auto host = story ? DebugHost::Adapter(*story->engine, 0, &error) : nullptr;
  if (!host) {
    state.SkipWithError("no adapter");
    return;
  }
  host->debugger().Release();
  for (auto _ : state) host->Frame(false);
}
BENCHMARK(BM_AdapterPoll)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("heavy frame, debug adapter idle vs none", "BM_Frame/adapter_idle", "BM_Frame/plain", 1.02);
  reporter.Ratio("heavy frame, a breakpoint elsewhere vs none", "BM_Frame/breakpoint_elsewhere", "BM_Frame/plain");
  reporter.Ratio("heavy frame, none, measured again at the end", "BM_Frame/plain_again", "BM_Frame/plain");
  benchmark::Shutdown();
  return 0;
}
