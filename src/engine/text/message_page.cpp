// The message page: message lines laid out into glyph and action items, revealed frame by
// frame in the window's text area, and handed to the backlog when the page closes.
#include "engine/text/message_page.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/script/variables.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/line_break.h"
#include "engine/text/message_tags.h"
#include "kit/render/draw.h"

namespace tsu {
namespace {

// With indented dialogue, a line may begin at the margin only with an opening bracket.
constexpr uint16_t kOpeningBrackets[] = {0x8175, 0x8177, 0x8169, 0x8179};
constexpr uint16_t kFullWidthSpace = 0x8140;
constexpr int kTopMargin = 12;
constexpr int kActionFall = 16;  // an action's counter falls this much per frame
// Pitches beyond any screen lay out in cells: a row's 1/64 pixels then stay far from overflow.
constexpr int kMaxShapedPitch = 4096;

bool OpeningBracket(uint16_t code) {
  return std::find(std::begin(kOpeningBrackets), std::end(kOpeningBrackets), code) != std::end(kOpeningBrackets);
}

// A letter of a word that single-byte text keeps whole at the margin: a printable ASCII
// character other than the blank and a tag's "[".
bool WordByte(uint16_t code) { return code > ' ' && code < 0x7F && code != '['; }

// The end of the run of single-byte characters from `at`: up to a tag, a line break, a
// double-byte character or the end of the line. A run is shaped as one, kerning included.
size_t SingleByteRunEnd(std::string_view line, size_t at) {
  size_t end = at;
  for (; end < line.size(); ++end) {
    const auto b = static_cast<unsigned char>(line[end]);
    if (IsSjisLead(b) || b == '[') break;
    if (b == '\\' && end + 1 < line.size() && (line[end + 1] == 'n' || line[end + 1] == 'N')) break;
  }
  return end;
}

struct Code {
  uint16_t code = 0;
  int length = 1;
  bool valid = true;  // false: a lead byte cut off by the end of the line
};

// Needs at < s.size(). The bytes 0x82 0xA0 give code 0x82A0 with length 2. A lead byte at the very
// end comes back with length 1 and valid false, so a caller stepping by length still reaches the
// end exactly.
Code CodeAt(std::string_view s, size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  if (!IsSjisLead(b)) return {b, 1, true};
  if (at + 1 >= s.size()) return {b, 1, false};
  return {static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(s[at + 1])), 2, true};
}

// Saturates: layout values come from scripts and may be anything.
int Clamp32(int64_t v) {
  // Half the int range leaves headroom: the sum of two clamped values still fits an int.
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

// A tag's number: optional blanks and sign, then digits; anything else ends it, no digits
// give 0.
int Number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t v = 0;
  // Capping at INT32_MAX after each digit keeps the next multiplication far inside 64 bits,
  // however long the digit run, and lets the negated value fit an int. "-12x" gives -12.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT32_MAX);
  return static_cast<int>(negative ? -v : v);
}

// The k-th comma-separated field of a tag's argument ("" when missing).
std::string_view Field(std::string_view arg, int k) {
  for (; k > 0; --k) {
    // Cuts one leading field per round: for "A,B,C" and k = 1 the rest is "B,C", and the return
    // takes "B". The last field has no comma after it, so it runs to the end.
    size_t comma = arg.find(',');
    if (comma == std::string_view::npos) return {};
    arg.remove_prefix(comma + 1);
  }
  return arg.substr(0, arg.find(','));
}

// [C rgb]: one hexadecimal digit per channel, scaled by 16; any other character gives 255.
uint32_t TagColour(std::string_view arg) {
  uint32_t colour = 0;
  for (size_t i = 0; i < 3; ++i) {
    char c = i < arg.size() ? arg[i] : '\0';
    // Digits reach at most 15 * 16 = 240, so "F80" becomes 0xF08000. Missing digits count as other
    // characters, which makes an empty argument white. Lower-case letters would give 255 too, but
    // RunTag has already put the argument in upper case.
    uint32_t v = c >= '0' && c <= '9' ? (c - '0') * 16u : c >= 'A' && c <= 'F' ? (c - 'A' + 10) * 16u : 255u;
    colour = colour << 8 | v;
  }
  return colour;
}

// The tags a line may hold once it is text: its "[cv name]" voices taken out into `voices`
// (lower case exactly: the upper-case keyword plays without being recorded).
std::string TakeVoiceMarkers(std::string_view text, std::string& voices) {
  static constexpr std::string_view kMarker = "[cv ";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, kMarker.size()) == kMarker) {
      size_t j = i + kMarker.size();
      while (j < text.size() && text[j] != ']') j += IsSjisLead(static_cast<unsigned char>(text[j])) ? 2 : 1;
      // A marker without its "]" is not a voice: it falls through and is copied as ordinary text.
      if (j < text.size()) {
        if (!voices.empty()) voices += ',';
        voices.append(text.substr(i + kMarker.size(), j - i - kMarker.size()));
        i = j + 1;
        continue;
      }
    }
    // Double-byte characters are copied whole because their trail byte can equal "[" and would
    // otherwise be tested as the start of a marker.
    size_t n = IsSjisLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

// The draw brightness applied ahead, with the renderer's rounding: a tinted picture drawn
// at full brightness gives exactly the pixels of the grey one drawn in the colour, and the
// frame then blends without a brightness pass.
uint32_t Scale(uint32_t c, uint32_t k) {
  const uint32_t x = c * k;
  // Division by 255 with rounding, done in shifts: 200 * 128 = 25600 gives 100, and k = 255
  // returns c unchanged.
  return (x + 128 + ((x + 128) >> 8)) >> 8;
}

void Tint(render::Image& image, uint32_t colour) {
  const uint32_t r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
  for (render::Pixel& p : image.pixels) {
    // Alpha is kept because it carries the outline's coverage, not a colour.
    p = (p & 0xFF000000u) | Scale(p >> 16 & 0xFF, r) << 16 | Scale(p >> 8 & 0xFF, g) << 8 | Scale(p & 0xFF, b);
  }
}

// Inked bounds widened to whole runs of eight pixels: rows then blend without a scalar
// tail, and the clear pixels added cost one test per run.
Rect InRuns(Rect ink, int image_width) {
  if (ink.empty()) return {};
  // A width of 13 becomes 16. In a picture 34 wide, ink starting at x = 20 then moves left to 18,
  // so the widened box ends at the picture's edge and still covers the ink.
  const int w = std::min((ink.w + 7) / 8 * 8, image_width);
  return {std::min(ink.x, image_width - w), ink.y, w, ink.h};
}

// The bounds of the pixels with alpha: most of a glyph cell is clear, and only the rest is
// worth a blend each frame.
Rect InkedRuns(const render::Image& image) { return InRuns(render::InkBounds(image), image.width); }

}  // namespace

