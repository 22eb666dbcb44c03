// Picture files to and from 32-bit images: PNG, JPEG and BMP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/bytes.h"
#include "kit/render/image.h"

namespace tsu::render {

constexpr int kMaxImageSide = 16384;

struct DecodeLimits {
  int max_side = kMaxImageSide;
  int64_t max_pixels = static_cast<int64_t>(kMaxImageSide) * kMaxImageSide;
};

// Decodes a PNG, JPEG or BMP file (told apart by its signature) to BGRA with alpha,
// opaque where the file has none; `has_alpha` says whether the file carried alpha.
// nullopt for anything unreadable, truncated or larger than the limits.
std::optional<Image> DecodeImageFile(ByteSpan bytes);
std::optional<Image> DecodeImageFile(ByteSpan bytes, const DecodeLimits& limits);

// PNG with alpha (RGB when the image has none); empty on failure.
Bytes EncodePng(const Image& image);
// Uncompressed 24-bit bottom-up BMP; alpha is dropped.
Bytes EncodeBmp(const Image& image);
// Writes a PNG crash-safely (temporary name, then rename).
bool WritePng(const std::filesystem::path& path, const Image& image);

}  // namespace tsu::render
