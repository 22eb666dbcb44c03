// Fuzz target: WAV reading, WADY header checks and decoding of arbitrary streams played
// the way the engine plays them (blocks, and the wrap to the loop start), and the
// encoder's round trip on arbitrary samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/wady.h"
#include "formats/wave_file.h"

namespace {

// Plays a stream through two wraps in blocks of `block` bytes. Each pass of the loop starts
// from the header's predictors, so the two passes must give the same samples.
void PlayLooped(const tsu::WadyHeader& h, tsu::ByteSpan data, size_t block) {
  tsu::WadyDecoder decoder(h);
  std::vector<int16_t> out(block);
  std::vector<int16_t> passes[3];
  size_t at = 0;
  int pass = 0;
  while (pass < 3) {
    const size_t n = std::min<size_t>(block, h.LoopEnd() - at);
    decoder.Decode(data.subspan(at, n), out.data());
    if (pass > 0) passes[pass].insert(passes[pass].end(), out.begin(), out.begin() + n);
    at += n;
    if (at == h.LoopEnd()) {
      decoder.SetPredictors(h.loop_left, h.loop_right);
      at = h.loop_start;
      ++pass;
    }
  }
  if (passes[1] != passes[2] || passes[1].size() != h.LoopEnd() - h.loop_start) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan bytes(data, size);
  std::string error;
  // The same bytes as a WAV file, as the sound tools read their input.
  if (auto wav = tsu::ParseWaveFile(bytes); wav && (wav->channels < 1 || wav->samples.size() % wav->channels != 0)) {
    __builtin_trap();
  }

  auto header = tsu::ParseWadyHeader(bytes, &error);
  if (!header && error.empty()) __builtin_trap();
  if (header) {
    if (header->data_length > size - tsu::kWadyHeaderSize || header->loop_start >= header->LoopEnd()) __builtin_trap();
    const tsu::ByteSpan stream = bytes.subspan(tsu::kWadyHeaderSize, header->data_length);
    // The straight decode, once, as `wady decode` does it.
    std::vector<int16_t> whole(stream.size());
    tsu::WadyDecoder(*header).Decode(stream, whole.data());
    PlayLooped(*header, stream, data[4] % 64 + 1);
  }

  // The bytes as data alone: any split into blocks gives the samples of one call.
  if (size >= 2) {
    const uint8_t scale = data[0];
    const int channels = data[1] % 2 + 1;
    const tsu::ByteSpan stream = bytes.subspan(2);
    std::vector<int16_t> whole(stream.size()), pieces(stream.size());
    tsu::WadyDecoder(scale, channels).Decode(stream, whole.data());
    tsu::WadyDecoder split(scale, channels);
    for (size_t at = 0, n = 1; at < stream.size(); at += n, n = n * 2 + 1) {
      n = std::min(n, stream.size() - at);
      split.Decode(stream.subspan(at, n), pieces.data() + at);
    }
    if (whole != pieces) __builtin_trap();
  }

  // The bytes as samples: the encoder's stream passes the header checks and decodes to
  // the quality it reports, with a loop in the middle.
  if (size >= 8 && size <= 4096) {
    const int channels = data[0] % 2 + 1;
    std::vector<int16_t> samples((size - 2) / 2 / channels * channels);
    std::memcpy(samples.data(), data + 2, samples.size() * 2);
    const uint32_t frames = static_cast<uint32_t>(samples.size() / channels);
    tsu::WadyEncodeOptions options;
    options.scale = static_cast<uint8_t>(data[1] | 1);
    options.loop_start = frames / 2;
    auto encoded = tsu::EncodeWady(samples, channels, 22050, options, &error);
    if (frames == 0) return 0;
    if (!encoded) __builtin_trap();
    auto h = tsu::ParseWadyHeader(encoded->stream);
    if (!h) __builtin_trap();
    const tsu::ByteSpan stream = tsu::ByteSpan(encoded->stream).subspan(tsu::kWadyHeaderSize);
    std::vector<int16_t> decoded(stream.size());
    tsu::WadyDecoder(*h).Decode(stream, decoded.data());
    const double snr = tsu::SignalToNoiseDb(samples, decoded);
    if (snr != encoded->snr_db) __builtin_trap();
    // The header's loop predictors are those the straight decode holds at the loop start.
    tsu::WadyDecoder looped(*h);
    looped.SetPredictors(h->loop_left, h->loop_right);
    std::vector<int16_t> tail(stream.size() - h->loop_start);
    looped.Decode(stream.subspan(h->loop_start), tail.data());
    if (!std::equal(tail.begin(), tail.end(), decoded.begin() + h->loop_start)) __builtin_trap();
  }
  return 0;
}
