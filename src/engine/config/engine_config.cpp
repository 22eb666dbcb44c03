// Reads the engine configuration record and the settings that go with it.
#include "engine/config/engine_config.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/settings_store.h"
#include "formats/config_check.h"
#include "formats/config_record.h"

#ifndef TSUMUGI_DEV_FOLDER
// A build may define this macro itself, and then this line is skipped. It has to expand to a
// string literal, because DevelopmentFolder returns it as a string_view that outlives the call.
#define TSUMUGI_DEV_FOLDER ""
#endif

namespace tsu {
namespace {

// Reads fixed offsets of the zero-filled record.
class Record {
 public:
  // Keeps a reference, so the buffer must outlive the reader. The accessors do not check their
  // offsets; they rely on the buffer having been padded to kConfigRecordSize first.
  explicit Record(const Bytes& bytes) : b_(bytes) {}
  uint8_t U8(size_t at) const { return b_[at]; }
  int16_t I16(size_t at) const { return static_cast<int16_t>(LoadU16(&b_[at])); }
  uint16_t U16(size_t at) const { return LoadU16(&b_[at]); }
  uint32_t U32(size_t at) const { return LoadU32(&b_[at]); }
  std::string Text(size_t at, size_t width) const {
    auto begin = b_.begin() + static_cast<std::ptrdiff_t>(at);
    // The text ends at the first zero byte or, when there is none, fills the field: a 4-byte code
    // may use all four bytes.
    return std::string(begin, std::find(begin, begin + static_cast<std::ptrdiff_t>(width), 0));
  }
  template <size_t N>
  void U8s(size_t at, std::array<uint8_t, N>& out) const {
    for (size_t i = 0; i < N; ++i) out[i] = U8(at + i);
  }
  template <size_t N>
  void I16s(size_t at, std::array<int16_t, N>& out) const {
    for (size_t i = 0; i < N; ++i) out[i] = I16(at + 2 * i);
  }
  Rect RectAt(size_t at) const { return Rect{I16(at), I16(at + 2), I16(at + 4), I16(at + 6)}; }

