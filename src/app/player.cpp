// The player's run, step by step: the scripted input, the checks of the outputs a run can
// give, the lock and the title, the kit, the engine with its outputs, and the end.
#include "app/player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/shell/state_dump.h"
#include "engine/text/message_tags.h"
#include "kit/debug_channel.h"
#include "kit/quit_signal.h"
#include "kit/rename_fault.h"
#include "kit/render/image_io.h"
#include "kit/sdl/sdl_kit.h"
#include "kit/sdl/title_chooser.h"

namespace tsu {

namespace {

// Whether the story stands still until the player acts: a click or key wait outside auto
// mode, a choice or click map, a screen over the story, a confirmation.
bool WaitsForThePlayer(const ShellState& s) {
  if (s.sub_screen != SubScreen::None || s.confirm_kind != ConfirmKind::None) return true;
  switch (s.engine_mode) {
    case EngineMode::Choice:
    case EngineMode::ClickMap:
    case EngineMode::SelectionTree:
      return true;
    // The roll feeds itself; its lines leave page waits behind that nobody answers.
    case EngineMode::ScrollRoll:
      return false;
    default:
      // Auto mode turns the page by itself; voice and effect waits end by themselves.
      return (s.wait_state == WaitState::PageWait || s.wait_state == WaitState::ClickWait) && !s.auto_mode;
  }
}

}  // namespace

std::optional<int> Player::ReadInput() {
  headless_ = o_.headless;
  if (o_.input.empty()) return std::nullopt;
  // A folder holds one file a part of the run (each anchored to its own script).
  std::vector<std::string> files;
  std::error_code ec;
  if (std::filesystem::is_directory(o_.input, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(o_.input, ec)) {
      if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(o_.input);
  }
  for (const auto& file : files) {
    auto text = ReadFileBytes(file);
    if (!text) return BadUsage("cannot read input file '" + file + "'");
    auto script = ParseInputScript(std::string(text->begin(), text->end()));
    if (!script.error.empty()) {
      std::fprintf(stderr, "tsumugi: %s:%d: %s\n", file.c_str(), script.error_line, script.error.c_str());
      return 2;
    }
    events_.insert(events_.end(), std::make_move_iterator(script.events.begin()),
                   std::make_move_iterator(script.events.end()));
  }
  return std::nullopt;
}

std::optional<int> Player::CheckOutputs() const {
  // Without a display SDL may still "open" a window nobody can see and run for ever.
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  // In the browser the page's canvas is the window.
  constexpr bool kInBrowser =
#ifdef __EMSCRIPTEN__
      true;
#else
      false;
#endif
  if (!kInBrowser && !headless_ && !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
    std::fputs(
        "tsumugi: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "run with --headless to play without a window\n",
        stderr);
    return 1;
  }
  if (!headless_) {
    for (const auto& [frame, paths] : o_.screenshots) {
      for (const auto& path : paths) {
        std::fprintf(stderr,
                     "tsumugi: warning: the screenshot '%s' of frame %d will not be taken: screenshots are taken in "
                     "--headless runs only\n",
                     path.c_str(), frame);
      }
    }
    if (!o_.audio_dump.empty()) {
      std::fprintf(stderr,
                   "tsumugi: warning: the audio dump '%s' will not be written: it is written in --headless runs only\n",
                   o_.audio_dump.c_str());
    }
  }
  return std::nullopt;
}

std::optional<int> Player::ArmRenameFault() const {
  // Crash tests: killed just before the rename that follows the first N (docs/cli.md).
  if (const char* n = std::getenv("TSUMUGI_FAULT_AFTER_RENAMES"); n != nullptr && *n != '\0') {
    int renames = -1;
    if (!ParseWhole(n, renames) || renames < 0) {
      return BadUsage("TSUMUGI_FAULT_AFTER_RENAMES needs a number of renames, not '" + std::string(n) + "'");
    }
    KillAfterRenames(renames);
  }
  return std::nullopt;
}

std::optional<int> Player::TakeTitle() {
#ifndef __EMSCRIPTEN__
  // One windowed player a user: a second copy says which title is playing and ends
  // (status 1: it did not start). Headless runs are simulations and may run side by side.
  // In the browser the page is the one copy.
  if (!headless_ && !lock_.Acquire("TALO_EXEC")) {
    const std::string playing = lock_.holder().empty() ? std::string("a title") : "'" + lock_.holder() + "'";
    ShowStartMessage("Tsumugi",
                     "the player is already running " + playing + " (one copy a user); close it to start another");
    return 1;
  }
#endif
  // The player's own settings. A headless run is a simulation: it reads them only from
  // --settings, so that tests and the demo run do not depend on the machine's.
  player_path_ = o_.settings.empty() ? PlayerSettingsPath() : std::filesystem::path(o_.settings);
  player_ = headless_ && o_.settings.empty() ? PlayerSettings{} : LoadPlayerSettings(player_path_);
  if (headless_) return std::nullopt;
#ifdef __EMSCRIPTEN__
  // The page has chosen the folder (and keeps the settings' folder in IndexedDB); a folder
  // without the title's configuration is refused in words the page shows.
  if (!FindCaseInsensitive(o_.game_dir, "_CONFIG.TAL")) {
    std::fprintf(stderr, "tsumugi: no title in '%s': it has no _CONFIG.TAL\n", o_.game_dir.c_str());
    return 1;
  }
#else
  // Started from the desktop, outside any title: offer the titles played recently.
  if (!o_.game_dir_given && !FindCaseInsensitive(o_.game_dir, "_CONFIG.TAL")) {
    auto chosen = ChooseTitleFolder(player_.recent);
    if (!chosen) return 0;
    o_.game_dir = *chosen;
  }
  if (FindCaseInsensitive(o_.game_dir, "_CONFIG.TAL")) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(o_.game_dir, ec);
    lock_.Describe((ec ? std::filesystem::path(o_.game_dir) : folder).string());
    PlayerSettings now = LoadPlayerSettings(player_path_);
    RememberTitle(now, (ec ? std::filesystem::path(o_.game_dir) : folder).string());
    if (now != LoadPlayerSettings(player_path_)) SavePlayerSettings(player_path_, now);
  }
#endif
  return std::nullopt;
}

void Player::MakeKit() {
  if (headless_) {
    auto hk = std::make_unique<HeadlessKit>();
    headless_kit_ = hk.get();
    hk->SetInput(std::move(events_));
    kit_ = std::move(hk);
    return;
  }
  SdlWindowOptions window;
  window.scaling = player_.scaling;
  window.hidpi = player_.hidpi;
  window.scaling_menu = player_.scaling_menu;
  window.sharp_text = player_.sharp_text;
  window.gamepad = player_.gamepad;
  window.on_scaling_changed = [path = player_path_](ScaleFilter filter) {
    // Read again: another player may have changed other settings meanwhile.
    PlayerSettings now = LoadPlayerSettings(path);
    now.scaling = filter;
    SavePlayerSettings(path, now);
  };
  kit_ = CreateSdlKit(SdlPresentPath::WindowSurface, true, std::move(window));
}

void Player::HookHeadlessOutputs() {
  if (!headless_kit_) return;
  if (!o_.audio_dump.empty()) {
    if (audio_dump_.Open(o_.audio_dump, 44100, 2)) {
      headless_kit_->OnMix([this](std::span<const int16_t> samples) { audio_dump_.Write(samples); });
    } else {
      std::fprintf(stderr, "tsumugi: cannot write audio dump '%s'\n", o_.audio_dump.c_str());
      audio_dump_failed_ = true;
    }
  }
  headless_kit_->OnPresent(
      [this](int frame, const render::Image& image) {
        last_frame_ = frame;
        auto it = o_.screenshots.find(frame);
        if (it == o_.screenshots.end()) return;
        for (const auto& path : it->second) {
          if (!render::WritePng(path, image)) {
            std::fprintf(stderr, "tsumugi: cannot write screenshot '%s'\n", path.c_str());
            ++failed_screenshots_;
          }
        }
      },
      [this](int frame) { return o_.screenshots.contains(frame); });
  headless_kit_->OnShot([this](const std::string& name, const render::Image& image) {
    // `shot NAME` writes NAME.png; a name that already ends in ".png" keeps it.
    std::string file = name;
    if (!file.ends_with(".png")) file += ".png";
    const std::string path = (std::filesystem::path(o_.shots_dir) / file).string();
    if (!render::WritePng(path, image)) {
      std::fprintf(stderr, "tsumugi: cannot write screenshot '%s'\n", path.c_str());
      ++failed_screenshots_;
    }
  });
}

void Player::MakeEngine() {
  EngineOptions options;
  options.seed = o_.seed;
  options.autoplay = o_.autoplay;
  options.free_window_size = player_.free_resize;
  options.key_help = player_.key_help;
  options.key_list_item = player_.key_help && player_.help_menu;
  options.every_frame = player_.every_frame;
  options.rollback = o_.rollback || player_.rollback;
  options.dev = o_.dev;
  options.key_bindings = player_.key_bindings;
  engine_ = std::make_unique<Engine>(*kit_, o_.game_dir, options);
  for (const std::string& problem : engine_->key_map_problems()) {
    std::fprintf(stderr, "tsumugi: %s: %s (the key keeps its default)\n", player_path_.string().c_str(),
                 problem.c_str());
  }
  // Each message line as the player reads it: standard output (--text-hook), and the
  // destinations the player's settings switch on.
  if (player_.clipboard || !player_.text_file.empty() || !player_.text_socket.empty()) {
    std::function<bool(std::string_view)> clipboard;
    if (player_.clipboard) clipboard = [this](std::string_view utf8) { return kit_->CopyToClipboard(utf8); };
    text_out_.emplace(player_.text_file, player_.text_socket, std::move(clipboard));
  }
  // Self-voicing, when switched on and the speech service answers.
  if (player_.speech) {
    speech_.emplace();
    if (speech_->Available()) {
      voicing_.emplace([this](std::string_view utf8) { speech_->Say(utf8); }, [this] { speech_->Cancel(); });
    }
  }
  if (o_.text_hook || text_out_ || voicing_) {
    engine_->SetMessageObserver([this, hook = o_.text_hook](const std::string& line_sjis) {
      if (voicing_) voicing_->OnMessageLine(line_sjis);
      const std::string text = SjisToUtf8(StripMessageTags(line_sjis));
      if (hook) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      if (text_out_) text_out_->Line(text);
    });
  }
}

std::optional<int> Player::StartDebugger() {
  // The debugger, polled between frames on this thread.
  if (o_.debug) {
    debug_ = DebugHost::Console(*engine_, StandardInputChannel(), [](const std::string& line) {
      std::fprintf(stdout, "%s\n", line.c_str());
      std::fflush(stdout);
    });
  } else if (o_.dap_port >= 0) {
    std::string error;
    debug_ = DebugHost::Adapter(*engine_, static_cast<uint16_t>(o_.dap_port), &error);
    if (!debug_) {
      std::fprintf(stderr, "tsumugi: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "tsumugi: debug adapter listening on 127.0.0.1:%u\n", debug_->port());
  }
  return std::nullopt;
}

bool Player::NextFrame() {
  if (QuitSignal() != 0) return false;
  if (debug_) debug_->Frame(headless_);
  if (headless_kit_) headless_kit_->ReachAnchor(engine_->interpreter().slot(0).name);
  if (voicing_) voicing_->Frame(*engine_);
  if (o_.frames > 0 && engine_->presented_frames() >= o_.frames) return false;
  if (o_.until_halt && headless_kit_) {
    const auto& s = engine_->shell();
    if (s.engine_mode == EngineMode::Halted) return false;
    if (WaitsForThePlayer(s) && headless_kit_->InputExhausted()) return false;
  }
  return true;
}

void Player::DumpState() {
  if (!o_.dump_state.empty() && !WriteFileAtomic(o_.dump_state, DumpStateJson(*engine_))) {
    std::fprintf(stderr, "tsumugi: cannot write state dump '%s'\n", o_.dump_state.c_str());
    dump_failed_ = true;
  }
}

int Player::Finish(int status) {
  if (debug_) debug_->Finish(status);
  if (status == 0 && engine_->config().record.empty()) {
    std::fprintf(stderr, "tsumugi: no title in '%s': it has no _CONFIG.TAL\n", o_.game_dir.c_str());
  }
  if (headless_kit_) {
    for (const auto& [frame, paths] : o_.screenshots) {
      if (frame <= last_frame_) continue;
      for (const auto& path : paths) {
        std::fprintf(stderr,
                     "tsumugi: warning: the screenshot '%s' of frame %d was not taken: the run ended at frame %d\n",
                     path.c_str(), frame, last_frame_);
      }
    }
  }
  if (headless_kit_ && !o_.audio_dump.empty() && !audio_dump_failed_) {
    headless_kit_->OnMix(nullptr);
    if (!audio_dump_.Close()) {
      std::fprintf(stderr, "tsumugi: cannot write audio dump '%s'\n", o_.audio_dump.c_str());
      audio_dump_failed_ = true;
    }
  }
  if (QuitSignal() != 0) return 128 + QuitSignal();
  if (status != 0) return status;
  return failed_screenshots_ > 0 || dump_failed_ || audio_dump_failed_ ? 1 : 0;
}

int Player::Run() {
  if (auto end = ReadInput()) return *end;
  if (auto end = CheckOutputs()) return *end;
  // SIGINT and SIGTERM end the start-up at its next stage and the main loop at the next
  // frame, so that the state dump and the logs are still written.
  CatchQuitSignals();
  if (auto end = ArmRenameFault()) return *end;
  if (auto end = TakeTitle()) return *end;
  MakeKit();
  HookHeadlessOutputs();
  MakeEngine();
  if (auto end = StartDebugger()) return *end;
  return Finish(engine_->Run([this] { return NextFrame(); }, [this] { DumpState(); }));
}

}  // namespace tsu
