// The CPU pixel routines of the graphics subsystem and the sprite drawing-order table.
#include <gtest/gtest.h>

#include "engine/graphics/graphics.h"

namespace tsu {
namespace {

using render::MakePixel;

// Runs the pixel routines on images small enough to work out by hand, then checks the sprite order
// table and the colour names. The routines change the destination in place and keep its alpha,
// which is why the destinations here start with an odd alpha such as 77 or 9.
TEST(GraphicsRoutines, BlendKeepsDestinationAlphaAndWeighsBySourceAlpha) {
  render::Image dest(3, 1, true, MakePixel(10, 20, 30, 77));
  render::Image src(3, 1, true, 0);
  src.At(0, 0) = MakePixel(255, 255, 255, 0);
  src.At(1, 0) = MakePixel(255, 200, 0, 255);
  src.At(2, 0) = MakePixel(200, 100, 50, 128);
  BlendImage(dest, 0, 0, src);
  // The formula would darken 10 to (255 * 10) >> 8 = 9, so alpha 0 has to leave the pixel alone.
  EXPECT_EQ(dest.At(0, 0), MakePixel(10, 20, 30, 77));   // alpha 0: unchanged
  EXPECT_EQ(dest.At(1, 0), MakePixel(254, 199, 0, 77));  // (255 × src) >> 8
  // The weights are 255 - 128 = 127 and 128; the first channel is (1270 + 25600) >> 8 = 104.
  EXPECT_EQ(dest.At(2, 0),
            MakePixel((127 * 10 + 128 * 200) >> 8, (127 * 20 + 128 * 100) >> 8, (127 * 30 + 128 * 50) >> 8, 77));
}

TEST(GraphicsRoutines, BlendAndGreyClipNegativeOrigins) {
  render::Image dest(2, 2, true, MakePixel(0, 0, 0, 9));
  render::Image src(3, 3, true, MakePixel(30, 60, 90, 255));
  src.At(1, 1) = MakePixel(255, 255, 255, 255);
  // Origin -1, -1 puts source pixel (1, 1) on destination (0, 0) and (2, 2) on (1, 1).
  BlendImage(dest, -1, -1, src);
  EXPECT_EQ(dest.At(0, 0), MakePixel(254, 254, 254, 9));
  EXPECT_EQ(dest.At(1, 1), MakePixel(29, 59, 89, 9));
  GrayImage(dest, 1, 1, src);
  // Grey is the plain mean, (30 + 60 + 90) / 3 = 60, and replaces the blended colour.
  EXPECT_EQ(dest.At(1, 1), MakePixel(60, 60, 60, 9));
  EXPECT_EQ(dest.At(0, 0), MakePixel(254, 254, 254, 9));
}

TEST(GraphicsRoutines, FillAndFrameOrderCornersAndClip) {
  render::Image image(4, 3, true, 0);
  // Sorted, the corners span x 1 to 3 and y 0 to 2 with the far edges excluded, so (3, 2) stays
  // empty.
  FillRectImage(image, 3, 2, 1, 0, 0xFFFFFFFFu);  // corners in any order
  EXPECT_EQ(image.At(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(image.At(2, 1), 0xFFFFFFFFu);
  EXPECT_EQ(image.At(3, 2), 0u);
  EXPECT_EQ(image.At(0, 0), 0u);
  render::Image frame(5, 5, true, 0);
  FrameRectImage(frame, -2, 1, 4, 9, 7u);  // clipped outline
  EXPECT_EQ(frame.At(0, 1), 7u);
  // The right edge is column 3, one before the exclusive 4; the left and bottom edges fall outside
  // the image.
  EXPECT_EQ(frame.At(3, 3), 7u);
  EXPECT_EQ(frame.At(2, 3), 0u);
  EXPECT_EQ(frame.At(4, 1), 0u);
}

TEST(GraphicsRoutines, SpriteDrawOrderTable) {
  struct Case {
    int n, m;
    std::array<int, 5> order;
  };
  for (const Case& c : {Case{1, 3, {0, 1, 2, 3, 4}}, Case{2, 1, {1, 0, 2, 3, 4}}, Case{2, 2, {0, 1, 2, 3, 4}},
                        Case{3, 0, {0, 2, 1, 3, 4}}, Case{3, 1, {2, 1, 0, 3, 4}}, Case{4, 1, {0, 3, 2, 1, 4}},
                        Case{4, 3, {3, 2, 1, 0, 4}}, Case{5, 0, {0, 4, 1, 3, 2}}, Case{5, 2, {0, 4, 1, 2, 3}},
                        Case{5, 7, {0, 1, 2, 3, 4}}}) {
    // Slots from n upward keep their own place.
    EXPECT_EQ(SpriteDrawOrder(c.n, c.m), c.order) << c.n << " " << c.m;
  }
}

TEST(GraphicsRoutines, ColourNames) {
  EXPECT_EQ(BackgroundColourName("S000"), MakePixel(0, 0, 0));
  EXPECT_EQ(BackgroundColourName("SGGG"), MakePixel(255, 255, 255));
  // A hex digit fills the high half of its channel, so A gives 0xA0; G, K and Y give 255.
  EXPECT_EQ(BackgroundColourName("SABC"), MakePixel(0xA0, 0xB0, 0xC0));
  EXPECT_EQ(BackgroundColourName("SKY12"), MakePixel(255, 255, 0x10));
  EXPECT_FALSE(BackgroundColourName("SKY123").has_value());
  // Overlay names need a fourth digit, for alpha: 8 gives 0x80.
  EXPECT_EQ(OverlayColourName("S0008"), MakePixel(0, 0, 0, 0x80));
  EXPECT_FALSE(OverlayColourName("S000").has_value());
}

}  // namespace
}  // namespace tsu