struct MessagePage::Layout {
  int width = 0;  // full-width characters per line
  int pitch = 0;
  int line_height = 0;
  int font_size = 0;
  bool indent_dialogue = false;
  bool accumulate_waits = false;
  bool wrap_words = false;  // the title's single-byte text switch
  bool unicode = false;     // a Unicode title: UTF-8 text, glyphs from the glyph cache
  // With the switch and a face to read, single-byte characters take the face's shaped
  // advances and columns count 1/64 pixels; else columns are half-width cells.
  bool proportional = false;
  int64_t unit = 1;  // a half-width cell in columns
  SingleByteAdvances advances;
  int ruby_size = 10;
  int ruby_rise = 7;
  int speed = 0;  // without [S]
};

MessagePage::~MessagePage() {
  if (kit_ == nullptr) return;
  ResetLayer();
  for (MessageItem& item : items_) {
    if (item.graph != kNoHandle && !item.shared) kit_->DeleteGraph(item.graph);
  }
}

// Codes count from 1, as AddTableAction hands them out. Any other code gives an empty action that
// outlives the call, so the reference stays valid.
const PageAction& MessagePage::action(int code) const {
  static const PageAction kNone;
  return code >= 1 && code <= action_count_ ? actions_[static_cast<size_t>(code - 1)] : kNone;
}

bool MessagePage::Skipping(EngineContext& ctx) const { return ctx.shell().skip_mode || ctx.shell().skip_held; }

// 0 to 255, where values above 254 mean instant text. Skipping overrides the player's setting.
int MessagePage::BaseSpeed(EngineContext& ctx) const {
  if (Skipping(ctx)) return 255;
  return std::clamp(ctx.vars().G(GlobalValue::kTextSpeed), 0, 255);
}

MessagePage::Layout MessagePage::ReadLayout(EngineContext& ctx) const {
  Variables& v = ctx.vars();
  const EngineConfiguration& config = ctx.config();
  Layout l;
  l.width = v.S(SystemValue::kCharsPerLine);
  l.pitch = v.S(SystemValue::kCharPitch);
  l.line_height = v.S(SystemValue::kLineHeight);
  l.font_size = config.message_font_size > 0 ? config.message_font_size : std::max(0, atlas_.cell_width() - 12);
  l.indent_dialogue = config.message_text_switch != 0;
  l.accumulate_waits = config.text_wait_mode != 0;
  l.wrap_words = config.single_byte_text != 0;
  l.unicode = atlas_.unicode_glyphs() != nullptr;
  if (!l.unicode && l.wrap_words && l.pitch > 0 && l.pitch <= kMaxShapedPitch && atlas_.built()) {
    l.advances = atlas_.FaceAdvances(l.pitch);
    l.proportional = l.advances.proportional();
    if (l.proportional) l.unit = int64_t{l.pitch} * 32;
  }
  l.ruby_size = config.ruby_size > 0 ? config.ruby_size : 10;
  l.ruby_rise = config.ruby_rise > 0 ? config.ruby_rise : 7;
  l.speed = BaseSpeed(ctx);
  return l;
}

void MessagePage::ClearItems(EngineContext& ctx) {
  ResetLayer();
  kit_ = &ctx.kit();
  for (MessageItem& item : items_) {
    if (item.graph != kNoHandle && !item.shared) ctx.kit().DeleteGraph(item.graph);
  }
  items_.clear();
  actions_ = {};
  action_count_ = 0;
  first_drawn_ = 0;
  line_ = 0;
  column_ = 0;
  speed_override_ = 0;
  style_ = 0;
  size_mode_ = 0;
  latch_ = 0;
  accumulator_ = BaseSpeed(ctx) > 254 ? 0 : 255;
}

void MessagePage::BeginMessage(EngineContext& ctx, std::string_view line, uint32_t colour) {
  ShellState& shell = ctx.shell();
  if (int level = ctx.vars().S(SystemValue::kAutoAdvance); level != 0 && !shell.auto_mode) {
    shell.auto_mode = true;
    shell.auto_level = level;
  }
  kit_ = &ctx.kit();
  // A fresh page reveals instant text from 0, as EndMessagePage sets it for later pages.
  if (lines_.empty() && items_.empty()) accumulator_ = BaseSpeed(ctx) > 254 ? 0 : 255;
  lines_.emplace_back(line);
  appearing_ = true;
  host_.HideKeptNameBox(ctx);
  if (!host_.WindowShown(ctx)) host_.OpenWindowAtOnce(ctx);

  const Layout layout = ReadLayout(ctx);
  colour_ = colour;
  text_indent_ = ctx.graphics().face_text_indent();
  LayOutLine(ctx, line, colour, false);

  const int bytes = static_cast<int>(std::min<size_t>(line.size(), INT32_MAX / 2));
  if (layout.accumulate_waits) {
    accumulated_wait_ = Clamp32(int64_t{accumulated_wait_} + bytes);
  } else {
    host_.SetAutoWait(ctx, bytes);
  }
  column_ = layout.indent_dialogue ? 2 * layout.unit : 0;
  ++line_;
  ctx.vars().S(SystemValue::kClickIconX) = 0;
  ctx.vars().S(SystemValue::kClickIconY) = Clamp32(int64_t{line_} * layout.line_height + kTopMargin);
  lead_step_ = items_.empty() ? 255 : items_.front().step;
}

void MessagePage::RenderTextLines(EngineContext& ctx, const std::vector<std::string>& lines, uint32_t colour) {
  ClearItems(ctx);
  lines_ = lines;
  appearing_ = false;
  const Layout layout = ReadLayout(ctx);
  text_indent_ = ctx.graphics().face_text_indent();
  for (const std::string& line : lines) {
    colour_ = colour;
    LayOutLine(ctx, line, colour, true);
    column_ = layout.indent_dialogue ? 2 * layout.unit : 0;
    ++line_;
  }
  ctx.vars().S(SystemValue::kClickIconX) = 0;
  ctx.vars().S(SystemValue::kClickIconY) = Clamp32(int64_t{line_} * layout.line_height + kTopMargin);
  lead_step_ = 255;
}

