// The title's engine configuration ("_CONFIG.TAL") and the values read with it from the
// settings store.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/rect.h"
#include "formats/config_record.h"

namespace tsu {

class SettingsStore;

constexpr size_t kConfigRecordSize = kConfigRecordBytes;
constexpr int kLayoutRectCount = kLayoutRectSlots;

struct LayoutRect {
  Rect rect;
  bool valid = false;
};

// Global values G46..G69 whose defaults the configuration gives.
constexpr int kFirstSettingGlobal = 46;
constexpr int kLastSettingGlobal = 69;

// Every field of the configuration record the engine reads, plus the settings-store
// values read with it. Texts are Shift-JIS. Members named after a field of the record
// (src/formats/config_record.cpp, where the offsets are) keep the field's meaning; the
// subsystems that consume the grouped values give them theirs. Which field fills which
// member is the table in engine_config.cpp.
struct EngineConfiguration {
  Bytes record;  // the 4096-byte zero-filled buffer as read

  // The folder the title runs in (the one given, or the GAME_SET_DIR folder).
  std::filesystem::path title_dir;

  // --- Identity, screen and fonts -----------------------------------------------------
  std::string title_id;
  std::string window_caption;
  std::string registry_key;  // after the fallback to title_id
  // The settings store's key of the title's own settings ("Software\KEY").
  std::string SettingsKey() const { return "Software\\" + registry_key; }
  std::string registry_section;  // after the fallback to window_caption
  std::array<std::string, 4> default_names;
  std::array<std::string, 4> names;          // NAME1..NAME4 of the settings store
  bool names_changed = false;                // also system value S6
  std::array<uint16_t, 32> music_loop_ms{};  // entry n - 1 belongs to music n

  int screen_width = 640;   // ScreenWidth, after the screen preset
  int screen_height = 480;  // ScreenHeight
  uint8_t font_face = 0;    // 0 mincho, 1 gothic, other none
  uint8_t prefer_meiryo = 0;
  uint8_t base_font_size = 0;  // font_size
  uint8_t screen_preset = 0;
  uint8_t message_text_switch = 0;
  uint8_t message_window_switch = 0;
  uint8_t text_wait_mode = 0;  // TextWaitMode
  uint8_t glyph_switch = 0;
  uint8_t name_bracket_mode = 0;   // NameBracketMode
  uint8_t window_size_policy = 0;  // WindowSizePolicy: 0 free, 1 fixed, 2 not below standard
  // Non-zero (a title beyond the original): message lines wrap runs of single-byte letters
  // at spaces and after hyphens, and the compiler keeps the case of shown texts.
  uint8_t single_byte_text = 0;
  // Non-zero (a title beyond the original): the scripts' text is UTF-8, drawn from the
  // Unicode glyph cache and broken by the Unicode line-breaking rules.
  uint8_t unicode_text = 0;

  // --- Message window, text and pictures ---------------------------------------------
  std::array<int16_t, 12> message_window{};
  std::array<uint8_t, 3> picture_switches{};
  std::array<uint8_t, 5> picture_values{};
  std::array<int16_t, 4> full_screen_text_area{};
  std::array<int16_t, 2> name_text_offset{};
  std::array<int16_t, 2> full_screen_lines{};  // characters per line, lines per page
  int ruby_size = 10;                          // 0 gives 10
  int ruby_rise = 7;                           // 0 gives 7
  std::array<uint8_t, 3> composition_switches{};
  uint8_t text_effect_switch = 0;
  std::array<int16_t, 2> click_icon_offset{};
  std::array<int16_t, 2> name_box_size{};  // the name text picture
  std::array<int16_t, 2> over_screen_values{};
  uint8_t right_click_action = 0;
  uint8_t default_mute = 0;
  uint8_t heart_glyph = 0;
  uint8_t slider_volume_mode = 0;  // sound_switch: 1 sliders, 0 the five classic volumes
  uint8_t button_hover_zoom = 0;   // 0 off
  std::array<int16_t, 2> composition_values{};
  std::array<uint8_t, 2> click_icon_frames{};  // frames of the strip, frame delay
  std::array<std::array<int16_t, 2>, 16> quick_button_xy{};
  uint8_t sprite_x_mode = 0;            // 0 built-in, 1 percent, else pixels
  std::array<int, 15> sprite_x{};       // in pixels after the conversion
  uint8_t fifth_channel_is_system = 0;  // sound_switch_b: classic fifth volume serves system sounds

  // --- Layout rectangles and what goes with them ---------------------------------------
  std::array<LayoutRect, kLayoutRectCount> layout_rects{};  // LayoutRects
  std::array<std::string, 16> voice_off_codes;              // slots 32–47, upper case, "" when unused
  std::array<uint16_t, 4> option_variables{};               // slots 48–63 groups; 0 disables a group

