// HarfBuzz shaping of single-byte runs, with the face's metrics read from its own tables.
#include "kit/font/text_shaper.h"

#include <hb.h>

#include <algorithm>
#include <array>

namespace tsu {
namespace {

// The code point of a single-byte Shift-JIS code: ASCII, or half-width katakana from U+FF61;
// anything else (a stray lead byte) shapes as the replacement character.
hb_codepoint_t CodePoint(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1);
  return 0xFFFD;
}

// Kerning stays on; ligatures go, each character keeping its own place on the page.
const std::array<hb_feature_t, 3>& Features() {
  static const std::array<hb_feature_t, 3> features = [] {
    std::array<hb_feature_t, 3> f{};
    hb_feature_from_string("-liga", -1, &f[0]);
    hb_feature_from_string("-clig", -1, &f[1]);
    hb_feature_from_string("-dlig", -1, &f[2]);
    return f;
  }();
  return features;
}

// Kept runs: a title's lines come and go with its pages, so the kept ones are let go
// together when they pass 1 MB of text; a run longer than any line of a window is shaped
// each time and not kept.
constexpr size_t kMaxKeptBytes = size_t{1} << 20;
constexpr size_t kMaxKeptRun = 4096;

}  // namespace

struct TextShaper::Font {
  hb_font_t* font = nullptr;
  hb_buffer_t* buffer = nullptr;
  ~Font() {
    if (buffer) hb_buffer_destroy(buffer);
    if (font) hb_font_destroy(font);
  }
};

TextShaper::TextShaper(const std::string& font_file, int index) : font_file_(font_file), index_(index) {
  if (font_file.empty() || index < 0) return;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(font_file.c_str());
  if (blob == nullptr) return;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
  hb_blob_destroy(blob);
  const unsigned upem = hb_face_get_upem(face);
  if (hb_face_get_glyph_count(face) == 0 || upem == 0) {
    hb_face_destroy(face);
    return;
  }
  auto f = std::make_unique<Font>();
  f->font = hb_font_create(face);  // scaled in font units
  hb_face_destroy(face);
  f->buffer = hb_buffer_create();
  if (!hb_buffer_allocation_successful(f->buffer)) return;
  units_per_em_ = static_cast<int>(upem);
  face_ = std::move(f);
}

TextShaper::~TextShaper() = default;

std::span<const int32_t> TextShaper::RunUnits(std::string_view run) {
  if (run.empty()) return {};
  if (auto kept = runs_.find(std::string(run)); kept != runs_.end()) return kept->second;
  scratch_.assign(run.size(), 0);
  if (!face_) return scratch_;
  hb_buffer_t* buffer = face_->buffer;
  hb_buffer_clear_contents(buffer);
  for (size_t i = 0; i < run.size(); ++i) {
    hb_buffer_add(buffer, CodePoint(static_cast<unsigned char>(run[i])), static_cast<unsigned>(i));
  }
  hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
  hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
  hb_shape(face_->font, buffer, Features().data(), static_cast<unsigned>(Features().size()));
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // A cluster's glyphs all count to its first byte (a font that still joins two characters
  // gives the second none of the width).
  for (unsigned g = 0; g < count; ++g) {
    const size_t at = std::min<size_t>(info[g].cluster, run.size() - 1);
    scratch_[at] += pos[g].x_advance;
  }
  ++shaped_;
  if (run.size() > kMaxKeptRun) return scratch_;
  if (kept_bytes_ + run.size() > kMaxKeptBytes) {
    runs_.clear();
    kept_bytes_ = 0;
  }
  kept_bytes_ += run.size();
  return runs_.emplace(std::string(run), scratch_).first->second;
}

int64_t SingleByteAdvances::Scale(int32_t units) const {
  const int upem = shaper->units_per_em();
  int64_t v = (int64_t{units} * em * 64 + (units >= 0 ? upem / 2 : -upem / 2)) / upem;
  if (bold) v += int64_t{em} * 64 / 24;
  return v;
}

void SingleByteAdvances::Measure(std::string_view run, std::vector<int64_t>& out) const {
  out.resize(run.size());
  if (!proportional()) {
    std::fill(out.begin(), out.end(), int64_t{pitch} * 32);
    return;
  }
  const std::span<const int32_t> units = shaper->RunUnits(run);
  for (size_t i = 0; i < run.size(); ++i) out[i] = Scale(units[i]);
}

int SingleByteAdvances::Width(std::string_view run) const {
  std::vector<int64_t> advances;
  Measure(run, advances);
  int64_t sum = 0;
  for (int64_t a : advances) sum += a;
  return static_cast<int>((sum + 32) >> 6);
}

}  // namespace tsu
