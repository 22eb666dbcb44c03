// Parser of the headless kit's scripted input.
#include "kit/headless/input_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <sstream>
#include <utility>

#include "kit/pad_pointer.h"

namespace tsu {
namespace {

// Parses a whole word as a decimal or 0x number and gives nullopt for anything else. "-0x10" loses
// its sign, then its prefix, and comes back as -16. "12a" fails because the scan stops before the
// end of the word, and a value too large for int fails through ec.
std::optional<int> ParseNumber(std::string_view s) {
  int base = 10;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  // A bare "0x" is not long enough to count as hex. It stays in base 10, where the scan stops at
  // the x and the word is refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return negative ? -value : value;
}

// The results are single bits, the form InputLatch::Button takes them in: "middle" is 4, so bit 2
// there.
std::optional<int> ParseButton(std::string_view s) {
  if (s == "left") return 1;
  if (s == "right") return 2;
  if (s == "middle") return 4;
  return std::nullopt;
}

// Splits at spaces and tabs into at most max_words words. With a limit of 3, "5 text Hello big
// world" gives "5", "text" and "Hello big world"; with 64 it gives five words.
std::vector<std::string> SplitWords(std::string_view line, size_t max_words) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (words.size() + 1 == max_words) {
      // The last word takes the rest of the line (captions and texts may hold spaces).
      size_t end = line.find_last_not_of(" \t\r");
      words.emplace_back(line.substr(i, end + 1 - i));
      break;
    }
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

}  // namespace

// Reads the text line by line and stops at the first bad one. `anchor` is the only state carried
// from line to line; events are gathered in file order and sorted by frame at the end.
InputScript ParseInputScript(std::string_view text) {
  InputScript script;
  std::istringstream in{std::string(text)};
  std::string raw;
  int line_no = 0;
  // Clearing the events means that a script with an error yields none at all, not the part before
  // the bad line.
  auto fail = [&](std::string message) {
    script.error = std::move(message);
    script.error_line = line_no;
    script.events.clear();
    return script;
  };
  std::string anchor;
  while (std::getline(in, raw)) {
    ++line_no;
    std::string_view line = raw;
    // The comment is cut off before the line is split, so a `#` also ends captions and texts: "5
    // text a#b" types "a".
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto head = SplitWords(line, 3);
    if (head.empty()) continue;
    if (head[0] == "after") {
      if (head.size() != 2) return fail("usage: after SCRIPT");
      // Holds for every event line below until the next `after`. It is put in upper case because
      // HeadlessKit::ReachAnchor is given script names that way.
      anchor = head[1];
      std::transform(anchor.begin(), anchor.end(), anchor.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      continue;
    }
    auto frame = ParseNumber(head[0]);
    // Presented frames are numbered from 1, so frame 0 and negative frames are errors.
    if (!frame || *frame < 1) return fail("bad frame number '" + head[0] + "'");
    if (head.size() < 2) return fail("missing event after the frame number");
    const std::string& verb = head[1];
    InputEvent ev;
    ev.frame = *frame;
    ev.anchor = anchor;
    if (verb == "menu" || verb == "drop" || verb == "text" || verb == "shot") {
      if (head.size() < 3 || head[2].empty()) return fail("'" + verb + "' needs an argument");
      // With no slash and no leading dot, a shot's name can't lead into another folder.
      if (verb == "shot" && (head[2].find('/') != std::string::npos || head[2].starts_with('.'))) {
        return fail("a shot is named by a plain file name");
      }
      ev.kind = verb == "menu"   ? InputEvent::Kind::Menu
                : verb == "drop" ? InputEvent::Kind::Drop
                : verb == "shot" ? InputEvent::Kind::Shot
                                 : InputEvent::Kind::Text;
      ev.text = head[2];
      script.events.push_back(ev);
      continue;
    }
    // The first split left all the arguments in one word, such as "10 20 right". Splitting again
    // gives them one by one, so surplus ones can be counted and refused.
    auto words = SplitWords(line, 64);
    // These are views into `words`, which must stay alive and unchanged for as long as args is
    // used.
    std::vector<std::string_view> args(words.begin() + 2, words.end());
    // Checks the argument count before it reads args[0] and args[1]. A third argument is allowed
    // only through need_max and is left to the caller.
    auto coords = [&](size_t need_min, size_t need_max) -> bool {
      if (args.size() < need_min || args.size() > need_max) return false;
      auto x = ParseNumber(args[0]);
      auto y = ParseNumber(args[1]);
      if (!x || !y) return false;
      ev.x = *x;
      ev.y = *y;
      return true;
    };
    if (verb == "move") {
      if (!coords(2, 2)) return fail("usage: FRAME move X Y");
      ev.kind = InputEvent::Kind::Move;
      script.events.push_back(ev);
    } else if (verb == "click" || verb == "tap" || verb == "down" || verb == "up") {
      if (!coords(2, 3)) return fail("usage: FRAME " + verb + " X Y [left|right|middle]");
      // Without a button name the left button (1) is meant.
      auto button = args.size() == 3 ? ParseButton(args[2]) : std::optional<int>(1);
      if (!button) return fail("unknown button '" + std::string(args[2]) + "'");
      ev.buttons = *button;
      // The same ev is pushed twice, so press and release share position and button. "10 click 5
      // 5" becomes Down at frame 10 and Up at frame 11; a tap leaves both at frame 10.
      if (verb == "click" || verb == "tap") {
        // A tap is a press and release that both arrive before the same frame.
        ev.kind = InputEvent::Kind::Down;
        script.events.push_back(ev);
        ev.kind = InputEvent::Kind::Up;
        if (verb == "click") ev.frame += 1;
      } else {
        ev.kind = verb == "down" ? InputEvent::Kind::Down : InputEvent::Kind::Up;
      }
      script.events.push_back(ev);
    } else if (verb == "wheel") {
      auto n = args.size() == 1 ? ParseNumber(args[0]) : std::nullopt;
      if (!n) return fail("usage: FRAME wheel N");
      ev.kind = InputEvent::Kind::Wheel;
      ev.amount = *n;
      script.events.push_back(ev);
    } else if (verb == "key") {
      if (args.size() != 2 || (args[1] != "down" && args[1] != "up")) return fail("usage: FRAME key NAME down|up");
      auto code = KeyCodeFromName(args[0]);
      if (!code) return fail("unknown key '" + std::string(args[0]) + "'");
      ev.kind = InputEvent::Kind::Key;
      ev.key = *code;
      ev.on = args[1] == "down";
      script.events.push_back(ev);
    } else if (verb == "pad") {
      if (args.size() != 2 || (args[1] != "down" && args[1] != "up")) return fail("usage: FRAME pad BUTTON down|up");
      auto button = PadButtonFromName(args[0]);
      if (!button) return fail("unknown pad button '" + std::string(args[0]) + "'");
      ev.kind = InputEvent::Kind::Pad;
      ev.key = static_cast<int>(*button);
      ev.on = args[1] == "down";
      script.events.push_back(ev);
    } else if (verb == "focus") {
      if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return fail("usage: FRAME focus on|off");
      ev.kind = InputEvent::Kind::Focus;
      ev.on = args[0] == "on";
      script.events.push_back(ev);
    } else if (verb == "close") {
      if (!args.empty()) return fail("usage: FRAME close");
      ev.kind = InputEvent::Kind::Close;
      script.events.push_back(ev);
    } else {
      return fail("unknown event '" + verb + "'");
    }
  }
  // A click on frame 3 followed by a move on frame 3 is gathered as Down 3, Up 4, Move 3, and must
  // become Down 3, Move 3, Up 4. The sort has to be stable, or the press and release of a tap
  // could change places.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return script;
}

}  // namespace tsu
