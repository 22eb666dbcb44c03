// The title's engine configuration ("_CONFIG.TAL") and the values read with it from the
// settings store.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/rect.h"

namespace tsu {

class SettingsStore;

constexpr size_t kConfigRecordSize = 4096;
constexpr int kLayoutRectCount = 300;

struct LayoutRect {
  Rect rect;
  bool valid = false;
};

// Global values G46..G69 whose defaults the configuration gives.
constexpr int kFirstSettingGlobal = 46;
constexpr int kLastSettingGlobal = 69;

// Every field of the configuration record the engine reads, plus the settings-store
// values read with it. Texts are Shift-JIS. Fields named after a value in the record
// keep the record's meaning; the subsystems that consume the grouped values give them theirs.
struct EngineConfiguration {
  Bytes record;  // the 4096-byte zero-filled buffer as read

  // The folder the title runs in (the one given, or the GAME_SET_DIR folder).
  std::filesystem::path title_dir;

  // --- Identity, screen and fonts -----------------------------------------------------
  std::string title_id;
  std::string window_caption;
  std::string registry_key;      // after the fallback to title_id
  // The settings store's key of the title's own settings ("Software\KEY").
  std::string SettingsKey() const { return "Software\\" + registry_key; }
  std::string registry_section;  // after the fallback to window_caption
  std::array<std::string, 4> default_names;
  std::array<std::string, 4> names;  // NAME1..NAME4 of the settings store
  bool names_changed = false;        // also system value S6
  std::array<uint16_t, 32> music_loop_ms{};  // entry n - 1 belongs to music n

  int screen_width = 640;   // ScreenWidth
  int screen_height = 480;  // ScreenHeight
  uint8_t font_face = 0;      // 0x204: 0 mincho, 1 gothic, other none
  uint8_t prefer_meiryo = 0;  // 0x205
  uint8_t base_font_size = 0; // 0x206
  uint8_t screen_preset = 0;  // 0x208
  uint8_t message_text_switch = 0;    // 0x20A
  uint8_t message_window_switch = 0;  // 0x20B
  uint8_t text_wait_mode = 0;         // TextWaitMode, 0x20C
  uint8_t glyph_switch = 0;           // 0x20D
  uint8_t name_bracket_mode = 0;      // NameBracketMode, 0x20E
  uint8_t window_size_policy = 0;     // WindowSizePolicy: 0 free, 1 fixed, 2 not below standard

  // --- Message window, text and pictures ---------------------------------------------
  std::array<int16_t, 12> message_window{};      // 0x210
  std::array<uint8_t, 3> picture_switches{};     // 0x228
  std::array<uint8_t, 5> picture_values{};       // 0x22B
  std::array<int16_t, 4> window_values_a{};      // 0x230
  std::array<int16_t, 4> window_values_b{};      // 0x240
  int ruby_size = 10;                            // 0x248, 0 gives 10
  int ruby_rise = 7;                             // 0x249, 0 gives 7
  std::array<uint8_t, 3> composition_switches{}; // 0x24C
  uint8_t text_effect_switch = 0;                // 0x24F
  std::array<int16_t, 2> window_values_c{};      // 0x254
  std::array<int16_t, 2> text_area_values{};     // 0x258
  std::array<int16_t, 2> over_screen_values{};   // 0x25C
  uint8_t right_click_action = 0;                // 0x261
  uint8_t default_mute = 0;                      // 0x262
  uint8_t heart_glyph = 0;                       // 0x264
  uint8_t slider_volume_mode = 0;                // 0x265: 1 sliders, 0 the five classic volumes
  uint8_t window_option = 0;                     // 0x266
  std::array<int16_t, 2> composition_values{};   // 0x268
  std::array<uint8_t, 2> click_icon_values{};    // 0x26E
  std::array<std::array<int16_t, 2>, 16> quick_button_xy{};  // 0x270
  uint8_t sprite_x_mode = 0;                     // 0x2C0: 0 built-in, 1 percent, else pixels
  std::array<int, 15> sprite_x{};                // in pixels after the conversion
  uint8_t fifth_channel_is_system = 0;           // 0x5B8: classic fifth volume serves system sounds

