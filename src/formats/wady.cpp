// WADY streams: header checks, the table-driven decoder and the closest-predictor encoder.
#include "formats/wady.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace tsu {
namespace {

constexpr uint16_t kPcmFormatTag = 1;
constexpr uint16_t kBitsPerSample = 16;

// Lets each failed check report and leave in one return statement; the message is dropped when the
// caller passed no `error`.
std::optional<WadyHeader> Refuse(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return std::nullopt;
}

}  // namespace

std::optional<WadyHeader> ParseWadyHeader(ByteSpan head, uint64_t stream_size, std::string* error) {
  // Both sizes are needed: `head` bounds what can be read here, while stream_size bounds the
  // lengths the header may claim.
  if (head.size() < kWadyHeaderSize || stream_size < kWadyHeaderSize) {
    const uint64_t there = std::min<uint64_t>(head.size(), stream_size);
    return Refuse(error, "the stream is shorter than its 48-byte header (" + std::to_string(there) + " bytes)");
  }
  ByteReader r(head);
  // The four letters read as one little-endian number, so 'W' (0x57) is the lowest byte.
  if (r.U32() != 0x59444157u) return Refuse(error, "the stream does not begin with \"WADY\"");  // "WADY"
  r.U8();
  WadyHeader h;
  h.scale = r.U8();
  h.channels = r.U16();
  h.sample_rate = r.U32();
  h.data_length = r.U32();
  r.U32();
  h.loop_end = r.U32();
  h.loop_start = r.U32();
  h.loop_left = static_cast<int16_t>(r.U16());
  h.loop_right = static_cast<int16_t>(r.U16());
  const uint16_t format_tag = r.U16();
  const uint16_t format_channels = r.U16();
  const uint32_t format_rate = r.U32();
  const uint32_t bytes_per_second = r.U32();
  const uint16_t block_align = r.U16();
  const uint16_t bits = r.U16();

  const std::string n = std::to_string(h.channels);
  // Must come before the frame checks below, which divide by the channel count.
  if (h.channels != 1 && h.channels != 2) return Refuse(error, "channel count " + n + " (1 or 2 expected)");
  if (h.sample_rate < kWadyMinRate || h.sample_rate > kWadyMaxRate) {
    return Refuse(error, "sample rate " + std::to_string(h.sample_rate) + " Hz is out of range (" +
                             std::to_string(kWadyMinRate) + " to " + std::to_string(kWadyMaxRate) + ")");
  }
  if (h.data_length == 0) return Refuse(error, "the data length is 0");
  // The subtraction cannot wrap, since the first check made sure stream_size is at least 48.
  if (h.data_length > stream_size - kWadyHeaderSize) {
    return Refuse(error, "the data length " + std::to_string(h.data_length) + " runs past the " +
                             std::to_string(stream_size - kWadyHeaderSize) + " bytes after the header");
  }
  // A data byte stands for one sample, so a frame is as many bytes as there are channels. In
  // stereo an odd loop start would begin on a right sample and swap the channels after the wrap.
  const auto frame_check = [&](uint32_t value, const char* what) -> std::optional<std::string> {
    if (value % h.channels == 0) return std::nullopt;
    return std::string(what) + " " + std::to_string(value) + " is not a whole number of frames of " + n + " bytes";
  };
  for (auto [value, what] : {std::pair{h.data_length, "the data length"}, std::pair{h.loop_end, "the loop end"},
                             std::pair{h.loop_start, "the loop start"}}) {
    if (auto problem = frame_check(value, what)) return Refuse(error, *problem);
  }
  // LoopEnd() turns a stored 0 into the data length, so this check and the next also hold for
  // streams without an explicit end.
  if (h.LoopEnd() > h.data_length) {
    return Refuse(error, "the loop end " + std::to_string(h.loop_end) + " lies past the data length " +
                             std::to_string(h.data_length));
  }
  if (h.loop_start >= h.LoopEnd()) {
    return Refuse(error, "the loop start " + std::to_string(h.loop_start) + " is not before the loop end " +
                             std::to_string(h.LoopEnd()));
  }
  // The format block describes the decoded sound, two bytes a sample, not the packed bytes. Stereo
  // at 44100 Hz needs a block of 4 and 176400 bytes per second. The product fits 32 bits because
  // the rate was limited above.
  const uint32_t align = 2u * h.channels;
  if (format_tag != kPcmFormatTag || format_channels != h.channels || format_rate != h.sample_rate ||
      bits != kBitsPerSample || block_align != align || bytes_per_second != h.sample_rate * align) {
    return Refuse(error, "the wave format block (tag " + std::to_string(format_tag) + ", " +
                             std::to_string(format_channels) + " channels, " + std::to_string(format_rate) + " Hz, " +
                             std::to_string(bytes_per_second) + " bytes/s, block " + std::to_string(block_align) +
                             ", " + std::to_string(bits) +
                             " bits) is not 16-bit PCM of the header's channels and rate");
  }
  return h;
}

