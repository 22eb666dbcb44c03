// RIFF WAVE reading and writing for 16-bit PCM.
#include "formats/wave_file.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tsu {
namespace {

// Turns the bytes of a RIFF WAVE file into interleaved 16-bit samples and back. Parsing checks the
// twelve-byte header, then walks the chunks: the fmt chunk fills in the layout, and the first data
// chunk after it is cut into frames by that layout and ends the walk. Each refusal goes through
// one helper, which stores the message only if the caller gave a string for it. Writing lays down
// a single fmt chunk and a single data chunk.
constexpr uint32_t Tag(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

std::optional<WaveSound> Refuse(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return std::nullopt;
}

}  // namespace

std::optional<WaveSound> ParseWaveFile(ByteSpan file, std::string* error) {
  ByteReader r(file);
  const uint32_t riff = r.U32();
  r.U32();  // the RIFF size, often wrong in files cut or streamed; the chunks are walked instead
  const uint32_t wave = r.U32();
  if (!r.ok() || riff != Tag("RIFF") || wave != Tag("WAVE")) {
    return Refuse(error, "not a RIFF WAVE file");
  }
  WaveSound sound;
  bool have_format = false;
  int bits = 0;
  while (r.remaining() >= 8) {
    const uint32_t id = r.U32();
    const uint32_t size = r.U32();
    const size_t start = r.pos();
    if (id == Tag("fmt ")) {
      if (size < 16 || r.remaining() < 16) return Refuse(error, "the fmt chunk is cut short");
      uint16_t tag = r.U16();
      sound.channels = r.U16();
      sound.sample_rate = r.U32();
      r.U32();  // bytes per second
      const uint16_t block_align = r.U16();
      bits = r.U16();
      // The extensible form names its real format in the first two bytes of its GUID.
      if (tag == 0xFFFE && size >= 40 && r.remaining() >= 24) {
        // Passes the extension's size, valid bits and channel mask (2 + 2 + 4 bytes) to reach the
        // GUID.
        r.Skip(8);
        tag = r.U16();
      }
      if (tag != 1) return Refuse(error, "format tag " + std::to_string(tag) + " is not PCM");
      if (bits != 16) return Refuse(error, std::to_string(bits) + "-bit samples (only 16-bit PCM is read)");
      if (sound.channels < 1) return Refuse(error, "no channels");
      if (block_align != 2 * sound.channels)
        return Refuse(error, "block align " + std::to_string(block_align) + " does not fit " +
                                 std::to_string(sound.channels) + " channels of 16 bits");
      if (sound.sample_rate == 0) return Refuse(error, "sample rate 0");
      have_format = true;
    } else if (id == Tag("data")) {
      if (!have_format) return Refuse(error, "the data chunk comes before the fmt chunk");
      // A declared size larger than the file is cut to the bytes that are there.
      const size_t bytes = std::min<size_t>(size, r.remaining());
      const size_t frame = 2 * static_cast<size_t>(sound.channels);
      // Dividing first drops a partial frame: 10 bytes of stereo hold 2 whole frames of 4 bytes,
      // so 4 samples.
      const size_t count = bytes / frame * sound.channels;
      sound.samples.resize(count);
      for (size_t i = 0; i < count; ++i) sound.samples[i] = static_cast<int16_t>(r.U16());
      return sound;
    }
    // Chunks are padded to an even length.
    const uint64_t next = static_cast<uint64_t>(start) + size + (size & 1);
    if (next > file.size()) break;
    // Counted from the chunk's start, so the rest of a fmt chunk longer than the fields read above
    // is passed over too.
    r.Seek(static_cast<size_t>(next));
  }
  return Refuse(error, have_format ? "no data chunk" : "no fmt chunk");
}

Bytes WriteWaveFile(const WaveSound& sound) {
  const uint32_t data_bytes = static_cast<uint32_t>(sound.samples.size() * 2);
  const uint16_t align = static_cast<uint16_t>(2 * sound.channels);
  ByteWriter w;
  w.Append(std::string_view("RIFF"));
  // What follows this field: 4 bytes of "WAVE", 24 of the fmt chunk with its header, 8 of the data
  // header, then the samples.
  w.U32(36 + data_bytes);
  w.Append(std::string_view("WAVEfmt "));
  w.U32(16);
  w.U16(1);
  w.U16(static_cast<uint16_t>(sound.channels));
  w.U32(sound.sample_rate);
  w.U32(sound.sample_rate * align);
  w.U16(align);
  w.U16(16);
  w.Append(std::string_view("data"));
  w.U32(data_bytes);
  // Two bytes a sample make the data length even, so no pad byte follows.
  for (int16_t s : sound.samples) w.U16(static_cast<uint16_t>(s));
  return std::move(w.bytes());
}

}  // namespace tsu
