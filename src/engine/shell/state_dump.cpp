// Writes the state dump: frame, modes and wait state (later subsystems add their keys).
#include "engine/shell/state_dump.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "base/sjis.h"
#include "engine/battle/battle.h"
#include "engine/choices/choices.h"
#include "engine/graphics/screen_effects.h"
#include "engine/screens/system/system_screens.h"
#include "engine/screens/viewer/extras_room.h"
#include "engine/shell/engine.h"
#include "engine/sound/sound_system.h"
#include "engine/text/message_window.h"

namespace tsu {

namespace {

// Builds the engine's state as one JSON object, appended piece by piece to a single string stream.
// DumpStateJson writes the opening brace and the shell's keys, then passes the stream to the Dump
// helpers, whose fragments start with a comma, so a plain key has to come before them. Strings
// held in Shift_JIS are converted and escaped here before they are written. Parts reached through
// a role are cast to the concrete class, and when the cast gives null the part is left out or
// written with empty values.
std::string JsonString(const std::string& sjis) {
  std::string utf8 = SjisToUtf8(sjis);
  std::string out = "\"";
  for (char c : utf8) {
    // Quote and backslash lie above 0x20, so a character gets either this backslash or the numeric
    // form below, not both.
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
      out += buffer;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Writes `"X": {"i": v, ...}` for every non-zero entry.
template <typename Get>
void Bank(std::ostringstream& out, bool& first_bank, char letter, int count, Get get) {
  bool first = true;
  for (int i = 0; i < count; ++i) {
    int64_t v = get(i);
    if (v == 0) continue;
    // The key and its brace wait for the first non-zero entry, so an all-zero bank leaves no
    // trace, not even a comma. With 7 at index 3 and 1 at index 5 of V, the result is "V": {"3":
    // 7, "5": 1}.
    if (first) {
      out << (first_bank ? "" : ", ") << '"' << letter << "\": {";
      first_bank = false;
    }
    out << (first ? "" : ", ") << '"' << i << "\": " << v;
    first = false;
  }
  if (!first) out << '}';
}

// The display state: background, layout sprites or chars, objects, face and overlay.
void DumpGraphics(std::ostringstream& out, Engine& engine) {
  const Graphics& g = engine.graphics();
  Variables& v = engine.vars();
  const BackgroundLayer& bg = g.background();
  out << ", \"graphics\": {\"background\": {\"name\": " << JsonString(bg.name)
      << ", \"kind\": " << v.S(SystemValue::kBackgroundKind) << ", \"picture\": " << JsonString(bg.picture)
      << ", \"parts\": [";
  for (size_t i = 0; i < bg.parts.size(); ++i) out << (i ? ", " : "") << JsonString(bg.parts[i].name);
  out << "]}, \"sprite_count\": " << g.sprite_count();
  // Serves both lists below, which read the same slots array; the caller says whether the entry is
  // the first of its list, to place the comma.
  auto slot = [&](int i, bool first) {
    const SpriteSlot& s = g.slots()[static_cast<size_t>(i)];
    out << (first ? "" : ", ") << "{\"slot\": " << i << ", \"name\": " << JsonString(s.name) << ", \"x\": " << s.left_x
        << ", \"y\": " << s.top_y << ", \"parts\": " << s.part_count << '}';
  };
  out << ", \"sprites\": [";
  bool first = true;
  // A sprite count of -1 makes this loop run zero times, and a count above kSpriteSlots is cut to
  // that limit.
  for (int i = 0; i < std::min(g.sprite_count(), kSpriteSlots); ++i) {
    if (g.slots()[static_cast<size_t>(i)].part_count == 0) continue;
    slot(i, first);
    first = false;
  }
  out << "], \"chars\": [";
  first = true;
  // Filled only when the sprite count is exactly -1, so at most one of the two lists has entries;
  // with a count of 0 both stay empty.
  for (int i = 0; g.sprite_count() == -1 && i < kCharSlots; ++i) {
    if (g.slots()[static_cast<size_t>(i)].part_count == 0) continue;
    slot(i, first);
    first = false;
  }
  out << "], \"objects\": [";
  first = true;
  for (int i = 0; i < kObjectSlots; ++i) {
    // An object owns kObjectFields consecutive S values, with layer, x, y and alpha at offsets 0
    // to 3. A slot whose layer is 0 is skipped, and the name comes from the graphics at the same
    // index.
    const int base = SystemValue::kObjects + i * kObjectFields;
    if (v.S(base) == 0) continue;
    out << (first ? "" : ", ") << "{\"slot\": " << i
        << ", \"name\": " << JsonString(g.objects()[static_cast<size_t>(i)].name) << ", \"layer\": " << v.S(base)
        << ", \"x\": " << v.S(base + 1) << ", \"y\": " << v.S(base + 2) << ", \"alpha\": " << v.S(base + 3) << '}';
    first = false;
  }
  out << "], \"face\": " << JsonString(g.face().name) << ", \"overlay\": " << JsonString(g.overlay_name()) << '}';
}

// The message window: the page's lines as received, the speaker, the window and the
// reading modes, and how many pages the backlog holds.
void DumpMessage(std::ostringstream& out, Engine& engine) {
  const ShellState& s = engine.shell();
  // Null when the role is filled by another class; the keys are still written then, with no lines,
  // an empty name, false and 0, so the object keeps its shape.
  const auto* window = dynamic_cast<const MessageWindow*>(&engine.roles().message_window());
  out << ", \"message\": {\"lines\": [";
  if (window) {
    const auto& lines = window->page().lines();
    for (size_t i = 0; i < lines.size(); ++i) out << (i ? ", " : "") << JsonString(lines[i]);
  }
  out << "], \"name\": " << JsonString(window ? window->name() : std::string())
      << ", \"window_shown\": " << (engine.vars().S(SystemValue::kWindowShown) != 0 ? "true" : "false")
      << ", \"text_appearing\": " << (window && window->page().IsTextAppearing() ? "true" : "false")
      << ", \"skip\": " << (s.skip_mode ? "true" : "false") << ", \"auto\": " << (s.auto_mode ? s.auto_level : 0)
      << ", \"backlog\": " << (window ? window->page().backlog().text.size() : 0) << '}';
}

// The open choice list or click map: each entry's text and rectangle (x, y, right,
// bottom), and the hovered entry (1-based, 0 for none).
void DumpChoice(std::ostringstream& out, Engine& engine) {
  const EngineMode mode = engine.shell().engine_mode;
  const auto* choices = dynamic_cast<const Choices*>(&engine.roles().choices());
  // The whole key is missing outside the two modes, so a reader must test for it before looking at
  // the entries.
  if (!choices || (mode != EngineMode::Choice && mode != EngineMode::ClickMap)) return;
  out << ", \"choice\": {\"entries\": [";
  const auto& entries = choices->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    // The rectangle is stored as position and size but written as two corners: x 10, y 20, w 100,
    // h 30 gives [10, 20, 110, 50].
    const Rect& r = entries[i].rect;
    out << (i ? ", " : "") << "{\"text\": " << JsonString(entries[i].text) << ", \"rect\": [" << r.x << ", " << r.y
        << ", " << r.x + r.w << ", " << r.y + r.h << "]}";
  }
  out << "], \"hovered\": " << choices->hovered() << '}';
}

// The sound: the music numbers, which channels play and the names a save keeps.
void DumpSound(std::ostringstream& out, Engine& engine) {
  auto* sound = dynamic_cast<SoundSystem*>(&engine.roles().sound());
  if (!sound) return;
  // A stream prints a bool as 1 or 0 by default, which is not a JSON boolean.
  auto flag = [](bool b) { return b ? "true" : "false"; };
  int loops = 0;
  // A slot counts while it holds a handle, even if its level has been faded to silence.
  for (int i = 0; i < kLoopSlots; ++i) loops += sound->loop_slot(i).handle >= 0 ? 1 : 0;
  out << ", \"sound\": {\"music\": " << engine.vars().S(SystemValue::kCurrentMusic)
      << ", \"stream\": " << static_cast<int>(sound->streamed_music().state())
      << ", \"voice_playing\": " << flag(sound->VoicePlaying(engine))
      << ", \"effect_playing\": " << flag(sound->EffectPlaying(engine)) << ", \"loop_slots\": " << loops
      << ", \"loop_effect\": " << JsonString(sound->loop_effect_name())
      << ", \"background_voice\": " << JsonString(sound->background_voice_name())
      << ", \"last_voice\": " << JsonString(sound->last_voice()) << '}';
}

// The extras room: the viewer's page, the tree's place and whether a replay runs.
void DumpExtras(std::ostringstream& out, Engine& engine) {
  auto* room = dynamic_cast<ExtrasRoom*>(&engine.roles().extras_room());
  if (!room) return;
  const auto [seen, total] = room->viewer().completion();
  out << ", \"extras\": {\"viewer_page\": " << room->viewer().page_number()
      << ", \"subpage\": " << room->viewer().subpage()
      << ", \"browsing\": " << JsonString(room->viewer().browsed_picture()) << ", \"seen\": " << seen
      << ", \"pictures\": " << total << ", \"music_track\": " << room->viewer().music_track()
      << ", \"tree_level\": " << room->tree().level() << ", \"tree_page\": " << room->tree().page()
      << ", \"replay\": " << (room->replay().active() ? "true" : "false") << '}';
}

}  // namespace

std::string DumpStateJson(Engine& engine) {
  const ShellState& s = engine.shell();
  Interpreter& in = engine.interpreter();
  Variables& v = engine.vars();
  std::ostringstream out;
  // Enum values go out as plain numbers, so renumbering an enum changes the dump for whatever
  // reads it.
  out << "{\"frame\": " << engine.presented_frames() << ", \"engine_mode\": " << static_cast<int>(s.engine_mode.get())
      << ", \"sub_screen\": " << static_cast<int>(s.sub_screen)
      << ", \"wait_state\": " << static_cast<int>(s.wait_state) << ", \"frame_counter\": " << s.frame_counter
      << ", \"game_context\": " << engine.vars().S(SystemValue::kGameContext)
      << ", \"skip_mode\": " << (s.skip_mode ? "true" : "false") << ", \"screen_mode\": " << s.screen_mode;
  // The open panel: its kind and what it asks.
  if (s.confirm_kind != ConfirmKind::None) {
    const auto* system = dynamic_cast<const SystemScreens*>(&engine.roles().system_screens());
    out << ", \"confirm\": {\"kind\": " << static_cast<int>(s.confirm_kind)
        << ", \"text\": " << JsonString(system ? system->panel_text() : std::string()) << '}';
  }
  out << ", \"script\": " << JsonString(in.slot(0).name) << ", \"pc\": " << in.slot(0).pc
      << ", \"block_depth\": " << in.block_depth() << ", \"call2\": " << (in.call2_active() ? "true" : "false")
      << ", \"call_stack\": [";
  for (int i = 0; i < in.call_depth(); ++i) {
    const CallFrame& f = in.frame(i);
    out << (i ? ", " : "") << "{\"script\": " << JsonString(f.script) << ", \"pc\": " << f.return_pc
        << ", \"depth\": " << f.block_depth << '}';
  }
  out << "], \"vars\": {";
  // One flag is shared by the nine calls, so a comma precedes each written bank except the first,
  // whichever letter that is. If all are zero, the result is an empty object.
  bool first = true;
  Bank(out, first, 'V', Variables::kV, [&](int i) { return v.V(i); });
  Bank(out, first, 'B', Variables::kB, [&](int i) { return v.B(i); });
  Bank(out, first, 'F', Variables::kF, [&](int i) { return v.F(i) ? 1 : 0; });
  Bank(out, first, 'E', Variables::kE, [&](int i) { return v.E(i) ? 1 : 0; });
  Bank(out, first, 'D', Variables::kD, [&](int i) { return v.D(i); });
  Bank(out, first, 'R', Variables::kR, [&](int i) { return v.R(i); });
  Bank(out, first, 'S', Variables::kS, [&](int i) { return v.S(i); });
  Bank(out, first, 'L', Variables::kL, [&](int i) { return v.L(i); });
  Bank(out, first, 'G', Variables::kG, [&](int i) { return v.G(i); });
  out << '}';
  DumpGraphics(out, engine);
  DumpMessage(out, engine);
  DumpChoice(out, engine);
  DumpSound(out, engine);
  DumpExtras(out, engine);
  // StateJson, and DumpJson below, are inserted without quoting or escaping, so each has to return
  // a complete JSON value.
  if (auto* fx = dynamic_cast<const ScreenEffects*>(&engine.roles().effects()))
    out << ", \"effects\": " << fx->StateJson();
  if (const auto* battle = dynamic_cast<const Battle*>(&engine.roles().battle()); battle && battle->running()) {
    out << ", \"battle\": " << battle->DumpJson();
  }
  out << "}\n";
  return out.str();
}

}  // namespace tsu