 private:
  const Bytes& b_;
};

// Only the record's 4096 bytes are read, whatever the file's size.
std::optional<Bytes> ReadRecordFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes(kConfigRecordSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the record sets eofbit and failbit but not badbit, so it passes here; an
  // I/O error does not.
  if (in.bad()) return std::nullopt;
  // Shrinks to what was read: a 100-byte file gives 100 bytes, so the range check sees the true
  // length. Padding is left to ParseEngineConfiguration.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Global 46 lands at index 0 and 69 at index 23. Nothing checks g, so it must lie between
// kFirstSettingGlobal and kLastSettingGlobal.
void SetDefault(EngineConfiguration& c, int g, int value) { c.setting_defaults[g - kFirstSettingGlobal] = value; }

}  // namespace

// Copies the input into a zeroed buffer and fills the fields by offset. Some steps depend on
// earlier ones: the screen size must be settled before sprite positions are scaled, and the
// rectangles must be read before the voice codes and option groups invalidate some of them.
EngineConfiguration ParseEngineConfiguration(ByteSpan file_bytes) {
  EngineConfiguration c;
  c.record.assign(kConfigRecordSize, 0);
  std::copy_n(file_bytes.begin(), std::min(file_bytes.size(), kConfigRecordSize), c.record.begin());
  const Record r(c.record);

  c.title_id = r.Text(0x000, 64);
  c.window_caption = r.Text(0x040, 64);
  c.registry_key = r.Text(0x080, 32);
  c.registry_section = r.Text(0x0A0, 32);
  for (size_t i = 0; i < 4; ++i) c.default_names[i] = c.names[i] = r.Text(0x0C0 + 16 * i, 16);
  for (size_t i = 0; i < 32; ++i) c.music_loop_ms[i] = r.U16(0x180 + 2 * i);

  c.screen_width = r.I16(0x200);
  c.screen_height = r.I16(0x202);
  c.font_face = r.U8(0x204);
  c.prefer_meiryo = r.U8(0x205);
  c.base_font_size = r.U8(0x206);
  c.screen_preset = r.U8(0x208);
  static constexpr std::array<Size, 4> kPresets{{{640, 480}, {800, 600}, {1024, 768}, {1280, 720}}};
  // Presets 0 to 3 override the size just read from 0x200 and 0x202: 2 gives 1024 by 768. From 4
  // up the record's own size stands.
  if (c.screen_preset < kPresets.size()) {
    c.screen_width = kPresets[c.screen_preset].w;
    c.screen_height = kPresets[c.screen_preset].h;
  }
  c.message_text_switch = r.U8(0x20A);
  c.message_window_switch = r.U8(0x20B);
  c.text_wait_mode = r.U8(0x20C);
  c.glyph_switch = r.U8(0x20D);
  c.name_bracket_mode = r.U8(0x20E);
  c.window_size_policy = r.U8(0x20F);

  r.I16s(0x210, c.message_window);
  r.U8s(0x228, c.picture_switches);
  r.U8s(0x22B, c.picture_values);
  r.I16s(0x230, c.window_values_a);
  r.I16s(0x240, c.window_values_b);
  c.ruby_size = r.U8(0x248) ? r.U8(0x248) : 10;
  c.ruby_rise = r.U8(0x249) ? r.U8(0x249) : 7;
  r.U8s(0x24C, c.composition_switches);
  c.text_effect_switch = r.U8(0x24F);
  r.I16s(0x254, c.window_values_c);
  r.I16s(0x258, c.text_area_values);
  r.I16s(0x25C, c.over_screen_values);
  c.right_click_action = r.U8(0x261);
  c.default_mute = r.U8(0x262);
  c.heart_glyph = r.U8(0x264);
  c.slider_volume_mode = r.U8(0x265);
  c.window_option = r.U8(0x266);
  r.I16s(0x268, c.composition_values);
  r.U8s(0x26E, c.click_icon_values);
  for (size_t k = 0; k < 16; ++k) c.quick_button_xy[k] = {r.I16(0x270 + 4 * k), r.I16(0x272 + 4 * k)};
  c.sprite_x_mode = r.U8(0x2C0);
  for (size_t i = 0; i < 15; ++i) {
    const int v = r.I16(0x2C2 + 2 * i);
    // Percent of the final screen width, rounded toward zero: 50 on a width of 1280 gives 640, 33
    // on 640 gives 211.
    c.sprite_x[i] = c.sprite_x_mode == 1 ? v * c.screen_width / 100 : v;
  }
  c.fifth_channel_is_system = r.U8(0x5B8);

  for (int slot = 0; slot < kLayoutRectCount; ++slot) {
    auto at = LayoutRectOffset(slot);
    // A slot without an offset keeps its default LayoutRect, which is not valid.
    if (!at) continue;
    LayoutRect& lr = c.layout_rects[static_cast<size_t>(slot)];
    lr.rect = r.RectAt(*at);
    // All four numbers must be above zero, so a slot the record leaves as zeros is not valid. The
    // two loops below can clear the flag but not set it.
    lr.valid = lr.rect.x > 0 && lr.rect.y > 0 && lr.rect.w > 0 && lr.rect.h > 0;
  }
  for (size_t k = 0; k < 16; ++k) {
    LayoutRect& lr = c.layout_rects[32 + k];
    std::string code = SjisUpper(r.Text(0x400 + 12 * k, 4));
    // A slot here needs both a usable rectangle and a code. For k = 1 that is slot 33 with the
    // four bytes at 0x40C; if either is missing, the stored code stays empty.
    lr.valid = lr.valid && !code.empty();
    if (lr.valid) c.voice_off_codes[k] = code;
  }
  for (size_t g = 0; g < 4; ++g) {
    c.option_variables[g] = r.U16(0x4C0 + 34 * g);
    if (c.option_variables[g] != 0) continue;
    // Each group owns four slots: g = 2 has its variable at 0x504 and, when that is 0, loses slots
    // 56 to 59.
    for (size_t j = 0; j < 4; ++j) c.layout_rects[48 + 4 * g + j].valid = false;
  }

  r.I16s(0x688, c.config_screen_values);
  r.I16s(0x5C0, c.save_screen_a);
  c.save_panel_thumbnail = r.U8(0x5DC);
  c.thumbnail_width = r.I16(0x5E0);
  c.thumbnail_height = r.I16(0x5E2);
  r.I16s(0x5E4, c.save_thumbnail_position);
  r.I16s(0x5E8, c.save_buttons_a);
  c.save_columns = r.U8(0x5F8);
  c.save_rows = r.U8(0x5F9);
  c.save_pages = r.U8(0x5FA) ? r.U8(0x5FA) : 10;
  c.auto_save_page = r.U8(0x5FB);
  c.quick_save_page = r.U8(0x5FC);
  r.U8s(0x5FD, c.save_screen_b);
  r.I16s(0x6A0, c.save_buttons_b);
  r.I16s(0x6D0, c.save_text_positions);
  r.U8s(0x6DE, c.save_text_sizes);
  r.I16s(0x6E0, c.save_latest_mark);
  r.I16s(0x700, c.backlog_values);
  c.backlog_blank_lines = r.U8(0x71C);
  r.U8s(0x608, c.settings_values);
  r.I16s(0x610, c.confirm_panel);
  // 256 does not fit in a byte, so the array has to hold ints.
  for (size_t i = 0; i < 16; ++i) c.values_630[i] = r.U8(0x630 + i) ? r.U8(0x630 + i) : 256;
  for (size_t i = 0; i < 8; ++i) c.text_colours[i] = r.U32(0x720 + 4 * i);
  r.U8s(0x740, c.key_disable);
  c.choice_centre_y = r.I16(0x750);
  c.choice_left_x = r.I16(0x752);
  c.choice_gap = r.U8(0x754);
  r.U8s(0x7E0, c.sound_defaults);

  c.default_screen_mode = r.U8(0x620);
  c.default_sound_global = r.U8(0x626);
  c.screen_mode = c.default_screen_mode;
  c.sound_global = c.default_sound_global;
  // Globals of the range that get no call here, such as 49 to 53, keep the default 0.
  SetDefault(c, 66, r.U8(0x621));
  SetDefault(c, 63, r.U8(0x622));
  SetDefault(c, 54, r.U8(0x623));
  SetDefault(c, 55, r.U8(0x624));
  SetDefault(c, 56, r.U8(0x625));
  // Provisional: ReadTitleSettings sets 57 again once it has read SOUND_GLOBAL.
  SetDefault(c, 57, c.default_sound_global);
  SetDefault(c, 48, r.U8(0x628));
  SetDefault(c, 47, r.U8(0x629));
  SetDefault(c, 46, r.U8(0x62A));
  SetDefault(c, 69, r.U8(0x62B) ? r.U8(0x62B) : 127);
  SetDefault(c, 58, r.U8(0x62C) ? r.U8(0x62C) : 100);
  SetDefault(c, 65, r.U8(0x62D));
  SetDefault(c, 67, r.U8(0x608));

  // If the title id is empty too, SettingsKey gives a bare "Software\", which
  // SettingsStore::FileOf refuses, so the title settings read as their fallbacks.
  if (c.registry_key.empty()) c.registry_key = c.title_id;
  if (c.registry_section.empty()) c.registry_section = c.window_caption;
  c.message_font_size = c.base_font_size;
  return c;
}

// Needs a parsed record, since the key, the section and several fallbacks come from it. A missing
// entry or one of the wrong type gives the fallback.
void ReadTitleSettings(const SettingsStore& store, EngineConfiguration& c) {
  const std::string key = c.SettingsKey();
  const std::string& section = c.registry_section;
  auto read_int = [&](std::string_view name, int fallback) { return store.ReadInt(key, section, name, fallback); };
  c.cd_dir = store.ReadString(key, section, "CDDir", "");
  c.screen_mode = read_int("CFG_SCR", c.default_screen_mode);
  c.sound_global = read_int("SOUND_GLOBAL", c.default_sound_global);
  c.fs_x = read_int("FS_X", 0);
  c.fs_y = read_int("FS_Y", 0);
  c.font_primitive = read_int("FONT_PRIMITIVE", 0);
  c.names_changed = false;
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = "NAME" + std::to_string(i + 1);
    c.names[i] = store.ReadString(key, section, name, c.default_names[i]);
    // Compared with the record's name, so a missing entry or one that repeats the default does not
    // count as a change.
    if (c.names[i] != c.default_names[i]) c.names_changed = true;
  }
  c.anim_safe = read_int("ANIM_SAFE", 3);
  c.anim_type = read_int("ANIM_TYPE", 1);
  c.font_name = store.ReadString(key, section, "FONT_NAME", "");
  c.font_bold = read_int("FONT_BOLD", 0);
  c.font_adj = read_int("FONT_ADJ", 0);
  c.font_y_adj = read_int("FONT_Y_ADJ", 0);
  // A base size of 24 with FONT_ADJ -2 gives 22.
  c.message_font_size = c.base_font_size + c.font_adj;
  SetDefault(c, 57, c.sound_global);
}

std::string_view DevelopmentFolder() { return TSUMUGI_DEV_FOLDER; }

std::filesystem::path ApplyGameSetDir(const SettingsStore& store, const std::filesystem::path& title_dir,
                                      std::string_view development_folder) {
  // Converted to Shift-JIS because ReadString returns Shift-JIS, and the two are compared below.
  // It is also the fallback, so a missing entry selects development_folder.
  const std::string automatic = Sjis("自動");
  const std::string value = store.ReadString(kMakerKey, kMakerSection, "GAME_SET_DIR", automatic);
  if (value.empty()) return title_dir;
  const std::filesystem::path wanted =
      value == automatic ? std::filesystem::path(development_folder) : title_dir / SjisToUtf8(value);
  std::error_code ec;
  // With an error_code, is_directory returns false on failure instead of throwing, so a path that
  // cannot be examined also ends at title_dir.
  if (wanted.empty() || !std::filesystem::is_directory(wanted, ec)) return title_dir;
  return wanted;
}

bool ReadEngineConfiguration(const std::filesystem::path& title_dir, const SettingsStore& store,
                             EngineConfiguration& config, std::string* problem) {
  const std::filesystem::path dir = ApplyGameSetDir(store, title_dir);
  auto file = FindCaseInsensitive(dir, "_CONFIG.TAL");
  if (!file) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return false;
  auto bytes = ReadRecordFile(*file);
  if (!bytes) return false;
  // A damaged record would otherwise reach the picture and table allocations.
  if (auto problems = CheckConfigRanges(*bytes); !problems.empty()) {
    if (problem) {
      *problem = file->string() + " is damaged:";
      for (const auto& p : problems) *problem += "\n" + p.Text();
    }
    return false;
  }
  // Replaces the whole object, so title_dir and the store's values must be set afterwards. Before
  // this point config is untouched, and a false return leaves it as the caller had it.
  config = ParseEngineConfiguration(*bytes);
  config.title_dir = dir;
  ReadTitleSettings(store, config);
  return true;
}

}  // namespace tsu
