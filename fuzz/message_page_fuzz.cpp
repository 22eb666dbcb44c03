// Fuzzes the message page: hostile message lines and layout values are laid out, revealed
// over a few frames and closed into the backlog, and the page never outgrows its tables.
// A second page with the same lines draws every glyph on its own: both must give the same
// pixels, frame for frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/engine_config.h"
#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "engine/shell/engine.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/message_page.h"
#include "kit/font/font_catalog.h"
#include "kit/headless/headless_kit.h"

namespace tsu {
namespace {

// Input layout:
//   flags (1 byte): bit 0 indented dialogue, bit 1 skipping, bit 2 accumulated waits,
//                   bit 3 the story is running (backlog), bit 4 the lines are rendered at
//                   once, bit 5 a sound plays, bit 6 a click after each frame, bit 7 the
//                   single-byte text switch (words wrapped whole)
//   text speed, characters per line, default style (1 byte each)
//   character pitch, line height (1 signed byte each)
//   the rest: message lines separated by line feeds
// Glyph pictures cost far more than the layout, so only a short text (kPictureBytes) gets
// them; a longer one, which is there to reach the page's limits, is laid out, revealed and
// drawn with an atlas that has no font, as a player without one would.
struct Host : PageHost {
  bool shown = false;
  bool WindowShown(EngineContext&) override { return shown; }
  void OpenWindowAtOnce(EngineContext&) override { shown = true; }
  void ShowName(EngineContext&, const std::string&) override {}
  void HideNameBox(EngineContext&) override {}
  void HideKeptNameBox(EngineContext&) override {}
  void SetAutoWait(EngineContext&, int) override {}
};

struct Sound : SoundRole {
  bool playing = false;
  bool VoicePlaying(EngineContext&) override { return playing; }
  bool EffectPlaying(EngineContext&) override { return playing; }
};

// A small font on a small screen: the layout and the reveal run as with any size, while
// each glyph's picture is small and much of a page is clipped away when drawn.
constexpr int kFontSize = 4;
constexpr int kScreenWidth = 160, kScreenHeight = 120;
constexpr size_t kPictureBytes = 64;

GlyphAtlas& WithoutFont() {
  static GlyphAtlas atlas;
  return atlas;
}

GlyphAtlas& Atlas() {
  static const std::unique_ptr<GlyphAtlas> atlas = [] {
    auto a = std::make_unique<GlyphAtlas>();
    GlyphFont font;
    FontCatalog catalog = FontCatalog::Scan();
    if (const FontFace* face = catalog.Fallback()) font.face = *face;
    font.size = kFontSize;
    a->Build(font);
    return a;
  }();
  return *atlas;
}

constexpr int kFrames = 6;
constexpr size_t kMaxLines = 8;

void Check(const MessagePage& page) {
  if (page.items().size() > MessagePage::kMaxItems || page.action_count() > MessagePage::kMaxActions ||
      page.backlog().text.size() > MessagePage::kMaxBacklogRecords) {
    std::abort();
  }
}

}  // namespace
}  // namespace tsu

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsu;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto byte = [&](size_t i) { return i < size ? data[i] : uint8_t{0}; };
  const uint8_t flags = byte(0);
  input.remove_prefix(std::min<size_t>(6, size));
  GlyphAtlas& atlas = input.size() <= kPictureBytes ? Atlas() : WithoutFont();

  HeadlessKit kit;
  kit.Start({kScreenWidth, kScreenHeight, false, ""});
  EngineOptions options;
  options.settings_root = "/nonexistent/tsumugi-message-page-fuzz";
  auto engine = std::make_unique<Engine>(kit, std::filesystem::path(), options);
  auto sound = std::make_unique<Sound>();
  sound->playing = (flags & 32) != 0;
  engine->roles().Install(std::move(sound));
  Variables& v = engine->vars();
  v.G(GlobalValue::kTextSpeed) = byte(1);
  v.S(SystemValue::kCharsPerLine) = byte(2);
  v.S(SystemValue::kDefaultTextStyle) = byte(3) % 9;
  v.S(SystemValue::kCharPitch) = static_cast<int8_t>(byte(4));
  v.S(SystemValue::kLineHeight) = static_cast<int8_t>(byte(5));
  v.S(SystemValue::kGameContext) = (flags & 8) != 0 ? 1 : 0;
  engine->config().message_text_switch = flags & 1;
  engine->config().text_wait_mode = (flags & 4) != 0 ? 1 : 0;
  engine->config().single_byte_text = (flags & 128) != 0 ? 1 : 0;
  engine->config().message_font_size = kFontSize;
  engine->shell().SetEngineMode(EngineMode::Game);
  engine->SetSkipMode((flags & 2) != 0);

  std::vector<std::string> lines;
  while (!input.empty() && lines.size() < kMaxLines) {
    size_t end = std::min(input.find('\n'), input.size());
    lines.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }

  Host host, single_host;
  MessagePage page(atlas, host), single(atlas, single_host);
  single.SetRevealedLayer(false);
  // Both pages over the same background; the pixels must agree.
  // The background is filled once a frame and copied back for the second page (a copy
  // costs far less than a fill in the instrumented build).
  // Inputs of an odd length also lay the page out and draw it glyph by glyph and compare
  // the pixels: half the inputs check the revealed layer, the others run twice as fast.
  const bool compare = size % 2 == 1;
  std::vector<MessagePage*> pages = {&page};
  if (compare) pages.push_back(&single);
  std::vector<render::Pixel> background, layered;
  auto draw = [&](int frame, Point origin, int alpha) {
    kit.ClearScreen(render::MakePixel(static_cast<uint8_t>(frame * 30), 90, 40, 255));
    if (!compare) {
      page.DrawMessageItems(*engine, origin, alpha);
      return;
    }
    background = kit.Screen().pixels;
    page.DrawMessageItems(*engine, origin, alpha);
    layered = kit.Screen().pixels;
    kit.Screen().pixels = background;
    single.DrawMessageItems(*engine, origin, alpha);
    if (kit.Screen().pixels != layered) std::abort();
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (MessagePage* p : pages) {
      if ((flags & 16) != 0) {
        p->RenderTextLines(*engine, lines, 0xFFFFFF);
      } else {
        for (const std::string& line : lines) p->BeginMessage(*engine, line, 0xC0C0C0);
      }
    }
    Check(page);
    for (int frame = 0; frame < kFrames; ++frame) {
      draw(frame, {frame * 7 - 20, 60 - frame * 25}, 255 - frame * 40);
      if ((flags & 64) != 0) {
        for (MessagePage* p : pages) p->ReleaseLatch();
      }
      Check(page);
    }
    for (MessagePage* p : pages) p->ShowAllText();
    draw(kFrames, {0, 0}, 255);
    for (MessagePage* p : pages) p->EndMessagePage(*engine);
    Check(page);
    if (!page.items().empty() || page.IsTextAppearing()) std::abort();
  }
  return 0;
}