int64_t MessagePage::WordCells(const Layout& layout, std::string_view line, size_t at) const {
  static constexpr std::array<int64_t, 4> kCellsBySize{1, 2, 3, 5};
  const int64_t extra = (kCellsBySize[static_cast<size_t>(std::clamp(size_mode_, 0, 3))] - 1) * layout.unit;
  // The runs the layout will shape: the one it is in, then those after the word's tags.
  size_t run_begin = run_begin_, run_end = run_end_;
  const std::vector<int64_t>* run = &run_advances_;
  std::vector<int64_t> later;
  int64_t n = 0;
  for (size_t j = at; j < line.size();) {
    if (line[j] == '[') {  // tags inside a word take no cells
      size_t close = j + 1;
      while (close < line.size() && line[close] != ']')
        close += IsSjisLead(static_cast<unsigned char>(line[close])) ? 2 : 1;
      if (close >= line.size()) break;
      j = close + 1;
      continue;
    }
    if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == 'n' || line[j + 1] == 'N')) break;
    if (!WordByte(static_cast<unsigned char>(line[j]))) break;
    int64_t advance = layout.unit;
    if (layout.proportional) {
      if (j < run_begin || j >= run_end) {
        run_begin = j;
        run_end = SingleByteRunEnd(line, j);
        layout.advances.Measure(line.substr(j, run_end - j), later);
        run = &later;
      }
      advance = (*run)[j - run_begin];
    }
    n += advance + extra;
    if (line[j] == '-' && j > at) break;  // a row may end after a hyphen
    ++j;
  }
  return n;
}

int64_t MessagePage::SingleAdvance(const Layout& layout, std::string_view line, size_t at) {
  if (at < run_begin_ || at >= run_end_) {
    run_begin_ = at;
    run_end_ = SingleByteRunEnd(line, at);
    layout.advances.Measure(line.substr(at, run_end_ - at), run_advances_);
  }
  return at < run_end_ ? run_advances_[at - run_begin_] : layout.unit;
}

int MessagePage::PenX(const Layout& layout, int64_t column) const {
  const int64_t x = layout.proportional ? (column + 32) >> 6 : column * layout.pitch / 2;
  return Clamp32(x + text_indent_);
}

void MessagePage::LayOutLine(EngineContext& ctx, std::string_view line, uint32_t colour, bool render) {
  const Layout layout = ReadLayout(ctx);
  if (layout.unicode) return LayOutUnicodeLine(ctx, layout, line, colour, render);
  const int64_t u = layout.unit;
  const int64_t cells = int64_t{2} * layout.width * u;  // a row's width in columns
  bool in_word = false;                                 // the last character was a letter of a word (wrap_words)
  run_begin_ = run_end_ = 0;
  size_t i = 0;
  while (i < line.size()) {
    const char b = line[i];
    if (b == '[') {
      size_t j = i + 1;
      while (j < line.size() && line[j] != ']') j += IsSjisLead(static_cast<unsigned char>(line[j])) ? 2 : 1;
      if (j >= line.size()) {  // unclosed: the "[" and the byte after it are passed over
        i += 2;
        continue;
      }
      RunTag(ctx, layout, line.substr(i + 1, j - i - 1), colour, render);
      i = j + 1;
      continue;
    }
    if (b == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 'N')) {
      column_ = 0;
      ++line_;
      in_word = false;
      i += 2;
      continue;
    }
    const Code ch = CodeAt(line, i);
    const size_t next = i + ch.length;
    // The columns the character takes: its cells, or a shaped single-byte advance.
    const int64_t advance =
        layout.proportional && ch.length == 1 && ch.valid ? SingleAdvance(layout, line, i) : ch.length * u;
    if (layout.wrap_words && ch.length == 1) {
      const int64_t row_start = layout.indent_dialogue ? 2 * u : 0;
      if (ch.code == ' ' && column_ + advance > cells) {  // the blank where a row ends is not carried over
        column_ = row_start;
        ++line_;
        in_word = false;
        i = next;
        continue;
      }
      if (WordByte(ch.code) && !in_word) {
        // A word that fits on a row of its own never starts where it would not fit.
        const int64_t width = WordCells(layout, line, i);
        if (column_ > row_start && column_ + width > cells && row_start + width <= cells) {
          column_ = row_start;
          ++line_;
        }
      }
      in_word = WordByte(ch.code) && ch.code != '-';
    } else {
      in_word = false;
    }
    const size_t rest = line.size() - next;
    const bool closing = NoBreakBefore(ch.code);
    // A closing mark that ends the line may stand in the two cells past the margin; a
    // character that would leave one for the next row goes down with it.
    const int64_t allowance = rest == 0 && closing ? 2 * u : 0;
    if (rest >= 3 && column_ == cells - 2 * u && !closing && NoBreakBefore(CodeAt(line, next).code)) {
      column_ = 0;
      ++line_;
    }
    // A single-byte character goes down when it would cross the margin (with cells: when
    // no cell is left), a double-byte one when no cell is left.
    if (ch.length == 1 ? column_ + advance > cells + allowance : column_ >= cells + allowance) {
      column_ = layout.indent_dialogue ? 2 * u : 0;
      ++line_;
    }
    if (layout.indent_dialogue && column_ == 0 && !OpeningBracket(ch.code)) column_ = 2 * u;
    if (ch.valid) PlaceCharacter(ctx, layout, ch.code, render);
    column_ += advance;
    i = next;
  }
}

void MessagePage::PlaceCharacter(EngineContext& ctx, const Layout& layout, uint16_t code, bool render,
                                 char32_t code_point) {
  const int x = PenX(layout, column_);
  const int top = Clamp32(int64_t{line_} * layout.line_height + kTopMargin);
  const int s = layout.font_size;
  // Codes below the blank and double-byte codes without a cell take their place only.
  const bool drawn = code_point != 0 ? code_point > ' ' : GlyphAtlas::Index(code) >= 0;
  const int speed = speed_override_ != 0 ? speed_override_ : layout.speed;
  switch (size_mode_) {
    case 1:
      if (drawn) AddGlyph(ctx, code, {x, top - s * 2 / 3}, colour_, s * 5 / 3, speed, render, code_point);
      column_ += layout.unit;
      break;
    case 2:
      if (drawn) AddGlyph(ctx, code, {x, top - s * 3 / 2}, colour_, s * 2, speed, render, code_point);
      column_ += 2 * layout.unit;
      break;
    case 3:
      if (drawn) AddGlyph(ctx, code, {x, top - s * 5 / 2}, colour_, s * 3, speed, render, code_point);
      column_ += 4 * layout.unit;
      break;
    default:
      if (drawn) AddGlyph(ctx, code, {x, top}, colour_, 0, speed, render, code_point);
      break;
  }
}

void MessagePage::AddGlyph(EngineContext& ctx, uint16_t code, Point at, uint32_t colour, int big_size, int speed,
                           bool render, char32_t code_point) {
  if (items_.size() >= kMaxItems) return;
  MessageItem item;
  item.kind = 0;
  item.position = at;
  item.colour = colour;
  item.size = big_size;
  item.style = style_;
  item.character = code;
  item.code_point = code_point;
  item.row = line_;
  if (render) {
    item.step = 255;
    item.counter = 0;
  } else if (big_size > 0) {
    item.step = 10;
    item.counter = accumulator_;
  } else if (speed > 254) {
    item.step = 255;
    item.counter = accumulator_;
  } else {
    item.step = speed / 4 + 8;
    accumulator_ += (255 - speed) / 3 + 2;
    item.counter = accumulator_;
  }
  MakeItemGraph(ctx.kit(), item);
  items_.push_back(item);
}

