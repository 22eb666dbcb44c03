// Fuzz target: picture file decoding (PNG, JPEG, BMP, and the engine's own format) must take
// any bytes safely. The libraries behind PNG and JPEG are not instrumented, so raw bytes
// would rarely get past their signatures and checksums: the first byte picks a form, and
// for PNG and JPEG the harness writes a valid frame (signature, header, tables, checksums,
// compressed rows) around the fuzzer's bytes, so they reach the row filters, the entropy
// decoder, the transforms and our own handling of what comes out.
//
// Input: byte 0 % 4 — 0 the bytes as a file; 1 PNG; 2 JPEG; 3 the engine's picture format.
// PNG: width, height, colour form, interlace (a byte each), then chunks: a type byte (an
// ancillary chunk the decoder reads, or the image data), a length byte and the data; the
// image data is compressed by the harness. JPEG: width, height, frame kind, components and
// sampling, scan range (a byte each), 64 quantiser bytes, then the entropy-coded data.
// Picture format: flags, bytes per pixel, width, height, the run-length stage's length (a
// byte each), then the packed data.
#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/picture.h"
#include "kit/render/image_io.h"

namespace {

using tsu::Bytes;
using tsu::ByteSpan;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  ByteSpan Take(size_t n) {
    n = std::min(n, size - std::min(at, size));
    ByteSpan s(data + at, n);
    at += n;
    return s;
  }
  ByteSpan Rest() { return Take(size); }
};

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

void PngChunk(Bytes& out, std::string_view type, ByteSpan data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  Put32(out, static_cast<uint32_t>(crc));
}

Bytes Png(Input& in) {
  // The colour type and bit depth pairs the format allows.
  static constexpr std::array<std::array<uint8_t, 2>, 15> kForms = {{{0, 1},
                                                                     {0, 2},
                                                                     {0, 4},
                                                                     {0, 8},
                                                                     {0, 16},
                                                                     {2, 8},
                                                                     {2, 16},
                                                                     {3, 1},
                                                                     {3, 2},
                                                                     {3, 4},
                                                                     {3, 8},
                                                                     {4, 8},
                                                                     {4, 16},
                                                                     {6, 8},
                                                                     {6, 16}}};
  static constexpr std::array<std::string_view, 8> kChunks = {"IDAT", "PLTE", "tRNS", "gAMA",
                                                              "bKGD", "sBIT", "cHRM", "pHYs"};
  const uint8_t width = in.Byte(), height = in.Byte();
  const auto& form = kForms[in.Byte() % kForms.size()];
  const uint8_t interlace = in.Byte() & 1;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, 1u + width % 64);
  Put32(header, 1u + height % 64);
  header.insert(header.end(), {form[1], form[0], 0, 0, interlace});
  PngChunk(png, "IHDR", header);
  while (in.at < in.size) {
    const std::string_view type = kChunks[in.Byte() % kChunks.size()];
    const ByteSpan data = in.Take(in.Byte() * 4u);
    if (type != "IDAT") {
      PngChunk(png, type, data);
      continue;
    }
    Bytes packed(compressBound(static_cast<uLong>(data.size())));
    uLongf packed_size = packed.size();
    if (compress2(packed.data(), &packed_size, data.data(), static_cast<uLong>(data.size()), 1) != Z_OK) break;
    packed.resize(packed_size);
    PngChunk(png, "IDAT", packed);
  }
  PngChunk(png, "IEND", {});
  return png;
}

