// Reads the engine configuration record and the settings that go with it.
#include "engine/config/engine_config.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/settings_store.h"
#include "formats/config_check.h"
#include "formats/config_record.h"

#ifndef TSUMUGI_DEV_FOLDER
#define TSUMUGI_DEV_FOLDER ""
#endif

namespace tsu {
namespace {

// Only the record's 4096 bytes are read, whatever the file's size.
std::optional<Bytes> ReadRecordFile(const std::filesystem::path& file) {
  // A file shorter than the record is no failure: the read then sets the end-of-file and fail bits
  // but not the bad bit, and the bytes are cut to what arrived. Only a file that cannot be opened
  // or a real read error gives nullopt. ParseEngineConfiguration fills up the rest with zeros.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes(kConfigRecordSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The defaults are stored from kFirstSettingGlobal on, so g is the number of the global itself and
// must not lie below that.
void SetDefault(EngineConfiguration& c, int g, int value) { c.setting_defaults[g - kFirstSettingGlobal] = value; }

using C = EngineConfiguration;
using Fill = void (*)(C&, const ConfigValues&);

// How many values a member holds.
template <class M>
constexpr size_t RoomOf() {
  // An std::array has a tuple_size and gives its length; a number or a string has none and counts
  // as one value.
  if constexpr (requires { std::tuple_size<M>::value; }) {
    return std::tuple_size<M>::value;
  } else {
    return 1;
  }
}

template <class M>
void Store(M& member, size_t, const ConfigValues& v) {
  // For a single member the index has no meaning and stays unnamed; it is there so that Into can
  // call both overloads the same way. A number is converted to the member's type, so the field's
  // value should fit it.
  if constexpr (std::is_same_v<M, std::string>) {
    member = v.Text();
  } else {
    member = static_cast<M>(v.Number());
  }
}
template <class M, size_t N>
void Store(std::array<M, N>& member, size_t first, const ConfigValues& v) {
  // A text field fills exactly one element, while a number field fills as many as it has values.
  // Filling stops at the array's end: a field of three values put at element 12 of 14 fills 12 and
  // 13 and drops the third. Elements the field does not reach keep their values, which lets
  // several fields share one array.
  if constexpr (std::is_same_v<M, std::string>) {
    member[first] = v.Text();
  } else {
    for (size_t i = 0; i < v.size() && first + i < N; ++i) member[first + i] = static_cast<M>(v.Number(i));
  }
}

// One row of the table below: the field, what it fills, and (for a plain copy) how many
// values the member has room for from where the field goes.
struct Binding {
  // Rows are built at compile time, so `fill` is a plain function pointer and can only come from a
  // lambda that captures nothing.
  std::string_view field;
  Fill fill;
  size_t room = SIZE_MAX;  // SIZE_MAX: `fill` knows its member
};

// The field's values, as they are, into `Member` from element `First` on.
template <auto Member, size_t First = 0>
constexpr Binding Into(std::string_view field) {
  using M = std::remove_cvref_t<decltype(std::declval<C&>().*Member)>;
  // A start element past the member's end stops the build instead of writing outside the array at
  // run time.
  static_assert(First < RoomOf<M>());
  // Member and First are template arguments, so the lambda needs no capture. The room is what is
  // left from First on: an array of 14 filled from element 12 has room for 2, and
  // ConfigBindingProblems compares this with the field's count.
  return {field, [](C& c, const ConfigValues& v) { Store(c.*Member, First, v); }, RoomOf<M>() - First};
}

// The field's value as the default of global value G, `zero` standing for a 0.
template <int G, int kZero = 0>
constexpr Binding DefaultOf(std::string_view field) {
  // The value goes into the table of setting defaults, not into a member of its own. With kZero
  // 127 a field of 0 gives 127 and a field of 40 gives 40; with kZero left at 0 the value passes
  // unchanged.
  return {field, [](C& c, const ConfigValues& v) {
            const int value = static_cast<int>(v.Number());
            SetDefault(c, G, value == 0 && kZero != 0 ? kZero : value);
          }};
}

// A field's value with 0 standing for `kZero`.
template <auto Member, int kZero>
constexpr Binding ZeroGives(std::string_view field) {
  // Here the replaced value goes straight into the member: with kZero 10 a field of 0 gives 10 and
  // a field of 12 stays 12.
  return {field, [](C& c, const ConfigValues& v) {
            const int value = static_cast<int>(v.Number());
            c.*Member = value != 0 ? value : kZero;
          }};
}

// Which field of the record fills which member, in the order they are filled: the screen
// size before the preset that may replace it, the preset and the sprite mode before the
// sprite positions. The layout rectangles, with their voice codes and option variables,
// are read after these (ReadLayoutRects).
constexpr Binding kBindings[] = {
    // Identity, screen and fonts.
    Into<&C::title_id>("title_id"),
    Into<&C::window_caption>("window_caption"),
    Into<&C::registry_key>("registry_key"),
    Into<&C::registry_section>("registry_section"),
    Into<&C::default_names, 0>("default_name1"),
    Into<&C::names, 0>("default_name1"),
    Into<&C::default_names, 1>("default_name2"),
    Into<&C::names, 1>("default_name2"),
    Into<&C::default_names, 2>("default_name3"),
    Into<&C::names, 2>("default_name3"),
    Into<&C::default_names, 3>("default_name4"),
    Into<&C::names, 3>("default_name4"),
    Into<&C::music_loop_ms>("music_loop_ms"),
    Into<&C::screen_width>("screen_width"),
    Into<&C::screen_height>("screen_height"),
    Into<&C::font_face>("font_face"),
    Into<&C::prefer_meiryo>("prefer_meiryo"),
    Into<&C::base_font_size>("font_size"),
    {"screen_preset",
     [](C& c, const ConfigValues& v) {
       // A preset with a known size overrides the width and height filled by the rows above, so
       // this row must stay below them. A preset without one leaves the two as the record gave
       // them.
       c.screen_preset = static_cast<uint8_t>(v.Number());
       if (auto size = ScreenPresetSize(c.screen_preset)) {
         c.screen_width = size->w;
         c.screen_height = size->h;
       }
     }},
    Into<&C::message_text_switch>("message_text_switch"),
    Into<&C::message_window_switch>("message_window_switch"),
    Into<&C::text_wait_mode>("text_wait_mode"),
    Into<&C::glyph_switch>("glyph_switch"),
    Into<&C::name_bracket_mode>("name_bracket_mode"),
    Into<&C::window_size_policy>("window_size_policy"),
    Into<&C::single_byte_text>("single_byte_text"),
    Into<&C::unicode_text>("unicode_text"),

    // Message window, text and pictures.
    Into<&C::message_window>("message_window"),
    Into<&C::picture_switches>("picture_switches"),
    Into<&C::picture_values>("picture_values"),
    Into<&C::full_screen_text_area>("full_screen_text_area"),
    Into<&C::name_text_offset>("name_text_offset"),
    Into<&C::full_screen_lines>("full_screen_lines"),
    ZeroGives<&C::ruby_size, 10>("ruby_size"),
    ZeroGives<&C::ruby_rise, 7>("ruby_rise"),
    Into<&C::composition_switches>("composition_switches"),
    Into<&C::text_effect_switch>("text_effect_switch"),
    Into<&C::click_icon_offset>("click_icon_offset"),
    Into<&C::name_box_size>("name_box_size"),
    Into<&C::over_screen_values>("over_screen_values"),
    Into<&C::right_click_action>("right_click_action"),
    Into<&C::default_mute>("default_mute"),
    Into<&C::heart_glyph>("heart_glyph"),
    Into<&C::slider_volume_mode>("sound_switch"),
    Into<&C::button_hover_zoom>("button_hover_zoom"),
    Into<&C::composition_values>("composition_values"),
    Into<&C::click_icon_frames>("click_icon_frames"),
    {"quick_button_xy",
     [](C& c, const ConfigValues& v) {
       // The values come as x, y pairs: button 3 takes values 6 and 7.
       for (size_t k = 0; k < c.quick_button_xy.size(); ++k) {
         c.quick_button_xy[k] = {static_cast<int16_t>(v.Number(2 * k)), static_cast<int16_t>(v.Number(2 * k + 1))};
       }
     }},
    Into<&C::sprite_x_mode>("sprite_x_mode"),
    {"sprite_x",
     [](C& c, const ConfigValues& v) {
       // In mode 1 the field holds percentages of the screen width: 25 on a screen 800 wide gives
       // 200, with fractions cut off. In other modes it holds pixels. The mode and the final
       // screen width must therefore have been filled by earlier rows.
       for (size_t i = 0; i < c.sprite_x.size(); ++i) {
         const int x = static_cast<int>(v.Number(i));
         c.sprite_x[i] = c.sprite_x_mode == 1 ? x * c.screen_width / 100 : x;
       }
     }},
    Into<&C::fifth_channel_is_system>("sound_switch_b"),

    // Save and load screens.
    Into<&C::save_screen_a, 0>("save_panel_size"),
    Into<&C::save_screen_a, 2>("save_panel_first"),
    Into<&C::save_screen_a, 4>("save_panel_step"),
    Into<&C::save_screen_a, 6>("save_text_position"),
    Into<&C::save_screen_a, 8>("save_page_button_size"),
    Into<&C::save_screen_a, 10>("save_page_button_first"),
    Into<&C::save_screen_a, 12>("save_page_button_step"),
    Into<&C::save_panel_thumbnail>("save_panel_thumbnail"),
    {"thumbnail_size",
     [](C& c, const ConfigValues& v) {
       c.thumbnail_width = static_cast<int>(v.Number(0));
       c.thumbnail_height = static_cast<int>(v.Number(1));
     }},
    Into<&C::save_thumbnail_position>("save_thumbnail_position"),
    Into<&C::save_buttons_a, 0>("save_close_button"),
    Into<&C::save_buttons_a, 4>("save_delete_button"),
    Into<&C::save_columns>("save_columns"),
    Into<&C::save_rows>("save_rows"),
    ZeroGives<&C::save_pages, 10>("save_pages"),
    Into<&C::auto_save_page>("auto_save_page"),
    Into<&C::quick_save_page>("quick_save_page"),
    Into<&C::save_screen_b, 0>("save_order_by_columns"),
    Into<&C::save_screen_b, 1>("save_title_width"),
    Into<&C::save_screen_b, 2>("save_title_pitch"),

    // Settings, confirmation panel and the player settings' defaults.
    Into<&C::settings_values, 0>("default_window_opacity"),
    DefaultOf<67>("default_window_opacity"),
    Into<&C::settings_values, 1>("settings_values"),
    Into<&C::confirm_panel, 0>("confirm_yes_offset"),
    Into<&C::confirm_panel, 2>("confirm_no_offset"),
    Into<&C::confirm_panel, 4>("choice_panel_value"),
    Into<&C::confirm_panel, 5>("confirm_unused"),
    Into<&C::confirm_panel, 6>("confirm_text_top"),
    {"default_screen_mode",
     [](C& c, const ConfigValues& v) { c.default_screen_mode = c.screen_mode = static_cast<uint8_t>(v.Number()); }},
    DefaultOf<66>("default_right_click"),
    DefaultOf<63>("default_voice_continues"),
    DefaultOf<54>("default_read_text_colour"),
    DefaultOf<55>("default_g55"),
    DefaultOf<56>("default_backlog_style"),
    {"default_sound_global",
     [](C& c, const ConfigValues& v) {
       // One field sets three things: the fallback that ReadTitleSettings uses, the value in force
       // until then, and the default of global 57. The stored setting may later replace the last
       // two, while default_sound_global keeps the record's value.
       c.default_sound_global = static_cast<uint8_t>(v.Number());
       c.sound_global = c.default_sound_global;
       SetDefault(c, 57, c.default_sound_global);
     }},
    {"default_window_colour",
     [](C& c, const ConfigValues& v) {
       // The three values fill the globals downwards: the first goes to 48, the second to 47 and
       // the third to 46.
       for (size_t i = 0; i < 3; ++i) SetDefault(c, 48 - static_cast<int>(i), static_cast<int>(v.Number(i)));
     }},
    DefaultOf<69, 127>("default_auto_speed"),
    DefaultOf<58, 100>("default_text_speed"),
    DefaultOf<65>("default_skip_mode"),
    {"values_630",
     [](C& c, const ConfigValues& v) {
       // Each value is judged by itself, and a 0 stands for 256.
       for (size_t i = 0; i < c.values_630.size(); ++i)
         c.values_630[i] = v.Number(i) != 0 ? static_cast<int>(v.Number(i)) : 256;
     }},

    // Configuration screen, save buttons, backlog and the rest.
    Into<&C::config_screen_values>("config_screen_values"),
    Into<&C::save_buttons_b, 0>("save_copy_button"),
    Into<&C::save_buttons_b, 4>("save_move_button"),
    Into<&C::save_buttons_b, 8>("save_previous_page_button"),
    Into<&C::save_buttons_b, 12>("save_next_page_button"),
    Into<&C::save_buttons_b, 16>("save_tab_button"),
    Into<&C::save_buttons_b, 20>("load_tab_button"),
    Into<&C::save_text_positions>("save_text_positions"),
    Into<&C::save_text_sizes>("save_text_sizes"),
    Into<&C::save_latest_mark>("save_latest_mark"),
    Into<&C::backlog_values, 0>("backlog_bar"),
    Into<&C::backlog_values, 2>("backlog_track"),
    Into<&C::backlog_values, 4>("backlog_thumb_x"),
    Into<&C::backlog_values, 5>("backlog_button_y"),
    Into<&C::backlog_values, 7>("backlog_button_x"),
    Into<&C::backlog_values, 8>("backlog_text_size"),
    Into<&C::backlog_values, 10>("backlog_text_position"),
    Into<&C::backlog_values, 12>("backlog_line_height"),
    Into<&C::backlog_values, 13>("backlog_replay_x"),
    Into<&C::backlog_blank_lines>("backlog_blank_lines"),
    Into<&C::text_colours>("text_colours"),
    Into<&C::key_disable>("key_disable"),
    Into<&C::choice_centre_y>("choice_centre_y"),
    Into<&C::choice_left_x>("choice_left_x"),
    Into<&C::choice_gap>("choice_gap"),
    Into<&C::sound_defaults>("sound_defaults"),
};

// The layout rectangles: valid when x, y, w and h are all above 0, and for slots 32-47
// also a voice code, for slots 48-63 a non-zero variable of their group.
void ReadLayoutRects(C& c) {
  // Validity is settled in steps: the size test comes first, and the two loops after it can only
  // take validity away. They must stay behind this one, which would otherwise overwrite their
  // result.
  for (int slot = 0; slot < kLayoutRectCount; ++slot) {
    const ConfigField* f = LayoutRectField(slot);
    // A slot without a field in the record keeps the member's initial state.
    if (!f) continue;
    const ConfigValues v(*f, c.record);
    LayoutRect& lr = c.layout_rects[static_cast<size_t>(slot)];
    lr.rect = Rect{static_cast<int>(v.Number(0)), static_cast<int>(v.Number(1)), static_cast<int>(v.Number(2)),
                   static_cast<int>(v.Number(3))};
    // A position of 0 counts as not set, so a rectangle at the very left or top edge is not valid:
    // x 0, y 10, w 50, h 20 is refused, while x 1 would do.
    lr.valid = lr.rect.x > 0 && lr.rect.y > 0 && lr.rect.w > 0 && lr.rect.h > 0;
  }
  for (size_t k = 0; k < c.voice_off_codes.size(); ++k) {
    LayoutRect& lr = c.layout_rects[32 + k];
    std::string code = SjisUpper(ConfigValues(*VoiceOffCodeField(static_cast<int>(k)), c.record).Text());
    // The code and the rectangle need each other: a rectangle without a code is switched off, and
    // a code whose rectangle is not valid is not stored. Codes are kept in upper case. Code k
    // belongs to slot 32 + k.
    lr.valid = lr.valid && !code.empty();
    if (lr.valid) c.voice_off_codes[k] = code;
  }
  for (size_t g = 0; g < c.option_variables.size(); ++g) {
    c.option_variables[g] =
        static_cast<uint16_t>(ConfigValues(*OptionVariableField(static_cast<int>(g)), c.record).Number());
    // One variable governs four slots in a row: group 2 covers slots 56 to 59. A variable of 0
    // switches off the whole group, even where the rectangles themselves are good.
    if (c.option_variables[g] != 0) continue;
    for (size_t j = 0; j < 4; ++j) c.layout_rects[48 + 4 * g + j].valid = false;
  }
}

}  // namespace

// Compares the table above with the record's fields in both directions and returns one text for
// each mismatch, so an empty result means that they agree. It needs no configuration file, only
// the two tables.
std::vector<std::string> ConfigBindingProblems() {
  std::vector<std::string> problems;
  // Fields are remembered by address, which works because the lookups and ConfigFields() refer to
  // the same table. A field bound twice, as the default names are, counts once.
  std::set<const ConfigField*> read;
  for (const Binding& b : kBindings) {
    const ConfigField* f = FindConfigField(b.field);
    if (!f) {
      problems.push_back(std::string(b.field) + " is not a field of the record");
      continue;
    }
    read.insert(f);
    // Only the number of values is asked for here, so an empty record will do.
    const ConfigValues values(*f, {});
    // Rows with a `fill` of their own carry SIZE_MAX and are left out, as the table cannot tell
    // how many values they use. For the others, too many values would be dropped silently by
    // Store, so it is reported here.
    if (b.room != SIZE_MAX && values.size() > b.room) {
      problems.push_back(f->name + " has " + std::to_string(values.size()) + " values, its member room for " +
                         std::to_string(b.room));
    }
  }
  // The fields that ReadLayoutRects reads stand outside the table and are added by hand, with the
  // same slot and group counts. A slot without a field adds a null, which matches no field in the
  // loop below. A new field read there must be added here as well, or it is reported as unused.
  for (int slot = 0; slot < kLayoutRectCount; ++slot) read.insert(LayoutRectField(slot));
  for (int k = 0; k < 16; ++k) read.insert(VoiceOffCodeField(k));
  for (int g = 0; g < 4; ++g) read.insert(OptionVariableField(g));
  for (const ConfigField& f : ConfigFields()) {
    if (!read.count(&f)) problems.push_back(f.name + " fills no member");
  }
  return problems;
}

EngineConfiguration ParseEngineConfiguration(ByteSpan file_bytes) {
  EngineConfiguration c;
  // The record always has its full size: a shorter file leaves zeros at the end and a longer one
  // is cut, so fields can be read from it without regard to the file's length.
  c.record.assign(kConfigRecordSize, 0);
  std::copy_n(file_bytes.begin(), std::min(file_bytes.size(), kConfigRecordSize), c.record.begin());
  // The fields looked up once; a name the table does not have fills nothing (and fails the
  // test of ConfigBindingProblems).
  static const auto fields = [] {
    // Built at the first call and kept for later ones. Entry i belongs to row i of the bindings,
    // which the loop below relies on.
    std::array<const ConfigField*, std::size(kBindings)> f{};
    for (size_t i = 0; i < f.size(); ++i) f[i] = FindConfigField(kBindings[i].field);
    return f;
  }();
  // Rows run in table order, because some of them read members that earlier rows have filled.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]) kBindings[i].fill(c, ConfigValues(*fields[i], c.record));
  }
  ReadLayoutRects(c);
  // Both fallbacks need the fields to be filled first. They matter beyond this function:
  // ReadTitleSettings looks up the stored settings under this section.
  if (c.registry_key.empty()) c.registry_key = c.title_id;
  if (c.registry_section.empty()) c.registry_section = c.window_caption;
  // The size without the player's adjustment, which ReadTitleSettings adds later.
  c.message_font_size = c.base_font_size;
  return c;
}

// Expects a configuration that ParseEngineConfiguration has filled, since the key, the section and
// several fallbacks come from it. Where nothing is stored, the screen mode, the sound value and
// the names return to the record's defaults.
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
  // Worked out afresh on each reading; one name that differs from its default is enough to set it.
  // NAME1 to NAME4 belong to elements 0 to 3.
  c.names_changed = false;
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = "NAME" + std::to_string(i + 1);
    c.names[i] = store.ReadString(key, section, name, c.default_names[i]);
    if (c.names[i] != c.default_names[i]) c.names_changed = true;
  }
  c.anim_safe = read_int("ANIM_SAFE", 3);
  c.anim_type = read_int("ANIM_TYPE", 1);
  c.font_name = store.ReadString(key, section, "FONT_NAME", "");
  c.font_bold = read_int("FONT_BOLD", 0);
  c.font_adj = read_int("FONT_ADJ", 0);
  c.font_y_adj = read_int("FONT_Y_ADJ", 0);
  // Added to the base size and not to the current one, so reading the settings twice does not
  // apply the adjustment twice: base 24 and adjustment -2 give 22 each time.
  c.message_font_size = c.base_font_size + c.font_adj;
  // The player's stored value replaces the record's as the default of global 57, so this must come
  // after the value is read.
  SetDefault(c, 57, c.sound_global);
}

