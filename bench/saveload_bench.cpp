// Save screen benchmarks on an 800 x 600 headless title with 200 saved slots: opening the
// save screen against its least work (reading the 200 descriptions, 256 bytes each, and
// drawing one page's panels with their thumbnails), and the open screen's frame against
// the composed game frame under it (background, three sprites, an object and a message).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "bench_title.h"
#include "engine/caption/caption.h"
#include "engine/core/screen_stack.h"
#include "engine/saves/save_format.h"
#include "engine/saves/saves.h"
#include "engine/screens/saveload/saveload_screen.h"
#include "engine/script/compiler.h"
#include "engine/shell/engine.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

// Builds a throwaway title in a temporary directory, boots one engine on it and lets four
// benchmarks share that engine through Data(). The benchmarks work on shared state, so whichever
// opens the save screen must leave it again: the game frame is measured with the screen closed,
// and each opening has to start from closed. main builds the shared data before the run, which
// keeps the set-up out of the timings, and prints the two ratios after it.
constexpr int kW = 800, kH = 600;

// The first two channels are the low bytes of x and y, so they wrap every 256 pixels: x = 300
// stores 44. An alpha below 255 also cuts fully transparent holes, so such a picture mixes
// translucent and empty pixels.
render::Image Gradient(int w, int h, uint8_t blue, uint8_t alpha) {
  render::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A checkerboard of 40-pixel squares: the square at (0, 0) has the even sum 0 and is a hole,
      // the one at x = 40 has sum 1 and keeps its alpha.
      const bool hole = alpha < 255 && (x / 40 + y / 40) % 2 == 0;
      img.At(x, y) = render::MakePixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), blue, hole ? 0 : alpha);
    }
  }
  return img;
}