// Field order and widths mirror ParseWadyHeader and must change together with it: 32 bytes of
// stream fields, then 16 of wave format. The fields the parser skips are written as 0. Nothing is
// checked here, so the caller must pass consistent values.
std::array<uint8_t, kWadyHeaderSize> WriteWadyHeader(const WadyHeader& h) {
  ByteWriter w;
  w.Append(std::string_view("WADY"));
  w.U8(0);
  w.U8(h.scale);
  w.U16(h.channels);
  w.U32(h.sample_rate);
  w.U32(h.data_length);
  w.U32(0);
  w.U32(h.loop_end);
  w.U32(h.loop_start);
  w.U16(static_cast<uint16_t>(h.loop_left));
  w.U16(static_cast<uint16_t>(h.loop_right));
  const uint16_t align = static_cast<uint16_t>(2 * h.channels);
  w.U16(kPcmFormatTag);
  w.U16(h.channels);
  w.U32(h.sample_rate);
  w.U32(h.sample_rate * align);
  w.U16(align);
  w.U16(kBitsPerSample);
  std::array<uint8_t, kWadyHeaderSize> out{};
  std::copy(w.bytes().begin(), w.bytes().end(), out.begin());
  return out;
}

// Works out the effect of all 256 bytes once, so that Decode needs just two lookups, a mask and an
// addition per sample. A channel count other than 2 is handled as mono.
WadyDecoder::WadyDecoder(uint8_t scale, int channels) : channels_(channels == 2 ? 2 : 1) {
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80) {
      keep_[b] = 0;
      // Set bytes cover the range in steps of 512: 0x81 gives 512, 0xFF gives -512 and 0xC0 gives
      // -32768.
      add_[b] = static_cast<uint16_t>(WadySetValue(static_cast<uint8_t>(b)));
    } else {
      keep_[b] = 0xFFFF;
      // The product can exceed 16 bits (255 * 1000 = 255000). Keeping its low 16 bits is enough,
      // because the predictor sum wraps at 65536 too.
      add_[b] = static_cast<uint16_t>(scale * kWadyDeltaTable[b]);
    }
  }
}

void WadyDecoder::SetPredictors(int16_t left, int16_t right) {
  predictor_[0] = static_cast<uint16_t>(left);
  predictor_[1] = static_cast<uint16_t>(right);
  // Without this, a stream that wrapped after an odd number of bytes would apply its next byte to
  // the right channel.
  next_channel_ = 0;
}

// `out` must have room for one sample per input byte. State is carried over in predictor_ and
// next_channel_, so blocks must be passed in stream order.
void WadyDecoder::Decode(ByteSpan in, int16_t* out) {
  const uint8_t* p = in.data();
  size_t n = in.size();
  if (channels_ == 1) {
    uint16_t a = predictor_[0];
    for (size_t i = 0; i < n; ++i) {
      // The sum is meant to wrap: the encoder searches for deltas that reach their target this
      // way. Unsigned arithmetic keeps the wrap well defined.
      a = static_cast<uint16_t>((a & keep_[p[i]]) + add_[p[i]]);
      out[i] = static_cast<int16_t>(a);
    }
    predictor_[0] = a;
    return;
  }
  size_t i = 0;
  // The previous block ended on a left byte, so this one starts with the right byte of that frame.
  // Handling it first lets the loop below work on whole frames.
  if (next_channel_ == 1 && n > 0) {
    predictor_[1] = static_cast<uint16_t>((predictor_[1] & keep_[p[0]]) + add_[p[0]]);
    out[0] = static_cast<int16_t>(predictor_[1]);
    i = 1;
    next_channel_ = 0;
  }
  uint16_t l = predictor_[0], r = predictor_[1];
  for (; i + 2 <= n; i += 2) {
    l = static_cast<uint16_t>((l & keep_[p[i]]) + add_[p[i]]);
    r = static_cast<uint16_t>((r & keep_[p[i + 1]]) + add_[p[i + 1]]);
    out[i] = static_cast<int16_t>(l);
    out[i + 1] = static_cast<int16_t>(r);
  }
  // A left byte without its partner: a block of 5 bytes gives two frames and this one, and the
  // next call begins with the right channel.
  if (i < n) {
    l = static_cast<uint16_t>((l & keep_[p[i]]) + add_[p[i]]);
    out[i] = static_cast<int16_t>(l);
    next_channel_ = 1;
  }
  predictor_[0] = l;
  predictor_[1] = r;
}