std::string_view DevelopmentFolder() { return TSUMUGI_DEV_FOLDER; }

std::filesystem::path ApplyGameSetDir(const SettingsStore& store, const std::filesystem::path& title_dir,
                                      std::string_view development_folder) {
  // The word is in Shift_JIS like the stored value it is compared with. It is also the fallback of
  // the read, so a missing entry acts as if the word itself had been stored.
  const std::string automatic = Sjis("自動");
  const std::string value = store.ReadString(kMakerKey, kMakerSection, "GAME_SET_DIR", automatic);
  if (value.empty()) return title_dir;
  // The word selects the development folder; anything else is taken as a path below the title's
  // folder and converted to UTF-8 for it. By the rules of the path operator, an absolute path
  // replaces the title's folder altogether.
  const std::filesystem::path wanted =
      value == automatic ? std::filesystem::path(development_folder) : title_dir / SjisToUtf8(value);
  std::error_code ec;
  // Anything that is not an existing directory leads back to the title's folder, so the result is
  // usable in place of it. The overload with an error code is used so that an unreadable path does
  // not throw.
  if (wanted.empty() || !std::filesystem::is_directory(wanted, ec)) return title_dir;
  return wanted;
}

// `config` is written only once the record has been read and checked, so after a false it is as
// the caller left it. `problem` is filled only for a damaged record; a missing or unreadable file
// returns false without a text.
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
    // The caller may pass null when it does not want the text. Otherwise it gets the file's path
    // and one line for each value out of range.
    if (problem) {
      *problem = file->string() + " is damaged:";
      for (const auto& p : problems) *problem += "\n" + p.Text();
    }
    return false;
  }
  // This replaces the whole configuration, so the folder is set after it, and it is the folder
  // actually read from, not necessarily the one passed in. The stored settings come last because
  // their key and defaults come from the record.
  config = ParseEngineConfiguration(*bytes);
  config.title_dir = dir;
  ReadTitleSettings(store, config);
  return true;
}

}  // namespace tsu
