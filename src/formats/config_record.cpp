// The field table of the configuration record, named by what each value is for, with the
// ranges the engine needs its sizes and counts in.
#include "formats/config_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace tsu {
namespace {

using T = ConfigFieldType;
using L = ConfigLimit;

// Wider than any screen a title ships for; a picture of this side is still allocatable.
constexpr int64_t kMaxScreenSide = 8192;
// CheckConfigRanges fills the "{}" with the limit it used, not the raw field. With save_pages = 0
// the limit counts as 10, so a message for auto_save_page says "(10)".
constexpr const char* kOfPages = "a save page from 1 to save_pages ({}), or 0";

// Makes a range from 0 up to a fixed number. The minimum keeps its default of 0, so a negative
// value in a signed field falls out of range as well, and a zero-filled record still passes.
ConfigRange Up(uint16_t element, int64_t max, std::string why) {
  return {.element = element, .max = max, .why = std::move(why)};
}
// Same, but the upper end is worked out per record from `limit`. `max` stays 0 here and is not
// consulted, because the range check takes its bound from the screen size or page count instead.
ConfigRange Up(uint16_t element, ConfigLimit limit, std::string why) {
  return {.element = element, .limit = limit, .why = std::move(why)};
}

// `width` is the least number of digits, padded with zeros: prefix "rect_", n 7 and width 3 give
// "rect_007". The results are lookup keys, so a changed width renames the fields for everyone who
// looks them up by text.
std::string Numbered(const char* prefix, int n, int width) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, width, n);
  return buffer;
}

// The numbered fields: names and where their runs begin.
constexpr int kVoiceOffCodes = 0x400, kVoiceOffStep = 12;
// A group is a two-byte variable followed by four rectangles of 8 bytes, 2 + 4 * 8 = 34. Four
// groups end at 0x4C0 + 136 = 0x548, exactly where slot 82 begins.
constexpr int kOptionGroups = 0x4C0, kOptionGroupStep = 34;
// BuildFields and the lookups at the end of the file both form names through these three helpers,
// which keeps the stored name and the searched name identical.
std::string LayoutRectName(int slot) { return Numbered("rect_", slot, 3); }
std::string VoiceOffCodeName(int k) { return Numbered("voice_off_code_", k, 2); }
std::string OptionVariableName(int g) { return Numbered("option_variable_", g, 1); }

// File offset of the x, y, w, h of layout slot `slot`, or nullopt for slots that the file
// does not fill.
std::optional<uint16_t> LayoutRectOffset(int slot) {
  // A rectangle is four 16-bit values, hence the step of 8 in the plain runs. The larger steps
  // belong to runs where other data sits between the rectangles.
  auto at = [](int base, int step, int k) { return static_cast<uint16_t>(base + step * k); };
  if (slot >= 0 && slot <= 31) return at(0x2F8, 8, slot);
  // The 4 skips the voice code in front of each rectangle: slot 33 lies at 0x400 + 4 + 12 = 0x410.
  if (slot >= 32 && slot <= 47) return at(kVoiceOffCodes + 4, kVoiceOffStep, slot - 32);
  if (slot >= 48 && slot <= 63) {
    // Four consecutive slots share a group, and the 2 below skips its variable. Slot 53 gives g =
    // 1 and the second rectangle in it, so its offset is 0x4C0 + 2 + 34 + 8 = 0x4EC.
    const int g = (slot - 48) / 4;
    return at(kOptionGroups + 2 + kOptionGroupStep * g, 8, (slot - 48) % 4);
  }
  if (slot >= 64 && slot <= 70) return at(0x580, 8, slot - 64);
  // Slot numbers do not follow file order from here on. This one fills the 8 bytes between the end
  // of slots 0 to 31 (0x2F8 + 32 * 8 = 0x3F8) and the voice codes at 0x400.
  if (slot == 71) return 0x3F8;
  if (slot == 72) return 0x2E0;
  if (slot >= 73 && slot <= 81) return at(0x640, 8, slot - 73);
  if (slot >= 82 && slot <= 88) return at(0x548, 8, slot - 82);
  if (slot == 228) return 0x6F0;
  if (slot == 229) return 0x6F8;
  if (slot == 230) return 0x2E8;
  if (slot >= 231 && slot <= 234) return at(0x760, 8, slot - 231);
  // Negative slots, 89 to 227 and 235 upwards end here. BuildFields makes no field for them, which
  // is why their lookup later yields nullptr.
  return std::nullopt;
}

