// The command console of the debugger.
#include "engine/debug/debug_console.h"

#include <algorithm>
#include <charconv>

#include "base/trim.h"

namespace tsu {

namespace {

// Runs the debugger from typed command lines. Receive collects bytes into lines and queues them;
// Frame, called repeatedly by the host, runs the queue while the story is paused, and Run maps one
// line to debugger calls and prints the outcome. Stops come back through the callbacks set in the
// constructor. Queueing lets a whole script of commands arrive at once: those after a continue
// wait for the next stop. When the input ends, the story is let go so that it does not hang at a
// stop.
bool ParseInt(std::string_view s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be the number: "12x" fails for its rest, and a value too large for int
  // fails through ec.
  return ec == std::errc() && end == s.data() + s.size();
}

constexpr const char* kHelp =
    "commands: break FILE:LINE | delete [N] | continue | step | next | finish | where | print EXPR |\n"
    "          set VARIABLE = EXPR | list | info breakpoints | pause | help";
}  // namespace

DebugConsole::DebugConsole(Debugger& debugger, std::function<void(const std::string&)> print)
    : debugger_(debugger), print_(std::move(print)) {
  debugger_.SetEvents({.stopped = [this](StopReason r, int id) { Stopped(r, id); },
                       .resumed = {},
                       .halted =
                           [this] {
                             const auto frames = debugger_.Frames();
                             print_("the story halted" + (frames.empty() ? std::string() : " at " + Where(frames[0])));
                           }});
}

void DebugConsole::Receive(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n') {
      // An overlong line is dropped whole, since running its first kMaxLine bytes could carry out
      // a different command. The flag holds until the line break, so the tail is not taken for a
      // new command.
      if (overlong_) {
        print_("error: a command longer than " + std::to_string(kMaxLine) + " bytes was dropped");
      } else if (!TrimBlanks(partial_).empty()) {
        queue_.emplace_back(TrimBlanks(partial_));
      }
      partial_.clear();
      overlong_ = false;
    } else if (partial_.size() < kMaxLine) {
      partial_ += c;
    } else {
      overlong_ = true;
    }
  }
}

void DebugConsole::InputClosed() {
  if (closed_) return;
  // The added line break completes a last command that came without one.
  Receive("\n");
  closed_ = true;
}

void DebugConsole::Frame() {
  if (!debugger_.paused()) {
    // While the story runs only a pause is taken; the rest waits for the stop.
    auto it = std::find(queue_.begin(), queue_.end(), "pause");
    if (it != queue_.end()) {
      queue_.erase(it);
      Run("pause");
    }
  }
  // paused() is asked again before each command, so one that resumes the story leaves the rest
  // queued.
  while (debugger_.paused() && !queue_.empty()) {
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    Run(line);
  }
  // Reached only once the queued commands have run, so piped input is carried out in full before
  // the story is let go. running_on_ keeps the notice to one printing and silences Stopped if the
  // story pauses again.
  if (debugger_.paused() && queue_.empty() && closed_) {
    if (!running_on_) print_("the debugger's input ended: the story runs on without breakpoints");
    running_on_ = true;
    debugger_.DeleteAllBreakpoints();
    debugger_.Continue();
  }
}

std::string DebugConsole::Where(const DebugFrame& f) const {
  std::string where = debugger_.ShownFile(f.script);
  if (f.line > 0) where += ":" + std::to_string(f.line);
  if (where.rfind(f.script, 0) != 0) where += " (" + f.script + ")";
  return where;
}

void DebugConsole::Stopped(StopReason reason, int breakpoint_id) {
  if (running_on_) return;
  const auto frames = debugger_.Frames();
  std::string line = "stopped at " + (frames.empty() ? std::string("?") : Where(frames[0]));
  switch (reason) {
    case StopReason::kEntry:
      line += ", the first statement";
      break;
    case StopReason::kBreakpoint:
      line += ", breakpoint " + std::to_string(breakpoint_id);
      break;
    case StopReason::kStep:
      break;
    case StopReason::kPause:
      line += ", paused";
      break;
  }
  print_(line);
  ShowPlace();
}

void DebugConsole::ShowPlace() {
  const auto frames = debugger_.Frames();
  // Line numbers start at 1, so anything lower means the place is unknown. A line past the end of
  // the source is passed over silently too; the list command is the one that reports missing
  // source.
  if (frames.empty() || frames[0].line < 1) return;
  const auto lines = debugger_.SourceLines(frames[0].file);
  if (static_cast<size_t>(frames[0].line) <= lines.size()) {
    print_(std::to_string(frames[0].line) + "\t" + lines[static_cast<size_t>(frames[0].line - 1)]);
  }
}

