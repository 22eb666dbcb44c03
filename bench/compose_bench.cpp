// Composition benchmarks on a 1280 x 720 headless title: ComposeFrame of a typical scene
// (background, three sprite sets with parts, two objects, a translucent window and 200
// glyph cells standing in for text) against a memcpy of the same source bytes, and the
// CPU snapshot against one composed frame, and pixman compositing the same layers with the
// same operators (SRC for the background, OVER for the rest) as the fair reference: its OVER
// reads the destination as the engine's blend does.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "bench_title.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

// A figure or part: an opaque ellipse with a soft rim, transparent around.
render::Image Figure(int w, int h, uint8_t tint) {
  render::Image img(w, h);
  const double cx = w / 2.0, cy = h / 2.0, rx = w * 0.45, ry = h * 0.48;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * rx / 3.0;
      const int a = edge <= 0 ? 0 : edge >= 1 ? 255 : static_cast<int>(edge * 255);
      img.At(x, y) = render::MakePixel(static_cast<uint8_t>(x), tint, static_cast<uint8_t>(y), static_cast<uint8_t>(a));
    }
  }
  return img;
}

render::Image Backdrop() {
  render::Image img(kW, kH, true);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) img.At(x, y) = render::MakePixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90);
  }
  return img;
}

render::Image Window() {
  render::Image img(kW - 80, 200);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const bool frame = x < 6 || y < 6 || x >= img.width - 6 || y >= img.height - 6;
      img.At(x, y) = render::MakePixel(20, 30, 60, frame ? 255 : 180);
    }
  }
  return img;
}

render::Image Glyph(int n) {
  render::Image img(28, 28);
  for (int y = 0; y < 28; ++y) {
    for (int x = 0; x < 28; ++x) {
      const int d = std::min({std::abs(x - 8 - n % 5), std::abs(y - 14 - n % 7), std::abs(x + y - 28)});
      const int a = d >= 3 ? 0 : 255 - d * 85;
      img.At(x, y) = render::MakePixel(255, 255, 255, static_cast<uint8_t>(a));
    }
  }
  return img;
}

// The message window and its text, as the window subsystem will draw them.
class SceneHooks : public NullMessageWindowRole {
 public:
  Handle window = kNoHandle;
  std::vector<Handle> glyphs;
  void Draw(EngineContext& engine) override {
    Kit& kit = engine.kit();
    kit.DrawGraph(40, kH - 220, window);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      kit.DrawGraph(70 + static_cast<int>(i % 40) * 28, kH - 200 + static_cast<int>(i / 40) * 34, glyphs[i]);
    }
  }
};

struct Bench {
  std::filesystem::path dir;
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  SceneHooks* hooks = nullptr;
  std::vector<render::Image> sources;  // every picture the frame draws, for the reference
  render::Image target{kW, kH, false};

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-bench-XXXXXX").string();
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
    auto owned = std::make_unique<SceneHooks>();
    hooks = owned.get();
    engine->roles().Install(std::move(owned));
    if (!engine->Boot()) std::abort();
    for (int i = 0; i < 4; ++i) engine->LoopOnce();
    render::Image window = Window();
    hooks->window = kit.MakeGraph(window);
    sources.push_back(std::move(window));
    for (int i = 0; i < 200; ++i) {
      render::Image glyph = Glyph(i);
      hooks->glyphs.push_back(kit.MakeGraph(glyph));
      sources.push_back(std::move(glyph));
    }
  }
  ~Bench() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void WriteScripts() {
    SourceTable table;
    table["_START"] =
        "@BG BACK,0\n@SPR #A,#B,#C,0\n@OBJ_SET 0,OB,100,100,0\n@OBJ_SET 1,OB,900,120,0\n"
        ":IDLE\n@GAME\n@GO IDLE\n";
    table["_SPRSET"] =
        "#RULE\n#A\nBODY1\nEYES,150,120\nMOUTH,170,220\n#B\nBODY2\nEYES,150,120\nMOUTH,170,220\n"
        "#C\nBODY3\nEYES,150,120\nMOUTH,170,220\n#END\n";
    table["_DEF"] = "";
    WriteBenchScripts(dir, table);
  }

  void WritePictures() {
    std::vector<std::pair<std::string, render::Image>> pictures;
    pictures.emplace_back("BACK", Backdrop());
    for (int i = 1; i <= 3; ++i)
      pictures.emplace_back("BODY" + std::to_string(i), Figure(420, 700, static_cast<uint8_t>(60 * i)));
    pictures.emplace_back("EYES", Figure(120, 60, 30));
    pictures.emplace_back("MOUTH", Figure(80, 40, 200));
    pictures.emplace_back("OB", Figure(200, 200, 120));
    WriteBenchPictures(dir, pictures);
    // What one frame draws: the background, three bodies with two parts each, two objects.
    sources.push_back(pictures[0].second);
    for (int i = 1; i <= 3; ++i) {
      sources.push_back(pictures[static_cast<size_t>(i)].second);
      sources.push_back(pictures[4].second);
      sources.push_back(pictures[5].second);
    }
    sources.push_back(pictures[6].second);
    sources.push_back(pictures[6].second);
  }
};

