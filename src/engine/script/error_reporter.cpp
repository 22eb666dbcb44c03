// Error reports: formatting per kind and the two sinks.
#include "engine/script/error_reporter.h"

#include <cstdio>

#include "base/sjis.h"

namespace tsu {

// Formats error lines and passes them to the chosen sink. Report and Note both end in Keep, which
// counts the line, tells the listener, then prints or stores it.
std::string FormatErrorLine(ErrorKind kind, std::string_view where, int line, std::string_view message) {
  std::string out(where);
  if (kind == ErrorKind::kRuntime) out += ".S";
  out += "(" + std::to_string(line) + "):";
  if (kind == ErrorKind::kCompile) out += "(COMPILE)";
  if (kind == ErrorKind::kDefine) out += "(DEFINE)";
  out += " ";
  out.append(message);
  return out;
}

void ErrorReporter::Report(ErrorKind kind, std::string_view message) {
  Keep(FormatErrorLine(kind, where_, line_, message));
}

void ErrorReporter::Note(std::string_view text) { Keep(std::string(text)); }

void ErrorReporter::Keep(std::string text) {
  ++count_;
  // Called before the text is moved into `lines_`, while it is still intact.
  if (listener_) listener_(text);
  if (sink_ == Sink::kStandardError) {
    std::string utf8 = SjisToUtf8(text);
    std::fprintf(stderr, "%s\n", utf8.c_str());
    return;
  }
  // Printed lines never get here, so lines() stays empty for that sink.
  if (lines_.size() < kMaxCollected) lines_.push_back(std::move(text));
}

}  // namespace tsu
