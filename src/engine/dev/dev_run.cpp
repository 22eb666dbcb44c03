// The development run: the reporter's lines on standard error and over the frame, the
// folder watch with its settling time, and the reload of a rebuilt title.
#include "engine/dev/dev_run.h"

#include <array>
#include <cstdio>
#include <optional>

#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/dev/story_place.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "kit/kit.h"

namespace tsu {

// Keeps a running story in step with its title's files while they are edited. Frame runs the
// cycle: it remembers the current script, mirrors a halt on the overlay, waits for changed files
// to settle and then calls Reload, again on later frames while Busy names a reason to wait. Reload
// turns code positions into StoryPlaces using the old scripts, reopens the archives, and looks
// those places up in the new ones. Reports reach the overlay through a listener, and BeforePresent
// and AfterPresent put the overlay on the screen and take it off again.
FolderStamp TitleFiles(const std::filesystem::path& folder) {
  FolderStamp stamp = StampFolder(folder);
  std::erase_if(stamp.files, [](const FolderStamp::File& f) {
    const std::string upper = SjisUpper(f.name);
    return !(upper == "_CONFIG.TAL" || (upper.starts_with("TL_") && upper.ends_with(".TAL")));
  });
  return stamp;
}

DevRun::DevRun(EngineContext& ctx, DevHooks hooks)
    : ctx_(ctx),
      hooks_(std::move(hooks)),
      watch_(ctx.title_dir()),
      loaded_(TitleFiles(ctx.title_dir())),
      candidate_(loaded_) {
  ctx.reporter().SetListener([this](const std::string& line) {
    last_report_ = line;
    const uint32_t now = ctx_.kit().Tick();
    // A report that comes every frame (a picture the composition cannot draw) is printed
    // once while its overlay line stays up.
    if (printed_.size() > 64)
      std::erase_if(printed_, [&](const auto& p) { return now - p.second >= DevOverlay::kShowMs; });
    // The time is renewed on each repeat, so the gap since the last one counts: reports at 0, 3000
    // and 7000 ms print once, as 7000 - 3000 is below the 5000 of kShowMs.
    auto [it, fresh] = printed_.try_emplace(line, now);
    if (fresh || now - it->second >= DevOverlay::kShowMs)
      std::fprintf(stderr, "tsumugi: %s\n", SjisToUtf8(line).c_str());
    it->second = now;
    overlay_.Add(line, now);
  });
}

// The listener captures `this`, so it must be removed before the object goes; the context has to
// outlive the run.
DevRun::~DevRun() { ctx_.reporter().SetListener({}); }

void DevRun::Say(EngineContext& ctx, const std::string& text_sjis, render::Pixel colour) {
  std::fprintf(stderr, "tsumugi: %s\n", SjisToUtf8(text_sjis).c_str());
  overlay_.Add(text_sjis, ctx.kit().Tick(), colour);
}

// Keeps copies of the script images the story is in or will return to. Reload needs the old bytes
// to turn a caller's return address into a place. A changed code pointer or name signals a new
// script, which keeps the usual frame cheap.
void DevRun::RememberStoryScript(EngineContext& ctx) {
  const Interpreter& in = ctx.interpreter();
  const ScriptSlot& s = in.slot(0);
  if (s.image.code.data() == seen_code_ && s.name == seen_script_) return;
  seen_code_ = s.image.code.data();
  seen_script_ = s.name;
  // Only the scripts a return can still come back to are kept.
  std::erase_if(story_scripts_, [&](const auto& entry) {
    for (int i = 0; i < in.call_depth(); ++i) {
      if (in.frame(i).script == entry.first) return false;
    }
    return true;
  });
  story_scripts_[s.name] = s.image;
}

void DevRun::Frame(EngineContext& ctx) {
  RememberStoryScript(ctx);
  const bool halted = ctx.shell().engine_mode == EngineMode::Halted;
  // Acts only when the halt begins or ends, so the sticky line keeps the report that was last when
  // the story stopped, even if others follow.
  if (halted != halted_) {
    halted_ = halted;
    const std::string why = last_report_.empty() ? Sjis("停止") : Sjis("停止: ") + last_report_;
    overlay_.SetSticky(halted ? why : std::string());
    if (halted) std::fprintf(stderr, "tsumugi: the story halted: %s\n", SjisToUtf8(last_report_).c_str());
  }

  const uint32_t now = ctx.kit().Tick();
  // A further change restarts the quiet time, so a build that writes several archives is taken as
  // one change.
  if (watch_.Changed()) {
    changing_ = true;
    quiet_since_ = now;
    candidate_ = TitleFiles(ctx.title_dir());
  }
  if (changing_ && now - quiet_since_ >= kSettleMs) {
    // Settled when the files are still as they were after the last change.
    FolderStamp stamp = TitleFiles(ctx.title_dir());
    if (stamp == candidate_) {
      changing_ = false;
      // Files that settle back to the loaded state cause no reload, nor does a folder still
      // lacking the configuration or script archive. The flag stays set until Reload returns true.
      if (!(stamp == loaded_) && stamp.Find("_CONFIG.TAL") && stamp.Find("tl_scr.tal")) reload_due_ = true;
    } else {
      candidate_ = std::move(stamp);
      quiet_since_ = now;
    }
  }
  if (reload_due_ && Reload(ctx)) reload_due_ = false;
}

// Returns the reason a reload must wait, or nullptr when it may go ahead. Halted counts as free,
// so an edit can set a halted story going again.
const char* DevRun::Busy(EngineContext& ctx) const {
  const ShellState& sh = ctx.shell();
  if (sh.sub_screen != SubScreen::None || sh.confirm_kind != ConfirmKind::None ||
      ctx.roles().system_screens().SystemMenuOpen(ctx)) {
    return "a system screen is open";
  }
  if (sh.playback_state != 0 || ctx.transitions().running()) return "a movie, animation or transition runs";
  if (ctx.interpreter().call2_active()) return "a CALL2 script runs";
  switch (sh.engine_mode) {
    case EngineMode::Halted:
    case EngineMode::Game:
    case EngineMode::Choice:
    case EngineMode::ClickMap:
      return nullptr;
    default:
      return "the story is in a mode of its own (viewer, roll, battle, selection tree)";
  }
}

// False means "try again next frame"; true means the attempt is over, whether it worked or failed.
// The waiting message is given once per wait.
bool DevRun::Reload(EngineContext& ctx) {
  if (const char* busy = Busy(ctx)) {
    if (!told_waiting_) Say(ctx, std::string("reload waits: ") + busy, DevOverlay::kNoteColour);
    told_waiting_ = true;
    return false;
  }
  told_waiting_ = false;
  Interpreter& in = ctx.interpreter();
  ShellState& sh = ctx.shell();

  // Where the story stands, as places that survive an edit.
  InterpreterSaveState state = in.SaveState();
  const ScriptImage& old = in.slot(0).image;
  // Taken while slot 0 still holds the old image; the offsets in `state` mean nothing in the
  // edited script.
  const StoryPlace page = PlaceOf(old, PageStart(old, state.pc));
  std::array<std::optional<StoryPlace>, kCallStackDepth> returns;
  // All return places are worked out before the later loop replaces entries of story_scripts_. Two
  // frames in the same script would otherwise have the second one measured against the new image.
  for (int i = 0; i < state.call_depth && i < kCallStackDepth; ++i) {
    const CallFrame& f = state.frames[static_cast<size_t>(i)];
    if (auto it = story_scripts_.find(f.script); it != story_scripts_.end())
      returns[static_cast<size_t>(i)] = PlaceOf(it->second, f.return_pc);
  }
  std::array<std::optional<StoryPlace>, kBlockDepthLimit> block_ends;
  for (size_t i = 0; i < block_ends.size(); ++i) {
    // Zero marks an unused entry, which stays without a place.
    if (state.choice_end[i] != 0) block_ends[i] = PlaceOf(old, state.choice_end[i]);
  }

  FolderStamp now_loaded = TitleFiles(ctx.title_dir());
  const FolderStamp::File* config_before = loaded_.Find("_CONFIG.TAL");
  const FolderStamp::File* config_now = now_loaded.Find("_CONFIG.TAL");
  if (config_before && config_now && !(*config_before == *config_now)) {
    Say(ctx, "_CONFIG.TAL changed: restart the player to use it", DevOverlay::kNoteColour);
  }
  // Recorded before the archives are opened, so a failed reopening is not repeated until the files
  // change again.
  loaded_ = candidate_ = std::move(now_loaded);
  if (!hooks_.reopen_archives || !hooks_.reopen_archives()) {
    Say(ctx, "reload failed: the title's archives cannot be read; the old ones stay", DevOverlay::kHaltColour);
    return true;
  }

  // The definitions, in the start-up's order, then the pictures on screen from the new
  // archives.
  Roles& roles = ctx.roles();
  roles.system_screens().ReadSystemDefinitions(ctx);
  roles.sound().ReadDefinitions(ctx);
  roles.extras_room().ReadViewerData(ctx);
  roles.battle().ReadBattleData(ctx);
  roles.display().ReadSpriteSets(ctx);
  roles.display().ReadBackgroundSets(ctx);
  Graphics& g = ctx.graphics();
  // The display state is exported before the pictures are reloaded, so it can be laid over them
  // afterwards.
  const SavedDisplay display = g.ExportForSave();
  roles.display().ReloadPictures(ctx, true);
  g.RestoreFromSave(ctx, display);

  // The story, back at the start of its page in the edited script; its callers return to
  // their places in theirs.
  if (sh.engine_mode == EngineMode::Choice || sh.engine_mode == EngineMode::ClickMap) {
    if (Screen* mode = ctx.screens().Active(Layer::kMode)) mode->Close(ctx);
  }
  for (int i = 0; i < state.call_depth && i < kCallStackDepth; ++i) {
    CallFrame& f = state.frames[static_cast<size_t>(i)];
    const auto& place = returns[static_cast<size_t>(i)];
    auto caller = ctx.LoadScriptEntry(f.script);
    if (!caller) continue;
    // If the place is gone from the edited caller, the return goes to the end of its code.
    if (place)
      f.return_pc = FindPlace(caller->image, *place).value_or(static_cast<uint32_t>(caller->image.code.size()));
    // The next reload finds the return places in the scripts as they are now.
    story_scripts_[f.script] = std::move(caller->image);
  }
  auto edited = ctx.LoadScriptEntry(state.script);
  if (edited) {
    const ScriptImage& image = edited->image;
    // A page that cannot be found sends the story to the start of the script. The line number is
    // read from the record there, or is 0 when fewer than three bytes remain.
    state.pc = FindPlace(image, page).value_or(0);
    state.line = state.pc + 3 <= image.code.size() ? LoadU16(&image.code[state.pc]) : 0;
    for (size_t i = 0; i < block_ends.size(); ++i) {
      if (block_ends[i]) state.choice_end[i] = FindPlace(image, *block_ends[i]).value_or(0);
    }
  }
  // A wait begun by the old page would otherwise hold up the restored one.
  sh.wait_state = WaitState::Running;
  sh.timed_wait = 0;
  roles.message_window().EndPage(ctx);
  // By now the new archives are in use, so a missing script cannot be undone; the story halts
  // instead.
  if (!edited || !in.RestoreState(state)) {
    sh.SetEngineMode(EngineMode::Halted);
    Say(ctx, "reload: the script " + state.script + " is gone from the title", DevOverlay::kHaltColour);
    return true;
  }
  const ScriptSlot& s = in.slot(0);
  sh.SetEngineMode(EngineMode::Game);
  // Forces a fresh copy even if the new code happens to lie at the old address under the same
  // name.
  seen_code_ = nullptr;
  RememberStoryScript(ctx);
  ++reloads_;
  Say(ctx, "reloaded: " + s.name + " line " + std::to_string(s.line + 1), DevOverlay::kNoteColour);
  return true;
}

// Draws into the frame about to be shown; AfterPresent must follow before anything else reads or
// draws on that screen.
void DevRun::BeforePresent(EngineContext& ctx) {
  Kit& kit = ctx.kit();
  const uint32_t now = kit.Tick();
  if (overlay_.Empty(now) || !hooks_.captions) return;
  overlay_.Draw(kit.Screen(), hooks_.captions(), now);
}

// Restore empties drawn() once the pixels are back, so a later frame without overlay lines does
// not put old pixels on the screen.
void DevRun::AfterPresent(EngineContext& ctx) {
  if (!overlay_.drawn().empty()) overlay_.Restore(ctx.kit().Screen());
}

}  // namespace tsu
