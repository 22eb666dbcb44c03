// WADY streams: the byte rules of the decoder, block and loop handling, the header checks
// and the encoder's round trip.
#include "formats/wady.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "formats/wave_file.h"

namespace tsu {
namespace {

// Tests the WADY decoder, the header parser and the encoder, first apart and then together. Decode
// runs a byte string through a fresh decoder with given starting predictors and returns one sample
// per byte, stereo samples interleaved. The decoder tests compare with values worked out by hand,
// and the header tests damage one field of a good stream at a time. The encoder tests send
// generated sound through EncodeWady, ParseWadyHeader and WadyDecoder in turn. Loop positions are
// frames in the encoder's options but bytes in the header, and one byte is one sample.
std::vector<int16_t> Decode(uint8_t scale, int channels, const Bytes& bytes, int16_t left = 0, int16_t right = 0) {
  WadyDecoder decoder(scale, channels);
  decoder.SetPredictors(left, right);
  std::vector<int16_t> out(bytes.size());
  decoder.Decode(bytes, out.data());
  return out;
}

struct ByteCase {
  std::string name;
  uint8_t scale;
  int channels;
  int16_t start;  // both predictors
  Bytes bytes;
  std::vector<int16_t> expected;
};

TEST(WadyDecoder, ByteRules) {
  // A byte with bit 7 set replaces the predictor by its low seven bits, taken as signed, times
  // 512: 0xBF is 63 * 512 = 32256 and 0xFF is -1 * 512. Otherwise the low six bits pick a table
  // step, multiplied by the scale, and bit 6 subtracts it. Results wrap to 16 bits: at scale 40,
  // 31744 + 1000 * 40 = 71744, less 65536 is 6208. In stereo each channel keeps its own predictor,
  // so the third byte adds 2 to 512, not to 2.
  const std::vector<ByteCase> cases = {
      {"0x80 sets 0", 1, 1, 1234, {0x80}, {0}},
      {"0xFF sets -512", 1, 1, 1234, {0xFF}, {-512}},
      {"0xC0 sets -32768", 1, 1, 0, {0xC0}, {-32768}},
      {"0xBF sets 32256", 1, 1, 0, {0xBF}, {32256}},
      {"0x7F is a delta of -1000 x scale", 3, 1, 100, {0x7F, 0x7F}, {-2900, -5900}},
      {"scale 2: 0x05 adds 20, 0x45 subtracts 20", 2, 1, 0, {0x05, 0x05, 0x45}, {20, 40, 20}},
      {"0x00 and 0x40 keep the predictor", 9, 1, -7, {0x00, 0x40}, {-7, -7}},
      {"a delta wraps around 16 bits", 40, 1, 0, {0xBE, 0x3F}, {31744, 6208}},
      {"scale 255 wraps more than once", 255, 1, 0, {0x3F, 0x7F}, {-7144, 0}},
      {"stereo bytes alternate left and right", 1, 2, 0, {0x81, 0x01, 0x01, 0xFF}, {512, 2, 514, -512}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.scale, c.channels, c.bytes, c.start, c.start), c.expected) << c.name;
  }
}

// Every entry of the table, through the running sum of bytes 0x00..0x3F and back down
// with 0x40..0x7F.
TEST(WadyDecoder, WholeTable) {
  // The steps are written out here so the test does not depend on the decoder's own table. They
  // add up to 15433, which fits in 16 bits, so at scale 1 nothing wraps and a wrong entry shows
  // from its position on.
  const std::vector<int> up = {0,   2,   4,   6,   8,   10,  12,  15,  18,  21,  24,  28,  32,  36,  40,  44,
                               49,  54,  59,  64,  70,  76,  82,  88,  95,  102, 109, 116, 124, 132, 140, 148,
                               160, 170, 180, 190, 200, 210, 220, 230, 240, 255, 270, 285, 300, 320, 340, 360,
                               380, 400, 425, 450, 475, 500, 525, 550, 580, 610, 650, 700, 750, 800, 900, 1000};
  Bytes bytes;
  std::vector<int16_t> expected;
  int sum = 0;
  for (int i = 0; i < 64; ++i) {
    bytes.push_back(static_cast<uint8_t>(i));
    expected.push_back(static_cast<int16_t>(sum += up[i]));
  }
  // Subtracting the same steps in the same order brings the sum back to 0 at the last sample.
  for (int i = 0; i < 64; ++i) {
    bytes.push_back(static_cast<uint8_t>(64 + i));
    expected.push_back(static_cast<int16_t>(sum -= up[i]));
  }
  EXPECT_EQ(Decode(1, 1, bytes), expected);
}

// Blocks of any size, odd ones splitting a stereo frame, give the same samples as one call;
// setting the predictors starts a frame again.
TEST(WadyDecoder, BlocksAndLoopPredictors) {
  Bytes bytes;
  // The multiplier spreads the values over set and delta bytes. The count 101 is odd, so the
  // stereo data ends in the middle of a frame.
  for (int i = 0; i < 101; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
  const auto whole = Decode(5, 2, bytes);
  WadyDecoder decoder(5, 2);
  std::vector<int16_t> pieces(bytes.size());
  // Block sizes run 1, 3, 5, 7, 2, 4, 6, 8, 3 and so on. After an odd block the next one starts
  // with a right sample, so the decoder has to remember the channel between calls.
  for (size_t at = 0, n = 1; at < bytes.size(); at += n, n = n % 7 + 2) {
    const size_t take = std::min(n, bytes.size() - at);
    decoder.Decode(ByteSpan(bytes).subspan(at, take), pieces.data() + at);
  }
  EXPECT_EQ(pieces, whole);

  // The 101 bytes above stopped after a left sample, so the next byte would belong to the right
  // channel. Setting the predictors must make it a left one again.
  decoder.SetPredictors(-100, 300);
  std::vector<int16_t> out(2);
  decoder.Decode(Bytes{0x01, 0x41}, out.data());  // +10 left, -10 right at scale 5
  EXPECT_EQ(out, (std::vector<int16_t>{-90, 290}));
  EXPECT_EQ(decoder.left(), -90);
  EXPECT_EQ(decoder.right(), 290);
}

// The data is filled with 0x80, the byte that sets a sample to 0. Its size is separate from the
// header's data_length, so the two can be made to disagree.
Bytes Stream(const WadyHeader& h, size_t data_bytes) {
  const auto head = WriteWadyHeader(h);
  Bytes out(head.begin(), head.end());
  out.resize(kWadyHeaderSize + data_bytes, 0x80);
  return out;
}

// Lengths and loop positions are in bytes and even, because a stereo frame takes two. The loop
// lies strictly inside the data, which leaves room for a rejection case to move one end without
// breaking another rule.
WadyHeader GoodHeader() {
  WadyHeader h;
  h.scale = 4;
  h.channels = 2;
  h.sample_rate = 44100;
  h.data_length = 400;
  h.loop_start = 100;
  h.loop_end = 300;
  h.loop_left = -5;
  h.loop_right = 7;
  return h;
}

TEST(WadyHeader, ParsesWhatItWrites) {
  const Bytes stream = Stream(GoodHeader(), 400);
  std::string error;
  auto h = ParseWadyHeader(stream, &error);
  ASSERT_TRUE(h) << error;
  EXPECT_EQ(h->scale, 4);
  EXPECT_EQ(h->channels, 2);
  EXPECT_EQ(h->sample_rate, 44100u);
  EXPECT_EQ(h->data_length, 400u);
  EXPECT_EQ(h->loop_start, 100u);
  EXPECT_EQ(h->LoopEnd(), 300u);
  EXPECT_EQ(h->loop_left, -5);
  EXPECT_EQ(h->loop_right, 7);
  // The wave format block: PCM, 2 channels, 44100 Hz, 176400 bytes/s, block 4, 16 bits.
  EXPECT_EQ(Bytes(stream.begin() + 32, stream.begin() + 48),
            (Bytes{1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0}));

  // Only the header read, the size known from the archive's index.
  EXPECT_TRUE(ParseWadyHeader(ByteSpan(stream).first(kWadyHeaderSize), stream.size()));
  // A loop end of 0 stands for the data length.
  WadyHeader whole = GoodHeader();
  whole.loop_end = 0;
  auto w = ParseWadyHeader(Stream(whole, 400));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->LoopEnd(), 400u);
}

struct Rejection {
  std::string name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*change)(Bytes& stream);
  std::string message;  // part of the error
};