// Stores the low byte first: 380 is 0x017C and becomes 7C 01. The caller must keep both at and at
// + 1 inside the record.
void SetI16(Bytes& record, size_t at, int v) {
  record[at] = static_cast<uint8_t>(v & 0xFF);
  record[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

struct Bench {
  std::filesystem::path dir;
  // Declared before the engine that is built on it, so it also outlives the engine.
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  SaveLoadScreen* screen = nullptr;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so dir can be taken from it only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    Bytes record(4096, 0);
    record[0x000] = 'B';
    record[0x208] = 1;  // 800 x 600
    // 2 x 3 panels of 360 x 150 with 160 x 120 thumbnails; ten pages.
    const std::vector<int> a = {360, 150, 30, 60, 380, 170, 8, 8, 40, 24, 30, 20, 50, 0};
    // Fourteen values of two bytes fill 0x5C0 to 0x5DB, ending just before the byte set next.
    for (size_t i = 0; i < a.size(); ++i) SetI16(record, 0x5C0 + 2 * i, a[i]);
    record[0x5DC] = 1;
    SetI16(record, 0x5E0, 160);
    SetI16(record, 0x5E2, 120);
    SetI16(record, 0x5E4, 190);
    SetI16(record, 0x5E6, 15);
    record[0x5F8] = 2;
    record[0x5F9] = 3;
    WriteFileAtomic(dir / "_CONFIG.TAL", record);
    WriteScripts();
    WritePictures();
    EngineOptions options;
    // Kept under the temporary directory so that the destructor removes the settings too.
    options.settings_root = dir / "settings";
    engine = std::make_unique<Engine>(kit, dir, options);
    if (!engine->Boot()) std::abort();
    for (int i = 0; i < 30; ++i) engine->LoopOnce();
    // One real save, copied into every slot.
    Saves& saves = engine->saves();
    if (!saves.SaveSlot(*engine, 1)) std::abort();
    const Bytes bytes = *ReadFileBytes(Saves::SlotPath(*engine, 1));
    // Slots count from 1 and slot 1 holds the original, so the copies run from 2 up to and
    // including the last slot.
    for (int n = 2; n <= kSaveLoadSlots; ++n) WriteFileAtomic(Saves::SlotPath(*engine, n), bytes);
    screen = dynamic_cast<SaveLoadScreen*>(engine->screens().Find(Layer::kSubScreen, SubScreen::SaveLoad));
    // The first opening decodes the pictures and builds the captions' font.
    if (!screen->Open(*engine, 0)) std::abort();
    screen->Leave(*engine);
  }
  ~Bench() {
    // The engine goes before its files are deleted and while the kit still exists.
    engine.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(dir, ec);
  }

  // The script sets up its scene once and then circles between IDLE and GO. The picture names used
  // here must match those in WritePictures.
  void WriteScripts() {
    SourceTable table;
    table["_START"] = Sjis(
        "@BG BACK,0\n@SPR #A,#B,#C,0\n@OBJ_SET 0,OB,100,100,0\n!S1 = 1\n@TITLE 第三章\\N夜の駅で\n"
        "ここは夜の駅です。電車はもう来ません。\n:IDLE\n@GAME\n@GO IDLE\n");
    table["_SPRSET"] = "#RULE\n#A\nBODY\n#B\nBODY\n#C\nBODY\n#END\n";
    table["_DEF"] = "";
    WriteBenchScripts(dir, table);
  }

  void WritePictures() {
    std::vector<std::pair<std::string, render::Image>> pictures;
    pictures.emplace_back("BACK", Gradient(kW, kH, 90, 255));
    pictures.emplace_back("BODY", Gradient(240, 500, 160, 220));
    pictures.emplace_back("OB", Gradient(120, 120, 30, 200));
    pictures.emplace_back("sys_sv1", Gradient(kW, kH, 200, 230));
    pictures.emplace_back("sys_sv2", Gradient(kW, kH, 250, 230));
    pictures.emplace_back("sys_sv_latest", Gradient(40, 20, 0, 255));
    WriteBenchPictures(dir, pictures);
  }
};

Bench& Data() {
  // Built on the first call and destroyed at normal program exit, which removes the directory.
  static Bench bench;
  return bench;
}

void BM_OpenSaveScreen(benchmark::State& state) {
  Bench& b = Data();
  for (auto _ : state) {
    if (!b.screen->Open(*b.engine, 0)) std::abort();
    // Leaving is needed before the next opening but is not part of its cost.
    state.PauseTiming();
    b.screen->Leave(*b.engine);
    state.ResumeTiming();
  }
}

// The least an opening must do: every slot's description, and one page of panels with
// their texts and thumbnails.
void BM_DescriptionsAndOnePage(benchmark::State& state) {
  Bench& b = Data();
  Engine& e = *b.engine;
  const CaptionAtlas& captions = e.caption_atlas();
  for (auto _ : state) {
    std::vector<std::string> descriptions(kSaveLoadSlots);
    // Slot n goes to element n - 1; a slot that cannot be read keeps an empty description.
    for (int n = 1; n <= kSaveLoadSlots; ++n) {
      auto prefix = ReadFilePrefix(Saves::SlotPath(e, n), 256);
      if (prefix) descriptions[static_cast<size_t>(n - 1)] = ParseSlotDescription(*prefix);
    }
    for (int i = 0; i < 6; ++i) {
      render::Image panel(360, 150, true, 0);
      const SlotCaption c = SplitSlotDescription(descriptions[static_cast<size_t>(i)], 0);
      DrawCaption(captions, c.date, 8, 29, panel, 0xFFFFFFFFu, 200);
      DrawCaption(captions, c.time, 8, 50, panel, 0xFFFFFFFFu, 200);
      for (size_t k = 0; k < c.title_lines.size(); ++k)
        DrawCaption(captions, c.title_lines[k], 8, 8 + 21 * static_cast<int>(k), panel, 0xFFFFFFFFu, 200);
      const std::vector<uint32_t> thumbnail = e.roles().saves().SlotThumbnail(e, i + 1);
      // The thumbnail covers x 190 to 349 and y 15 to 134, inside the 360 x 150 panel; it is
      // copied without blending.
      render::Draw(panel.View(), panel.View().Bounds(), render::ConstSurface(thumbnail.data(), 160, 120, 160), 190, 15,
                   {.use_alpha = false});
      Handle g = b.kit.MakeGraph(std::move(panel));
      // Deleted at once, so graphs do not pile up over the iterations.
      b.kit.DeleteGraph(g);
    }
    benchmark::ClobberMemory();
  }
}

void BM_GameFrame(benchmark::State& state) {
  Bench& b = Data();
  for (auto _ : state) {
    b.engine->graphics().ComposeFrame(*b.engine);
    benchmark::ClobberMemory();
  }
}

void BM_SaveScreenFrame(benchmark::State& state) {
  Bench& b = Data();
  // Opened once outside the loop, so only composing the frame is timed.
  if (!b.screen->Open(*b.engine, 0)) std::abort();
  for (auto _ : state) {
    b.engine->graphics().ComposeFrame(*b.engine);
    benchmark::ClobberMemory();
  }
  b.screen->Leave(*b.engine);
}

BENCHMARK(BM_DescriptionsAndOnePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSaveScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::Data();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("Open the save screen / descriptions + one page", "BM_OpenSaveScreen", "BM_DescriptionsAndOnePage",
                 2.0);
  reporter.Ratio("Save screen frame / game frame", "BM_SaveScreenFrame", "BM_GameFrame", 1.0);
  benchmark::Shutdown();
}
