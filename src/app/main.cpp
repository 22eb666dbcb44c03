// tsumugi: the player. Plays the title in --game-dir (default: the current folder) in a
// window, or headless for tests and the demo run.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/access/self_voicing.h"
#include "engine/debug/debug_host.h"
#include "engine/shell/engine.h"
#include "engine/shell/state_dump.h"
#include "engine/text/message_tags.h"
#include "kit/audio/wav_writer.h"
#include "kit/debug_channel.h"
#include "kit/headless/headless_kit.h"
#include "kit/instance_lock.h"
#include "kit/player_settings.h"
#include "kit/quit_signal.h"
#include "kit/rename_fault.h"
#include "kit/render/image_io.h"
#include "kit/sdl/sdl_kit.h"
#include "kit/sdl/title_chooser.h"
#include "kit/speech.h"
#include "kit/text_out.h"

namespace {

constexpr const char* kUsage =
    "usage: tsumugi [--game-dir DIR] [--headless] [--frames N] [--until-halt] [--input FILE|DIR]\n"
    "               [--screenshot FRAME:PATH]... [--shots DIR] [--dump-state PATH] [--text-hook] [--autoplay]\n"
    "               [--seed N] [--audio-dump PATH] [--settings FILE] [--dev] [--debug | --dap PORT]\n";

constexpr const char* kOptions =
    "\n"
    "  --game-dir DIR        the title's folder (default: the current folder), holding _CONFIG.TAL\n"
    "                        and the tl_*.tal archives\n"
    "  --headless            no window: an in-memory screen, a virtual clock of 16 ms per frame,\n"
    "                        input only from --input\n"
    "  --frames N            stop after the N-th presented frame\n"
    "  --until-halt          stop when the engine halts, or when the story waits and no scripted\n"
    "                        input is left\n"
    "  --input FILE|DIR      scripted input, one event a line (see docs/cli.md); a folder's *.txt\n"
    "                        files are read in name order\n"
    "  --screenshot N:PATH   write the picture presented at frame N as PNG; may be repeated\n"
    "  --shots DIR           the folder of the input's `shot` screenshots (default: the current one)\n"
    "  --dump-state PATH     write the engine state as JSON at exit\n"
    "  --text-hook           print each message line to standard output in UTF-8\n"
    "  --autoplay            auto mode on, the first option of every choice taken\n"
    "  --seed N              seed of the engine's random generator\n"
    "  --audio-dump PATH     write the headless run's sound mix as a WAV (16-bit stereo 44100 Hz)\n"
    "  --settings FILE       the player's own settings file (default: player.ini in\n"
    "                        $XDG_CONFIG_HOME/tsumugi; a --headless run reads one only when given)\n"
    "  --version             print the player's version and exit\n"
    "  --dev                 a development run: every error-log line on standard error and over\n"
    "                        the frame, and the title reloaded when a build replaces it (Shift+R)\n"
    "  --debug               debug the story with commands on standard input (see docs/cli.md)\n"
    "  --dap PORT            serve the Debug Adapter Protocol on 127.0.0.1:PORT; the story waits\n"
    "                        for the first client's configurationDone\n"
    "  --help                this text\n";

struct Options {
  std::string game_dir = ".";
  bool game_dir_given = false;
  bool headless = false;
  long frames = -1;
  bool until_halt = false;
  std::string input;
  std::map<int, std::vector<std::string>> screenshots;
  std::string shots_dir = ".";
  std::string dump_state;
  bool text_hook = false;
  bool autoplay = false;
  uint64_t seed = 0;
  std::string audio_dump;
  std::string settings;
  bool dev = false;
  bool debug = false;
  int dap_port = -1;
};

int BadUsage(const std::string& message) {
  std::fprintf(stderr, "tsumugi: %s\n%s", message.c_str(), kUsage);
  return 2;
}

template <typename T>
bool ParseWhole(const std::string& s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Returns an exit status when the arguments are bad, -1 when they parsed.
int ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("tsumugi %s\n", TSUMUGI_VERSION);
      return 0;
    } else if (a == "--game-dir") {
      if (!value(o.game_dir)) return BadUsage("--game-dir needs a folder");
      o.game_dir_given = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      if (!value(v) || !ParseWhole(v, o.frames) || o.frames < 1) return BadUsage("--frames needs a number above 0");
    } else if (a == "--until-halt") {
      o.until_halt = true;
    } else if (a == "--input") {
      if (!value(o.input)) return BadUsage("--input needs a file or a folder");
    } else if (a == "--screenshot") {
      int frame = 0;
      auto colon = value(v) ? v.find(':') : std::string::npos;
      if (colon == std::string::npos || !ParseWhole(v.substr(0, colon), frame) || frame < 1 || colon + 1 == v.size())
        return BadUsage("--screenshot needs FRAME:PATH");
      o.screenshots[frame].push_back(v.substr(colon + 1));
    } else if (a == "--shots") {
      if (!value(o.shots_dir)) return BadUsage("--shots needs a folder");
    } else if (a == "--dump-state") {
      if (!value(o.dump_state)) return BadUsage("--dump-state needs a path");
    } else if (a == "--text-hook") {
      o.text_hook = true;
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--dev") {
      o.dev = true;
    } else if (a == "--audio-dump") {
      if (!value(o.audio_dump)) return BadUsage("--audio-dump needs a path");
    } else if (a == "--settings") {
      if (!value(o.settings)) return BadUsage("--settings needs a file");
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--dap") {
      if (!value(v) || !ParseWhole(v, o.dap_port) || o.dap_port < 0 || o.dap_port > 65535)
        return BadUsage("--dap needs a port number (0 to 65535)");
    } else if (a == "--seed") {
      if (!value(v) || !ParseWhole(v, o.seed)) return BadUsage("--seed needs a number");
    } else {
      return BadUsage("unknown argument '" + a + "'");
    }
  }
  if (o.debug && o.dap_port >= 0) return BadUsage("--debug and --dap cannot be used together");
  std::error_code ec;
  if (!std::filesystem::is_directory(o.game_dir, ec)) {
    return BadUsage("--game-dir '" + o.game_dir + "' " +
                    (std::filesystem::exists(o.game_dir, ec) ? "is not a folder" : "does not exist"));
  }
  return -1;
}

