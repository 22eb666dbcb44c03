// Screen-effect benchmarks on a 1280 x 720 headless title: one composed frame of a scene
// (a background, three sprites, two objects, two manga symbols) while a random shake of
// the game layers runs, against the same frame standing still.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench_title.h"
#include "engine/core/roles.h"
#include "engine/graphics/screen_effects.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

// Builds a small title in a temporary directory, boots the engine on it with the headless kit and
// times ComposeFrame with and without a shake. One Bench object, made on the first call of Data(),
// writes the scripts and pictures, boots, and is then shared by both benchmarks. Since they act on
// the same live engine, each starts its symbols before its loop, and the shaking one clears the
// effects afterwards. main calls Data() first, so that none of the set-up falls into a timed run.
constexpr int kW = 1280;
constexpr int kH = 720;

render::Image Gradient(int w, int h, bool alpha) {
  render::Image img(w, h, alpha);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // With alpha, an eighth at each side is fully transparent: at w = 48 only columns 7 to 41
      // are opaque. The colour casts below wrap at 256, so x = 300 gives 44.
      const bool inside = !alpha || (x > w / 8 && x < w - w / 8);
      img.At(x, y) = render::MakePixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90, inside ? 255 : 0);
    }
  }
  return img;
}

struct Bench {
  std::filesystem::path dir;
  HeadlessKit kit;
  // Declared after kit, which the engine is built on, so that it is also destroyed before it.
  std::unique_ptr<Engine> engine;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    Bytes record(4096, 0);
    record[0x208] = 3;  // 1280 x 720
    WriteFileAtomic(dir / "_CONFIG.TAL", record);
    WriteScripts();
    WritePictures();
    EngineOptions options;
    options.settings_root = dir / "settings";
    engine = std::make_unique<Engine>(kit, dir, options);
    if (!engine->Boot()) std::abort();
    for (int i = 0; i < 4; ++i) engine->LoopOnce();
  }
  ~Bench() {
    // The engine goes before the directory it was booted from. The error code keeps remove_all
    // from throwing inside a destructor.
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void WriteScripts() {
    SourceTable table;
    // The script ends in a jump back to IDLE, so it does not run off its end while frames are
    // composed.
    table["_START"] =
        "@BG BACK,0\n@SPR BODY,BODY,BODY,0\n@OBJ_SET 0,OB,100,100,0\n@OBJ_SET 1,OB,900,120,0\n"
        "@MANPU MARK,1\n@MANPU MARK,2\n:IDLE\n@GAME\n@GO IDLE\n";
    table["_MANPU"] = "#RULE_ETC\n:MARK\nTYPE:TOP\nGRA:MK\nX40,Y60,1,[0,~,]\n";
    table["_DEF"] = "";
    WriteBenchScripts(dir, table);
  }

  void WritePictures() {
    std::vector<std::pair<std::string, render::Image>> pictures;
    pictures.emplace_back("BACK", Gradient(kW, kH, false));
    pictures.emplace_back("BODY", Gradient(420, 640, true));
    pictures.emplace_back("OB", Gradient(200, 200, true));
    pictures.emplace_back("MK", Gradient(48, 48, true));
    WriteBenchPictures(dir, pictures);
  }
};

Bench& Data() {
  static Bench bench;
  return bench;
}

void BM_ComposeStill(benchmark::State& state) {
  Bench& b = Data();
  // The library may call this function several times to settle the iteration count, so each call
  // begins from cleared effects.
  b.engine->roles().effects().ResetEffects(*b.engine);
  for (int i = 1; i <= 2; ++i) b.engine->roles().effects().StartMangaSymbol(*b.engine, "MARK", i);
  for (auto _ : state) {
    b.engine->graphics().ComposeFrame(*b.engine);
    benchmark::ClobberMemory();
  }
}

void BM_ComposeShaking(benchmark::State& state) {
  Bench& b = Data();
  EffectsRole& effects = b.engine->roles().effects();
  for (int i = 1; i <= 2; ++i) effects.StartMangaSymbol(*b.engine, "MARK", i);
  for (auto _ : state) {
    // A random shake of 16 pixels in both axes, started again whenever it runs out.
    if (!effects.ShakeRunning(*b.engine)) effects.StartShake(*b.engine, 2, 16, 60000);
    b.engine->graphics().ComposeFrame(*b.engine);
    benchmark::ClobberMemory();
  }
  // The engine is shared, so a shake still running here would carry over into the next benchmark.
  effects.ResetEffects(*b.engine);
}

BENCHMARK(BM_ComposeStill);
BENCHMARK(BM_ComposeShaking);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::Data();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("Shaking frame / the same frame standing still", "BM_ComposeShaking", "BM_ComposeStill", 1.05);
  benchmark::Shutdown();
  return 0;
}
