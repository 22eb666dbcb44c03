// The spine of the engine: the entry sequence, the main loop, one frame's work, nested
// frames for blocking loops, and the reset to the game.
#include "engine/shell/engine.h"

#include "base/files.h"
#include "base/sjis.h"

namespace tsu {

namespace {
constexpr uint32_t kPeriodMs = 16;
constexpr size_t kMaxLogLines = 100000;
constexpr uint32_t kStepBudgetMs = 12;
constexpr uint32_t kStartPresentMs = 200;
}  // namespace

Engine::Engine(Kit& kit, fs::path title_dir, EngineOptions options)
    : kit_(kit),
      title_dir_(std::move(title_dir)),
      options_(std::move(options)),
      settings_(options_.settings_root.empty() ? SettingsStore::DefaultBase() : options_.settings_root),
      random_(options_.seed),
      hooks_(std::make_unique<ScreenHooks>()),
      interpreter_(*this) {
  vars_.SeedRandom(options_.seed);
}

Engine::~Engine() = default;

int Engine::FrameSkipFor(uint32_t elapsed_ms) {
  if (elapsed_ms < kPeriodMs) return 0;
  uint32_t periods = elapsed_ms / kPeriodMs;
  return periods > 8 ? 0 : static_cast<int>(periods);
}

int Engine::Run(const std::function<bool()>& keep_going, const std::function<void()>& before_shut_down) {
  try {
    if (!Boot()) return 0;
    while ((!keep_going || keep_going()) && LoopOnce()) {
    }
    if (before_shut_down) before_shut_down();
    ShutDown();
  } catch (const EngineError& e) {
    kit_.ShowMessageBox(config_.window_caption, e.what());
  } catch (...) {
    kit_.ShowMessageBox(config_.window_caption, "");
  }
  return 0;
}

bool Engine::ReadConfiguration() {
  if (ReadEngineConfiguration(title_dir_, settings_, config_)) return false;
  // The developer switch may have moved the title to another folder.
  title_dir_ = config_.title_dir;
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
  if (!kit_.Start(setup)) throw EngineError("the window could not be opened");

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
}

bool Engine::Boot() {
  if (!ReadConfiguration()) return false;
  SetUpKit();
  hooks_->RunStartup(*this);
  booted_ = true;
  if (shell_.quit_requested) return true;  // the loop ends at once; shut-down still runs
  kit_.SetRestoreCallback([this] { hooks_->ReloadGraphics(*this); });
  uint32_t start = kit_.Tick();
  while (kit_.Tick() - start < kStartPresentMs) Present();
  return true;
}

bool Engine::LoopOnce() {
  if (shell_.quit_requested) return false;
  shell_.frame_start_time = kit_.Tick();
  OneFrame();
  if (kit_.ProcessMessages() == -1) return false;
  EndFrame();
  return true;
}

void Engine::EndFrame() {
  shell_.frame_skip = FrameSkipFor(kit_.Tick() - shell_.frame_start_time);
  Present();
  shell_.frame_counter += 1;
}

void Engine::Present() {
  kit_.Present();
  ++presented_frames_;
}

void Engine::ShutDown() {
  if (!booted_) return;
  booted_ = false;
  if (shell_.screen_mode == 1) {
    // Leave full screen, but remember it so that the next start is full screen again.
    hooks_->SetScreenMode(*this, 0);
    settings_.WriteInt("Software\\" + config_.registry_key, config_.registry_section, "CFG_SCR", 1);
  }
  WriteLogs();
  hooks_->ShutDownSubsystems(*this);
  kit_.Shutdown();
}

void Engine::OneFrame() {
  if (InputPump()) {
    hooks_->ComposeFrame(*this);
    return;
  }
  hooks_->UpdateSound(*this);
  if (shell_.timed_wait != 0) {
    shell_.timed_wait -= static_cast<int32_t>(kPeriodMs + kPeriodMs * shell_.frame_skip);
    if (shell_.timed_wait < 0) shell_.timed_wait = 0;
    hooks_->ComposeFrame(*this);
    return;
  }
  if (shell_.playback_state != 0 || shell_.confirm_kind != ConfirmKind::None) {
    hooks_->ComposeFrame(*this);
    return;
  }
  if (shell_.sub_screen == SubScreen::None && shell_.previous_sub_screen != SubScreen::None) {
    hooks_->RefreshMessageWindow(*this);
  }
  shell_.previous_sub_screen = shell_.sub_screen;

  switch (shell_.sub_screen) {
    case SubScreen::BacklogPanel:
      hooks_->UpdateBacklogPanel(*this);
      hooks_->ComposeFrame(*this);
      return;
    case SubScreen::Settings:
      hooks_->UpdateSettings(*this);
      hooks_->ComposeFrame(*this);
      return;
    case SubScreen::WindowHidden:
    case SubScreen::Backlog:
    case SubScreen::SaveLoad:
      hooks_->ComposeFrame(*this);
      return;
    case SubScreen::None:
    case SubScreen::Panic:
      break;
  }

  switch (shell_.engine_mode) {
    case EngineMode::Game:
      if (shell_.skip_mode) {
        if (shell_.wait_state == WaitState::PageWait) {
          hooks_->EndMessagePage(*this);
          shell_.wait_state = WaitState::Running;
        } else if (shell_.wait_state == WaitState::ClickWait) {
          shell_.wait_state = WaitState::Running;
        }
      }
      switch (shell_.wait_state) {
        case WaitState::Running:
          if (debug_settings_[kDebugBreakSlot] != 1) RunScriptSteps();
          break;
        case WaitState::PageWait:
        case WaitState::ClickWait:
          UpdateClickWait();
          break;
        case WaitState::VoiceWait:
          if (!hooks_->VoicePlaying(*this)) shell_.wait_state = WaitState::Running;
          break;
        case WaitState::EffectWait:
          if (!hooks_->EffectPlaying(*this)) shell_.wait_state = WaitState::Running;
          break;
        case WaitState::VoiceAndEffectWait:
          if (!hooks_->VoicePlaying(*this) && !hooks_->EffectPlaying(*this)) shell_.wait_state = WaitState::Running;
          break;
      }
      hooks_->UpdateMangaSymbols(*this);
      break;
    case EngineMode::Choice:
      hooks_->UpdateMangaSymbols(*this);
      break;
    case EngineMode::Battle:
      hooks_->UpdateMangaSymbols(*this);
      hooks_->UpdateBattle(*this);
      break;
    case EngineMode::Viewer:
      hooks_->UpdateViewer(*this);
      break;
    case EngineMode::ScrollRoll:
      if (hooks_->RollLetsScriptRun(*this)) hooks_->RunScriptStep(*this);
      hooks_->UpdateRoll(*this);
      break;
    case EngineMode::ClickMap:
    case EngineMode::Halted:
    case EngineMode::SelectionTree:
      break;
  }
  hooks_->ComposeFrame(*this);
}

void Engine::RunScriptSteps() {
  for (;;) {
    int result = hooks_->RunScriptStep(*this);
    // A step that left the story (a halting error, a choice, another mode) ends the
    // stepping: nothing after it may run in this frame.
    if (shell_.engine_mode != EngineMode::Game) return;
    if (debug_settings_[kDebugBreakSlot] != 0) {
      debug_settings_[kDebugBreakSlot] = 1;
      return;
    }
    if (shell_.step_counter1 > 0) {
      --shell_.step_counter1;
      shell_.stop_after_step = false;
      continue;
    }
    if (int32_t& run_on = vars_.S(sv::kRunOn2); run_on > 0) {
      --run_on;
      shell_.stop_after_step = false;
      continue;
    }
    if (shell_.stop_after_step) {
      shell_.stop_after_step = false;
      shell_.step_counter1 = 0;
      return;
    }
    if (shell_.playback_state != 0) return;
    if (result == 1) return;
    if (result != 0) continue;
    if (kit_.Tick() > shell_.frame_start_time + kStepBudgetMs) return;
  }
}

void Engine::UpdateClickWait() {
  if (shell_.page_typing || !shell_.auto_mode || shell_.auto_countdown <= 0) return;
  --shell_.auto_countdown;
  if (shell_.auto_countdown == 0 && hooks_->VoicePlaying(*this)) shell_.auto_countdown = 1;
  if (shell_.auto_countdown != 0) return;
  if (shell_.wait_state == WaitState::PageWait) hooks_->EndMessagePage(*this);
  shell_.wait_state = WaitState::Running;
}

int Engine::RunFrameNested() {
  shell_.frame_start_time = kit_.Tick();
  InputPump();
  hooks_->UpdateSound(*this);
  hooks_->ComposeFrame(*this);
  if (kit_.ProcessMessages() == -1) shell_.quit_requested = true;
  EndFrame();
  return shell_.frame_skip;
}

int Engine::PaceFrameNested() {
  hooks_->UpdateSound(*this);
  if (kit_.ProcessMessages() == -1) shell_.quit_requested = true;
  shell_.frame_skip = FrameSkipFor(kit_.Tick() - shell_.frame_start_time);
  Present();
  shell_.frame_counter += 1;
  shell_.frame_start_time = kit_.Tick();
  return shell_.frame_skip;
}

void Engine::ResetToGame() {
  if (shell_.sub_screen != SubScreen::None) shell_.sub_screen = SubScreen::None;
  hooks_->ResetSubsystemsForNewScript(*this);
  shell_.step_counter1 = 0;
  hooks_->StopVoice(*this);
  hooks_->StopEffect(*this);
  if (shell_.game_context == 2) shell_.game_context = 0;
  switch (shell_.engine_mode) {
    case EngineMode::Choice:
    case EngineMode::ClickMap:
    case EngineMode::Battle:
    case EngineMode::Viewer:
    case EngineMode::SelectionTree:
      hooks_->EndMode(*this, shell_.engine_mode);
      shell_.engine_mode = EngineMode::Game;
      break;
    case EngineMode::Halted:
    case EngineMode::Game:
    case EngineMode::ScrollRoll:
      break;
  }
  shell_.wait_state = WaitState::Running;
  hooks_->EndMessagePage(*this);
}

void Engine::ReloadPersistentImages(bool full) { hooks_->ReloadPictures(*this, full); }

const CaptionAtlas& Engine::caption_atlas() {
  if (!caption_atlas_) {
    // Captions are drawn in "ＭＳ ゴシック", that is its installed stand-in.
    const FontFace* face = fonts_.Resolve(Sjis("ＭＳ ゴシック"));
    caption_atlas_ = BuildCaptionAtlas(face ? face->file : DefaultCaptionFontFile(), kit_.Dpi());
  }
  return *caption_atlas_;
}

std::optional<LoadedScript> Engine::LoadScriptEntry(std::string_view name) {
  if (!archives_) return std::nullopt;
  return archives_->LoadScriptEntry(name);
}

void Engine::DebugLog(int kind, const std::string& text_sjis) {
  if (kind == 4 && debug_settings_[debug_slot::kLogSequence] != 0 && sequence_log_.size() < kMaxLogLines) {
    sequence_log_.push_back(text_sjis);
  }
  // Kind 1 lines are the reporter's own collection.
}

void Engine::WriteLogs() {
  auto write = [this](const char* file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += SjisToUtf8(line) + "\n";
    WriteFileAtomic(title_dir_ / file, text);
  };
  if (debug_settings_[debug_slot::kLogErrors] != 0) write("_LOG_ERR.TXT", reporter_.lines());
  if (debug_settings_[debug_slot::kLogSequence] != 0) write("_LOG_SEQ.TXT", sequence_log_);
}

}  // namespace tsu
