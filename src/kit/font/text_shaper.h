// Proportional advances of single-byte text: runs of single-byte Shift-JIS characters (ASCII
// and half-width katakana) shaped by HarfBuzz with a face's own metrics and kerning, kept
// per run so a page laid out again costs a look-up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsu {

class TextShaper {
 public:
  // The face at `index` of a font file; unavailable when the file cannot be read.
  TextShaper(const std::string& font_file, int index = 0);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  bool available() const { return face_ != nullptr; }
  const std::string& font_file() const { return font_file_; }
  int index() const { return index_; }
  int units_per_em() const { return units_per_em_; }

  // One advance per byte of `run` (single-byte codes only), in font units: the glyph's own
  // advance with the kerning towards the next character added. Valid until the next call.
  // Ligatures are left out: every character keeps a glyph of its own.
  std::span<const int32_t> RunUnits(std::string_view run);

  // Runs shaped so far (the kept ones answer without shaping; for tests and benchmarks).
  int64_t shaped() const { return shaped_; }
  void ForgetRuns() {
    runs_.clear();
    kept_bytes_ = 0;
  }

 private:
  struct Font;
  std::unique_ptr<Font> face_;
  std::string font_file_;
  int index_ = 0;
  int units_per_em_ = 1000;
  int64_t shaped_ = 0;
  std::unordered_map<std::string, std::vector<int32_t>> runs_;
  size_t kept_bytes_ = 0;  // text of the kept runs
  std::vector<int32_t> scratch_;
};

// The advances of single-byte characters at one size, in 1/64 pixels: the face's own at `em`
// pixels, the size its glyphs are rendered at. Full-width characters keep the title's pitch
// (its letter spacing is for them); without a face every single-byte character takes half
// the pitch, as the fixed layout gives it.
struct SingleByteAdvances {
  TextShaper* shaper = nullptr;  // null: every single-byte character takes half the pitch
  int em = 0;                    // pixel size the face is rendered at
  int pitch = 0;                 // pixels a full-width character takes
  bool bold = false;             // synthetic bold widens each glyph by em / 24

  bool proportional() const { return shaper != nullptr && shaper->available() && em > 0; }
  // One byte's advance from its run units.
  int64_t Scale(int32_t units) const;
  // The advances of `run` in 1/64 pixels into `out` (resized to the run's bytes).
  void Measure(std::string_view run, std::vector<int64_t>& out) const;
  // The width of `run` in whole pixels (its pen end rounded).
  int Width(std::string_view run) const;
};

}  // namespace tsu
