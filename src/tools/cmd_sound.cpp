// tsumugi-tool sound: turns WAV files into the Ogg Vorbis files the kit plays.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "formats/wave_file.h"
#include "tools/command.h"
#include "tools/lib/sound_encode.h"

namespace tsu::tool {
namespace {

// One file: IN.wav to OUT.ogg.
int OggFile(const std::string& in, const std::string& out, float quality) {
  auto file = ReadFileBytes(in);
  if (!file) return Fail("cannot read " + in);
  std::string error;
  auto sound = ParseWaveFile(*file, &error);
  if (!sound) return Fail(in + ": " + error);
  auto ogg = EncodeOgg(*sound, quality, &error);
  if (!ogg) return Fail(in + ": " + error);
  if (!WriteFileAtomic(out, *ogg)) return Fail("cannot write " + out);
  return 0;
}

int Ogg(Args args) {
  float quality = 3;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    // Options may stand anywhere among the file names, and one quality holds for every pair
    // because encoding starts only after this loop. A --quality that is the last word has no
    // value, fails this test and falls into the next branch, which prints the usage.
    if (args[i] == "--quality" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), quality);
      // Comparing end with the end of the text refuses trailing characters: for "3x" the parse
      // succeeds with 3 but stops at the x.
      if (ec != std::errc() || end != text.data() + text.size() || quality < -1 || quality > 10) {
        return Fail("--quality takes a number from -1 to 10, not " + text);
      }
    } else if (args[i].starts_with("--")) {
      return Usage("sound");
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.empty() || rest.size() % 2 != 0) return Usage("sound");
  for (size_t i = 0; i < rest.size(); i += 2) {
    // Pairs are handled in order and the first failure ends the run with its status; files written
    // for earlier pairs stay.
    if (int status = OggFile(rest[i], rest[i + 1], quality); status != 0) return status;
  }
  return 0;
}

int Run(Args args) {
  if (args.size() >= 1 && args[0] == "ogg") return Ogg(args.subspan(1));
  return Usage("sound");
}

// Constructing this object during static initialization is what adds the command to Commands().
Register reg{{"sound", "tsumugi-tool sound ogg IN.wav OUT.ogg [IN.wav OUT.ogg]... [--quality Q]", &Run}};

}  // namespace
}  // namespace tsu::tool
