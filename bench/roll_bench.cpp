// The scrolling roll's frame on a 1280 x 720 headless title: two pictures half-way through
// their cross-fade and 30 rising text lines, composed by the engine, against pixman
// compositing the same pictures at the same places with the same constant alphas (a clear,
// then OVER with a solid mask per layer) in the same run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/graphics/graphics.h"
#include "engine/screens/roll/roll.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

// Times the engine composing a frozen roll against pixman compositing a copy of the same layers.
// Bench writes a small title into a temporary directory, boots an engine on it and moves the roll
// to a fixed point. PixmanRoll then reads the pictures, positions and alphas out of that roll, so
// nothing may advance it afterwards: the benchmarks only compose. main builds the Bench first,
// prints what the roll holds, and ends with the ratio of the two times.
constexpr int kW = 1280;
constexpr int kH = 720;
constexpr int kLines = 30;
constexpr int kSpacing = 20;

std::vector<uint32_t> Painting(int tint) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // The casts and the XOR with tint give each picture its own pattern: with tint 200, x = 100
      // wraps to 44 and y = 10 becomes 194.
      pixels[static_cast<size_t>(y) * kW + x] =
          render::MakePixel(static_cast<uint8_t>(x + tint), static_cast<uint8_t>(y ^ tint), static_cast<uint8_t>(tint));
    }
  }
  return pixels;
}

struct Bench {
  std::filesystem::path dir;
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  Roll* roll = nullptr;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-bench-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so afterwards pattern holds the name of the new
    // directory.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    Bytes record(4096, 0);
    record[0x206] = 16;  // the message font size
    record[0x208] = 3;   // 1280 x 720
    WriteFileAtomic(dir / "_CONFIG.TAL", record);
    SourceTable table{{"_START", ":IDLE\n@GAME\n@GO IDLE\n"}, {"_DEF", ""}};
    ErrorReporter reporter;
    CompileResult result = CompileScript("_START", table, {}, reporter);
    if (!result.ok()) std::abort();
    const Bytes image = *result.ImageBytes();
    const std::vector<ScriptArchiveInput> scripts{{"_START", image}};
    WriteFileAtomic(dir / "tl_scr.tal", *PackScriptArchive(scripts));
    const Bytes one = *EncodePicture(kW, kH, Painting(40)), two = *EncodePicture(kW, kH, Painting(200));
    const std::vector<ArchivePackEntry> entries{{"ONE", one}, {"TWO", two}};
    WriteFileAtomic(dir / "tl_gra.tal", *PackEngineArchive(ArchiveKind::Pictures, entries));
    EngineOptions options;
    // Kept under dir, so the destructor removes the settings with the rest of the title.
    options.settings_root = dir / "settings";
    engine = std::make_unique<Engine>(kit, dir, options);
    if (!engine->Boot()) std::abort();
    for (int i = 0; i < 3; ++i) engine->LoopOnce();
    roll = &engine->roll();
    if (!roll) std::abort();
    // The roll a credits script leaves with 30 lines on the screen, 20 apart: the second
    // picture came 100 moves ago, so both show.
    roll->StartRoll(*engine, kW / 2, 100000, kSpacing);
    roll->RollPicture(*engine, "ONE");
    for (int i = 0; i < kLines; ++i) {
      if (i == kLines - 6) roll->RollPicture(*engine, "TWO");
      roll->RollLine(*engine, Sjis(i % 3 == 0   ? "企画・シナリオ　紬 太郎"
                                   : i % 3 == 1 ? "Programming  Tsumugi"
                                                : "原画　糸川 縫"));
      // The last line gets no moves after it, so the roll stops with that line just added, after
      // 29 * 20 = 580 moves in all.
      for (int m = 0; i + 1 < kLines && m < kSpacing; ++m) roll->UpdateRoll(*engine);
    }
  }
  ~Bench() {
    // The engine goes before its directory is deleted. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Bench& Data() {
  static Bench bench;
  return bench;
}

void BM_RollFrame(benchmark::State& state) {
  Bench& b = Data();
  for (auto _ : state) {
    // Composes without LoopOnce or UpdateRoll, so each iteration draws the same positions and
    // alphas that PixmanRoll copied.
    b.engine->graphics().ComposeFrame(*b.engine);
    benchmark::ClobberMemory();
  }
}