// Builds the whole table once, for the static in ConfigFields. It must not call ConfigFields or
// FindConfigField itself, since that would re-enter the initialisation of that static.
std::vector<ConfigField> BuildFields() {
  // Positional entries read name, offset, type, count. Entries with ranges or flags use designated
  // initialisers, where an omitted type means one unsigned byte and an omitted count means 1, as
  // with font_size.
  std::vector<ConfigField> f = {
      {"title_id", 0x000, T::kText, 64},
      {"window_caption", 0x040, T::kText, 64},
      {"registry_key", 0x080, T::kText, 32},
      {"registry_section", 0x0A0, T::kText, 32},
      {"default_name1", 0x0C0, T::kText, 16},
      {"default_name2", 0x0D0, T::kText, 16},
      {"default_name3", 0x0E0, T::kText, 16},
      {"default_name4", 0x0F0, T::kText, 16},
      {"music_loop_ms", 0x180, T::kU16, 32},
      {.name = "screen_width",
       .offset = 0x200,
       .type = T::kI16,
       .ranges = {{.min = 1, .max = kMaxScreenSide, .why = "the screen's width in pixels", .unless_preset = true}}},
      {.name = "screen_height",
       .offset = 0x202,
       .type = T::kI16,
       .ranges = {{.min = 1, .max = kMaxScreenSide, .why = "the screen's height in pixels", .unless_preset = true}}},
      {"font_face", 0x204, T::kU8},
      {"prefer_meiryo", 0x205, T::kU8},
      // The message font is drawn in cells of this size; a glyph taller than the screen
      // has nowhere to go.
      {.name = "font_size", .offset = 0x206, .ranges = {Up(0, L::kScreenHeight, "at most the screen's height")}},
      // Beyond the original, in a byte it never reads: non-zero lays out single-byte text
      // for reading (words kept whole at the margin, texts shown in the case written).
      {"single_byte_text", 0x207, T::kU8},
      {"screen_preset", 0x208, T::kU8},
      {"message_text_switch", 0x20A, T::kU8},
      {"message_window_switch", 0x20B, T::kU8},
      {"text_wait_mode", 0x20C, T::kU8},
      {"glyph_switch", 0x20D, T::kU8},
      {"name_bracket_mode", 0x20E, T::kU8},
      {"window_size_policy", 0x20F, T::kU8},
      // The text grid: characters per line and lines per page size its tables, the pitch
      // and line height its cells.
      {.name = "message_window",
       .offset = 0x210,
       .type = T::kI16,
       .count = 12,
       .ranges = {Up(6, 1024, "characters per line"), Up(7, 256, "lines per page"),
                  Up(8, L::kScreenWidth, "the character pitch, at most the screen's width"),
                  Up(9, L::kScreenHeight, "the line height, at most the screen's height")}},
      {"picture_switches", 0x228, T::kU8, 3},
      {"picture_values", 0x22B, T::kU8, 5},
      {"full_screen_text_area", 0x230, T::kI16, 4},
      {"name_text_offset", 0x240, T::kI16, 2},
      {"full_screen_lines", 0x244, T::kI16, 2},
      {"ruby_size", 0x248, T::kU8},
      {"ruby_rise", 0x249, T::kU8},
      // Beyond the original, in a byte it never reads: non-zero makes the title's text
      // UTF-8 (a Unicode title: scripts compiled as UTF-8, glyphs from the Unicode cache).
      {"unicode_text", 0x24A, T::kU8},
      {"composition_switches", 0x24C, T::kU8, 3},
      {"text_effect_switch", 0x24F, T::kU8},
      {"click_icon_offset", 0x254, T::kI16, 2},
      {"name_box_size", 0x258, T::kI16, 2},
      {"over_screen_values", 0x25C, T::kI16, 2},
      {"right_click_action", 0x261, T::kU8},
      {"default_mute", 0x262, T::kU8},
      {"heart_glyph", 0x264, T::kU8},
      {"sound_switch", 0x265, T::kU8},
      {"button_hover_zoom", 0x266, T::kU8},
      {"composition_values", 0x268, T::kI16, 2},
      {"click_icon_frames", 0x26E, T::kU8, 2},
      {"quick_button_xy", 0x270, T::kI16, 32},
      {"sprite_x_mode", 0x2C0, T::kU8},
      {"sprite_x", 0x2C2, T::kI16, 15},
      {"sound_switch_b", 0x5B8, T::kU8},
      {.name = "save_panel_size",
       .offset = 0x5C0,
       .type = T::kI16,
       .count = 2,
       .ranges = {Up(0, L::kScreenWidth, "a save panel's width, at most the screen's width"),
                  Up(1, L::kScreenHeight, "a save panel's height, at most the screen's height")}},
      {"save_panel_first", 0x5C4, T::kI16, 2},
      {"save_panel_step", 0x5C8, T::kI16, 2},
      {"save_text_position", 0x5CC, T::kI16, 2},
      {"save_page_button_size", 0x5D0, T::kI16, 2},
      {"save_page_button_first", 0x5D4, T::kI16, 2},
      {"save_page_button_step", 0x5D8, T::kI16, 2},
      {"save_panel_thumbnail", 0x5DC, T::kU8},
      // The save thumbnail is a picture of its own and sizes every slot file.
      {.name = "thumbnail_size",
       .offset = 0x5E0,
       .type = T::kI16,
       .count = 2,
       .ranges = {Up(0, L::kScreenWidth, "the thumbnail's width, at most the screen's width"),
                  Up(1, L::kScreenHeight, "the thumbnail's height, at most the screen's height")}},
      {"save_thumbnail_position", 0x5E4, T::kI16, 2},
      {"save_close_button", 0x5E8, T::kI16, 4},
      {"save_delete_button", 0x5F0, T::kI16, 4},
      {"save_columns", 0x5F8, T::kU8},
      {"save_rows", 0x5F9, T::kU8},
      {"save_pages", 0x5FA, T::kU8},
      // Pages count from 1; 0 is none.
      {.name = "auto_save_page", .offset = 0x5FB, .ranges = {Up(0, L::kSavePages, kOfPages)}},
      {.name = "quick_save_page", .offset = 0x5FC, .ranges = {Up(0, L::kSavePages, kOfPages)}},
      {"save_order_by_columns", 0x5FD, T::kU8},
      {"save_title_width", 0x5FE, T::kU8},
      {"save_title_pitch", 0x5FF, T::kU8},
      {"default_window_opacity", 0x608, T::kU8},
      {"settings_values", 0x609, T::kU8, 5},
      {"confirm_yes_offset", 0x610, T::kI16, 2},
      {"confirm_no_offset", 0x614, T::kI16, 2},
      {"choice_panel_value", 0x618, T::kI16},
      {.name = "confirm_unused", .offset = 0x61A, .type = T::kI16, .named = false},
      {"confirm_text_top", 0x61C, T::kI16},
      {"default_screen_mode", 0x620, T::kU8},
      {"default_right_click", 0x621, T::kU8},
      {"default_voice_continues", 0x622, T::kU8},
      {"default_read_text_colour", 0x623, T::kU8},
      {"default_g55", 0x624, T::kU8},
      {"default_backlog_style", 0x625, T::kU8},
      {"default_sound_global", 0x626, T::kU8},
      {"default_window_colour", 0x628, T::kU8, 3},
      {"default_auto_speed", 0x62B, T::kU8},
      {"default_text_speed", 0x62C, T::kU8},
      {"default_skip_mode", 0x62D, T::kU8},
      {.name = "values_630", .offset = 0x630, .count = 16, .named = false},
      {"config_screen_values", 0x688, T::kI16, 6},
      {"save_copy_button", 0x6A0, T::kI16, 4},
      {"save_move_button", 0x6A8, T::kI16, 4},
      {"save_previous_page_button", 0x6B0, T::kI16, 4},
      {"save_next_page_button", 0x6B8, T::kI16, 4},
      {"save_tab_button", 0x6C0, T::kI16, 4},
      {"load_tab_button", 0x6C8, T::kI16, 4},
      {"save_text_positions", 0x6D0, T::kI16, 6},
      {"save_text_sizes", 0x6DE, T::kU8, 2},
      {"save_latest_mark", 0x6E0, T::kI16, 2},
      {"backlog_bar", 0x700, T::kI16, 2},
      {"backlog_track", 0x704, T::kI16, 2},
      {"backlog_thumb_x", 0x708, T::kI16},
      {"backlog_button_y", 0x70A, T::kI16, 2},
      {"backlog_button_x", 0x70E, T::kI16},
      {"backlog_text_size", 0x710, T::kI16, 2},
      {"backlog_text_position", 0x714, T::kI16, 2},
      {.name = "backlog_line_height",
       .offset = 0x718,
       .type = T::kI16,
       .ranges = {Up(0, L::kScreenHeight, "at most the screen's height")}},
      {"backlog_replay_x", 0x71A, T::kI16},
      {"backlog_blank_lines", 0x71C, T::kU8},
      {.name = "text_colours", .offset = 0x720, .type = T::kU32, .count = 8, .hex = true},
      {"key_disable", 0x740, T::kU8, 6},
      {"choice_centre_y", 0x750, T::kI16},
      {"choice_left_x", 0x752, T::kI16},
      {"choice_gap", 0x754, T::kU8},
      {"sound_defaults", 0x7E0, T::kU8, 32},
  };
  // Slots 32-47 begin with a four-character voice code, and each group of slots 48-63 with
  // the script variable that enables it.
  for (int k = 0; k < 16; ++k) {
    // For text the 4 is a width in bytes, not a number of values. Code 1 lies at 0x400 + 12 =
    // 0x40C, and its rectangle follows at 0x410.
    f.push_back({VoiceOffCodeName(k), static_cast<uint16_t>(kVoiceOffCodes + kVoiceOffStep * k), T::kText, 4});
  }
  for (int g = 0; g < 4; ++g) {
    f.push_back({OptionVariableName(g), static_cast<uint16_t>(kOptionGroups + kOptionGroupStep * g), T::kU16});
  }
  for (int slot = 0; slot < kLayoutRectSlots; ++slot) {
    if (auto at = LayoutRectOffset(slot)) f.push_back({LayoutRectName(slot), *at, T::kI16, 4});
  }
  // The runs added above land out of order, so sorting comes last. Sorting also moves the
  // elements, so pointers into the table may be taken only after this. CheckConfigRanges reports
  // its problems in this order.
  std::sort(f.begin(), f.end(), [](const ConfigField& a, const ConfigField& b) { return a.offset < b.offset; });
  return f;
}

