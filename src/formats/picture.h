// The engine's own picture format: a 16-byte header and pixels packed by a per-lane delta
// filter, an optional run-length stage and a byte-oriented LZ stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"

namespace tsu {

constexpr size_t kPictureHeaderSize = 16;
constexpr uint8_t kPictureFlagRunLength = 0x40;
constexpr uint8_t kPictureFlagDelta = 0x80;

// Pictures larger than this are refused rather than allocated (16384 × 8192 pixels,
// well above any screen the engine drives).
constexpr size_t kMaxPicturePixels = size_t{16384} * 8192;

struct PictureHeader {
  uint8_t flags = 0;
  uint8_t bytes_per_pixel = 0;
  uint32_t packed_length = 0;        // P: data bytes after the header
  uint32_t intermediate_length = 0;  // M: run-length data length (flag 0x40 only)
  uint16_t width = 0;
  uint16_t height = 0;
};

std::optional<PictureHeader> ParsePictureHeader(ByteSpan entry);

// 32-bit pixels, 0xAARRGGBB (bytes blue, green, red, alpha in memory), row by row.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Decodes one picture entry. The header's lengths are trusted only as far as the bytes and
// buffers allow: a damaged entry yields a partly filled picture, never an access outside
// `entry` or the work buffers. nullopt when the header is incomplete, the picture is
// empty, or it has more than `max_pixels` pixels.
std::optional<DecodedPicture> DecodePicture(ByteSpan entry, size_t max_pixels = kMaxPicturePixels);

// The stages one by one, exposed for the tools, the tests and the benchmark. Each writes
// at most `target` bytes of `out` (which must hold target + kLzMargin bytes for the LZ
// stage) and returns how many it produced.
constexpr size_t kLzMargin = 4096 + 64;
size_t LzDecode(ByteSpan in, std::span<uint8_t> out, size_t target);
// `raw_length` is the length the header promises (T); runs are cut against it, while `out`
// may be shorter when only a prefix of the raw bytes is wanted.
size_t RunLengthDecode(ByteSpan in, std::span<uint8_t> out, uint64_t raw_length);
// Undoes the delta filter: a running byte sum per lane of four, from `in` into `out`
// (which may be the same bytes).
void UndoDeltaFilter(ByteSpan in, std::span<uint8_t> out);

Bytes LzEncode(ByteSpan raw);
Bytes RunLengthEncode(ByteSpan raw);
Bytes ApplyDeltaFilter(ByteSpan raw);

struct PictureEncodeOptions {
  // The stage combinations (header flags) to try. The smallest entry wins, except that one
  // with the run-length stage must be an eighth smaller than one without (it slows
  // decoding); on a tie the one listed first.
  std::vector<uint8_t> candidates = {0, kPictureFlagDelta, kPictureFlagRunLength,
                                     kPictureFlagDelta | kPictureFlagRunLength};
};

// Encodes a picture of width × height pixels (0xAARRGGBB). nullopt when the size does not
// fit the header's 16-bit fields, the picture is empty or `pixels` is too short.
std::optional<Bytes> EncodePicture(int width, int height, std::span<const uint32_t> pixels,
                                   const PictureEncodeOptions& options = {});

}  // namespace tsu
