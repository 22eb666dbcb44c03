// The field table of the configuration record, named by what each value is for.
#include "formats/config_record.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tsu {
namespace {

using T = ConfigFieldType;

// Zero-pads the number to `width` digits: slot 7 with width 3 gives "rect_007". The result is a
// key of the text form, and keys are matched character for character, so changing a width makes
// existing texts fail with an unknown key.
std::string Numbered(const char* prefix, int n, int width) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, width, n);
  return buffer;
}

// Joins the fixed table with the numbered fields, whose offsets follow a formula, then sorts the
// lot. A new entry needs a name of its own, because lookup stops at the first match, and bytes
// that no other entry claims, because a later write would replace an earlier one.
std::vector<ConfigField> BuildFields() {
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
      {"screen_width", 0x200, T::kI16},
      {"screen_height", 0x202, T::kI16},
      {"font_face", 0x204, T::kU8},
      {"prefer_meiryo", 0x205, T::kU8},
      {"font_size", 0x206, T::kU8},
      {"screen_preset", 0x208, T::kU8},
      {"message_text_switch", 0x20A, T::kU8},
      {"message_window_switch", 0x20B, T::kU8},
      {"text_wait_mode", 0x20C, T::kU8},
      {"glyph_switch", 0x20D, T::kU8},
      {"name_bracket_mode", 0x20E, T::kU8},
      {"window_size_policy", 0x20F, T::kU8},
      {"message_window", 0x210, T::kI16, 12},
      {"picture_switches", 0x228, T::kU8, 3},
      {"picture_values", 0x22B, T::kU8, 5},
      {"full_screen_text_area", 0x230, T::kI16, 4},
      {"name_text_offset", 0x240, T::kI16, 2},
      {"full_screen_lines", 0x244, T::kI16, 2},
      {"ruby_size", 0x248, T::kU8},
      {"ruby_rise", 0x249, T::kU8},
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
      {"save_panel_size", 0x5C0, T::kI16, 2},
      {"save_panel_first", 0x5C4, T::kI16, 2},
      {"save_panel_step", 0x5C8, T::kI16, 2},
      {"save_text_position", 0x5CC, T::kI16, 2},
      {"save_page_button_size", 0x5D0, T::kI16, 2},
      {"save_page_button_first", 0x5D4, T::kI16, 2},
      {"save_page_button_step", 0x5D8, T::kI16, 2},
      {"save_panel_thumbnail", 0x5DC, T::kU8},
      {"thumbnail_size", 0x5E0, T::kI16, 2},
      {"save_thumbnail_position", 0x5E4, T::kI16, 2},
      {"save_close_button", 0x5E8, T::kI16, 4},
      {"save_delete_button", 0x5F0, T::kI16, 4},
      {"save_columns", 0x5F8, T::kU8},
      {"save_rows", 0x5F9, T::kU8},
      {"save_pages", 0x5FA, T::kU8},
      {"auto_save_page", 0x5FB, T::kU8},
      {"quick_save_page", 0x5FC, T::kU8},
      {"save_order_by_columns", 0x5FD, T::kU8},
      {"save_title_width", 0x5FE, T::kU8},
      {"save_title_pitch", 0x5FF, T::kU8},
      {"default_window_opacity", 0x608, T::kU8},
      {"settings_values", 0x609, T::kU8, 5},
      {"confirm_yes_offset", 0x610, T::kI16, 2},
      {"confirm_no_offset", 0x614, T::kI16, 2},
      {"choice_panel_value", 0x618, T::kI16},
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
      {"backlog_line_height", 0x718, T::kI16},
      {"backlog_replay_x", 0x71A, T::kI16},
      {"backlog_blank_lines", 0x71C, T::kU8},
      {"text_colours", 0x720, T::kU32, 8, true},
      {"key_disable", 0x740, T::kU8, 6},
      {"choice_centre_y", 0x750, T::kI16},
      {"choice_left_x", 0x752, T::kI16},
      {"choice_gap", 0x754, T::kU8},
      {"sound_defaults", 0x7E0, T::kU8, 32},
  };
  // Sixteen entries of 12 bytes: 4 bytes of text, then the 8 bytes of layout slot 32 + k. For k =
  // 1 the text is at 0x40C and rect_033 follows at 0x410.
  for (int k = 0; k < 16; ++k) {
    f.push_back({Numbered("voice_off_code_", k, 2), static_cast<uint16_t>(0x400 + 12 * k), T::kText, 4});
  }
  // Each group takes 34 bytes: this 2-byte value and then four rectangles of 8 bytes, slots 48 +
  // 4g to 51 + 4g. Group 1 starts at 0x4E2, and the fourth group ends at 0x548, where slot 82
  // begins.
  for (int g = 0; g < 4; ++g) {
    f.push_back({Numbered("option_variable_", g, 1), static_cast<uint16_t>(0x4C0 + 34 * g), T::kU16});
  }
  // Slots without an offset get no field, so a key such as "rect_089" is unknown when a text is
  // read.
  for (int slot = 0; slot < kLayoutRectSlots; ++slot) {
    if (auto at = LayoutRectOffset(slot)) f.push_back({Numbered("rect_", slot, 3), *at, T::kI16, 4});
  }
  // The numbered fields were appended last although they lie between the table's entries; sorting
  // restores the order of the record, which is also the order of the lines in a dump.
  std::sort(f.begin(), f.end(), [](const ConfigField& a, const ConfigField& b) { return a.offset < b.offset; });
  return f;
}

}  // namespace