// The map points into the static table of ConfigFields, which is not changed once built, so the
// pointers stay valid. The transparent comparator lets a string_view be looked up without making a
// string. On a repeated name emplace keeps the first field, leaving the later one unreachable by
// name, so names must be unique.
const std::map<std::string, const ConfigField*, std::less<>>& FieldsByName() {
  static const auto by_name = [] {
    std::map<std::string, const ConfigField*, std::less<>> m;
    for (const ConfigField& f : ConfigFields()) m.emplace(f.name, &f);
    return m;
  }();
  return by_name;
}

}  // namespace

size_t ConfigField::ValueSize() const {
  switch (type) {
    case T::kText:
      return count;
    case T::kU8:
      return 1;
    case T::kI16:
    case T::kU16:
      return 2;
    case T::kU32:
      return 4;
  }
  return 0;
}

// A text's ValueSize is already its full width, so multiplying by count would square it: title_id
// would come out as 4096 bytes instead of 64.
size_t ConfigField::ByteSize() const { return type == T::kText ? count : ValueSize() * count; }

int64_t ConfigField::TypeMin() const { return type == T::kI16 ? -32768 : 0; }

int64_t ConfigField::TypeMax() const {
  switch (type) {
    case T::kText:
      return 0;
    case T::kU8:
      return 0xFF;
    case T::kI16:
      return 32767;
    case T::kU16:
      return 0xFFFF;
    case T::kU32:
      return 0xFFFFFFFF;
  }
  return 0;
}