Bench& Data() {
  static Bench bench;
  return bench;
}

void BM_ComposeFrame(benchmark::State& state) {
  Bench& b = Data();
  for (auto _ : state) {
    b.engine->graphics().ComposeFrame(*b.engine);
    benchmark::ClobberMemory();
  }
}

void BM_ComposeSourceMemcpy(benchmark::State& state) {
  Bench& b = Data();
  for (auto _ : state) {
    for (const render::Image& s : b.sources) std::memcpy(b.target.pixels.data(), s.pixels.data(), s.pixels.size() * 4);
    benchmark::ClobberMemory();
  }
}

void BM_ComposeSnapshot(benchmark::State& state) {
  Bench& b = Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.engine->graphics().ComposeSnapshot(*b.engine));
    benchmark::ClobberMemory();
  }
}

// The frame's layers as pixman images: premultiplied copies of the same pictures, placed as
// the scene places them (sprites spread across the screen, parts at their set offsets).
struct PixmanScene {
  struct Layer {
    pixman_image_t* image;
    int x, y;
    pixman_op_t op;
  };
  std::vector<render::Image> pictures;
  std::vector<Layer> layers;
  render::Image frame{kW, kH, true};
  pixman_image_t* target = nullptr;

  explicit PixmanScene(const std::vector<render::Image>& sources) {
    pictures = sources;
    for (render::Image& image : pictures) {
      for (render::Pixel& px : image.pixels) {
        const uint32_t a = px >> 24;
        auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        px = (a << 24) | (mul((px >> 16) & 0xFF) << 16) | (mul((px >> 8) & 0xFF) << 8) | mul(px & 0xFF);
      }
    }
    target = Wrap(frame);
    // sources: background, then body, eyes, mouth three times, two objects, the window and
    // 200 glyphs (in that order, as the Bench fills it).
    size_t k = 0;
    layers.push_back({Wrap(pictures[k++]), 0, 0, PIXMAN_OP_SRC});
    for (int i = 0; i < 3; ++i) {
      const int bx = 20 + i * 420, by = 20;
      layers.push_back({Wrap(pictures[k++]), bx, by, PIXMAN_OP_OVER});
      layers.push_back({Wrap(pictures[k++]), bx + 150, by + 120, PIXMAN_OP_OVER});
      layers.push_back({Wrap(pictures[k++]), bx + 170, by + 220, PIXMAN_OP_OVER});
    }
    layers.push_back({Wrap(pictures[k++]), 100, 100, PIXMAN_OP_OVER});
    layers.push_back({Wrap(pictures[k++]), 900, 120, PIXMAN_OP_OVER});
    layers.push_back({Wrap(pictures[k++]), 40, kH - 220, PIXMAN_OP_OVER});
    for (int i = 0; k < pictures.size(); ++i) {
      layers.push_back({Wrap(pictures[k++]), 70 + (i % 40) * 28, kH - 200 + (i / 40) * 34, PIXMAN_OP_OVER});
    }
  }
  ~PixmanScene() {
    for (const Layer& l : layers) pixman_image_unref(l.image);
    pixman_image_unref(target);
  }
  PixmanScene(const PixmanScene&) = delete;
  PixmanScene& operator=(const PixmanScene&) = delete;

  static pixman_image_t* Wrap(render::Image& image) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height, image.pixels.data(), image.width * 4);
  }

  void Compose() {
    for (const Layer& l : layers) {
      pixman_image_composite32(l.op, l.image, nullptr, target, 0, 0, 0, 0, l.x, l.y, pixman_image_get_width(l.image),
                               pixman_image_get_height(l.image));
    }
  }
};

void BM_ComposePixman(benchmark::State& state) {
  static PixmanScene scene(Data().sources);
  for (auto _ : state) {
    scene.Compose();
    benchmark::DoNotOptimize(scene.frame.pixels.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ComposeSourceMemcpy);
BENCHMARK(BM_ComposePixman);
BENCHMARK(BM_ComposeFrame);
BENCHMARK(BM_ComposeSnapshot);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::Data();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("ComposeFrame / memcpy of its source bytes", "BM_ComposeFrame", "BM_ComposeSourceMemcpy", 1.5);
  reporter.Ratio("ComposeFrame / pixman, same layers and operators", "BM_ComposeFrame", "BM_ComposePixman", 1.0);
  reporter.Ratio("ComposeSnapshot / ComposeFrame", "BM_ComposeSnapshot", "BM_ComposeFrame", 3.0);
  benchmark::Shutdown();
  return 0;
}
