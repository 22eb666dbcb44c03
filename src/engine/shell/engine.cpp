// The spine of the engine: the entry sequence, the main loop, one frame's work, nested
// frames for blocking loops, and the reset to the game.
#include "engine/shell/engine.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/dev/dev_run.h"
#include "engine/shell/modules.h"

namespace tsu {

namespace {
// One frame period. FrameSkipFor counts elapsed time in it, and OneFrame takes it off a timed
// wait, so both must use the same value.
constexpr uint32_t kPeriodMs = 16;
constexpr size_t kMaxLogLines = 100000;
constexpr uint32_t kStartPresentMs = 200;

// The demangler allocates its result with malloc, hence the deleter is free. When demangling
// fails, the mangled name is returned, so an error box still names the type.
std::string DemangledTypeName(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}
}  // namespace

Engine::Engine(Kit& kit, fs::path title_dir, EngineOptions options)
    : EngineContext(std::move(title_dir), std::move(options)),
      kit_(kit),
      settings_(options_.settings_root.empty() ? SettingsStore::DefaultBase() : options_.settings_root),
      screens_(shell_),
      interpreter_(*this),
      rollback_(options_.rollback) {
  parts_ = {.kit = &kit_,
            .config = &config_,
            .shell = &shell_,
            .input = &input_,
            .vars = &vars_,
            .reporter = &reporter_,
            .settings = &settings_,
            .fonts = &fonts_,
            .message_face = &message_face_,
            .archives = nullptr,
            .interpreter = &interpreter_,
            .sets = &sets_,
            .transitions = &transitions_,
            .graphics = &graphics_,
            .roles = &roles_,
            .screens = &screens_};
  vars_.SeedRandom(options_.seed);
  ModuleHost host(*this, subsystems_, interpreter_.commands(), key_actions_, kept_);
  for (const Module& module : kModules) module.install(host);
  RegisterShellKeys();
  BindKeys(options_.key_bindings);
}

// The subsystems go in the reverse of their installation; a Unicode title's text encoding
// ends with its engine.
Engine::~Engine() {
  while (!kept_.empty()) kept_.pop_back();
  SetUtf8Text(false);
}

void Engine::BindKeys(const std::vector<std::pair<std::string, std::string>>& bindings) {
  for (const auto& [name, value] : bindings) {
    if (std::string problem = key_map_.Apply(name, value); !problem.empty()) {
      key_map_problems_.push_back("[keys] " + name + " = " + value + ": " + problem);
    }
  }
}

// Examples: 15 ms gives 0, 40 ms gives 2, 143 ms gives 8. At 144 ms there are 9 periods and the
// result drops to 0, so after a long stall the engine does not try to catch up.
int Engine::FrameSkipFor(uint32_t elapsed_ms) {
  if (elapsed_ms < kPeriodMs) return 0;
  uint32_t periods = elapsed_ms / kPeriodMs;
  return periods > 8 ? 0 : static_cast<int>(periods);
}

// ShutDown is called even when Boot returned false or threw; it checks for itself whether there is
// anything to close. An error shown to the player takes precedence over the exit status left by
// the start.
int Engine::Run(const std::function<bool()>& keep_going, const std::function<void()>& before_shut_down) {
  int status = 0;
  try {
    if (Boot()) {
      while ((!keep_going || keep_going()) && LoopOnce()) {
      }
    }
  } catch (const EngineError& e) {
    status = ShowFatalError(e.what());
  } catch (const std::exception& e) {
    status = ShowFatalError(Sjis("内部エラー") + " (" + DemangledTypeName(typeid(e).name()) + "): " + e.what());
  } catch (...) {
    // The type can be null when the exception did not come from C++, so the name is added only
    // when there is one.
    const std::type_info* type = abi::__cxa_current_exception_type();
    status = ShowFatalError(Sjis("内部エラー") + (type ? " (" + DemangledTypeName(type->name()) + ")" : std::string()));
  }
  // The player's own records (the state dump) and the logs are written however the run
  // ended; a second failure there cannot hide the first.
  try {
    if (before_shut_down) before_shut_down();
    ShutDown();
  } catch (...) {
    if (status == 0) status = ShowFatalError(Sjis("内部エラー"));
  }
  return status != 0 ? status : exit_status_;
}

// The caption is still empty if reading the configuration failed, hence the fallback title.
int Engine::ShowFatalError(const std::string& text_sjis) {
  kit_.ShowMessageBox(config_.window_caption.empty() ? std::string("Tsumugi") : config_.window_caption, text_sjis);
  return 1;
}

bool Engine::ReadConfiguration() {
  std::string problem;
  SetUtf8Text(false);
  if (!ReadEngineConfiguration(title_dir_, settings_, config_, &problem)) {
    if (!problem.empty()) throw EngineError(Sjis(problem));
    return false;
  }
  // A Unicode title's texts, its record's and its settings', are UTF-8: read again as such.
  if (config_.unicode_text != 0) {
    SetUtf8Text(true);
    if (!ReadEngineConfiguration(title_dir_, settings_, config_, &problem)) {
      if (!problem.empty()) throw EngineError(Sjis(problem));
      return false;
    }
  }
  // The developer switch may have moved the title to another folder.
  title_dir_ = config_.title_dir;
  if (options().free_window_size) config_.window_size_policy = 0;
  return true;
}

void Engine::SetUpKit() {
  kit_.SetFileRoot(title_dir_.string());
  kit_.SetArchiveExtension("TAL");
  KitSetup setup;
  setup.width = config_.screen_width;
  setup.height = config_.screen_height;
  setup.resizable = config_.window_size_policy != 1;
  setup.caption = config_.window_caption;
  if (!kit_.Start(setup)) throw EngineError("the window could not be opened; --headless plays without one");
  // A frame that shows the last one's picture again is neither painted nor presented.
  kit_.SetRetainedFrames(!options_.every_frame);

  input_.window_scale = 1.0;
  if (config_.window_size_policy == 0 && kit_.WorkAreaHeight() < config_.screen_height + 64) {
    input_.window_scale = static_cast<double>(kit_.WorkAreaHeight()) / (config_.screen_height + 64);
    kit_.SetWindowScale(input_.window_scale);
  }
  kit_.SetWindowed(true);
  kit_.SetCaption(config_.window_caption);
  // The window menu as the system screens offer it in window mode.
  for (const char* item : {"タイトルへ戻る", "ゲーム終了", "セーブ", "ロード", "設定", "最大化"}) {
    kit_.AddMenuItem(Sjis(item));
  }
  if (options_.key_list_item) kit_.AddMenuItem(Sjis(kKeyListItem));
}

bool Engine::Boot() {
  if (!ReadConfiguration()) return false;
  SetUpKit();
  if (options_.dev || FindCaseInsensitive(title_dir_, kDevRunMarker)) {
    dev_ = std::make_unique<DevRun>(*this, DevHooks{[this]() -> const CaptionAtlas& { return caption_atlas(); },
                                                    [this] { return ReopenArchives(); }});
  }
  roles_.story().RunStartup(*this);
  booted_ = true;
  if (shell_.quit_requested) return true;  // the loop ends at once; shut-down still runs
  kit_.SetRestoreCallback([this] { roles_.display().ReloadGraphics(*this); });
  uint32_t start = kit_.Tick();
  while (kit_.Tick() - start < kStartPresentMs) Present();
  return true;
}

bool Engine::LoopOnce() {
  if (shell_.quit_requested) return false;
  shell_.frame_start_time = kit_.Tick();
  if (dev_) dev_->Frame(*this);
  OneFrame();
  rollback_.AfterFrame(*this);
  if (kit_.ProcessMessages() == -1) return false;
  EndFrame();
  return true;
}

void Engine::EndFrame() {
  // Measured before Present, so time spent presenting does not count towards the skip.
  shell_.frame_skip = FrameSkipFor(kit_.Tick() - shell_.frame_start_time);
  Present();
  shell_.frame_counter += 1;
}

void Engine::Present() {
  if (dev_) dev_->BeforePresent(*this);
  kit_.Present();
  if (dev_) dev_->AfterPresent(*this);
  ++presented_frames_;
}

void Engine::ShutDown() {
  if (!booted_) return;
  // Cleared before the work, so a second call does nothing even if this one is cut short by an
  // exception.
  booted_ = false;
  if (shell_.screen_mode == 1) {
    // Leave full screen, but remember it so that the next start is full screen again.
    roles_.system_screens().SetScreenMode(*this, 0);
    // Written after the mode change, so that 1 is the value that remains.
    settings_.WriteInt(config_.SettingsKey(), config_.registry_section, "CFG_SCR", 1);
  }
  // Logs and system data are written while the subsystems are still up; the kit closes last.
  WriteLogs();
  roles_.saves().WriteSystemData(*this, true);
  roles_.sound().ShutDown(*this);
  kit_.Shutdown();
}

// Each early return still composes the frame, so the picture stays alive while the story stands
// still.
void Engine::OneFrame() {
  // When input acted, the sound update and the timed wait are passed over for this frame as well.
  if (InputPump()) {
    Compose(false);
    return;
  }
  roles_.sound().Update(*this);
  if (shell_.timed_wait != 0) {
    // Skipped periods count as well: with a frame skip of 2 the wait loses 16 + 32 = 48 ms. A
    // remainder of 40 would become -8 and is set to 0, since any non-zero value means waiting. The
    // story goes on in the next frame.
    shell_.timed_wait -= static_cast<int32_t>(kPeriodMs + kPeriodMs * shell_.frame_skip);
    if (shell_.timed_wait < 0) shell_.timed_wait = 0;
    Compose(false);
    return;
  }
  // A movie or an animation in front stops the frame's update. A transition shares the
  // playback value (clicks and the interpreter read it) but not this rule: system value 12
  // decides in the interpreter whether the story waits for it.
  const bool playback_in_front =
      shell_.playback_state != 0 && !transitions_.running() && !roles_.effects().ShakeRunning(*this);
  if (playback_in_front || shell_.confirm_kind != ConfirmKind::None) {
    Compose(false);
    return;
  }
  // Notices that a sub-screen has closed. The previous value is updated only in frames that get
  // this far, so a sub-screen closed during a wait or a movie is still noticed afterwards.
  if (shell_.sub_screen == SubScreen::None && shell_.previous_sub_screen != SubScreen::None) {
    roles_.message_window().Refresh(*this);
  }
  shell_.previous_sub_screen = shell_.sub_screen;

  // The screen in front advances: a sub-screen that holds the story, else the mode.
  if (Screen* sub = screens_.Active(Layer::kSubScreen); sub && sub->HoldsStory()) {
    // A sub-screen that does not hold the story gets no update here; the mode behind it advances
    // instead.
    sub->Update(*this);
  } else if (Screen* mode = screens_.Active(Layer::kMode)) {
    mode->Update(*this);
  }
  // Skipping through the story makes a page a frame; in a headless run nobody sees most of
  // them, and drawing them would be nearly all the work. The frame still advances (the
  // layers keep their per-frame steps), only its drawing is left out.
  Compose(FrameUnseen());
}

void Engine::Compose(bool unseen) {
  // A frame nobody sees only advances: drawing only reads, so it leaves the same state.
  shell_.frame_unpainted = unseen;
  if (unseen) {
    roles_.display().AdvanceFrame(*this);
  } else {
    roles_.display().ComposeFrame(*this);
  }
  // The frame's steps have taken the periods the last frame ran late by.
  shell_.frame_skip = 0;
}

bool Engine::FrameUnseen() {
  // All conditions must hold: an open menu, confirmation, sub-screen or running transition makes
  // the frame worth painting, as does a kit that reports the frame as watched.
  return shell_.skip_mode && shell_.engine_mode == EngineMode::Game && shell_.sub_screen == SubScreen::None &&
         shell_.confirm_kind == ConfirmKind::None && !roles_.system_screens().SystemMenuOpen(*this) &&
         !transitions_.running() && vars_.S(SystemValue::kWaitsWhileSkipping) == 0 && !kit_.FrameWatched();
}

// A whole frame for a loop that blocks inside a command. No screen is updated, so the story does
// not advance. The returned skip tells the caller how many periods the frame overran.
int Engine::RunFrameNested() {
  shell_.frame_start_time = kit_.Tick();
  // A non-zero depth makes InputPump leave dropped files and window menu choices for the outermost
  // frame.
  ++frame_depth_;
  InputPump();
  --frame_depth_;
  roles_.sound().Update(*this);
  Compose(false);
  // The loop cannot be ended from in here, so the quit is recorded and LoopOnce stops at its next
  // call.
  if (kit_.ProcessMessages() == -1) shell_.quit_requested = true;
  EndFrame();
  return shell_.frame_skip;
}

// The lighter nested frame: it reads no input and composes nothing, so the caller must have drawn
// its picture already.
int Engine::PaceFrameNested() {
  roles_.sound().Update(*this);
  if (kit_.ProcessMessages() == -1) shell_.quit_requested = true;
  shell_.frame_skip = FrameSkipFor(kit_.Tick() - shell_.frame_start_time);
  Present();
  shell_.frame_counter += 1;
  // Restarts the clock for the next call, as no other step in this kind of loop does.
  shell_.frame_start_time = kit_.Tick();
  return shell_.frame_skip;
}

void Engine::ResetToGame() {
  if (Screen* menu = screens_.Active(Layer::kSystemMenu)) menu->Close(*this);
  if (Screen* sub = screens_.Active(Layer::kSubScreen)) sub->Close(*this);
  if (shell_.sub_screen != SubScreen::None) shell_.sub_screen = SubScreen::None;
  roles_.display().ResetForNewScript(*this);
  shell_.step_counter1 = 0;
  roles_.sound().StopAll(*this);
  if (vars_.S(SystemValue::kGameContext) == 2) vars_.S(SystemValue::kGameContext) = 0;
  switch (shell_.engine_mode) {
    case EngineMode::Choice:
    case EngineMode::ClickMap:
    case EngineMode::Battle:
    case EngineMode::Viewer:
    case EngineMode::SelectionTree:
      if (Screen* mode = screens_.Active(Layer::kMode)) mode->Close(*this);
      shell_.SetEngineMode(EngineMode::Game);
      break;
    case EngineMode::Halted:
    case EngineMode::Game:
    case EngineMode::ScrollRoll:
      break;
  }
  shell_.wait_state = WaitState::Running;
  roles_.message_window().EndPage(*this);
}

void Engine::ReloadPersistentImages(bool full) { roles_.display().ReloadPictures(*this, full); }

const CaptionAtlas& Engine::caption_atlas() {
  if (!caption_atlas_) {
    // Captions are drawn in "ＭＳ ゴシック", that is its installed stand-in; single-byte text
    // in its proportional face, shaped.
    const bool shaped = config_.single_byte_text != 0;
    const FontFace* face = fonts_.Resolve(Sjis(shaped ? "ＭＳ Ｐゴシック" : "ＭＳ ゴシック"));
    caption_atlas_ = BuildCaptionAtlas(face ? face->file : DefaultCaptionFontFile(), kit_.Dpi(), shaped,
                                       config_.unicode_text != 0);  // a Unicode title's captions are UTF-8
  }
  return *caption_atlas_;
}

std::optional<LoadedScript> Engine::LoadScriptEntry(std::string_view name) {
  // Before the archives are opened, every name counts as not found.
  if (!archives_) return std::nullopt;
  return archives_->LoadScriptEntry(name);
}

void Engine::DebugLog(int kind, const std::string& text_sjis) {
  if (kind == 4 && debug_settings_[debug_slot::kLogSequence] != 0 && sequence_log_.size() < kMaxLogLines) {
    sequence_log_.push_back(text_sjis);
  }
  // Kind 1 lines are the reporter's collection (the error log), with the reports.
  if (kind == 1) reporter_.Note(text_sjis);
}

void Engine::WriteLogs() {
  // Lines are held in Shift-JIS and converted only here. A log that is switched on but empty still
  // writes an empty file.
  auto write = [this](const char* file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += SjisToUtf8(line) + "\n";
    WriteFileAtomic(title_dir_ / file, text);
  };
  if (debug_settings_[debug_slot::kLogErrors] != 0) write("_LOG_ERR.TXT", reporter_.lines());
  if (debug_settings_[debug_slot::kLogSequence] != 0) write("_LOG_SEQ.TXT", sequence_log_);
}

}  // namespace tsu
