// Pixel buffers of the software renderer: 32-bit BGRA images, 8-bit masks, and views.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/rect.h"

namespace tsu::render {

// One pixel: bytes blue, green, red, alpha in memory, i.e. 0xAARRGGBB as a uint32_t.
using Pixel = uint32_t;

constexpr Pixel MakePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return (static_cast<Pixel>(a) << 24) | (static_cast<Pixel>(r) << 16) | (static_cast<Pixel>(g) << 8) | b;
}
constexpr uint8_t PixelA(Pixel p) { return static_cast<uint8_t>(p >> 24); }
constexpr uint8_t PixelR(Pixel p) { return static_cast<uint8_t>(p >> 16); }
constexpr uint8_t PixelG(Pixel p) { return static_cast<uint8_t>(p >> 8); }
constexpr uint8_t PixelB(Pixel p) { return static_cast<uint8_t>(p); }

// A writable window onto 32-bit pixels; `stride` counts pixels per row.
struct Surface {
  Pixel* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  Pixel* Row(int y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  Rect Bounds() const { return {0, 0, width, height}; }
};

struct ConstSurface {
  const Pixel* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  ConstSurface() = default;
  ConstSurface(const Pixel* p, int w, int h, int s) : pixels(p), width(w), height(h), stride(s) {}
  ConstSurface(const Surface& s) : pixels(s.pixels), width(s.width), height(s.height), stride(s.stride) {}  // NOLINT
  const Pixel* Row(int y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  Rect Bounds() const { return {0, 0, width, height}; }
};

// An owned 32-bit image. `has_alpha` false means the alpha bytes are ignored (opaque).
struct Image {
  int width = 0;
  int height = 0;
  bool has_alpha = true;
  std::vector<Pixel> pixels;

  Image() = default;
  Image(int w, int h, bool alpha = true, Pixel fill = 0)
      : width(w), height(h), has_alpha(alpha), pixels(static_cast<size_t>(w) * h, fill) {}
  Surface View() { return {pixels.data(), width, height, width}; }
  ConstSurface View() const { return {pixels.data(), width, height, width}; }
  Pixel& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  Pixel At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An 8-bit single-channel picture: rule masks and 65-level glyph coverage.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> values;

  Mask() = default;
  Mask(int w, int h, uint8_t fill = 0) : width(w), height(h), values(static_cast<size_t>(w) * h, fill) {}
  uint8_t At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// An 8-bit picture with a 256-entry palette.
struct PalettedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;
  std::array<Pixel, 256> palette{};
};

}  // namespace tsu::render