// The table is built on the first call, and the span refers to that one static vector, so callers
// may keep pointers to its fields.
std::span<const ConfigField> ConfigFields() {
  static const std::vector<ConfigField> fields = BuildFields();
  return fields;
}

// The match is exact, including case. The range checks dereference the result for their fixed
// names without testing it, so renaming such a field in the table means changing those callers
// too.
const ConfigField* FindConfigField(std::string_view name) {
  const auto& by_name = FieldsByName();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// An index past the field's count reads as 0, as does any text field. The record's own length is
// not tested, which is why it must span kConfigRecordBytes. Value 7 of message_window is read at
// 0x210 + 2 * 7 = 0x21E.
int64_t ConfigValues::Number(size_t i) const {
  if (i >= size()) return 0;
  const uint8_t* p = record_.data() + field_.offset + field_.ValueSize() * i;
  switch (field_.type) {
    case T::kText:
      return 0;
    case T::kU8:
      return *p;
    case T::kI16:
      // The cast restores the sign: stored bits 0xFFFD become -3, not 65533.
      return static_cast<int16_t>(LoadU16(p));
    case T::kU16:
      return LoadU16(p);
    case T::kU32:
      return LoadU32(p);
  }
  return 0;
}

std::string ConfigValues::Text() const {
  const auto* p = reinterpret_cast<const char*>(record_.data() + field_.offset);
  // When no NUL is found the search stops at the field's end, so a text that fills its whole width
  // needs no terminator.
  return std::string(p, std::find(p, p + field_.count, '\0'));
}

// Text fields and indexes past the count are ignored without a report. The value is not clamped
// either: 70000 put into a 16-bit field keeps only 4464, so a caller that cares compares with
// TypeMin and TypeMax first.
void StoreConfigNumber(const ConfigField& field, size_t i, int64_t value, std::span<uint8_t> record) {
  if (field.type == T::kText || i >= field.count) return;
  const size_t size = field.ValueSize();
  const auto u = static_cast<uint64_t>(value);
  // Writes the low byte first. Going through uint64_t makes the shifts well defined for negative
  // numbers: -3 in a 16-bit field is stored as FD FF.
  for (size_t k = 0; k < size; ++k) record[field.offset + size * i + k] = static_cast<uint8_t>(u >> (8 * k));
}

std::optional<Size> ScreenPresetSize(int64_t preset) {
  static constexpr std::array<Size, 4> kPresets{{{640, 480}, {800, 600}, {1024, 768}, {1280, 720}}};
  // Tested before the cast to size_t, where a negative preset would turn into a huge index. Preset
  // 3 gives 1280 × 720, while 4 gives nullopt and leaves the size to screen_width and
  // screen_height.
  if (preset < 0 || preset >= static_cast<int64_t>(kPresets.size())) return std::nullopt;
  return kPresets[static_cast<size_t>(preset)];
}

// All slot names are formatted and looked up once, on the first call; after that a slot is a plain
// array access. Unfilled slots hold nullptr, the same answer as a slot outside 0 to 299.
const ConfigField* LayoutRectField(int slot) {
  static const auto fields = [] {
    std::array<const ConfigField*, kLayoutRectSlots> f{};
    for (int i = 0; i < kLayoutRectSlots; ++i) f[static_cast<size_t>(i)] = FindConfigField(LayoutRectName(i));
    return f;
  }();
  return slot >= 0 && slot < kLayoutRectSlots ? fields[static_cast<size_t>(slot)] : nullptr;
}
// These two format the name and search on each call. An index outside the run forms a name that is
// not in the table, such as "voice_off_code_16", and so gives nullptr.
const ConfigField* VoiceOffCodeField(int k) { return FindConfigField(VoiceOffCodeName(k)); }
const ConfigField* OptionVariableField(int g) { return FindConfigField(OptionVariableName(g)); }

}  // namespace tsu