  // --- Configuration, save and load, backlog, confirmation, choices --------------------
  std::array<int16_t, 6> config_screen_values{};
  std::array<int16_t, 14> save_screen_a{};  // save_panel_size … save_page_button_step
  uint8_t save_panel_thumbnail = 0;
  int thumbnail_width = 0;  // thumbnail_size
  int thumbnail_height = 0;
  std::array<int16_t, 2> save_thumbnail_position{};
  std::array<int16_t, 8> save_buttons_a{};  // save_close_button, save_delete_button
  uint8_t save_columns = 0;
  uint8_t save_rows = 0;
  int save_pages = 10;                       // 0 gives 10
  uint8_t auto_save_page = 0;                // from 1; 0 none
  uint8_t quick_save_page = 0;               // from 1; 0 none
  std::array<uint8_t, 3> save_screen_b{};    // save_order_by_columns, save_title_width, save_title_pitch
  std::array<int16_t, 24> save_buttons_b{};  // save_copy_button … load_tab_button
  std::array<int16_t, 6> save_text_positions{};
  std::array<uint8_t, 2> save_text_sizes{};
  std::array<int16_t, 2> save_latest_mark{};
  std::array<int16_t, 14> backlog_values{};  // backlog_bar … backlog_replay_x
  uint8_t backlog_blank_lines = 0;
  std::array<uint8_t, 6> settings_values{};  // default_window_opacity (default G67), settings_values
  std::array<int16_t, 7> confirm_panel{};    // confirm_yes_offset … confirm_text_top
  std::array<int, 16> values_630{};          // 0 stored as 256
  std::array<uint32_t, 8> text_colours{};    // 0xRRGGBB
  std::array<uint8_t, 6> key_disable{};      // W; S and L; A; R; Up and Down; PgUp and PgDn
  int choice_centre_y = 0;                   // 0 automatic
  int choice_left_x = 0;                     // 0 automatic
  int choice_gap = 0;                        // as in the file (0 means 20)
  std::array<uint8_t, 32> sound_defaults{};  // first the default master, music, voice, effect, fifth volumes

  // Defaults of the player settings held in G46..G69 (index g - 46), from the record's
  // default_* fields with their special cases; the system data replaces them when it exists.
  std::array<int, kLastSettingGlobal - kFirstSettingGlobal + 1> setting_defaults{};
  int SettingDefault(int g) const {
    return g >= kFirstSettingGlobal && g <= kLastSettingGlobal ? setting_defaults[g - kFirstSettingGlobal] : 0;
  }
  uint8_t default_screen_mode = 0;   // default of CFG_SCR
  uint8_t default_sound_global = 0;  // default of SOUND_GLOBAL

  // --- Settings-store values of the title key ------------------------------------------
  std::string cd_dir;
  int screen_mode = 0;   // CFG_SCR
  int sound_global = 0;  // SOUND_GLOBAL (also G57's default)
  int fs_x = 0;
  int fs_y = 0;
  int font_primitive = 0;
  int anim_safe = 3;
  int anim_type = 1;
  std::string font_name;
  int font_bold = 0;
  int font_adj = 0;
  int font_y_adj = 0;
  int message_font_size = 0;  // base font size + FONT_ADJ
};

// Fills every record field from the first 4096 bytes of `file_bytes` (zero-filled when
// shorter), with the special cases and fallbacks; the names start as their defaults and
// the settings-store values at their defaults. Pure, for any input.
EngineConfiguration ParseEngineConfiguration(ByteSpan file_bytes);

// Where the parser's table of which field fills which member disagrees with the record's
// field table: a field it names that does not exist or has more values than its member
// has room for, or a field that fills nothing. Empty when they agree.
std::vector<std::string> ConfigBindingProblems();

// Reads the title key's values into `config` (after the record was parsed), sets the
// names-changed flag, the message font size and the setting defaults that depend on the
// store.
void ReadTitleSettings(const SettingsStore& store, EngineConfiguration& config);

// The folder "自動" stands for: the build option TSUMUGI_DEV_FOLDER, empty unless a
// developer's build sets it (a player must play the title it was given).
std::string_view DevelopmentFolder();

// The developer switch GAME_SET_DIR of the maker key applied to `title_dir`: "自動" is
// `development_folder`; an empty one, or a folder that does not exist, leaves `title_dir`
// as it is.
std::filesystem::path ApplyGameSetDir(const SettingsStore& store, const std::filesystem::path& title_dir,
                                      std::string_view development_folder = DevelopmentFolder());

// Reads the maker key, "_CONFIG.TAL" (found ignoring case in the title folder) and the
// title key, in that order. False when there is no configuration file, or when the record's
// sizes and counts are out of range (then `problem`, when given, names the file and each
// field with its value and range).
bool ReadEngineConfiguration(const std::filesystem::path& title_dir, const SettingsStore& store,
                             EngineConfiguration& config, std::string* problem = nullptr);

}  // namespace tsu