// Actions share the list with the glyphs. Their place in it decides when they run, and a pending
// one holds back everything after it.
void MessagePage::AddAction(int code, int counter, int step) {
  if (items_.size() >= kMaxItems) return;
  MessageItem item;
  item.kind = 1;
  item.code = code;
  item.counter = counter;
  item.step = step;
  items_.push_back(item);
}

void MessagePage::AddTableAction(PageAction action, int step) {
  // Both limits are checked before storing, so the table holds no action without an item to run
  // it.
  if (action_count_ >= kMaxActions || items_.size() >= kMaxItems) return;
  actions_[static_cast<size_t>(action_count_++)] = std::move(action);
  // The count after the increment is the code, one above the index. RunAction tests the
  // page_action values first, so they must lie outside the range of these codes.
  AddAction(action_count_, 1, step);
}

void MessagePage::RunTag(EngineContext& ctx, const Layout& layout, std::string_view tag, uint32_t line_colour,
                         bool render) {
  // Tested before the upper-casing below, so ruby text keeps its letters as written.
  if (!tag.empty() && tag.front() == '~') {
    PlaceRuby(ctx, layout, tag.substr(1), line_colour, render);
    return;
  }
  const size_t blank = tag.find(' ');
  const std::string keyword = SjisUpper(tag.substr(0, blank));
  // Names and letters in arguments reach the actions in upper case; the upper-casing also makes
  // "[U cv]" match.
  const std::string arg = blank == std::string_view::npos ? std::string() : SjisUpper(tag.substr(blank + 1));
  auto name = [&arg] { return std::string(Field(arg, 0)); };
  auto number = [&arg](int k) { return Number(Field(arg, k)); };

  // Layout tags act here and now, in a rendered page too.
  if (keyword == "S") {
    // 0 means no override, so "[S 0]" returns to the player's speed.
    speed_override_ = std::clamp(number(0), 0, 255);
    return;
  }
  if (keyword == "E") {
    style_ = std::clamp(number(0), 0, 7);  // 7 stands for every style that is not drawn
    return;
  }
  if (keyword == "F") {
    const int mode = number(0);
    size_mode_ = mode >= 0 && mode <= 3 ? mode : 0;
    return;
  }
  if (keyword == "C") {
    colour_ = TagColour(arg);
    return;
  }
  if (keyword == "P") {
    line_ = 0;
    column_ = 0;
    speed_override_ = 0;
    if (render) {
      // No action will run on a rendered page, so the earlier items are hidden here at once. In a
      // live page they stay until the new-page action is reached.
      first_drawn_ = static_cast<int>(items_.size());
    } else {
      AddAction(page_action::kNewPage, 1, StepFor(layout));
    }
    return;
  }
  if (render) return;  // a rendered page runs no actions

  const int step = StepFor(layout);
  if (keyword == "U") {
    if (arg.empty()) AddAction(page_action::kHoldSound, 1, step);
    if (arg == "CV") AddAction(page_action::kHoldVoice, 1, step);
    if (arg == "SE") AddAction(page_action::kHoldEffect, 1, step);
  } else if (keyword == "SEOFF") {
    AddAction(page_action::kStopEffects, 1, step);
  } else if (keyword == "=") {
    AddAction(page_action::kLatch, 1, step);
  } else if (keyword == "W") {
    // The number is the counter itself, falling by 16 a frame: 160 holds for ten frames, and 0 or
    // less does not hold at all. The other actions start at 1 and so run on the first frame they
    // are reached.
    AddAction(page_action::kWait, number(0), step);
  } else if (keyword == "CV") {
    // The first value is the kind RunAction switches on, so the numbers here and there must stay
    // in step.
    AddTableAction({2, name(), 0, 0}, step);
  } else if (keyword == "SE") {
    AddTableAction({3, name(), 0, 0}, step);
  } else if (keyword == "FACE") {
    AddTableAction({4, name(), number(1), 0}, step);
  } else if (keyword == "BG") {
    AddTableAction({5, name(), number(1), 0}, step);
  } else if (keyword == "SPR") {
    AddTableAction({1, name(), number(1), number(2)}, step);
  } else if (keyword == "MANP") {
    AddTableAction({9, name(), number(1), 0}, step);
  } else if (keyword == "NAME") {
    // Takes the whole argument, so a name may contain commas.
    AddTableAction({8, arg, 0, 0}, step);
  } else if (keyword == "DAM") {
    AddTableAction({200, {}, number(0), number(1)}, step);
  } else if (keyword == "FLASH") {
    AddTableAction({6, {}, number(0), number(1)}, step);
  } else if (keyword == "SHAKE") {
    AddTableAction({7, {}, number(0), number(1)}, step);
  }
}

int MessagePage::StepFor(const Layout& layout) const {
  const int speed = speed_override_ != 0 ? speed_override_ : layout.speed;
  // The same formula as for glyphs in AddGlyph: 8 at speed 0, 71 at 254.
  return speed > 254 ? 255 : speed / 4 + 8;
}

void MessagePage::PlaceRuby(EngineContext& ctx, const Layout& layout, std::string_view ruby, uint32_t colour,
                            bool render) {
  if (layout.unicode) return PlaceUnicodeRuby(ctx, layout, ruby, colour, render);
  const int64_t column = column_ == 0 && layout.indent_dialogue ? 2 * layout.unit : column_;
  const int64_t x = PenX(layout, column);
  const int y = Clamp32(int64_t{line_} * layout.line_height - layout.ruby_rise + kTopMargin);
  const int size = std::max(1, layout.ruby_size * 4 / 5);
  for (size_t i = 0; i < ruby.size();) {
    const Code ch = CodeAt(ruby, i);
    const bool drawn = ch.valid && ch.code != ' ' && ch.code != kFullWidthSpace && GlyphAtlas::Index(ch.code) >= 0;
    if (drawn) AddGlyph(ctx, ch.code, {Clamp32(x + static_cast<int64_t>(i) * 5), y}, colour, size, 0, render);
    if (drawn && !items_.empty()) items_.back().row = -1;
    i += ch.length;
  }
}

