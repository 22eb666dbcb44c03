// The one sink of compile-time and run-time error messages, with the per-kind formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tsu {

// Kinds of reports; each has its own line format.
enum class ErrorKind : int {
  kRuntime = 1,  // "%s.S(%d): %s"   script name, line, message
  kCompile = 2,  // "%s(%d):(COMPILE) %s"   source path, line, message
  kDefine = 3,   // "%s(%d):(DEFINE) %s"
  kOther4 = 4,   // "%s(%d): %s"
  kOther5 = 5,   // "%s(%d): %s"
};

// Formats one report the way the error log shows it (Shift-JIS in, Shift-JIS out).
std::string FormatErrorLine(ErrorKind kind, std::string_view where, int line, std::string_view message);

class ErrorReporter {
 public:
  enum class Sink {
    kCollect,        // keeps the lines for the engine's error log
    kStandardError,  // prints each line (converted to UTF-8) to standard error
  };
  // Collected lines stop growing here so a hostile script cannot exhaust memory; the
  // count keeps going.
  static constexpr size_t kMaxCollected = 10000;

  explicit ErrorReporter(Sink sink = Sink::kCollect) : sink_(sink) {}

  // Where the next reports come from: a script or source name and a line index.
  void SetLocation(std::string_view where, int line) {
    where_.assign(where);
    line_ = line;
    ++location_serial_;
  }
  void SetLine(int line) { line_ = line; }
  const std::string& where() const { return where_; }
  // Counts the SetLocation calls: a caller that set the place can tell that nobody has
  // set another since, without comparing names.
  uint32_t location_serial() const { return location_serial_; }
  int line() const { return line_; }

  void Report(ErrorKind kind, std::string_view message);
  // A line of the error log in the caller's own words, without a place (the start-up's
  // notes on fonts); collected and told to the listener like a report.
  void Note(std::string_view text);

  // Told every line as it is collected or printed (Shift-JIS, formatted as the log shows
  // it): a development run shows it on screen and on standard error. One listener; an
  // empty function removes it.
  using Listener = std::function<void(const std::string& line_sjis)>;
  void SetListener(Listener listener) { listener_ = std::move(listener); }

  size_t count() const { return count_; }
  const std::vector<std::string>& lines() const { return lines_; }
  void Clear() {
    lines_.clear();
    count_ = 0;
  }

 private:
  void Keep(std::string text);

  Sink sink_;
  Listener listener_;
  std::string where_;
  int line_ = 0;
  uint32_t location_serial_ = 0;
  size_t count_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace tsu