void DebugConsole::List() {
  const auto frames = debugger_.Frames();
  if (frames.empty()) return;
  const auto lines = debugger_.SourceLines(frames[0].file);
  if (lines.empty()) {
    print_(
        "error: no source for " + frames[0].script +
        (frames[0].file.empty() ? " (the title was built without a source map)" : ": cannot read " + frames[0].file));
    return;
  }
  const int at = frames[0].line;
  for (int n = std::max(1, at - 4); n <= std::min<int>(static_cast<int>(lines.size()), at + 4); ++n) {
    print_(std::string(n == at ? ">" : " ") + std::to_string(n) + "\t" + lines[static_cast<size_t>(n - 1)]);
  }
}

void DebugConsole::Run(const std::string& line) {
  std::string_view text = TrimBlanks(line);
  const size_t space = text.find_first_of(" \t");
  // Without a blank, space is npos and substr takes the whole text, so a bare command gets an
  // empty rest.
  const std::string command(text.substr(0, space));
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : TrimBlanks(text.substr(space));
  if (command == "break" || command == "b") {
    // The last colon separates the line number, so a path that itself contains one, as in
    // C:/a.txt:12, stays whole.
    const size_t colon = rest.rfind(':');
    int n = 0;
    if (colon == std::string_view::npos || colon == 0 || !ParseInt(rest.substr(colon + 1), n)) {
      print_("error: break needs FILE:LINE");
      return;
    }
    Breakpoint b = debugger_.AddBreakpoint(rest.substr(0, colon), n);
    if (!b.verified) {
      // The debugger keeps an unverified breakpoint under its id; it is deleted again so that a
      // refused command leaves nothing in the list.
      debugger_.DeleteBreakpoint(b.id);
      print_("error: no breakpoint at " + std::string(rest) + ": " + b.message);
      return;
    }
    print_("breakpoint " + std::to_string(b.id) + " at " + debugger_.ShownFile(b.script) + ":" +
           std::to_string(b.line) + " (" + b.script + ")");
  } else if (command == "delete" || command == "d") {
    int id = 0;
    if (rest.empty()) {
      debugger_.DeleteAllBreakpoints();
      print_("every breakpoint deleted");
    } else if (!ParseInt(rest, id) || !debugger_.DeleteBreakpoint(id)) {
      print_("error: no breakpoint " + std::string(rest));
    } else {
      print_("breakpoint " + std::to_string(id) + " deleted");
    }
  } else if (command == "continue" || command == "c") {
    debugger_.Continue();
  } else if (command == "step" || command == "s") {
    debugger_.StepIn();
  } else if (command == "next" || command == "n") {
    debugger_.StepOver();
  } else if (command == "finish") {
    debugger_.StepOut();
  } else if (command == "pause") {
    if (debugger_.paused()) print_("the story is stopped already");
    debugger_.Pause();
  } else if (command == "where" || command == "bt") {
    const auto frames = debugger_.Frames();
    for (size_t i = 0; i < frames.size(); ++i) print_("#" + std::to_string(i) + " " + Where(frames[i]));
  } else if (command == "print" || command == "p") {
    const DebugValue v = debugger_.Evaluate(rest);
    // The wording follows the result's text: a comparison reads "V5 > 3 is true", a number "V5 =
    // 7".
    const bool truth = v.text == "true" || v.text == "false";
    print_(v.ok ? std::string(rest) + (truth ? " is " : " = ") + v.text : "error: " + v.text);
  } else if (command == "set") {
    const DebugValue v = debugger_.Assign(rest);
    // The name is taken from before the first "=", so "V5 = 2 + 3" is confirmed as V5 with the
    // value the debugger returns.
    const std::string target(TrimBlanks(rest.substr(0, rest.find('='))));
    print_(v.ok ? target + " = " + v.text : "error: " + v.text);
  } else if (command == "list" || command == "l") {
    List();
  } else if (command == "info" && TrimBlanks(rest) == "breakpoints") {
    if (debugger_.breakpoints().empty()) print_("no breakpoints");
    for (const Breakpoint& b : debugger_.breakpoints()) {
      print_(std::to_string(b.id) + "\t" + debugger_.ShownFile(b.script) + ":" + std::to_string(b.line) + " (" +
             b.script + ")");
    }
  } else if (command == "help" || command == "h") {
    print_(kHelp);
  } else {
    print_("error: unknown command '" + command + "' (help lists the commands)");
  }
}

}  // namespace tsu