std::vector<std::string> MessagePage::Rows() const {
  std::vector<std::string> rows;
  for (size_t i = static_cast<size_t>(std::max(first_drawn_, 0)); i < items_.size(); ++i) {
    const MessageItem& item = items_[i];
    if (item.kind == 1 && item.code == page_action::kNewPage) break;  // a later page
    if (item.kind != 0 || item.row < 0) continue;
    const auto row = static_cast<size_t>(std::min(item.row, kMaxItems));
    if (rows.size() <= row) rows.resize(row + 1);
    if (item.character > 0xFF) rows[row] += static_cast<char>(item.character >> 8);
    rows[row] += static_cast<char>(item.character & 0xFF);
  }
  return rows;
}

void MessagePage::ShowAllText() {
  if (!appearing_) return;
  // Actions are cleared too: DrawMessageItems passes over those with counter 0, so the ones not
  // yet reached do not run.
  for (MessageItem& item : items_) item.counter = 0;
  appearing_ = false;
}

void MessagePage::ReleaseLatch() {
  // latch_ is 0 when idle, 1 while waiting and 2 once released. A click before the latch is
  // reached is not remembered.
  if (latch_ == 1) latch_ = 2;
}

// True means hold: the caller sets the counter back to 1 and calls again next frame. Steps that
// must happen once therefore return false or change the item's code.
bool MessagePage::RunAction(EngineContext& ctx, size_t index) {
  MessageItem& item = items_[index];
  SoundRole& sound = ctx.roles().sound();
  EffectsRole& effects = ctx.roles().effects();
  switch (item.code) {
    case page_action::kHoldSound:
      return sound.VoicePlaying(ctx) || sound.EffectPlaying(ctx);
    case page_action::kHoldVoice:
      return sound.VoicePlaying(ctx);
    case page_action::kHoldEffect:
      return sound.EffectPlaying(ctx);
    case page_action::kStopEffects:
      sound.StopEffects(ctx);
      return false;
    case page_action::kNewPage:
      // Drawing resumes behind this item, so the glyphs of the earlier page vanish while staying
      // in the list.
      first_drawn_ = static_cast<int>(index) + 1;
      host_.HideNameBox(ctx);
      return false;
    case page_action::kLatch:
      // Waits for a click (ReleaseLatch) inside the message.
      if (latch_ == 2) {
        latch_ = 0;
        return false;
      }
      latch_ = 1;
      return true;
    case page_action::kWait:
      return false;
    case page_action::kHoldManga:
      return effects.BlockingMangaRunning(ctx);
    default:
      break;
  }
  if (item.code < 1 || item.code > action_count_) return false;
  const PageAction& a = actions_[static_cast<size_t>(item.code - 1)];
  Graphics& graphics = ctx.graphics();
  switch (a.kind) {
    case 1:
      if (a.a >= 0 && a.a < kSpriteSlots) {
        if (graphics.sprite_count() == -1) graphics.ClearSprites(ctx, -1);
        graphics.sprite_names()[static_cast<size_t>(a.a)] = a.name;
        // The count grows to include the slot and is not lowered: slot 4 with a count of 2 makes
        // it 5.
        if (graphics.sprite_count() < a.a + 1) graphics.set_sprite_count(a.a + 1);
        graphics.ShowSprites(ctx, a.b == 0 ? 4 : a.b);
      }
      return false;
    case 2:
      if (!Skipping(ctx)) sound.PlayVoice(ctx, a.name);
      return false;
    case 3:
      sound.PlayTextSound(ctx, a.name);
      return false;
    case 4:
      graphics.ShowFace(ctx, a.name, a.a);
      return false;
    case 5:
      graphics.ShowBackground(ctx, a.name, a.a);
      return false;
    case 8:
      host_.ShowName(ctx, a.name);
      return false;
    case 9:
      effects.StartMangaSymbol(ctx, a.name, a.a);
      // From the next frame on the item just polls; with its old code it would start the symbol
      // again each time it was held.
      item.code = page_action::kHoldManga;
      return effects.BlockingMangaRunning(ctx);
    case 200:
      ctx.roles().battle().ApplyDamage(ctx, a.a, a.b);
      return false;
    default:  // flash and shake are kept for the record only
      return false;
  }
}

void MessagePage::AdvanceMessageItems(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const int default_style = ctx.vars().S(SystemValue::kDefaultTextStyle);
  planned_.clear();
  reached_action_ = -1;
  if (layer_.first != first_drawn_ || layer_.end > items_.size()) {
    ResetLayer();
    layer_.first = first_drawn_;
    layer_.end = static_cast<size_t>(first_drawn_);
  }
  // Items from first_drawn_ on stay in the layer while they are fully shown; the first
  // that is not ends it, and the layer is drawn where that item's turn comes.
  bool layered = use_layer_ && !kit.SharpText();
  auto end_layer = [&] {
    if (!layered) return;
    layered = false;
    planned_.push_back({});
  };
  bool pending = false;
  for (size_t i = static_cast<size_t>(first_drawn_); i < items_.size(); ++i) {
    MessageItem& item = items_[i];
    if (item.kind == 1) {
      if (item.counter <= 0) {
        if (layered && i == layer_.end) ++layer_.end;
        continue;
      }
      pending = true;
      if (i == 0 || items_[i - 1].counter == 0) {
        item.counter -= kActionFall;
        if (item.counter < 0) reached_action_ = static_cast<int>(i);
      }
      break;
    }
    if (item.counter >= 1) {
      item.counter -= lead_step_;
      if (item.counter < 1) item.counter = 0;
      if (item.counter < 256 && item.counter > 200) lead_step_ = item.step;
    }
    if (item.counter > 0) pending = true;
    const int h = std::min(item.counter, 255);
    const int style = item.style != 0 ? item.style : default_style;
    if (layered) {
      if (i < layer_.end) continue;
      if (h == 0 && !layer_.closed && (item.graph == kNoHandle || AddToLayer(kit, item, style))) {
        ++layer_.end;
        continue;
      }
      if (h == 0) layer_.closed = true;  // for good: the item stays as it is
      end_layer();
    }
    if (h == 255 || item.graph == kNoHandle) continue;
    planned_.push_back({static_cast<int>(i), h, style});
  }
  layer_ends_frame_ = layered;
  if (!pending) appearing_ = false;
}

void MessagePage::DrawMessageItems(EngineContext& ctx, Point origin, int alpha) const {
  Kit& kit = ctx.kit();
  alpha = std::clamp(alpha, 0, 255);
  kit.SetBrightness(255, 255, 255);  // the pictures carry their colours
  if (alpha == 0) return;
  for (const PlannedDraw& d : planned_) {
    if (d.item < 0) {
      DrawLayer(kit, origin, alpha);
      continue;
    }
    DrawItem(kit, items_[static_cast<size_t>(d.item)], origin, alpha * (255 - d.h) / 255, d.h, d.style);
  }
}

void MessagePage::RunReachedAction(EngineContext& ctx) {
  if (reached_action_ < 0) return;
  const auto i = static_cast<size_t>(std::exchange(reached_action_, -1));
  if (i < items_.size()) items_[i].counter = RunAction(ctx, i) ? 1 : 0;
}

