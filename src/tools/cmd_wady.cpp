// tsumugi-tool wady: encodes WAV files into WADY streams and decodes them back.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "formats/wady.h"
#include "formats/wave_file.h"
#include "tools/command.h"
#include "tools/lib/sound_encode.h"

namespace tsu::tool {
namespace {

// Reads a whole string as an unsigned decimal number. from_chars takes no sign and no leading
// space for this type, so "-1" and " 5" give nullopt, as do "", "12a" (the parse stops before the
// end) and "4294967296" (past uint32_t).
std::optional<uint32_t> Number(const std::string& text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Decibels(double snr) {
  // Infinity is split off because "%.1f dB" would print it as "inf dB".
  if (std::isinf(snr)) return snr > 0 ? "exact" : "-inf dB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", snr);
  return text;
}

int Encode(Args args) {
  std::optional<uint32_t> scale;
  WadyEncodeOptions options;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--scale" && has_value) {
      scale = Number(args[++i]);
      // args[i] is already the value here, because of the ++i above. Zero is refused since
      // EncodeWadyBest takes 0 to mean that it picks the scale itself, and 255 is the most that
      // the later cast to uint8_t can hold.
      if (!scale || *scale < 1 || *scale > 255) return Fail("--scale takes a number from 1 to 255, not " + args[i]);
    } else if ((args[i] == "--loop-start" || args[i] == "--loop-end") && has_value) {
      // The index moves only at the end of this branch, so that args[i] still names the option for
      // the message and for the choice between loop_start and loop_end.
      auto value = Number(args[i + 1]);
      if (!value) return Fail(args[i] + " takes a sample number, not " + args[i + 1]);
      (args[i] == "--loop-start" ? options.loop_start : options.loop_end) = *value;
      ++i;
    } else if (args[i].starts_with("--")) {
      return Usage("wady");
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 2) return Usage("wady");
  auto file = ReadFileBytes(rest[0]);
  if (!file) return Fail("cannot read " + rest[0]);
  std::string error;
  auto sound = ParseWaveFile(*file, &error);
  if (!sound) return Fail(rest[0] + ": " + error);
  // Without --scale the 0 makes EncodeWadyBest try its own list and keep the scale with the
  // highest SNR; the line printed below tells which one it was.
  auto best = EncodeWadyBest(*sound, static_cast<uint8_t>(scale.value_or(0)), options, &error);
  if (!best) return Fail(rest[0] + ": " + error);
  if (!WriteFileAtomic(rest[1], best->stream)) return Fail("cannot write " + rest[1]);
  std::printf("%s: scale %u, SNR %s\n", rest[1].c_str(), static_cast<unsigned>(best->scale),
              Decibels(best->snr_db).c_str());
  return 0;
}

int Decode(Args args) {
  if (args.size() != 2) return Usage("wady");
  auto stream = ReadFileBytes(args[0]);
  if (!stream) return Fail("cannot read " + args[0]);
  std::string error;
  auto header = ParseWadyHeader(*stream, &error);
  if (!header) return Fail(args[0] + " is not a WADY stream: " + error);
  WaveSound sound;
  sound.channels = header->channels;
  sound.sample_rate = header->sample_rate;
  // data_length counts both the bytes taken after the header and the samples made from them, so
  // the buffer must have this size before the decoder writes through the bare pointer.
  sound.samples.resize(header->data_length);
  WadyDecoder(*header).Decode(ByteSpan(*stream).subspan(kWadyHeaderSize, header->data_length), sound.samples.data());
  if (!WriteFileAtomic(args[1], WriteWaveFile(sound))) return Fail("cannot write " + args[1]);
  return 0;
}

int Run(Args args) {
  if (args.empty()) return Usage("wady");
  if (args[0] == "encode") return Encode(args.subspan(1));
  if (args[0] == "decode") return Decode(args.subspan(1));
  return Usage("wady");
}

Register reg{{"wady",
              "tsumugi-tool wady encode IN.wav OUT [--scale N] [--loop-start SAMPLE] [--loop-end SAMPLE]\n"
              "tsumugi-tool wady decode IN OUT.wav",
              &Run}};

}  // namespace
}  // namespace tsu::tool