namespace {

// Picks bytes for one channel: the candidate whose resulting predictor is nearest the
// target. Deltas are searched in a sorted copy of the scaled table, once per way the
// 16-bit sum can wrap, within the range of deltas that wrap exactly that way.
class ClosestByte {
 public:
  // Prepares the table for binary search. The products stay full integers here, unlike the
  // decoder's 16-bit ones, so that Pick can tell apart the different ways a sum wraps.
  explicit ClosestByte(uint8_t scale) {
    for (int b = 0; b < 128; ++b) deltas_.push_back({scale * kWadyDeltaTable[b], static_cast<uint8_t>(b)});
    // By value, then by byte, so that equal deltas (0x00 and 0x40 both add 0) keep the lower byte.
    std::sort(deltas_.begin(), deltas_.end(),
              [](const Delta& a, const Delta& b) { return a.value != b.value ? a.value < b.value : a.byte < b.byte; });
    std::vector<Delta> unique;
    for (const Delta& d : deltas_) {
      if (unique.empty() || unique.back().value != d.value) unique.push_back(d);
    }
    deltas_ = std::move(unique);
  }

  // The byte to write and the predictor it leaves.
  std::pair<uint8_t, int16_t> Pick(int predictor, int target) const {
    // Any real candidate beats this start value. There is one for every predictor, since a delta
    // of 0 is in the table and leaves the predictor in range with m = 0.
    int best_distance = std::numeric_limits<int>::max();
    uint8_t best_byte = 0;
    int best_value = 0;
    const int lowest = deltas_.front().value, highest = deltas_.back().value;
    // m counts the multiples of 65536 that bring the sum back into range. The largest sum is 32767
    // + 255000 = 287767, which needs m = -4, so -5 to 5 covers every scale.
    for (int m = -5; m <= 5; ++m) {
      // Deltas d with predictor + d + m * 65536 inside the 16-bit range.
      const int lo = std::max(lowest, -32768 - predictor - m * 65536);
      // With predictor 30000, deltas up to 2767 stay in range at m = 0 and larger ones belong to m
      // = -1. There a delta of 4000 gives 34000 - 65536 = -31536.
      const int hi = std::min(highest, 32767 - predictor - m * 65536);
      if (lo > hi) continue;
      // The delta that would hit the target exactly, moved to the nearest end of the window when
      // it lies outside.
      const int want = std::clamp(target - predictor - m * 65536, lo, hi);
      auto it =
          std::lower_bound(deltas_.begin(), deltas_.end(), want, [](const Delta& d, int v) { return d.value < v; });
      // lower_bound finds the first delta not below `want`; the one before it may be closer, so
      // both are tried. deltas_.end() stands for a missing neighbour and is skipped.
      for (auto c : {it, it == deltas_.begin() ? deltas_.end() : it - 1}) {
        // A neighbour outside the window would wrap a different number of times, so the value
        // computed with this m would not be what the decoder gets.
        if (c == deltas_.end() || c->value < lo || c->value > hi) continue;
        const int value = predictor + c->value + m * 65536;
        const int distance = std::abs(value - target);
        // Equal distances go to the lower byte, which keeps the choice independent of the order in
        // which the windows are searched.
        if (distance < best_distance || (distance == best_distance && c->byte < best_byte)) {
          best_distance = distance;
          best_byte = c->byte;
          best_value = value;
        }
      }
    }
    // The nearest set value k * 512, k in -64..63; a delta as close wins.
    const int k = std::clamp(static_cast<int>(std::lround(target / 512.0)), -64, 63);
    if (std::abs(k * 512 - target) < best_distance) {
      // The low seven bits hold k in two's complement: k = -1 becomes 0xFF, which WadySetValue
      // turns back into -512.
      return {static_cast<uint8_t>(0x80 | (k & 0x7F)), static_cast<int16_t>(k * 512)};
    }
    return {best_byte, static_cast<int16_t>(best_value)};
  }

 private:
  struct Delta {
    int value;
    uint8_t byte;
  };
  // Ascending with no value twice, as the binary search and the use of front() and back() as
  // limits require.
  std::vector<Delta> deltas_;
};

}  // namespace

