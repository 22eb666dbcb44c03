// Decompiling a release-size title's scripts (bench/make-large-title: 300 scripts of 2,000
// lines and its definition files) against compiling the same scripts, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/config/engine_config.h"
#include "engine/script/compiler.h"
#include "formats/engine_archive.h"
#include "ratio_reporter.h"
#include "tools/lib/decompile.h"

namespace tsu {
namespace {

struct Title {
  Bytes archive;
  std::vector<tool::CompiledScriptInput> inputs;
  CompileOptions options;
  SourceTable sources;  // the decompiled sources, which compile to the archive's images
};

const Title& LargeTitle() {
  static const Title title = [] {
    Title t;
    const fs::path out = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / "large";
    const std::string command = std::string("'") + TSUMUGI_SOURCE_DIR + "/bench/make-large-title' --size large '" +
                                TSUMUGI_BUILD_DIR + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "decompile_bench: the large title did not build\n");
    t.archive = ReadFileBytes(out / "tl_scr.tal").value_or(Bytes{});
    if (auto config = ReadFileBytes(out / "_CONFIG.TAL")) {
      EngineConfiguration c = ParseEngineConfiguration(*config);
      t.options.text_wait_mode = c.text_wait_mode;
      t.options.name_bracket_mode = c.name_bracket_mode;
    }
    // An archive whose index does not parse counts as one with no entries, and an entry whose
    // bytes cannot be had is left out, so the input may be shorter than the index.
    for (const ArchiveEntry& e :
         ParseArchiveIndex(t.archive, ArchiveKind::Scripts).value_or(std::vector<ArchiveEntry>{})) {
      if (auto bytes = ArchiveEntryBytes(t.archive, e)) t.inputs.push_back({e.name, e.name, *bytes});
    }
    tool::DecompileOutcome out_sources = tool::DecompileScripts(t.inputs, t.options);
    for (const std::string& e : out_sources.errors) std::fprintf(stderr, "decompile_bench: %s\n", e.c_str());
    for (auto& s : out_sources.scripts) t.sources.emplace(s.name, std::move(s.source));
    // Compiling the other scripts reads "_DEF" from the table, so an empty one is added when the
    // title yields none.
    if (!t.sources.contains(std::string_view("_DEF"))) t.sources.emplace("_DEF", "");
    std::fprintf(stderr, "decompile_bench: %zu scripts, %zu written back\n", t.inputs.size(),
                 out_sources.scripts.size());
    return t;
  }();
  return title;
}

// The reference: every script of the title compiled to its image.
void BM_CompileTitle(benchmark::State& state) {
  const Title& t = LargeTitle();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& [name, text] : t.sources) {
      // A fresh reporter for each script, so nothing collected for one carries over to the next.
      ErrorReporter reporter(ErrorReporter::Sink::kCollect);
      CompileResult r = CompileScript(name, t.sources, t.options, reporter);
      // The whole image is built here, not just the code, so that step is timed too. A script
      // without an image adds nothing to the sum.
      if (auto image = r.ImageBytes()) bytes += image->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CompileTitle)->Unit(benchmark::kMillisecond);

// The decompile itself (`decompile --no-check`).
void BM_DecompileTitle(benchmark::State& state) {
  const Title& t = LargeTitle();
  for (auto _ : state) benchmark::DoNotOptimize(tool::DecompileScripts(t.inputs, t.options, false));
}
BENCHMARK(BM_DecompileTitle)->Unit(benchmark::kMillisecond);

// What `decompile` does by default: each source also compiled back and compared.
void BM_DecompileTitleChecked(benchmark::State& state) {
  const Title& t = LargeTitle();
  for (auto _ : state) benchmark::DoNotOptimize(tool::DecompileScripts(t.inputs, t.options, true));
}
BENCHMARK(BM_DecompileTitleChecked)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tsu::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratio("decompile of the release-size title / its compile", "BM_DecompileTitle", "BM_CompileTitle", 1);
  reporter.Ratio("decompile with the compile check / compile", "BM_DecompileTitleChecked", "BM_CompileTitle");
  benchmark::Shutdown();
  return 0;
}