Bytes Jpeg(Input& in) {
  static constexpr std::array<uint8_t, 4> kFrames = {0xC0, 0xC1, 0xC2, 0xC0};  // baseline, extended, progressive
  static constexpr std::array<uint8_t, 4> kSampling = {0x11, 0x21, 0x22, 0x12};
  const uint8_t width = in.Byte(), height = in.Byte();
  const uint8_t frame = kFrames[in.Byte() % kFrames.size()];
  const uint8_t shape = in.Byte();
  const uint8_t scan = in.Byte();
  const int components = (shape & 1) != 0 ? 3 : 1;
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xDB};
  Put16(jpeg, 67);
  jpeg.push_back(0);  // 8-bit table 0
  for (int i = 0; i < 64; ++i) jpeg.push_back(static_cast<uint8_t>(in.Byte() | 1));
  jpeg.insert(jpeg.end(), {0xFF, frame});
  Put16(jpeg, static_cast<uint32_t>(8 + 3 * components));
  jpeg.push_back(8);
  Put16(jpeg, 1u + height);
  Put16(jpeg, 1u + width);
  jpeg.push_back(static_cast<uint8_t>(components));
  for (int c = 0; c < components; ++c) {
    jpeg.insert(jpeg.end(), {static_cast<uint8_t>(c + 1), c == 0 ? kSampling[(shape >> 1) % 4] : uint8_t{0x11}, 0});
  }
  // The standard DC table (a progressive decoder has no built-in one); the baseline decoder
  // falls back on the standard AC table by itself.
  static constexpr std::array<uint8_t, 28> kDcTable = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,  0,
                                                       0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  jpeg.insert(jpeg.end(), {0xFF, 0xC4});
  Put16(jpeg, 3 + kDcTable.size());
  jpeg.push_back(0x00);
  jpeg.insert(jpeg.end(), kDcTable.begin(), kDcTable.end());
  // One scan over every component; the entropy-coded data (and any markers in it) follow.
  jpeg.insert(jpeg.end(), {0xFF, 0xDA});
  Put16(jpeg, static_cast<uint32_t>(6 + 2 * components));
  jpeg.push_back(static_cast<uint8_t>(components));
  for (int c = 0; c < components; ++c) jpeg.insert(jpeg.end(), {static_cast<uint8_t>(c + 1), 0});
  // A progressive file opens with a scan of the DC coefficients (the point transform from
  // the input); the others cover the whole band at once.
  const bool progressive = frame == 0xC2;
  jpeg.insert(jpeg.end(),
              {0, progressive ? uint8_t{0} : uint8_t{63}, progressive ? static_cast<uint8_t>(scan % 14) : uint8_t{0}});
  const ByteSpan rest = in.Rest();
  jpeg.insert(jpeg.end(), rest.begin(), rest.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

Bytes Picture(Input& in) {
  const uint8_t flags = in.Byte() & (tsu::kPictureFlagRunLength | tsu::kPictureFlagDelta);
  const uint8_t bytes_per_pixel = in.Byte() % 5;
  const uint16_t width = 1 + in.Byte() % 128, height = 1 + in.Byte() % 128;
  const uint32_t intermediate = in.Byte() * 64u;
  const ByteSpan packed = in.Rest();
  Bytes entry(tsu::kPictureHeaderSize, 0);
  entry[2] = flags;
  entry[3] = bytes_per_pixel;
  auto le = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) entry[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  le(4, static_cast<uint32_t>(packed.size()), 4);
  le(8, intermediate, 4);
  le(12, width, 2);
  le(14, height, 2);
  entry.insert(entry.end(), packed.begin(), packed.end());
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in{data, size, 1};
  const int form = data[0] % 4;
  if (form == 3) {
    const Bytes entry = Picture(in);
    const auto picture = tsu::DecodePicture(entry, size_t{1} << 16);
    if (picture && picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height) __builtin_trap();
    return 0;
  }
  Bytes file;
  if (form == 1) file = Png(in);
  if (form == 2) file = Jpeg(in);
  const ByteSpan bytes = form == 0 ? ByteSpan(data + 1, size - 1) : ByteSpan(file);
  // A smaller size limit than the player's keeps each run within the fuzzer's memory.
  const tsu::render::DecodeLimits limits{2048, 2048 * 2048};
  const auto image = tsu::render::DecodeImageFile(bytes, limits);
  if (image && image->pixels.size() != static_cast<size_t>(image->width) * image->height) __builtin_trap();
  return 0;
}
