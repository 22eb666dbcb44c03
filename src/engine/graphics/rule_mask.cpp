// The procedural rule masks and the fitting of rule pictures to the screen.
#include "engine/graphics/rule_mask.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tsu {
namespace {

// Takes the top eight bits of one 64-bit draw, so a call advances the generator by exactly one
// step. The number and order of calls therefore decide which mask a given generator state
// produces.
uint8_t RandomGrey(std::mt19937_64& random) { return static_cast<uint8_t>(random() >> 56); }

// Sets the pixels of x0..x1-1 by y0..y1-1, clipped to the picture.
void FillRect(render::PalettedImage& image, int x0, int y0, int x1, int y1, uint8_t value) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  // A column range left empty by the clipping must stop here, because std::fill needs its first
  // pointer not to lie past its last. An empty row range needs no test: the loop below does not
  // run.
  if (x0 >= x1) return;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = image.indices.data() + static_cast<size_t>(y) * image.width;
    std::fill(row + x0, row + x1, value);
  }
}

void FillRow(render::PalettedImage& image, int y, uint8_t value) { FillRect(image, 0, y, image.width, y + 1, value); }
void FillColumn(render::PalettedImage& image, int x, uint8_t value) {
  FillRect(image, x, 0, x + 1, image.height, value);
}

// Rises from 0 at i = 0 and stays below 255 for i < n: with n = 480, i = 2 gives 1 and i = 479
// gives 254. n must not be 0.
uint8_t Ramp(int i, int n) { return static_cast<uint8_t>(i * 255 / n); }

// Draws one grey per square, row by row from the top left. Squares cut by the right or bottom edge
// still use a whole draw.
void Squares(render::PalettedImage& image, int side, std::mt19937_64& random) {
  for (int y = 0; y < image.height; y += side) {
    for (int x = 0; x < image.width; x += side) FillRect(image, x, y, x + side, y + side, RandomGrey(random));
  }
}

// Blocks of 40 x 40 along the anti-diagonals d = column + row, from the top left.
void Diagonal(render::PalettedImage& image) {
  // A 640 x 480 picture gives n = 28 and rows = 12; its last visible block, column 15 of row 11,
  // lies on d = 26. Blocks past the right edge, such as d = 20 with j = 0, are dropped by the
  // clipping in FillRect.
  const int n = (image.width + image.height) / 40;
  const int rows = image.height / 40;
  for (int d = 0; d < n; ++d) {
    for (int j = 0; j < rows && d - j >= 0; ++j) {
      const int x = (d - j) * 40, y = j * 40;
      FillRect(image, x, y, x + 40, y + 40, Ramp(d, n));
    }
  }
}

template <typename Grey>
render::Image Fit(int src_w, int src_h, int w, int h, Grey grey) {
  render::Image out(w, h, false);
  // An empty source has nothing to sample, so the picture goes back as it was created, already w x
  // h.
  if (src_w <= 0 || src_h <= 0) return out;
  // Nearest sample at each pixel centre.
  std::vector<int> columns(static_cast<size_t>(w));
  // The columns are worked out once because they are the same for every row. Going from 4 source
  // columns to 8, x = 0 gives 4 / 16 = 0 and x = 7 gives 60 / 16 = 3. As 2x + 1 is below 2w, the
  // result stays below src_w.
  for (int x = 0; x < w; ++x) columns[static_cast<size_t>(x)] = static_cast<int>((2LL * x + 1) * src_w / (2LL * w));
  for (int y = 0; y < h; ++y) {
    const int sy = static_cast<int>((2LL * y + 1) * src_h / (2LL * h));
    for (int x = 0; x < w; ++x) {
      const uint8_t v = grey(columns[static_cast<size_t>(x)], sy);
      out.At(x, y) = render::MakePixel(v, v, v);
    }
  }
  return out;
}

}  // namespace

render::PalettedImage NewGreyPicture(int w, int h) {
  render::PalettedImage image;
  image.width = std::max(w, 0);
  image.height = std::max(h, 0);
  image.indices.assign(static_cast<size_t>(image.width) * image.height, 0);
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    image.palette[static_cast<size_t>(i)] = render::MakePixel(g, g, g);
  }
  return image;
}

void FillRuleMask(render::PalettedImage& image, int type, std::mt19937_64& random) {
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0) return;
  switch (type) {
    case 0:  // rows from both ends inwards
      // With an even height the downward pass writes the even rows and the upward pass the odd
      // ones, so two opposite ramps interlace over the whole picture. At h = 480, i = 2 puts grey
      // 1 on rows 2 and 477. With an odd height both passes hit the same rows and the later write
      // wins.
      for (int i = 0; i < h; i += 2) {
        FillRow(image, i, Ramp(i, h));
        FillRow(image, h - 1 - i, Ramp(i, h));
      }
      break;
    case 1:  // columns from both ends inwards
      for (int i = 0; i < w; i += 2) {
        FillColumn(image, i, Ramp(i, w));
        FillColumn(image, w - 1 - i, Ramp(i, w));
      }
      break;
    case 2:
      for (size_t i = 0; i < image.indices.size(); i += 8) {
        // One draw serves eight pixels, lowest byte first; the inner bound cuts the last group
        // short when the pixel count is no multiple of 8.
        uint64_t bits = random();
        for (size_t k = i; k < std::min(i + 8, image.indices.size()); ++k, bits >>= 8) {
          image.indices[k] = static_cast<uint8_t>(bits);
        }
      }
      break;
    case 3:
      Squares(image, 4, random);
      break;
    case 4:
      Squares(image, 16, random);
      break;
    case 5:
      Squares(image, 64, random);
      break;
    case 6:
      for (int y = h - 1; y >= 0; y -= 2) FillRow(image, y, RandomGrey(random));
      break;
    case 7:
      for (int y = 0; y < h; ++y) FillRow(image, y, RandomGrey(random));
      break;
    case 8:
      Diagonal(image);
      break;
    case 9: {
      // Strips of W / 255 pixels; narrower screens get one column per strip instead of
      // strips of no width.
      const int strip = std::max(w / 255, 1);
      // A width of 640 gives strips of 2 pixels, the last starting at x = 638 with grey 254.
      for (int x = 0; x < w; x += strip) FillRect(image, x, 0, x + strip, h, Ramp(x, w));
      break;
    }
    default:
      break;
  }
}

render::Image FitRulePicture(const render::Image& rule, int w, int h) {
  return Fit(rule.width, rule.height, w, h, [&](int x, int y) { return render::PixelB(rule.At(x, y)); });
}

render::Image FitRulePicture(const render::PalettedImage& rule, int w, int h) {
  return Fit(rule.width, rule.height, w, h, [&](int x, int y) {
    // The index goes through the palette first: the grey is the blue of the colour it selects, not
    // the index itself.
    return render::PixelB(rule.palette[rule.indices[static_cast<size_t>(y) * rule.width + x]]);
  });
}

}  // namespace tsu
