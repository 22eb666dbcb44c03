// tsumugi-tool movie: makes short test movies (MPEG-1 program streams) whose frames carry
// their own number.
#include <charconv>
#include <string>

#include "base/files.h"
#include "kit/movie/test_movie.h"
#include "tools/command.h"

namespace tsu::tool {
namespace {

// Accepts a text only when all of it is one decimal int: "24" passes, while "", "24x", "+24" and a
// number too big for int fail. A minus sign is accepted, so no range is checked here. On "24x" the
// value has already been set to 24 although the result is false.
bool ParseNumber(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first 'x': "320x240" gives 320 and 240, and "320x240x2" fails on "240x2". The
// width may already be stored when the height fails.
bool ParseSize(const std::string& text, TestMovieParams& params) {
  size_t x = text.find('x');
  return x != std::string::npos && ParseNumber(std::string_view(text).substr(0, x), params.width) &&
         ParseNumber(std::string_view(text).substr(x + 1), params.height);
}

int Make(Args args) {
  TestMovieParams params;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--size" && has_value) {
      if (!ParseSize(args[++i], params)) return Fail("--size takes WIDTHxHEIGHT, such as 320x240");
    } else if (a == "--frames" && has_value) {
      if (!ParseNumber(args[++i], params.frames)) return Fail("--frames takes a number");
    } else if (a == "--fps" && has_value) {
      if (!ParseNumber(args[++i], params.fps)) return Fail("--fps takes a number");
    } else if (a == "--sound") {
      params.sound = true;
    } else if (a.starts_with("--") || !out.empty()) {
      // Also reached by an option that lacks its value and by a second output name.
      return Usage("movie");
    } else {
      out = a;
    }
  }
  if (out.empty()) return Usage("movie");
  std::string error;
  // Values that are numbers but cannot be used are left to the encoder, whose own text is shown
  // when it returns nothing.
  auto bytes = EncodeTestMovie(params, &error);
  if (!bytes) return Fail(error);
  if (!WriteFileAtomic(out, *bytes)) return Fail("cannot write " + out);
  return 0;
}

int Run(Args args) {
  if (!args.empty() && args[0] == "make") return Make(args.subspan(1));
  return Usage("movie");
}

Register reg{
    {"movie", "tsumugi-tool movie make OUT.mpg [--size WxH] [--frames N] [--fps 24|25|30|50|60] [--sound]", &Run}};

}  // namespace
}  // namespace tsu::tool