// The same layers for pixman: premultiplied copies of the roll's drawable pictures, each
// with the constant alpha the roll draws it with.
struct PixmanRoll {
  struct Layer {
    pixman_image_t* image;
    pixman_image_t* mask;
    int x, y;
  };
  // Owns the pixels the layers point into; pixman neither copies nor frees them.
  std::vector<render::Image> pictures;
  std::vector<Layer> layers;
  render::Image frame{kW, kH, true};
  pixman_image_t* target = nullptr;

  explicit PixmanRoll(Bench& b) {
    target = Wrap(frame);
    struct Source {
      Handle graph;
      int x, y, alpha;
    };
    std::vector<Source> sources;
    // Order is depth: the two pictures at the origin first, then the lines over them. Lines
    // without a picture handle are left out.
    for (int i = 0; i < 2; ++i) sources.push_back({b.roll->picture(i).graph, 0, 0, b.roll->picture(i).alpha});
    for (const Roll::Line& l : b.roll->lines()) {
      if (l.graph != kNoHandle) sources.push_back({l.graph, l.x, l.y, l.alpha});
    }
    // Wrap keeps a pointer into each stored image, so the vector must not reallocate while the
    // layers are added.
    pictures.reserve(sources.size());
    for (const Source& s : sources) {
      render::Image image = *b.kit.Graph(s.graph);
      for (render::Pixel& px : image.pixels) {
        const uint32_t a = image.has_alpha ? px >> 24 : 255;
        // Adding 127 rounds to nearest: 201 at alpha 128 is 100.9 and gives 101, where plain
        // division would give 100. An image without alpha counts as 255, which leaves its colours
        // unchanged.
        auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        px = (a << 24) | (mul((px >> 16) & 0xFF) << 16) | (mul((px >> 8) & 0xFF) << 8) | mul(px & 0xFF);
      }
      pictures.push_back(std::move(image));
      // Brings an alpha where 256 is opaque to pixman's 16 bits: 256 becomes 255 and then 65535,
      // 128 becomes 127 and then 32639. Without the first step, 256 * 257 would not fit in
      // uint16_t.
      const pixman_color_t alpha{0, 0, 0, static_cast<uint16_t>(s.alpha * 255 / 256 * 257)};
      layers.push_back({Wrap(pictures.back()), pixman_image_create_solid_fill(&alpha), s.x, s.y});
    }
  }
  ~PixmanRoll() {
    // Runs before the members are destroyed, so pixman lets go of the buffers while they still
    // exist.
    for (const Layer& l : layers) {
      pixman_image_unref(l.image);
      pixman_image_unref(l.mask);
    }
    pixman_image_unref(target);
  }
  // A copy would release the same pixman images a second time.
  PixmanRoll(const PixmanRoll&) = delete;
  PixmanRoll& operator=(const PixmanRoll&) = delete;

  static pixman_image_t* Wrap(render::Image& image) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height, image.pixels.data(), image.width * 4);
  }

  void Compose() {
    const pixman_color_t black{0, 0, 0, 0xFFFF};
    const pixman_box32_t all{0, 0, kW, kH};
    // SRC replaces the old pixels; without this clear, the translucent layers would blend into the
    // previous frame.
    pixman_image_fill_boxes(PIXMAN_OP_SRC, target, &black, 1, &all);
    for (const Layer& l : layers) {
      pixman_image_composite32(PIXMAN_OP_OVER, l.image, l.mask, target, 0, 0, 0, 0, l.x, l.y,
                               pixman_image_get_width(l.image), pixman_image_get_height(l.image));
    }
  }
};

void BM_RollPixman(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static copies and premultiplies the pictures once, outside the timed loop.
  static PixmanRoll scene(Data());
  for (auto _ : state) {
    scene.Compose();
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_RollPixman);
BENCHMARK(BM_RollFrame);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tsu::Roll& roll = *tsu::Data().roll;
  int lines = 0;
  // Counts the lines PixmanRoll will composite, by the same handle test. With the two alphas it
  // shows whether the roll really stands in mid-fade.
  for (const tsu::Roll::Line& l : roll.lines()) lines += l.graph != tsu::kNoHandle;
  std::printf("roll frame: %d lines, picture alphas %d and %d\n", lines, roll.picture(0).alpha, roll.picture(1).alpha);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // The goal of 1.0 is met only if the engine takes no more CPU time than pixman.
  reporter.Ratio("Roll frame / pixman, same layers and alphas", "BM_RollFrame", "BM_RollPixman", 1.0);
  benchmark::Shutdown();
  return 0;
}
