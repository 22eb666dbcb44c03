// What the message-page benchmarks share: a host that shows every page at once and a page
// of Japanese text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "engine/shell/engine.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/message_page.h"
#include "kit/font/font_catalog.h"
#include "kit/headless/headless_kit.h"

namespace tsu::bench {

struct NullPageHost : PageHost {
  bool WindowShown(EngineContext&) override { return true; }
  void OpenWindowAtOnce(EngineContext&) override {}
  void ShowName(EngineContext&, const std::string&) override {}
  void HideNameBox(EngineContext&) override {}
  void HideKeptNameBox(EngineContext&) override {}
  void SetAutoWait(EngineContext&, int) override {}
};

// `lines` lines of `chars` characters of mixed kanji, kana and punctuation, as a story's
// text area shows them.
inline std::vector<std::string> PageLines(int lines, int chars) {
  const std::string sentence = Sjis(
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
      "何でも薄暗いじめじめした所で");
  std::vector<std::string> out;
  for (int i = 0; i < lines; ++i) out.push_back(sentence.substr(static_cast<size_t>(i % 3) * 4, chars * 2));
  return out;
}

// An engine on `kit` (started at w × h) whose text area holds `chars` characters a line at
// `font_size`.
inline std::unique_ptr<Engine> PageEngine(HeadlessKit& kit, int w, int h, int font_size, int chars) {
  kit.Start({w, h, false, ""});
  EngineOptions options;
  options.settings_root = "/nonexistent/tsumugi-page-bench";
  auto engine = std::make_unique<Engine>(kit, std::filesystem::path(), options);
  Variables& v = engine->vars();
  v.S(SystemValue::kCharsPerLine) = chars;
  v.S(SystemValue::kCharPitch) = font_size + 4;
  v.S(SystemValue::kLineHeight) = font_size + 16;
  engine->config().message_font_size = font_size;
  return engine;
}

// Builds `atlas` at `font_size` from the installed Japanese face; false (said on standard
// error) when there is none.
inline bool BuildPageAtlas(GlyphAtlas& atlas, int font_size) {
  FontCatalog catalog = FontCatalog::Scan();
  const FontFace* face = catalog.Fallback();
  if (face == nullptr) {
    std::fprintf(stderr, "no Japanese face installed\n");
    return false;
  }
  GlyphFont font;
  font.face = *face;
  font.size = font_size;
  atlas.Build(font);
  return true;
}

}  // namespace tsu::bench