// Whether the story stands still until the player acts: a click or key wait outside auto
// mode, a choice or click map, a screen over the story, a confirmation.
bool WaitsForThePlayer(const tsu::ShellState& s) {
  if (s.sub_screen != tsu::SubScreen::None || s.confirm_kind != tsu::ConfirmKind::None) return true;
  switch (s.engine_mode) {
    case tsu::EngineMode::Choice:
    case tsu::EngineMode::ClickMap:
    case tsu::EngineMode::SelectionTree:
      return true;
    // The roll feeds itself; its lines leave page waits behind that nobody answers.
    case tsu::EngineMode::ScrollRoll:
      return false;
    default:
      // Auto mode turns the page by itself; voice and effect waits end by themselves.
      return (s.wait_state == tsu::WaitState::PageWait || s.wait_state == tsu::WaitState::ClickWait) && !s.auto_mode;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int status = ParseArgs(argc, argv, o); status >= 0) return status;

  std::vector<tsu::InputEvent> events;
  if (!o.input.empty()) {
    // A folder holds one file a part of the run (each anchored to its own script).
    std::vector<std::string> files;
    std::error_code ec;
    if (std::filesystem::is_directory(o.input, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(o.input, ec)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(o.input);
    }
    for (const auto& file : files) {
      auto text = tsu::ReadFileBytes(file);
      if (!text) return BadUsage("cannot read input file '" + file + "'");
      auto script = tsu::ParseInputScript(std::string(text->begin(), text->end()));
      if (!script.error.empty()) {
        std::fprintf(stderr, "tsumugi: %s:%d: %s\n", file.c_str(), script.error_line, script.error.c_str());
        return 2;
      }
      events.insert(events.end(), std::make_move_iterator(script.events.begin()),
                    std::make_move_iterator(script.events.end()));
    }
  }
  const bool headless = o.headless;

  // Without a display SDL may still "open" a window nobody can see and run for ever.
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (!headless && !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
    std::fputs(
        "tsumugi: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "run with --headless to play without a window\n",
        stderr);
    return 1;
  }
  if (!headless) {
    for (const auto& [frame, paths] : o.screenshots) {
      for (const auto& path : paths) {
        std::fprintf(stderr,
                     "tsumugi: warning: the screenshot '%s' of frame %d will not be taken: screenshots are taken in "
                     "--headless runs only\n",
                     path.c_str(), frame);
      }
    }
    if (!o.audio_dump.empty()) {
      std::fprintf(stderr,
                   "tsumugi: warning: the audio dump '%s' will not be written: it is written in --headless runs only\n",
                   o.audio_dump.c_str());
    }
  }
  // SIGINT and SIGTERM end the start-up at its next stage and the main loop at the next frame,
  // so that the state dump and the logs are still written.
  tsu::CatchQuitSignals();
  // Crash tests: killed just before the rename that follows the first N (docs/cli.md).
  if (const char* n = std::getenv("TSUMUGI_FAULT_AFTER_RENAMES"); n != nullptr && *n != '\0') {
    int renames = -1;
    if (!ParseWhole(n, renames) || renames < 0) {
      return BadUsage("TSUMUGI_FAULT_AFTER_RENAMES needs a number of renames, not '" + std::string(n) + "'");
    }
    tsu::KillAfterRenames(renames);
  }

  // One windowed player a user: a second copy says which title is playing and ends
  // (status 1: it did not start). Headless runs are simulations and may run side by side.
  tsu::InstanceLock lock;
  if (!headless && !lock.Acquire("TALO_EXEC")) {
    const std::string playing = lock.holder().empty() ? std::string("a title") : "'" + lock.holder() + "'";
    tsu::ShowStartMessage("Tsumugi",
                          "the player is already running " + playing + " (one copy a user); close it to start another");
    return 1;
  }

  // The player's own settings. A headless run is a simulation: it reads them only from
  // --settings, so that tests and the demo run do not depend on the machine's.
  const std::filesystem::path player_path =
      o.settings.empty() ? tsu::PlayerSettingsPath() : std::filesystem::path(o.settings);
  const tsu::PlayerSettings player =
      headless && o.settings.empty() ? tsu::PlayerSettings{} : tsu::LoadPlayerSettings(player_path);
  if (!headless) {
    // Started from the desktop, outside any title: offer the titles played recently.
    if (!o.game_dir_given && !tsu::FindCaseInsensitive(o.game_dir, "_CONFIG.TAL")) {
      auto chosen = tsu::ChooseTitleFolder(player.recent);
      if (!chosen) return 0;
      o.game_dir = *chosen;
    }
    if (tsu::FindCaseInsensitive(o.game_dir, "_CONFIG.TAL")) {
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::canonical(o.game_dir, ec);
      lock.Describe((ec ? std::filesystem::path(o.game_dir) : folder).string());
      tsu::PlayerSettings now = tsu::LoadPlayerSettings(player_path);
      tsu::RememberTitle(now, (ec ? std::filesystem::path(o.game_dir) : folder).string());
      if (now != tsu::LoadPlayerSettings(player_path)) tsu::SavePlayerSettings(player_path, now);
    }
  }

  std::unique_ptr<tsu::Kit> kit;
  tsu::HeadlessKit* headless_kit = nullptr;
  if (headless) {
    auto hk = std::make_unique<tsu::HeadlessKit>();
    headless_kit = hk.get();
    hk->SetInput(std::move(events));
    kit = std::move(hk);
  } else {
    tsu::SdlWindowOptions window;
    window.scaling = player.scaling;
    window.hidpi = player.hidpi;
    window.scaling_menu = player.scaling_menu;
    window.gamepad = player.gamepad;
    window.on_scaling_changed = [&](tsu::ScaleFilter filter) {
      // Read again: another player may have changed other settings meanwhile.
      tsu::PlayerSettings now = tsu::LoadPlayerSettings(player_path);
      now.scaling = filter;
      tsu::SavePlayerSettings(player_path, now);
    };
    kit = tsu::CreateSdlKit(tsu::SdlPresentPath::WindowSurface, true, std::move(window));
  }

  int failed_screenshots = 0;
  int last_frame = 0;
  // The mix goes to the file as it is made; the sizes in its header are written at the end.
  tsu::audio::WavFileWriter audio_dump;
  bool audio_dump_failed = false;
  if (headless_kit && !o.audio_dump.empty()) {
    if (audio_dump.Open(o.audio_dump, 44100, 2)) {
      headless_kit->OnMix([&](std::span<const int16_t> samples) { audio_dump.Write(samples); });
    } else {
      std::fprintf(stderr, "tsumugi: cannot write audio dump '%s'\n", o.audio_dump.c_str());
      audio_dump_failed = true;
    }
  }
  if (headless_kit) {
    headless_kit->OnPresent(
        [&](int frame, const tsu::render::Image& image) {
          last_frame = frame;
          auto it = o.screenshots.find(frame);
          if (it == o.screenshots.end()) return;
          for (const auto& path : it->second) {
            if (!tsu::render::WritePng(path, image)) {
              std::fprintf(stderr, "tsumugi: cannot write screenshot '%s'\n", path.c_str());
              ++failed_screenshots;
            }
          }
        },
        [&](int frame) { return o.screenshots.contains(frame); });
    headless_kit->OnShot([&](const std::string& name, const tsu::render::Image& image) {
      // `shot NAME` writes NAME.png; a name that already ends in ".png" keeps it.
      std::string file = name;
      if (!file.ends_with(".png")) file += ".png";
      const std::string path = (std::filesystem::path(o.shots_dir) / file).string();
      if (!tsu::render::WritePng(path, image)) {
        std::fprintf(stderr, "tsumugi: cannot write screenshot '%s'\n", path.c_str());
        ++failed_screenshots;
      }
    });
  }

  tsu::EngineOptions options;
  options.seed = o.seed;
  options.autoplay = o.autoplay;
  options.free_window_size = player.free_resize;
  options.key_help = player.key_help;
  options.key_bindings = player.key_bindings;
  options.dev = o.dev;
  tsu::Engine engine(*kit, o.game_dir, options);
  for (const std::string& problem : engine.key_map_problems()) {
    std::fprintf(stderr, "tsumugi: %s: %s (the key keeps its default)\n", player_path.string().c_str(),
                 problem.c_str());
  }
  // Each message line as the player reads it: standard output (--text-hook), and the
  // destinations the player's settings switch on.
  std::optional<tsu::TextOut> text_out;
  if (player.clipboard || !player.text_file.empty() || !player.text_socket.empty()) {
    std::function<bool(std::string_view)> clipboard;
    if (player.clipboard) clipboard = [&kit](std::string_view utf8) { return kit->CopyToClipboard(utf8); };
    text_out.emplace(player.text_file, player.text_socket, std::move(clipboard));
  }
  // Self-voicing, when switched on and the speech service answers.
  std::optional<tsu::Speech> speech;
  std::optional<tsu::SelfVoicing> voicing;
  if (player.speech) {
    speech.emplace();
    if (speech->Available()) {
      voicing.emplace([&](std::string_view utf8) { speech->Say(utf8); }, [&] { speech->Cancel(); });
    }
  }
  if (o.text_hook || text_out || voicing) {
    engine.SetMessageObserver([&, hook = o.text_hook](const std::string& line_sjis) {
      if (voicing) voicing->OnMessageLine(line_sjis);
      const std::string text = tsu::SjisToUtf8(tsu::StripMessageTags(line_sjis));
      if (hook) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      if (text_out) text_out->Line(text);
    });
  }
  // The debugger, polled between frames on this thread.
  std::unique_ptr<tsu::DebugHost> debug;
  if (o.debug) {
    debug = tsu::DebugHost::Console(engine, tsu::StandardInputChannel(), [](const std::string& line) {
      std::fprintf(stdout, "%s\n", line.c_str());
      std::fflush(stdout);
    });
  } else if (o.dap_port >= 0) {
    std::string error;
    debug = tsu::DebugHost::Adapter(engine, static_cast<uint16_t>(o.dap_port), &error);
    if (!debug) {
      std::fprintf(stderr, "tsumugi: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "tsumugi: debug adapter listening on 127.0.0.1:%u\n", debug->port());
  }
  bool dump_failed = false;
  const int status = engine.Run(
      [&] {
        if (tsu::QuitSignal() != 0) return false;
        if (debug) debug->Frame(headless);
        if (headless_kit) headless_kit->ReachAnchor(engine.interpreter().slot(0).name);
        if (voicing) voicing->Frame(engine);
        if (o.frames > 0 && engine.presented_frames() >= o.frames) return false;
        if (o.until_halt && headless_kit) {
          const auto& s = engine.shell();
          if (s.engine_mode == tsu::EngineMode::Halted) return false;
          if (WaitsForThePlayer(s) && headless_kit->InputExhausted()) return false;
        }
        return true;
      },
      [&] {
        if (!o.dump_state.empty() && !tsu::WriteFileAtomic(o.dump_state, tsu::DumpStateJson(engine))) {
          std::fprintf(stderr, "tsumugi: cannot write state dump '%s'\n", o.dump_state.c_str());
          dump_failed = true;
        }
      });
  if (debug) debug->Finish(status);
  if (status == 0 && headless && engine.config().record.empty()) {
    std::fprintf(stderr, "tsumugi: no title in '%s': it has no _CONFIG.TAL\n", o.game_dir.c_str());
  }
  if (headless_kit) {
    for (const auto& [frame, paths] : o.screenshots) {
      if (frame <= last_frame) continue;
      for (const auto& path : paths) {
        std::fprintf(stderr,
                     "tsumugi: warning: the screenshot '%s' of frame %d was not taken: the run ended at frame %d\n",
                     path.c_str(), frame, last_frame);
      }
    }
  }
  if (headless_kit && !o.audio_dump.empty() && !audio_dump_failed) {
    headless_kit->OnMix(nullptr);
    if (!audio_dump.Close()) {
      std::fprintf(stderr, "tsumugi: cannot write audio dump '%s'\n", o.audio_dump.c_str());
      audio_dump_failed = true;
    }
  }
  if (tsu::QuitSignal() != 0) return 128 + tsu::QuitSignal();
  if (status != 0) return status;
  return failed_screenshots > 0 || dump_failed || audio_dump_failed ? 1 : 0;
}
