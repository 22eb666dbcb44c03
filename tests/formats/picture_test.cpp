// Picture codec: the LZ token forms, run-length records, the delta filter, damaged headers
// and the encoder's round trip.
#include "formats/picture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tsu {
namespace {

Bytes Repeat(uint8_t value, size_t n) { return Bytes(n, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The buffer has kLzMargin bytes beyond the target. Resizing to the returned count drops the
// margin, and also shows how much a damaged stream yielded.
Bytes RunLz(const Bytes& stream, size_t target) {
  Bytes out(target + kLzMargin);
  out.resize(LzDecode(stream, out, target));
  return out;
}

// Lays out the 16-byte picture header: flags at byte 2, bytes per pixel at 3, the packed length at
// 4, the intermediate length at 8, then width and height as 16-bit values. No field is checked
// against another, so headers can lie.
Bytes Header(uint8_t flags, uint8_t bpp, uint32_t packed, uint32_t intermediate, uint16_t w, uint16_t h) {
  ByteWriter wr;
  wr.U16(0);
  wr.U8(flags);
  wr.U8(bpp);
  wr.U32(packed);
  wr.U32(intermediate);
  wr.U16(w);
  wr.U16(h);
  return std::move(wr.bytes());
}

struct LzCase {
  std::string name;
  Bytes stream;
  size_t target;
  Bytes expected;
};

TEST(PictureLz, TokenForms) {
  const Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Control bits are read from the top, 0 for a literal and 1 for a token: 0x20 means two
  // literals, then a token. Distances are stored less one, so 0xC0 0x02 0x02 goes back 3. A final
  // byte of 0xFF, 0xFE or 0xFD selects the long fixed lengths. Bad or short input ends decoding
  // and keeps what was written so far.
  const std::vector<LzCase> cases = {
      {"literals only", {0x00, 'a', 'b', 'c'}, 3, {'a', 'b', 'c'}},
      {"token 0x03 copies nine literals", Concat({{0x80, 0x03}, nine}), 9, nine},
      {"0xC0 0x00 0xFF copies 4096 from distance 1", {0x40, 'A', 0xC0, 0x00, 0xFF}, 4097, Repeat('A', 4097)},
      {"0xC0 0x00 0xFE copies 1024", {0x40, 'A', 0xC0, 0x00, 0xFE}, 1025, Repeat('A', 1025)},
      {"0xC0 0x00 0xFD copies 256", {0x40, 'A', 0xC0, 0x00, 0xFD}, 257, Repeat('A', 257)},
      {"distance 1 length 10 repeats the last byte", {0x40, 'B', 0x80, 0x07}, 11, Repeat('B', 11)},
      {"short token: distance 2 length 4", {0x20, 'x', 'y', 0x06}, 6, {'x', 'y', 'x', 'y', 'x', 'y'}},
      {"long token: distance 3 length 5",
       {0x10, 'p', 'q', 'r', 0xC0, 0x02, 0x02},
       8,
       {'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q'}},
      {"a ninth item takes a new control byte", Concat({{0x00}, Repeat('z', 8), {0x80, 0x00}}), 10, Repeat('z', 10)},
      {"output stops at the target", {0x40, 'C', 0xC0, 0x00, 0xFF}, 100, Repeat('C', 100)},
      {"input ends early", {0x00, 'a', 'b'}, 5, {'a', 'b'}},
      {"literal run cut by the input's end", {0x80, 0x03, 1, 2, 3}, 9, {1, 2, 3}},
      {"reference before the start stops", {0x80, 0x80, 0x57}, 8, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLz(c.stream, c.target), c.expected) << c.name;
}

TEST(PictureRunLength, Records) {
  struct Case {
    std::string name;
    Bytes in;
    size_t raw;
    Bytes expected;
  };
  // The top bit marks a run, the next two bits give the unit size less one, and the following byte
  // gives the count less one: 0xA0 0x01 is a 2-byte unit written twice. Without the top bit the
  // byte is a literal length less one. Ten 3-byte units into 8 bytes leave two whole units, 6
  // bytes.
  const std::vector<Case> cases = {
      {"0xA0 0x01 0x12 0x34 writes 12 34 twice", {0xA0, 0x01, 0x12, 0x34}, 4, {0x12, 0x34, 0x12, 0x34}},
      {"literal record", {0x02, 7, 8, 9}, 3, {7, 8, 9}},
      {"unit 1 run", {0x80, 0x04, 0xEE}, 5, Repeat(0xEE, 5)},
      {"unit 3 run cut to whole units before the end", {0xC0, 0x09, 1, 2, 3}, 8, {1, 2, 3, 1, 2, 3}},
      {"unit 4 run then literal", {0xE0, 0x01, 1, 2, 3, 4, 0x00, 9}, 9, {1, 2, 3, 4, 1, 2, 3, 4, 9}},
      {"run value cut off by the end of input", {0xE0, 0x01, 1, 2}, 8, {}},
  };
  for (const auto& c : cases) {
    Bytes out(c.raw);
    out.resize(RunLengthDecode(c.in, out, c.raw));
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(PictureDecode, FlagsZeroIsRawLz) {
  // The packed length of 9 is one control byte, with all bits 0, and eight literals. Each pixel is
  // four bytes, lowest first.
  Bytes entry = Concat({Header(0, 4, 9, 0, 2, 1), {0x00, 1, 2, 3, 4, 5, 6, 7, 8}});
  auto p = DecodePicture(entry);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 2);
  EXPECT_EQ(p->height, 1);
  EXPECT_EQ(p->pixels, (std::vector<uint32_t>{0x04030201, 0x08070605}));
}

TEST(PictureDecode, DeltaAndRunLengthStages) {
  // Run-length data: pixel 01 02 03 04 then three copies of the delta 01 01 01 01.
  Bytes rle = {0x03, 1, 2, 3, 4, 0xE0, 0x02, 1, 1, 1, 1};
  // A single literal-run token carries the data, its length stored less 9: for 11 bytes it is (2
  // << 2) | 3 = 0x0B. This needs at least 9 bytes of run-length data.
  Bytes lz = Concat({{0x80, static_cast<uint8_t>(((rle.size() - 9) << 2) | 3)}, rle});
  Bytes entry =
      Concat({Header(0xC0, 4, static_cast<uint32_t>(lz.size()), static_cast<uint32_t>(rle.size()), 2, 2), lz});
  auto p = DecodePicture(entry);
  ASSERT_TRUE(p);
  // Stages are undone in the order LZ, run-length, delta. Each pixel adds its delta to the one
  // before it, byte by byte, and the third pixel shows that this carries over from the end of one
  // row to the next.
  EXPECT_EQ(p->pixels, (std::vector<uint32_t>{0x04030201, 0x05040302, 0x06050403, 0x07060504}));
}

TEST(PictureDecode, LyingHeaders) {
  const Bytes two_pixels = {0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::string name;
    Bytes entry;
    std::vector<uint32_t> expected;  // empty: no picture at all
  };
  // Only an unusable header or size gives no picture; missing data becomes zeros. A packed length
  // of 5 covers the control byte and four literals, so the second pixel is 0. At three bytes per
  // pixel, 6 bytes are decoded but still grouped in fours. In the last case, three bytes survive
  // the LZ stage: a literal of eight with two values left.
  const std::vector<Case> cases = {
      {"header cut short", {0, 0, 0, 4, 9, 0}, {}},
      {"zero width", Concat({Header(0, 4, 9, 0, 0, 1), two_pixels}), {}},
      {"too many pixels", Concat({Header(0, 4, 9, 0, 0xFFFF, 0xFFFF), two_pixels}), {}},
      {"packed length beyond the entry",
       Concat({Header(0, 4, 0xFFFFFFFF, 0, 2, 1), two_pixels}),
       {0x04030201, 0x08070605}},
      {"packed length shorter than the data", Concat({Header(0, 4, 5, 0, 2, 1), two_pixels}), {0x04030201, 0}},
      {"picture larger than the data", Concat({Header(0, 4, 9, 0, 4, 1), two_pixels}), {0x04030201, 0x08070605, 0, 0}},
      {"three bytes per pixel", Concat({Header(0, 3, 9, 0, 2, 1), two_pixels}), {0x04030201, 0x00000605}},
      {"zero bytes per pixel", Concat({Header(0, 0, 9, 0, 2, 1), two_pixels}), {0, 0}},
      // The eight LZ bytes read as run-length records: literal {2, 3}, then a literal of
      // five of which four remain.
      {"huge intermediate length",
       Concat({Header(0x40, 4, 9, 0xFFFFFFFF, 2, 1), two_pixels}),
       {0x06050302, 0x00000807}},
      {"intermediate length shorter than the run data",
       Concat({Header(0x40, 4, 7, 3, 2, 1), {0x00, 0x07, 1, 2, 3, 4, 5}}),
       {0x00000201, 0}},
  };
  for (const auto& c : cases) {
    auto p = DecodePicture(c.entry, size_t{1} << 20);
    if (c.expected.empty()) {
      EXPECT_FALSE(p) << c.name;
      continue;
    }
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->pixels, c.expected) << c.name;
  }
}

// Takes the generator by reference, so repeated calls give different pictures while the whole
// sequence stays repeatable.
std::vector<uint32_t> MakePicture(int kind, int w, int h, std::mt19937& rng) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t& p = px[static_cast<size_t>(y) * w + x];
      switch (kind) {
        case 0:
          p = rng();
          break;  // noise
        case 1:
          // From x = 37 the product exceeds 255 and spills into the top byte, which is already
          // 0xFF and so stays unchanged.
          p = 0xFF000000u | (x * 7u << 16) | (y * 5u << 8) | ((x + y) & 0xFF);
          break;  // gradient
        case 2:
          p = (rng() % 16 == 0) ? rng() : 0x80336699u;
          break;  // flat with specks
        default:
          p = (x / 3 + y) % 5 == 0 ? 0u : 0xFF000000u | (rng() & 0x030303);
          break;  // mixed
      }
    }
  }
  return px;
}

TEST(PictureEncode, RoundTripsEveryStageCombination) {
  std::mt19937 rng(12345);
  const std::vector<std::pair<int, int>> sizes = {{1, 1}, {3, 1}, {1, 7}, {17, 13}, {64, 48}, {301, 5}};
  for (uint8_t flags : {0x00, 0x40, 0x80, 0xC0}) {
    for (int kind = 0; kind < 4; ++kind) {
      for (auto [w, h] : sizes) {
        auto px = MakePicture(kind, w, h, rng);
        PictureEncodeOptions only;
        // With a single candidate the encoder has no choice, so each stage combination is tested
        // even where it packs badly. The check of byte 2 confirms it was used.
        only.candidates = {flags};
        auto entry = EncodePicture(w, h, px, only);
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)[2], flags);
        auto back = DecodePicture(*entry);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixels, px) << "flags " << int{flags} << " kind " << kind << " size " << w << "x" << h;
      }
    }
  }
}

