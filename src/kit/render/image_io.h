// Picture files to and from 32-bit images: PNG, JPEG and BMP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "formats/picture.h"
#include "kit/render/image.h"

namespace tsu::render {

// What the player decodes: a picture file of at most 16384 pixels on a side and, like the
// engine's own pictures, at most 16384 × 8192 pixels in all (512 MiB decoded).
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = static_cast<int64_t>(kMaxPicturePixels);

struct DecodeLimits {
  int max_side = kMaxImageSide;
  int64_t max_pixels = kMaxImagePixels;
};

// The engine's own pictures keep their sides in 16 bits.
constexpr DecodeLimits kPictureEntryLimits{0xFFFF, kMaxImagePixels};

// The size a PNG, JPEG or BMP file's header states, read without touching a pixel; nullopt
// when the bytes begin no header of the three.
struct ImageFileSize {
  int64_t width = 0;
  int64_t height = 0;
};
std::optional<ImageFileSize> ReadImageFileSize(ByteSpan bytes);

// Why a picture of that size is not shown, as the end of a sentence naming the picture
// ("is 20000 × 16 pixels, more than the player shows (at most 16384 on a side and
// 134217728 in all)"); empty when it fits.
std::string PictureSizeProblem(int64_t width, int64_t height, const DecodeLimits& limits = {});
// The same for a picture file, from its header alone; empty when it fits or has no header
// (decoding tells then).
std::string ImageFileSizeProblem(ByteSpan bytes, const DecodeLimits& limits = {});

// Decodes a PNG, JPEG or BMP file (told apart by its signature) to BGRA with alpha,
// opaque where the file has none; `has_alpha` says whether the file carried alpha.
// nullopt for anything unreadable, truncated or larger than the limits; the size is read
// from the header first, so an oversized file costs no pixel buffer.
std::optional<Image> DecodeImageFile(ByteSpan bytes);
std::optional<Image> DecodeImageFile(ByteSpan bytes, const DecodeLimits& limits);

// PNG with alpha (RGB when the image has none); empty on failure.
Bytes EncodePng(const Image& image);
// Uncompressed 24-bit bottom-up BMP; alpha is dropped.
Bytes EncodeBmp(const Image& image);
// Writes a PNG crash-safely (temporary name, then rename).
bool WritePng(const std::filesystem::path& path, const Image& image);

}  // namespace tsu::render