void MessagePage::DrawRevealedLayer(EngineContext& ctx, Point origin, int alpha) const {
  Kit& kit = ctx.kit();
  alpha = std::clamp(alpha, 0, 255);
  if (layer_ends_frame_ && alpha != 0) DrawLayer(kit, origin, alpha);
  kit.SetBrightness(255, 255, 255);
}

void MessagePage::RevealFrame(EngineContext& ctx, Point origin, int alpha) {
  const int entry_blend = ctx.kit().DrawState().blend;
  AdvanceMessageItems(ctx);
  DrawMessageItems(ctx, origin, alpha);
  RunReachedAction(ctx);
  DrawRevealedLayer(ctx, origin, alpha);
  ctx.kit().SetBlend(entry_blend);
}

void MessagePage::SetRevealedLayer(bool on) {
  use_layer_ = on;
  ResetLayer();
}

void MessagePage::ResetLayer() {
  for (auto& picture : layer_.pictures) {
    if (picture.graph != kNoHandle && kit_ != nullptr) kit_->DeleteGraph(picture.graph);
  }
  layer_ = {};
}

namespace {

// The part of an item's picture its fully shown drawing covers, in the picture: the inked
// part for the plain style, the whole cell for the drop and the slide (at their end).
Rect ShownPart(const MessageItem& item, const render::Image& image, int style) {
  const Rect cell{0, 0, image.width, image.height};
  return style == 0 ? item.ink.Intersect(cell) : cell;
}

Rect Union(const Rect& a, const Rect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

bool Holds(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

}  // namespace

bool MessagePage::AddToLayer(Kit& kit, const MessageItem& item, int style) {
  if (style < 0 || style > 2) return false;  // the other styles scale the picture even when fully shown
  const render::Image* image = kit.Graph(item.graph);
  if (image == nullptr) return true;  // draws nothing
  const Rect part = ShownPart(item, *image, style);
  if (part.empty()) return true;
  const Rect at{item.position.x + part.x, item.position.y + part.y, part.w, part.h};
  // Making a picture may move the kit's pictures: `image` and `into` are looked up again
  // after each.
  if ((layer_.depth.empty() || !Holds(layer_.bounds, at)) && !GrowLayer(kit, at)) return false;
  image = kit.Graph(item.graph);
  const int ox = at.x - layer_.bounds.x, oy = at.y - layer_.bounds.y, stride = layer_.bounds.w;
  auto source_row = [&](int y) {
    return image->pixels.data() + static_cast<size_t>(part.y + y) * image->width + part.x;
  };
  auto depth_row = [&](int y) { return layer_.depth.data() + static_cast<size_t>(oy + y) * stride + ox; };
  int levels = 0;  // pictures the glyph's pixels go into
  for (int y = 0; y < part.h; ++y) {
    const render::Pixel* from = source_row(y);
    const uint8_t* depth = depth_row(y);
    for (int x = 0; x < part.w; ++x) {
      if ((from[x] >> 24) != 0) levels = std::max(levels, depth[x] + 1);
    }
  }
  if (levels > RevealedLayer::kPictures) return false;
  for (int level = 0; level < levels; ++level) {
    RevealedLayer::Picture& picture = layer_.pictures[static_cast<size_t>(level)];
    if (picture.graph != kNoHandle) continue;
    kit_ = &kit;
    picture.graph = kit.MakeGraph(render::Image(layer_.bounds.w, layer_.bounds.h));
    picture.row_x0.assign(static_cast<size_t>(layer_.bounds.h), layer_.bounds.w);
    picture.row_x1.assign(static_cast<size_t>(layer_.bounds.h), 0);
  }
  image = kit.Graph(item.graph);
  std::array<render::Image*, RevealedLayer::kPictures> into{};
  for (int level = 0; level < levels; ++level) {
    into[static_cast<size_t>(level)] = kit.Graph(layer_.pictures[static_cast<size_t>(level)].graph);
    if (into[static_cast<size_t>(level)] == nullptr || image == nullptr) return false;
  }
  // Each inked pixel into the first picture not yet inked there.
  for (int y = 0; y < part.h; ++y) {
    const render::Pixel* from = source_row(y);
    uint8_t* depth = depth_row(y);
    const auto row = static_cast<size_t>(oy + y);
    for (int x = 0; x < part.w; ++x) {
      if ((from[x] >> 24) == 0) continue;
      const int level = depth[x]++;
      into[static_cast<size_t>(level)]->pixels[row * static_cast<size_t>(stride) + static_cast<size_t>(ox + x)] =
          from[x];
      RevealedLayer::Picture& picture = layer_.pictures[static_cast<size_t>(level)];
      picture.row_x0[row] = std::min(picture.row_x0[row], ox + x);
      picture.row_x1[row] = std::max(picture.row_x1[row], ox + x + 1);
    }
  }
  return true;
}

// Makes the pictures cover `at` and every item of the page still to come, so that they
// are made once a page; what they hold moves with them. False when that would be too big.
bool MessagePage::GrowLayer(Kit& kit, Rect at) {
  Rect bounds = layer_.depth.empty() ? at : Union(layer_.bounds, at);
  for (size_t i = layer_.end; i < items_.size(); ++i) {
    const MessageItem& next = items_[i];
    const render::Image* next_image = next.kind == 0 ? kit.Graph(next.graph) : nullptr;
    if (next_image) bounds = Union(bounds, {next.position.x, next.position.y, next_image->width, next_image->height});
  }
  // A page spread wider than the screen (hostile pitches and line heights) is drawn glyph
  // by glyph: holding it in pictures would cost more than it saves.
  constexpr int64_t kMaxLayerPixels = int64_t{1} << 21;
  const int64_t screen_pixels = int64_t{kit.ScreenSize().w} * kit.ScreenSize().h;
  if (int64_t{bounds.w} * bounds.h > std::min(kMaxLayerPixels, screen_pixels)) return false;
  const Rect old = layer_.bounds;
  const int dx = old.x - bounds.x, dy = old.y - bounds.y;
  auto moved = [&](const auto& from, auto fill) {
    std::vector<std::decay_t<decltype(from[0])>> to(static_cast<size_t>(bounds.w) * bounds.h, fill);
    for (int y = 0; y < old.h && !from.empty(); ++y) {
      std::copy_n(from.begin() + static_cast<ptrdiff_t>(y) * old.w, old.w,
                  to.begin() + static_cast<ptrdiff_t>(y + dy) * bounds.w + dx);
    }
    return to;
  };
  layer_.depth = moved(layer_.depth, uint8_t{0});
  for (auto& picture : layer_.pictures) {
    const render::Image* image = kit.Graph(picture.graph);
    if (image == nullptr) continue;
    render::Image grown(bounds.w, bounds.h);
    grown.pixels = moved(image->pixels, render::Pixel{0});
    std::vector<int> x0(static_cast<size_t>(bounds.h), bounds.w), x1(static_cast<size_t>(bounds.h), 0);
    for (int y = 0; y < old.h; ++y) {
      if (picture.row_x1[static_cast<size_t>(y)] <= picture.row_x0[static_cast<size_t>(y)]) continue;
      x0[static_cast<size_t>(y + dy)] = picture.row_x0[static_cast<size_t>(y)] + dx;
      x1[static_cast<size_t>(y + dy)] = picture.row_x1[static_cast<size_t>(y)] + dx;
    }
    kit.DeleteGraph(picture.graph);
    picture.graph = kit.MakeGraph(std::move(grown));
    picture.row_x0 = std::move(x0);
    picture.row_x1 = std::move(x1);
  }
  layer_.bounds = bounds;
  return true;
}

// The pictures in order, each one blend per band of inked rows over the band's inked
// columns.
void MessagePage::DrawLayer(Kit& kit, Point origin, int alpha) const {
  kit.SetBlend(alpha);
  const int rows = layer_.bounds.h;
  for (const auto& picture : layer_.pictures) {
    if (picture.graph == kNoHandle) continue;
    auto inked = [&](int y) { return picture.row_x1[static_cast<size_t>(y)] > picture.row_x0[static_cast<size_t>(y)]; };
    for (int y = 0; y < rows;) {
      if (!inked(y)) {
        ++y;
        continue;
      }
      int x0 = layer_.bounds.w, x1 = 0, y1 = y;
      for (; y1 < rows && inked(y1); ++y1) {
        x0 = std::min(x0, picture.row_x0[static_cast<size_t>(y1)]);
        x1 = std::max(x1, picture.row_x1[static_cast<size_t>(y1)]);
      }
      kit.DrawPartGraph(origin.x + layer_.bounds.x + x0, origin.y + layer_.bounds.y + y, {x0, y, x1 - x0, y1 - y},
                        picture.graph);
      y = y1;
    }
  }
}

void MessagePage::DrawItem(Kit& kit, const MessageItem& item, Point origin, int blend, int h, int style) const {
  if (style < 0 || style > 6) return;
  const Size size = kit.GraphSize(item.graph);
  const int cw = size.w, ch = size.h;
  const int x = origin.x + item.position.x, y = origin.y + item.position.y;
  kit.SetBlend(blend);
  auto stretched = [&](int half_w, int half_h) {
    const int cx = x + cw / 2, cy = y + ch / 2;
    kit.DrawStretchGraph({cx - half_w, cy - half_h, half_w * 2, half_h * 2}, item.graph);
  };
  switch (style) {
    case 0:
      kit.DrawPartGraph(x + item.ink.x, y + item.ink.y, item.ink, item.graph);
      break;
    case 1: {  // drops into place
      const int drop = h * ch / 255;
      kit.DrawPartGraph(x, y + drop, {0, 0, cw, ch - drop}, item.graph);
      break;
    }
    case 2: {  // slides in from the right
      const int from = h * cw / 255;
      kit.DrawPartGraph(x, y, {from, 0, cw - from, ch}, item.graph);
      break;
    }
    case 3:  // grows from the centre
      stretched(cw * (255 - h) / 255 / 2, ch * (255 - h) / 255 / 2);
      break;
    default: {  // 4–6: shrinks from two, three or four times the size
      const int k = style - 3;
      stretched((h * k + 255) * cw / 255 / 2, (h * k + 255) * ch / 255 / 2);
      break;
    }
  }
}

void MessagePage::MakeItemGraph(Kit& kit, MessageItem& item) {
  item.graph = kNoHandle;
  item.shared = false;
  item.ink = {};
  const bool white = (item.colour & 0xFFFFFF) == 0xFFFFFF;
  GlyphCache* unicode = item.code_point != 0 ? atlas_.unicode_glyphs() : nullptr;
  if (item.size == 0 && white && unicode == nullptr) {
    if (Handle shared = atlas_.HiraganaGraph(item.character); shared != kNoHandle) {
      if (const render::Image* image = kit.Graph(shared)) {
        item.graph = shared;
        item.shared = true;
        item.ink = InRuns(atlas_.InkedArea(item.character), image->width);
        return;
      }
    }
  }
  // A cell's inked area is known to the atlas; a big glyph is looked at once.
  if (item.size == 0) {
    item.ink =
        InRuns(unicode ? unicode->InkedArea(item.code_point) : atlas_.InkedArea(item.character), atlas_.cell_width());
    if (item.ink.empty()) return;  // a blank draws nothing and needs no picture
  }
  render::Image image =
      unicode ? unicode->GlyphImage(item.code_point, item.size) : atlas_.GlyphImage(item.character, item.size);
  if (item.size != 0) item.ink = InkedRuns(image);
  if (item.ink.empty()) return;
  if (!white) Tint(image, item.colour);
  item.graph = kit.MakeGraph(std::move(image));
  // At a window scale that is not whole the kit draws the glyph again at its own size (the
  // atlas's glyphs; a Unicode title's stay scaled).
  if (unicode) return;
  kit.SetSharpSource(item.graph, [&atlas = atlas_, code = item.character, size = item.size, colour = item.colour,
                                  white](double scale) {
    render::Image sharp = atlas.SharpGlyphImage(code, size, scale);
    if (!white) Tint(sharp, colour);
    return sharp;
  });
}

void MessagePage::RemakeGraphs(EngineContext& ctx) {
  ResetLayer();
  for (MessageItem& item : items_) {
    if (item.kind != 0) continue;
    if (item.graph != kNoHandle && !item.shared) ctx.kit().DeleteGraph(item.graph);
    MakeItemGraph(ctx.kit(), item);
  }
}

void MessagePage::EndMessagePage(EngineContext& ctx) {
  ClearItems(ctx);
  appearing_ = false;
  if (ctx.vars().S(SystemValue::kGameContext) != 0 && ctx.shell().engine_mode != EngineMode::Battle) {
    // Has to come before the lines, speaker and voices are cleared below, since the record is
    // built from them.
    RecordBacklog(ctx);
  }
  lines_.clear();
  speaker_.clear();
  voices_.clear();
  host_.PageClosed(ctx);
}

void MessagePage::RecordBacklog(EngineContext& ctx) {
  std::string joined;
  for (const std::string& line : lines_) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  // The voices are collected before StripMessageTags runs, while their markers are still in the
  // text.
  std::string text = TakeVoiceMarkers(joined, voices_);
  // A line holding nothing but a voice marker is now empty: "A", "[cv x]", "B" leaves two line
  // breaks in a row, which become one.
  for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n")) text.erase(at, 1);
  text = StripMessageTags(text);
  if (text.empty()) return;

  Graphics& graphics = ctx.graphics();
  Variables& v = ctx.vars();
  std::string screen = graphics.background().name;
  if (v.S(SystemValue::kBackgroundKind) != 0) {
    screen += ',' + std::to_string(v.S(SystemValue::kZoom)) + ',' + std::to_string(v.S(SystemValue::kZoomTx)) + ',' +
              std::to_string(v.S(SystemValue::kZoomTy));
  }
  std::string sprites;
  // The sprite count can be -1, which is taken as no sprites here.
  const int shown = std::clamp(graphics.sprite_count(), 0, kSpriteSlots);
  if (shown > 0) {
    for (int i = 0; i < shown; ++i) {
      sprites += graphics.sprite_names()[static_cast<size_t>(i)];
      // An empty slot still gets its comma, so a name's place in the text gives its slot.
      sprites += ',';
    }
    sprites += std::to_string(graphics.record().sprites_line);
  }
  // The four lists are parallel: one index is one record, so they must grow and shrink together.
  backlog_.text.push_back(std::move(text));
  backlog_.screen.push_back(std::move(screen));
  backlog_.sprites.push_back(std::move(sprites));
  backlog_.speaker.push_back(speaker_ + ',' + voices_);
  if (backlog_.text.size() > kMaxBacklogRecords) {
    for (auto* list : {&backlog_.text, &backlog_.screen, &backlog_.sprites, &backlog_.speaker}) {
      // The oldest records go in one block from all four lists, which keeps their indices matched.
      list->erase(list->begin(), list->begin() + std::min<size_t>(kBacklogDropCount, list->size()));
    }
  }
}

// --- A Unicode title's lines ---------------------------------------------------------------

namespace {

bool Blank(char32_t c) { return c == ' ' || c == 0x3000; }

bool OpeningBracketUnicode(char32_t c) { return c == 0x300C || c == 0x300E || c == 0xFF08 || c == 0x3010; }

}  // namespace

void MessagePage::LayOutUnicodeLine(EngineContext& ctx, const Layout& layout, std::string_view line, uint32_t colour,
                                    bool render) {
  // The line as tags, line ends and characters (an ill-formed byte is U+FFFD); the
  // characters, and the line ends as line feeds, go through the line-breaking rules.
  enum class Kind : uint8_t { kCharacter, kTag, kLineEnd };
  struct Piece {
    Kind kind;
    size_t at, end;  // the tag's text, for a tag
    char32_t code;
  };
  std::vector<Piece> pieces;
  std::u32string text;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '[') {
      const size_t close = line.find(']', i + 1);
      if (close == std::string_view::npos) {  // unclosed: the "[" and the character after it are passed over
        i += 1;
        if (i < line.size()) i += static_cast<size_t>(DecodeUtf8(line, i).length);
        continue;
      }
      pieces.push_back({Kind::kTag, i + 1, close, 0});
      i = close + 1;
      continue;
    }
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 'N')) {
      pieces.push_back({Kind::kLineEnd, i, i + 2, '\n'});
      text += U'\n';
      i += 2;
      continue;
    }
    const Utf8Char c = DecodeUtf8(line, i);
    pieces.push_back({Kind::kCharacter, i, i + static_cast<size_t>(c.length), c.code});
    text += c.code;
    i += static_cast<size_t>(c.length);
  }
  const std::vector<RowBreak> breaks = RowBreaks(text);

  static constexpr std::array<int, 4> kExtraBySize{0, 1, 2, 4};  // as PlaceCharacter widens big glyphs
  auto cells_of = [&](char32_t c) {
    const int n = CharacterCells(c);
    return n == 0 ? 0 : n + kExtraBySize[static_cast<size_t>(std::clamp(size_mode_, 0, 3))];
  };
  const int64_t cells = int64_t{2} * layout.width;
  const int row_start = layout.indent_dialogue ? 2 : 0;
  auto new_row = [&] {
    column_ = row_start;
    ++line_;
  };
  size_t k = 0;          // the character's place in `text`
  bool may_end = false;  // a row may end before this character
  for (const Piece& p : pieces) {
    if (p.kind == Kind::kTag) {
      RunTag(ctx, layout, line.substr(p.at, p.end - p.at), colour, render);
      continue;
    }
    if (p.kind == Kind::kLineEnd) {
      column_ = 0;
      ++line_;
      ++k;
      may_end = false;
      continue;
    }
    const char32_t c = p.code;
    if (Blank(c) && column_ >= cells) {  // the blank where a row ends is not carried over
      new_row();
      may_end = false;
      ++k;
      continue;
    }
    if (may_end && column_ > row_start && !Blank(c)) {
      // What runs to the next break opportunity moves down whole when it would not fit but
      // fits on a row of its own: a word, or an ideograph with the marks that may not start
      // a row after it ("。").
      int64_t run = 0;
      for (size_t j = k; j < text.size() && text[j] != '\n'; ++j) {
        if (!Blank(text[j])) run += cells_of(text[j]);
        if (breaks[j] != RowBreak::kNo) break;
      }
      if (column_ + run > cells && row_start + run <= cells) new_row();
    }
    if (column_ + cells_of(c) > cells && column_ > row_start && !Blank(c)) new_row();
    if (layout.indent_dialogue && column_ == 0 && !OpeningBracketUnicode(c)) column_ = 2;
    PlaceCharacter(ctx, layout, 0, render, c);
    column_ += CharacterCells(c);
    may_end = k < breaks.size() && breaks[k] != RowBreak::kNo;
    ++k;
  }
}

void MessagePage::PlaceUnicodeRuby(EngineContext& ctx, const Layout& layout, std::string_view ruby, uint32_t colour,
                                   bool render) {
  const int column = column_ == 0 && layout.indent_dialogue ? 2 : column_;
  const int64_t x = int64_t{column} * layout.pitch / 2 + text_indent_;
  const int y = Clamp32(int64_t{line_} * layout.line_height - layout.ruby_rise + kTopMargin);
  const int size = std::max(1, layout.ruby_size * 4 / 5);
  int64_t cells = 0;  // five pixels each, as the Shift-JIS ruby steps by bytes
  for (size_t i = 0; i < ruby.size();) {
    const Utf8Char ch = DecodeUtf8(ruby, i);
    if (!Blank(ch.code) && ch.code > ' ') {
      AddGlyph(ctx, 0, {Clamp32(x + cells * 5), y}, colour, size, 0, render, ch.code);
    }
    cells += CharacterCells(ch.code);
    i += static_cast<size_t>(ch.length);
  }
}

}  // namespace tsu