// Compares the common length when the two differ, so samples past the shorter one do not count.
double SignalToNoiseDb(std::span<const int16_t> original, std::span<const int16_t> decoded) {
  double signal = 0, noise = 0;
  const size_t n = std::min(original.size(), decoded.size());
  for (size_t i = 0; i < n; ++i) {
    const double x = original[i], e = x - decoded[i];
    signal += x * x;
    noise += e * e;
  }
  // Tested before the signal, so that two silent sounds count as equal; it also keeps the division
  // below from having a zero divisor.
  if (noise == 0) return std::numeric_limits<double>::infinity();
  if (signal == 0) return -std::numeric_limits<double>::infinity();
  // The sums are powers, hence the factor 10: a signal with 100 times the power of the noise gives
  // 20 dB.
  return 10 * std::log10(signal / noise);
}

std::optional<WadyEncoded> EncodeWady(std::span<const int16_t> samples, int channels, uint32_t sample_rate,
                                      const WadyEncodeOptions& options, std::string* error) {
  const auto refuse = [&](std::string message) -> std::optional<WadyEncoded> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (channels != 1 && channels != 2) return refuse("WADY holds 1 or 2 channels, not " + std::to_string(channels));
  if (sample_rate < kWadyMinRate || sample_rate > kWadyMaxRate) {
    return refuse("the sample rate " + std::to_string(sample_rate) + " Hz is out of range (" +
                  std::to_string(kWadyMinRate) + " to " + std::to_string(kWadyMaxRate) + ")");
  }
  if (options.scale == 0) return refuse("the scale must be 1 to 255");
  // Rounds down, so a last stereo sample without its partner is left out of the stream.
  const uint64_t frames = samples.size() / channels;
  if (frames == 0) return refuse("there is no sound to encode");
  // Keeps the data length, and that length plus the header, within 32 bits for the casts below.
  if (samples.size() > 0xFFFFFFFFu - kWadyHeaderSize) return refuse("the stream would pass 4 GiB");
  const uint64_t loop_end = options.loop_end != 0 ? options.loop_end : frames;
  if (loop_end > frames) {
    return refuse("the loop end " + std::to_string(loop_end) + " lies past the sound's " + std::to_string(frames) +
                  " frames");
  }
  if (options.loop_start >= loop_end) {
    return refuse("the loop start " + std::to_string(options.loop_start) + " is not before the loop end " +
                  std::to_string(loop_end));
  }

  WadyHeader h;
  h.scale = options.scale;
  h.channels = static_cast<uint16_t>(channels);
  h.sample_rate = sample_rate;
  h.data_length = static_cast<uint32_t>(frames * channels);
  // A default loop end stays 0 in the header, which LoopEnd() reads as the end of the data.
  // Options count frames and the header counts bytes, so 1000 stereo frames become 2000.
  h.loop_end = options.loop_end == 0 ? 0 : static_cast<uint32_t>(loop_end * channels);
  h.loop_start = options.loop_start * static_cast<uint32_t>(channels);

  WadyEncoded result;
  result.stream.resize(kWadyHeaderSize + h.data_length);
  const ClosestByte closest(options.scale);
  // Starts at zero like a new WadyDecoder, so both sides track the same values from the first
  // byte.
  std::array<int, 2> predictor{};
  for (size_t i = 0; i < h.data_length; ++i) {
    const size_t c = i % channels;
    // Taken before the byte at the loop start is encoded. That position is a whole number of
    // frames, so both channels stand at the same frame. In mono the right value stays 0.
    if (i == h.loop_start) {
      h.loop_left = static_cast<int16_t>(predictor[0]);
      h.loop_right = static_cast<int16_t>(predictor[1]);
    }
    auto [byte, value] = closest.Pick(predictor[c], samples[i]);
    result.stream[kWadyHeaderSize + i] = byte;
    // Continues from the value the byte really produces, not from the input sample. The next pick
    // can then make up for this one's error instead of letting errors add up.
    predictor[c] = value;
  }
  // Written last because the loop predictors become known during encoding; the space for it was
  // reserved at the front of the stream.
  const auto header = WriteWadyHeader(h);
  std::copy(header.begin(), header.end(), result.stream.begin());
  // Measured on what the decoder makes of the bytes, not on the encoder's own tracking.
  std::vector<int16_t> decoded(h.data_length);
  WadyDecoder(h).Decode(ByteSpan(result.stream).subspan(kWadyHeaderSize), decoded.data());
  result.snr_db = SignalToNoiseDb(samples.first(h.data_length), decoded);
  return result;
}

}  // namespace tsu
