// Fuzzes a Unicode title's message page: hostile UTF-8 (ill-formed bytes, cut sequences,
// any code point, tags) laid out by the line-breaking rules, drawn from the glyph cache over
// a few frames and closed into the backlog. Every character becomes one glyph item, U+FFFD
// for an ill-formed byte, and the page never outgrows its tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "engine/config/engine_config.h"
#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "engine/shell/engine.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/message_page.h"
#include "kit/font/font_catalog.h"
#include "kit/headless/headless_kit.h"

namespace tsu {
namespace {

// Input layout:
//   flags (1 byte): bit 0 indented dialogue, bit 1 the lines are rendered at once, bit 2
//                   the story is running (backlog)
//   characters per line, character pitch, line height (1 byte each, the last two signed)
//   the rest: message lines separated by line feeds
struct Host : PageHost {
  bool shown = false;
  bool WindowShown(EngineContext&) override { return shown; }
  void OpenWindowAtOnce(EngineContext&) override { shown = true; }
  void ShowName(EngineContext&, const std::string&) override {}
  void HideNameBox(EngineContext&) override {}
  void HideKeptNameBox(EngineContext&) override {}
  void SetAutoWait(EngineContext&, int) override {}
};

constexpr int kFontSize = 4;
constexpr int kScreenWidth = 160, kScreenHeight = 120;
constexpr int kFrames = 4;
constexpr size_t kMaxLines = 8;
constexpr size_t kMaxKeptGlyphs = 4096;  // a fresh cache past this: inputs may name any code point

GlyphAtlas& Atlas() {
  static GlyphAtlas atlas;
  static GlyphFont font = [] {
    GlyphFont f;
    FontCatalog catalog = FontCatalog::Scan();
    if (const FontFace* face = catalog.Fallback()) f.face = *face;
    f.size = kFontSize;
    return f;
  }();
  if (!atlas.unicode_glyphs() || atlas.unicode_glyphs()->size() > kMaxKeptGlyphs) atlas.UseUnicodeGlyphs(font);
  return atlas;
}

void Check(const MessagePage& page) {
  if (page.items().size() > MessagePage::kMaxItems || page.action_count() > MessagePage::kMaxActions ||
      page.backlog().text.size() > MessagePage::kMaxBacklogRecords) {
    std::abort();
  }
  for (const MessageItem& item : page.items()) {
    if (item.kind == 0 && (item.code_point <= ' ' || item.code_point > 0x10FFFF)) std::abort();
  }
}

}  // namespace
}  // namespace tsu

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsu;
  const ScopedUtf8Text encoding(true);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto byte = [&](size_t i) { return i < size ? data[i] : uint8_t{0}; };
  const uint8_t flags = byte(0);
  input.remove_prefix(std::min<size_t>(4, size));
  GlyphAtlas& atlas = Atlas();

  HeadlessKit kit;
  kit.Start({kScreenWidth, kScreenHeight, false, ""});
  EngineOptions options;
  options.settings_root = "/nonexistent/tsumugi-utf8-message-page-fuzz";
  auto engine = std::make_unique<Engine>(kit, std::filesystem::path(), options);
  SetUtf8Text(true);  // as a Unicode title's start sets it
  Variables& v = engine->vars();
  v.G(GlobalValue::kTextSpeed) = 200;
  v.S(SystemValue::kCharsPerLine) = byte(1);
  v.S(SystemValue::kCharPitch) = static_cast<int8_t>(byte(2));
  v.S(SystemValue::kLineHeight) = static_cast<int8_t>(byte(3));
  v.S(SystemValue::kGameContext) = (flags & 4) != 0 ? 1 : 0;
  engine->config().message_text_switch = flags & 1;
  engine->config().unicode_text = 1;
  engine->config().message_font_size = kFontSize;
  engine->shell().SetEngineMode(EngineMode::Game);

  std::vector<std::string> lines;
  while (!input.empty() && lines.size() < kMaxLines) {
    size_t end = std::min(input.find('\n'), input.size());
    lines.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  Host host;
  MessagePage page(atlas, host);
  if ((flags & 2) != 0) {
    page.RenderTextLines(*engine, lines, 0xFFFFFF);
  } else {
    for (const std::string& line : lines) page.BeginMessage(*engine, line, 0xC0C0C0);
  }
  Check(page);
  for (int frame = 0; frame < kFrames; ++frame) {
    kit.ClearScreen(render::MakePixel(10, 90, 40, 255));
    page.DrawMessageItems(*engine, {frame * 7 - 20, 60 - frame * 25}, 255 - frame * 40);
    Check(page);
  }
  page.ShowAllText();
  page.EndMessagePage(*engine);
  Check(page);
  if (!page.items().empty() || page.IsTextAppearing()) std::abort();
  // The backlog keeps what was said, ill-formed bytes and all, and shows it as UTF-8.
  for (const std::string& text : page.backlog().text) {
    if (ValidUtf8(text).empty() != text.empty()) std::abort();
  }
  return 0;
}
