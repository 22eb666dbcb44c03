// tsumugi-tool check on the release-size title of bench/make-large-title: its 300 story
// scripts of 2,000 lines and generated sets (the same sources the generator writes), with
// the names of its 20,000 pictures and 40,000 voices read from its archives, against
// compiling the same scripts alone; the ratio prints at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/script/compiler.h"
#include "ratio_reporter.h"
#include "tools/lib/check.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;

// bench/make-large-title at its "large" size.
constexpr int kScripts = 300, kLines = 2000, kLabels = 200, kPrefixes = 50, kPieces = 10;

// Runs the generator through the shell and gives back the title's folder. A failed build only
// prints a line: the path is returned all the same, and the callers then read whatever is there.
// The command runs on each call, so callers keep it outside their timed loops. The single quotes
// keep paths with spaces as one argument.
fs::path LargeTitle() {
  const fs::path out = fs::path(TSUMUGI_BUILD_DIR) / "scale-titles" / "large";
  const std::string command = std::string("'") + TSUMUGI_SOURCE_DIR + "/bench/make-large-title' --size large '" +
                              TSUMUGI_BUILD_DIR + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "check_bench: the large title did not build\n");
  return out;
}

// The generator's story script n.
std::string StoryScript(int n) {
  static const char* const kSpeakers[] = {"アオイ", "ミオ", "レン"};
  std::vector<std::string> lines;
  // 2000 / 200 gives 10 lines for a label: the label itself, one speaker line and eight lines of
  // text, so the script comes to exactly kLines lines.
  const int per_label = kLines / kLabels;
  for (int k = 0; k < kLabels; ++k) {
    char label[16];
    std::snprintf(label, sizeof label, ":L%03d", k);
    lines.emplace_back(label);
    for (int j = 0; j < per_label - 1; ++j) {
      if (j == 0) {
        // The speaker moves on with both script and label, so script 1 opens with the second name
        // and its next label has the third.
        lines.push_back(std::string(">") + kSpeakers[(n + k) % 3]);
      } else {
        lines.push_back("第" + std::to_string(n) + "話、場面" + std::to_string(k) + "の" + std::to_string(j) +
                        "行目。風が窓を揺らしている。");
      }
    }
  }
  char next[16];
  // The jump takes the place of the last text line instead of adding one, which keeps the count at
  // 2,000 before the heading comment. The modulo closes the ring: S299 jumps to S000.
  std::snprintf(next, sizeof next, "@JMP S%03d", (n + 1) % kScripts);
  lines.back() = next;
  std::string text = ";; generated story script\n";
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Builds a definition file of kPrefixes blocks, each with kPieces bodies and kPieces pieces, then
// one plain set outside the blocks. With key "C" and base "CH", the first block opens as
// "PREFIX:C00,CH00_" and the closing set is "#C_PLAIN" with the picture "CHPLAIN".
std::string SetsFile(const char* rule, const char* first, const char* key, const char* base, const char* piece) {
  std::string out = std::string(rule) + "\n" + first + "\n";
  for (int p = 0; p < kPrefixes; ++p) {
    char two[8];
    std::snprintf(two, sizeof two, "%02d", p);
    out += std::string("PREFIX:") + key + two + "," + base + two + "_\n{\n";
    for (int b = 0; b < kPieces; ++b) out += "BODY:B" + std::to_string(b) + ",BODY" + std::to_string(b) + "\n";
    for (int f = 0; f < kPieces; ++f) {
      // A piece's name starts with F for FACE and P for any other keyword, and its first offset
      // grows by 4: the third FACE line reads "FACE:F2,PIECE2,8,0".
      out += std::string(piece) + ":" + (std::string(piece) == "FACE" ? "F" : "P") + std::to_string(f) + ",PIECE" +
             std::to_string(f) + "," + std::to_string(f * 4) + ",0\n";
    }
    out += "}\n";
  }
  return out + "#" + key + "_PLAIN\n" + base + "PLAIN\n#END\n";
}

// The title's scripts as sources: the demo's definitions, the generated sets and start, the story.
const tool::CheckInput& Sources() {
  // Built once, on the first call, and shared by both benchmarks, so they work on the same texts.
  // Both call it before their timed loop, which keeps file reading and text generation out of the
  // figures.
  static const tool::CheckInput input = [] {
    tool::CheckInput in;
    auto add = [&](const std::string& stem, std::string text) {
      in.scripts.push_back({SjisUpper(stem), "scripts/" + stem + ".S", std::move(text), std::nullopt});
    };
    for (const auto& it : fs::directory_iterator(fs::path(TSUMUGI_SOURCE_DIR) / "demo/scripts")) {
      const std::string name = it.path().filename().string();
      // Only the demo's underscore files are taken, and of those not the three generated below,
      // which would otherwise be in the list twice.
      if (!name.starts_with("_") || name == "_start.S" || name == "_sprset.S" || name == "_bgset.S") continue;
      const Bytes bytes = ReadFileBytes(it.path()).value_or(Bytes());
      add(it.path().stem().string(), std::string(bytes.begin(), bytes.end()));
    }
    add("_start", ";; generated start: a colour background, then the story\n@BG S000,0\n@JMP S000\n");
    add("_sprset", SetsFile("#RULE_SPR", "SPRSET_SCALE", "C", "CH", "FACE"));
    add("_bgset", SetsFile("#RULE_BG", "BGSET_SCALE", "R", "BG", "PARTS"));
    for (int n = 0; n < kScripts; ++n) {
      char stem[8];
      std::snprintf(stem, sizeof stem, "S%03d", n);
      add(stem, StoryScript(n));
    }
    // A configuration that cannot be read becomes an empty one, and the check still runs.
    in.config = ReadFileBytes(LargeTitle() / "_CONFIG.TAL").value_or(Bytes());
    in.config_shown = "config.txt";
    return in;
  }();
  return input;
}

// The whole check: the archives' names read, every script converted, compiled and walked.
void BM_CheckLargeTitle(benchmark::State& state) {
  const fs::path title = LargeTitle();
  // A copy, because each round writes the archive names into it while the shared sources stay
  // const.
  tool::CheckInput input = Sources();
  size_t problems = 0;
  for (auto _ : state) {
    // Read inside the loop on purpose: reading the names is part of the cost being measured.
    input.names = tool::ReadTitleNames(title);
    tool::CheckReport report = tool::RunCheck(input, {});
    problems = report.problems.size();
    benchmark::DoNotOptimize(report.problems.data());
  }
  // The counters show the last round's results. Picture or voice counts far from the title's real
  // size mean that the ratio was taken on the wrong input.
  state.counters["problems"] = static_cast<double>(problems);
  state.counters["pictures"] = static_cast<double>(input.names.pictures.size());
  state.counters["voices"] = static_cast<double>(input.names.voices.size());
}
BENCHMARK(BM_CheckLargeTitle)->Unit(benchmark::kMillisecond);

// The reference: the same sources converted and compiled, as `compile` does.
void BM_CompileLargeTitle(benchmark::State& state) {
  const tool::CheckInput& input = Sources();
  for (auto _ : state) {
    SourceTable table;
    // Conversion and compiling are two passes, so that "_DEF" is in the table before the first
    // script compiles, wherever it stands in the list.
    std::vector<std::pair<std::string, std::string>> sources;
    for (const tool::CheckScript& s : input.scripts) {
      auto sjis = Utf8ToSjis(*s.source_utf8);
      if (!sjis) continue;
      // The table gets its own copy here, since the next line moves the text away. "_DEF" goes
      // into both lists and is therefore compiled as a script too.
      if (s.name == "_DEF") table.emplace(s.name, *sjis);
      sources.emplace_back(s.name, std::move(*sjis));
    }
    size_t bytes = 0;
    for (const auto& [name, text] : sources) {
      ErrorReporter reporter;
      CompileResult result = CompileScript(name, text, table, {}, reporter);
      // Success is not checked: the sum of code sizes only gives the optimizer a result it must
      // keep.
      bytes += result.image.code.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CompileLargeTitle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // The two names must match the functions registered with BENCHMARK above; renaming one means
  // changing it here as well.
  reporter.Ratio("check vs compiling the scripts alone", "BM_CheckLargeTitle", "BM_CompileLargeTitle", 1.5);
  benchmark::Shutdown();
  return 0;
}