// For text, `count` is already in bytes; for numbers it is multiplied by the width of one value,
// so 12 kI16 values take 24 bytes. EncodeField divides this by `count` to get that width back.
size_t ConfigField::ByteSize() const {
  switch (type) {
    case T::kText:
    case T::kU8: return count;
    case T::kI16:
    case T::kU16: return 2u * count;
    case T::kU32: return 4u * count;
  }
  return 0;
}

// The table is built on the first call and lives until the program ends, so the span, and pointers
// or name views taken from it, stay valid between calls.
std::span<const ConfigField> ConfigFields() {
  static const std::vector<ConfigField> fields = BuildFields();
  return fields;
}

// Slot numbers do not follow the order of the record, so each run of slots has its own base and
// step. A rectangle takes 8 bytes; a larger step leaves room for the values stored in between.
std::optional<uint16_t> LayoutRectOffset(int slot) {
  auto at = [](int base, int step, int k) { return static_cast<uint16_t>(base + step * k); };
  if (slot >= 0 && slot <= 31) return at(0x2F8, 8, slot);
  if (slot >= 32 && slot <= 47) return at(0x404, 12, slot - 32);
  if (slot >= 48 && slot <= 63) {
    // Four rectangles per group, behind the group's 2-byte value. Slot 53 gives g = 1 and index 1
    // in the group: 0x4C2 + 34 + 8 = 0x4EC.
    const int g = (slot - 48) / 4;
    return at(0x4C2 + 34 * g, 8, (slot - 48) % 4);
  }
  if (slot >= 64 && slot <= 70) return at(0x580, 8, slot - 64);
  // Slot 71 sits directly behind slot 31, which ends at 0x3F8.
  if (slot == 71) return 0x3F8;
  if (slot == 72) return 0x2E0;
  if (slot >= 73 && slot <= 81) return at(0x640, 8, slot - 73);
  // These seven end at 0x580, where slot 64 begins, so the higher slot numbers come first in the
  // record.
  if (slot >= 82 && slot <= 88) return at(0x548, 8, slot - 82);
  if (slot == 228) return 0x6F0;
  if (slot == 229) return 0x6F8;
  if (slot == 230) return 0x2E8;
  if (slot >= 231 && slot <= 234) return at(0x760, 8, slot - 231);
  // Reached for negative slots, for 89 to 227 and for 235 upwards.
  return std::nullopt;
}

}  // namespace tsu