TEST(PictureEncode, PicksTheSmallestAndLongRunsRoundTrip) {
  // A large flat picture: long matches, split across the 4096/1024/256 lengths.
  std::vector<uint32_t> flat(700 * 30, 0xFF102030u);
  // One odd pixel breaks the 84000 equal-patterned bytes into two long stretches.
  flat[5000] = 0x12345678;
  auto best = EncodePicture(700, 30, flat);
  ASSERT_TRUE(best);
  for (uint8_t flags : {0x00, 0x40, 0x80, 0xC0}) {
    PictureEncodeOptions only;
    only.candidates = {flags};
    // The default choice may tie with a forced combination but must not be larger than any of the
    // four.
    EXPECT_LE(best->size(), EncodePicture(700, 30, flat, only)->size());
  }
  EXPECT_EQ(DecodePicture(*best)->pixels, flat);
  EXPECT_LT(best->size(), 200u);
}

TEST(PictureEncode, RefusesSizesTheHeaderCannotHold) {
  std::vector<uint32_t> px(4);
  EXPECT_FALSE(EncodePicture(0, 4, px));
  // 70000 does not fit the 16-bit width field, whose maximum is 65535, although the pixel count
  // matches the size.
  EXPECT_FALSE(EncodePicture(70000, 1, std::vector<uint32_t>(70000)));
  EXPECT_FALSE(EncodePicture(4, 2, px));  // fewer pixels than the size says
}

}  // namespace
}  // namespace tsu