// Stores the low byte first, whatever the host's byte order.
void Put16(Bytes& s, size_t at, uint16_t v) {
  s[at] = static_cast<uint8_t>(v);
  s[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first: 1000000 is 0x000F4240 and is stored as 40 42 0F 00.
void Put32(Bytes& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

TEST(WadyHeader, Rejections) {
  // The loop end sits at byte 20, before the loop start at 24. Values are chosen to break one
  // rule: 402 is even, so it fails for lying past the data and not for splitting a frame. In "loop
  // start at the data end" the stored end of 0 stands for 400, which is why the message names 400.
  // The last six cases alter the wave format block at byte 32, which must agree with the channels
  // and rate given earlier in the header.
  const std::vector<Rejection> cases = {
      {"cut short", [](Bytes& s) { s.resize(47); }, "shorter than its 48-byte header"},
      {"magic", [](Bytes& s) { s[3] = 'Z'; }, "does not begin with \"WADY\""},
      {"no channels", [](Bytes& s) { Put16(s, 6, 0); }, "channel count 0"},
      {"three channels", [](Bytes& s) { Put16(s, 6, 3); }, "channel count 3"},
      {"rate too low", [](Bytes& s) { Put32(s, 8, 1000); }, "sample rate 1000 Hz is out of range"},
      {"rate too high", [](Bytes& s) { Put32(s, 8, 1000000); }, "sample rate 1000000 Hz"},
      {"no data", [](Bytes& s) { Put32(s, 12, 0); }, "data length is 0"},
      {"data past the end", [](Bytes& s) { s.resize(48 + 398); }, "runs past the 398 bytes after the header"},
      {"data splits a frame", [](Bytes& s) { Put32(s, 12, 399); }, "data length 399 is not a whole number"},
      {"loop end splits a frame", [](Bytes& s) { Put32(s, 20, 301); }, "loop end 301"},
      {"loop start splits a frame", [](Bytes& s) { Put32(s, 24, 101); }, "loop start 101"},
      {"loop end past the data", [](Bytes& s) { Put32(s, 20, 402); }, "loop end 402 lies past the data length 400"},
      {"empty loop", [](Bytes& s) { Put32(s, 24, 300); }, "loop start 300 is not before the loop end 300"},
      {"loop start at the data end",
       [](Bytes& s) {
         Put32(s, 20, 0);
         Put32(s, 24, 400);
       },
       "not before the loop end 400"},
      {"format not PCM", [](Bytes& s) { Put16(s, 32, 3); }, "wave format block (tag 3"},
      {"format channels", [](Bytes& s) { Put16(s, 34, 1); }, "1 channels"},
      {"format rate", [](Bytes& s) { Put32(s, 36, 22050); }, "22050 Hz"},
      {"format bytes per second", [](Bytes& s) { Put32(s, 40, 88200); }, "88200 bytes/s"},
      {"format block align", [](Bytes& s) { Put16(s, 44, 2); }, "block 2"},
      {"format 8 bits", [](Bytes& s) { Put16(s, 46, 8); }, "8 bits"},
  };
  for (const auto& c : cases) {
    // A new stream for every case keeps one change from adding to the next.
    Bytes stream = Stream(GoodHeader(), 400);
    c.change(stream);
    std::string error;
    EXPECT_FALSE(ParseWadyHeader(stream, &error)) << c.name;
    // Checking the text as well makes sure the stream was refused for the intended reason and not
    // by some earlier check.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// Channel c plays the frequencies times c + 1, so the right channel sounds an octave higher and
// swapped channels would not go unnoticed. The peak is at most 9000 per frequency, 27000 for a
// chord of three, which fits a 16-bit sample.
std::vector<int16_t> Tones(int channels, uint32_t rate, std::initializer_list<double> freqs, double seconds) {
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> out;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = 0;
      for (double f : freqs) v += std::sin(2 * std::numbers::pi * f * (c + 1) * i / rate);
      out.push_back(static_cast<int16_t>(std::lround(9000 * v)));
    }
  }
  return out;
}

struct RoundTrip {
  std::string name;
  int channels;
  uint32_t rate;
  std::vector<int16_t> samples;
  uint8_t scale;
  double floor_db;  // what the encoder must at least reach
};

// The stream decodes to exactly the quality the encoder reports, and wrapping to the loop
// start with the header's predictors gives the samples a straight decode gives there.
TEST(WadyEncoder, RoundTripWithinReportedQuality) {
  const std::vector<RoundTrip> cases = {
      {"a sine, mono 22050 Hz", 1, 22050, Tones(1, 22050, {440}, 0.5), 2, 40},
      {"a chord, stereo 44100 Hz", 2, 44100, Tones(2, 44100, {261.6, 329.6, 392.0}, 0.5), 3, 40},
  };
  for (const auto& c : cases) {
    WadyEncodeOptions options;
    options.scale = c.scale;
    // Given in frames, so the stereo header must hold 2002. Being an odd frame number, it also
    // puts the mono loop start on an odd byte.
    options.loop_start = 1001;
    std::string error;
    auto encoded = EncodeWady(c.samples, c.channels, c.rate, options, &error);
    ASSERT_TRUE(encoded) << c.name << ": " << error;
    auto h = ParseWadyHeader(encoded->stream, &error);
    ASSERT_TRUE(h) << c.name << ": " << error;
    EXPECT_EQ(h->data_length, c.samples.size()) << c.name;
    EXPECT_EQ(h->loop_start, 1001u * c.channels) << c.name;
    const ByteSpan data = ByteSpan(encoded->stream).subspan(kWadyHeaderSize);
    std::vector<int16_t> decoded(data.size());
    // This decoder is not given predictors: the start of the stream has to decode from its initial
    // state.
    WadyDecoder(*h).Decode(data, decoded.data());
    // Recomputing the ratio from an independent decode shows that the encoder tracked the same
    // predictors as the decoder, wrapping included.
    EXPECT_DOUBLE_EQ(SignalToNoiseDb(c.samples, decoded), encoded->snr_db) << c.name;
    EXPECT_GT(encoded->snr_db, c.floor_db) << c.name;

    WadyDecoder looped(*h);
    // Delta bytes build on the sample before them, so decoding from the loop start needs the
    // values the predictors had there, which the header carries.
    looped.SetPredictors(h->loop_left, h->loop_right);
    std::vector<int16_t> tail(data.size() - h->loop_start);
    looped.Decode(data.subspan(h->loop_start), tail.data());
    // One byte gives one sample, so the byte offset loop_start also indexes the decoded samples.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), decoded.begin() + h->loop_start)) << c.name;
  }
}

TEST(WadyEncoder, PicksTheClosestPredictor) {
  struct Case {
    std::string name;
    uint8_t scale;
    std::vector<int16_t> samples;
    Bytes bytes;
  };
  // Encoding starts from predictor 0. For 1012 at scale 1, step 1000 and set byte 1024 both miss
  // by 12, and the delta wins the tie. For 3000 the set byte 0x86 gives 3072, nearer than the
  // largest step. At scale 7, 0x00 and 0x40 both add nothing, and the lower is taken. At scale 40
  // the second sample is hit exactly by 31744 + 40000 wrapping round to 6208.
  const std::vector<Case> cases = {
      {"reachable samples are exact", 1, {512, 514, 0, -512, -32768}, {0x81, 0x01, 0x80, 0xFF, 0xC0}},
      {"a delta as close as a set byte wins", 1, {1012}, {0x3F}},
      {"a set byte nearer than any delta", 1, {3000}, {0x86}},
      {"equal deltas keep the lower byte", 7, {0}, {0x00}},
      {"the nearest delta may wrap", 40, {31744, 6208}, {0xBE, 0x3F}},
  };
  for (const auto& c : cases) {
    auto encoded = EncodeWady(c.samples, 1, 8000, {.scale = c.scale});
    ASSERT_TRUE(encoded) << c.name;
    EXPECT_EQ(Bytes(encoded->stream.begin() + kWadyHeaderSize, encoded->stream.end()), c.bytes) << c.name;
  }
  // An exact copy has no noise at all, so the ratio is infinite rather than some large number.
  EXPECT_TRUE(std::isinf(EncodeWady(cases[0].samples, 1, 8000, {.scale = 1})->snr_db));
}

TEST(WadyEncoder, Refusals) {
  const std::vector<int16_t> four(4);
  std::string error;
  EXPECT_FALSE(EncodeWady(four, 3, 8000, {}, &error));
  EXPECT_NE(error.find("1 or 2 channels"), std::string::npos) << error;
  EXPECT_FALSE(EncodeWady(four, 1, 8000, {.scale = 0}, &error));
  EXPECT_NE(error.find("scale"), std::string::npos) << error;
  // Four samples in stereo are two frames, so a loop end of 3 is too far even though it is below
  // the sample count.
  EXPECT_FALSE(EncodeWady(four, 2, 8000, {.loop_end = 3}, &error));
  EXPECT_NE(error.find("loop end 3 lies past the sound's 2 frames"), std::string::npos) << error;
  // No loop end is given, so the end of the sound, frame 4 in mono, takes its place and leaves the
  // loop empty.
  EXPECT_FALSE(EncodeWady(four, 1, 8000, {.loop_start = 4}, &error));
  EXPECT_NE(error.find("loop start 4 is not before the loop end 4"), std::string::npos) << error;
  // A sound with no samples is refused too, in line with the parser, which rejects a data length
  // of 0.
  EXPECT_FALSE(EncodeWady({}, 1, 8000, {}, &error));
}

}  // namespace
}  // namespace tsu
