// tsumugi's command line: the usage, the options' help and their reading.
#include "app/player_args.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tsu {

namespace {

// Printed in two places: by --help on standard output ahead of kOptions, and by BadUsage on
// standard error after its message. It ends with its own newline, which BadUsage relies on.
// Nothing ties the two texts to the parser, so a new option has to be added to both and to the
// chain in ParsePlayerArgs.
constexpr const char* kUsage =
    "usage: tsumugi [--game-dir DIR] [--headless] [--frames N] [--until-halt] [--input FILE|DIR]\n"
    "               [--screenshot FRAME:PATH]... [--shots DIR] [--dump-state PATH] [--text-hook] [--autoplay]\n"
    "               [--seed N] [--audio-dump PATH] [--settings FILE] [--rollback] [--dev] [--debug | --dap PORT]\n";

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
    "  --rollback            the wheel and PageUp/PageDown go back and forward through the pages\n"
    "                        seen (as `rollback=on` in the settings file)\n"
    "  --version             print the player's version and exit\n"
    "  --dev                 a development run: every error-log line on standard error and over\n"
    "                        the frame, and the title reloaded when a build replaces it (Shift+R)\n"
    "  --debug               debug the story with commands on standard input (see docs/cli.md)\n"
    "  --dap PORT            serve the Debug Adapter Protocol on 127.0.0.1:PORT; the story waits\n"
    "                        for the first client's configurationDone\n"
    "  --help                this text\n";

}  // namespace

// The message goes through %s, so a percent sign in a user's argument prints as it is. The
// returned 2 converts to the optional status of the callers, which lets them refuse and leave in
// one statement.
int BadUsage(const std::string& message) {
  std::fprintf(stderr, "tsumugi: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Arguments are read from left to right straight into `o`, so after an early return it holds
// whatever came before. A repeated option replaces its earlier value, except --screenshot, which
// adds up. The first argument that ends the run wins: `--frames 0 --help` returns 2, `--help
// --frames 0` returns 0.
std::optional<int> ParsePlayerArgs(int argc, char** argv, PlayerOptions& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves `i` onto the option's value, so the loop's own step then passes over it. The next
    // argument is taken whatever it looks like; with none left, `out` stays as it was.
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
      // Tells a folder the user typed, even ".", from the default one: TakeTitle offers the recent
      // titles only when this is unset.
      o.game_dir_given = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      // The tests run in order: a value exists, it is a number through to its end ("10x" is
      // refused), then its range. Refusing values below 1 keeps the default -1 meaning no limit,
      // as NextFrame reads it.
      if (!value(v) || !ParseWhole(v, o.frames) || o.frames < 1) return BadUsage("--frames needs a number above 0");
    } else if (a == "--until-halt") {
      o.until_halt = true;
    } else if (a == "--input") {
      if (!value(o.input)) return BadUsage("--input needs a file or a folder");
    } else if (a == "--screenshot") {
      int frame = 0;
      // Splits at the first colon, so the path may hold others: "120:out:a.png" gives frame 120
      // and "out:a.png". A missing value becomes npos, which must be tested before substr uses it.
      auto colon = value(v) ? v.find(':') : std::string::npos;
      if (colon == std::string::npos || !ParseWhole(v.substr(0, colon), frame) || frame < 1 || colon + 1 == v.size())
        return BadUsage("--screenshot needs FRAME:PATH");
      // One frame can have several paths, and the picture is written to each.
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
    } else if (a == "--rollback") {
      o.rollback = true;
    } else if (a == "--audio-dump") {
      if (!value(o.audio_dump)) return BadUsage("--audio-dump needs a path");
    } else if (a == "--settings") {
      if (!value(o.settings)) return BadUsage("--settings needs a file");
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--dap") {
      // Port 0 is accepted, since -1 is what marks the option as not given. The upper bound keeps
      // StartDebugger's cast to uint16_t from losing bits.
      if (!value(v) || !ParseWhole(v, o.dap_port) || o.dap_port < 0 || o.dap_port > 65535)
        return BadUsage("--dap needs a port number (0 to 65535)");
    } else if (a == "--seed") {
      if (!value(v) || !ParseWhole(v, o.seed)) return BadUsage("--seed needs a number");
    } else {
      return BadUsage("unknown argument '" + a + "'");
    }
  }
  // Checked after the loop so that the order of the two options does not matter. StartDebugger
  // tests `debug` first and would otherwise ignore the port.
  if (o.debug && o.dap_port >= 0) return BadUsage("--debug and --dap cannot be used together");
  std::error_code ec;
  // The error_code overloads report failure as false instead of throwing. The default folder is
  // checked too, but not whether it holds a title.
  if (!std::filesystem::is_directory(o.game_dir, ec)) {
    return BadUsage("--game-dir '" + o.game_dir + "' " +
                    (std::filesystem::exists(o.game_dir, ec) ? "is not a folder" : "does not exist"));
  }
  return std::nullopt;
}

}  // namespace tsu