  // --- Layout rectangles and what goes with them ---------------------------------------
  std::array<LayoutRect, kLayoutRectCount> layout_rects{};  // LayoutRects
  std::array<std::string, 16> voice_off_codes;   // slots 32–47, upper case, "" when unused
  std::array<uint16_t, 4> option_variables{};    // slots 48–63 groups; 0 disables a group

  // --- Configuration, save and load, backlog, confirmation, choices --------------------
  std::array<int16_t, 6> config_screen_values{};  // 0x688
  std::array<int16_t, 14> save_screen_a{};        // 0x5C0–0x5DA
  uint8_t save_panel_thumbnail = 0;               // 0x5DC
  int thumbnail_width = 0;                        // 0x5E0
  int thumbnail_height = 0;                       // 0x5E2
  std::array<int16_t, 2> save_thumbnail_position{};  // 0x5E4
  std::array<int16_t, 8> save_buttons_a{};        // 0x5E8–0x5F6 (close, delete)
  uint8_t save_columns = 0;                       // 0x5F8
  uint8_t save_rows = 0;                          // 0x5F9
  int save_pages = 10;                            // 0x5FA, 0 gives 10
  uint8_t auto_save_page = 0;                     // 0x5FB, from 1; 0 none
  uint8_t quick_save_page = 0;                    // 0x5FC, from 1; 0 none
  std::array<uint8_t, 3> save_screen_b{};         // 0x5FD–0x5FF
  std::array<int16_t, 24> save_buttons_b{};       // 0x6A0–0x6CE
  std::array<int16_t, 6> save_text_positions{};   // 0x6D0
  std::array<uint8_t, 2> save_text_sizes{};       // 0x6DE
  std::array<int16_t, 2> save_latest_mark{};      // 0x6E0
  std::array<int16_t, 14> backlog_values{};       // 0x700–0x71A
  uint8_t backlog_blank_lines = 0;                // 0x71C
  std::array<uint8_t, 6> settings_values{};       // 0x608–0x60D (0x608: default G67)
  std::array<int16_t, 7> confirm_panel{};         // 0x610–0x61C
  std::array<int, 16> values_630{};               // 0x630–0x63F, 0 stored as 256
  std::array<uint32_t, 8> text_colours{};         // 0x720, 0xRRGGBB
  std::array<uint8_t, 6> key_disable{};  // W; S and L; A; R; Up and Down; PgUp and PgDn
  int choice_centre_y = 0;                        // 0x750, 0 automatic
  int choice_left_x = 0;                          // 0x752, 0 automatic
  int choice_gap = 0;                             // 0x754, as in the file (0 means 20)
  std::array<uint8_t, 32> sound_defaults{};       // 0x7E0: first the default master, music, voice, effect, fifth volumes

  // Defaults of the player settings held in G46..G69 (index g - 46), from 0x620–0x62D
  // and 0x608 with their special cases; the system data replaces them when it exists.
  std::array<int, kLastSettingGlobal - kFirstSettingGlobal + 1> setting_defaults{};
  int SettingDefault(int g) const {
    return g >= kFirstSettingGlobal && g <= kLastSettingGlobal ? setting_defaults[g - kFirstSettingGlobal] : 0;
  }
  uint8_t default_screen_mode = 0;  // 0x620, default of CFG_SCR
  uint8_t default_sound_global = 0; // 0x626, default of SOUND_GLOBAL

  // --- Settings-store values of the title key ------------------------------------------
  std::string cd_dir;
  int screen_mode = 0;  // CFG_SCR
  int sound_global = 0; // SOUND_GLOBAL (also G57's default)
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
