// `tsumugi-tool build` of the demo title against the single tool runs it replaces, and an
// unchanged rebuild against a full build. Everything runs as programs, as an author runs it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "ratio_reporter.h"
#include "tools/lib/title_build.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;

struct Demo {
  fs::path gen;   // the demo's made sounds and movie
  fs::path work;  // scratch
  std::string tool;
};

// Processor time of the programs run, per benchmark and iteration: on a machine shared with
// other work the wall clock mostly measures the others.
std::map<std::string, double> child_cpu;

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the body's iterations, noting the processor time of the programs they ran.
template <typename Body>
void Measured(benchmark::State& state, const char* name, Body body) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = ChildCpuSeconds();
    body(state);
    cpu += ChildCpuSeconds() - before;
  }
  child_cpu[name] = cpu / static_cast<double>(state.iterations());
}

bool Shell(const std::string& script) {
  const std::string command = "bash -c '" + script + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

const Demo& Prepare() {
  static const Demo demo = [] {
    Demo d;
    d.work = fs::temp_directory_path() / "tsumugi-title-build-bench";
    d.tool = std::string(TSUMUGI_BUILD_DIR) + "/src/tsumugi-tool";
    fs::remove_all(d.work);
    fs::create_directories(d.work);
    // build-demo makes the sounds and the movie once into the build folder.
    if (!Shell(std::string("cd ") + TSUMUGI_SOURCE_DIR + " && scripts/build-demo " + TSUMUGI_BUILD_DIR + " " +
               (d.work / "prepared").string())) {
      std::fprintf(stderr, "title_build_bench: the demo did not build\n");
    }
    for (const auto& it : fs::directory_iterator(fs::path(TSUMUGI_BUILD_DIR) / "demo-gen")) {
      if (it.is_directory() && fs::exists(it.path() / "movies")) d.gen = it.path();
    }
    return d;
  }();
  return demo;
}

// What scripts/build-demo ran before `build`: one tool run per step, sounds encoded in one run.
std::string SingleTools(const Demo& d) {
  const std::string s = std::string(TSUMUGI_SOURCE_DIR) + "/demo";
  const std::string o = (d.work / "single").string();
  const std::string g = d.gen.string();
  const std::string t = d.tool;
  return "set -e; o=" + o + "; rm -rf $o $o.cmp $o.cv $o.se $o.bgm; mkdir -p $o $o.cmp $o.cv $o.se $o.bgm; " + t +
         " config build " + s + "/config.txt $o/_CONFIG.TAL; " + t + " compile --config $o/_CONFIG.TAL " + s +
         "/scripts $o.cmp; " + t + " pack-scripts $o/tl_scr.tal $o.cmp/*.CMP; " + t +
         " archive pack --kind pictures $o/tl_gra.tal " + s + "/pictures/*.png; " + t +
         " archive pack --kind jpeg $o/tl_jpg.tal " + s + "/jpeg/*.jpg; " + t + " dxa pack $o/tl_pg.tal " + s +
         "/loose; " + t + " archive pack --kind movies $o/tl_anim.tal " + g + "/movies/OP.mpg; for n in 01 02; do " +
         t + " wady encode " + g + "/bgm/M$n.wav $o.bgm/M$n --scale 3; done; " + t +
         " archive pack --kind bgm $o/tl_bgm.tal $o.bgm/M01 $o.bgm/M02; pairs=(); for w in " + g +
         "/cv/*.wav; do n=$(basename $w .wav); pairs+=($w $o.cv/$n.ogg); done; for w in " + g +
         "/se/*.wav; do n=$(basename $w .wav); pairs+=($w $o.se/$n.ogg); done; " + t + " sound ogg \"${pairs[@]}\"; " +
         t + " dxa pack $o/tl_cv.TAL $o.cv; " + t + " dxa pack $o/tl_se.TAL $o.se";
}

std::string Build(const Demo& d, const std::string& out) {
  return d.tool + " build " + TSUMUGI_SOURCE_DIR + "/demo " + (d.work / out).string() + " --set gen=" + d.gen.string();
}

void BM_SingleTools(benchmark::State& state) {
  const Demo& d = Prepare();
  Measured(state, "single", [&](benchmark::State& st) {
    if (!Shell(SingleTools(d))) st.SkipWithError("a single tool failed");
  });
}

void BM_FullBuild(benchmark::State& state) {
  const Demo& d = Prepare();
  Measured(state, "full", [&](benchmark::State& st) {
    st.PauseTiming();
    fs::remove_all(d.work / "full");
    st.ResumeTiming();
    if (!Shell(Build(d, "full"))) st.SkipWithError("the build failed");
  });
}

void BM_UnchangedRebuild(benchmark::State& state) {
  const Demo& d = Prepare();
  if (!Shell(Build(d, "again"))) state.SkipWithError("the build failed");
  Measured(state, "unchanged", [&](benchmark::State& st) {
    if (!Shell(Build(d, "again"))) st.SkipWithError("the build failed");
  });
}

// The same two builds called as the library function: what the build itself costs, without
// the program's start (loading the movie encoder's hundred-odd libraries), which is the
// most of an unchanged rebuild run as a program.
tool::TitleBuildOptions InProcess(const Demo& d, const std::string& out) {
  tool::TitleBuildOptions options;
  options.source = fs::path(TSUMUGI_SOURCE_DIR) / "demo";
  options.out = d.work / out;
  options.variables["gen"] = d.gen.string();
  return options;
}

void BM_FullBuildInProcess(benchmark::State& state) {
  const Demo& d = Prepare();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(d.work / "full-in");
    state.ResumeTiming();
    if (!tool::BuildTitle(InProcess(d, "full-in")).ok) state.SkipWithError("the build failed");
  }
}

void BM_UnchangedRebuildInProcess(benchmark::State& state) {
  const Demo& d = Prepare();
  if (!tool::BuildTitle(InProcess(d, "again-in")).ok) state.SkipWithError("the build failed");
  for (auto _ : state) {
    if (!tool::BuildTitle(InProcess(d, "again-in")).up_to_date) state.SkipWithError("the rebuild made something");
  }
}

BENCHMARK(BM_SingleTools)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FullBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnchangedRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FullBuildInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnchangedRebuildInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("build of the demo / the single tools", "BM_FullBuild", "BM_SingleTools", 1.2);
  reporter.Ratio("unchanged rebuild / full build, as programs", "BM_UnchangedRebuild", "BM_FullBuild");
  reporter.Ratio("unchanged rebuild / full build, in process", "BM_UnchangedRebuildInProcess", "BM_FullBuildInProcess",
                 0.05);
  auto cpu = [](const char* label, const char* what, const char* reference) {
    auto& c = tsu::child_cpu;
    if (c.count(what) && c.count(reference) && c[reference] > 0) {
      std::printf("%-48s %6.2fx  (%.3f s / %.3f s)\n", label, c[what] / c[reference], c[what], c[reference]);
    }
  };
  cpu("processor time: build / single tools", "full", "single");
  cpu("processor time: unchanged rebuild / full build", "unchanged", "full");
  benchmark::Shutdown();
  return 0;
}
