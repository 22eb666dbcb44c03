// Tests of picture file decoding and encoding: PNG, JPEG and BMP.
#include "kit/render/image_io.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/files.h"

namespace tsu::render {
namespace {

// Builds a picture whose channels each vary differently over x and y, so swapped channels or
// flipped rows show up in a comparison. At (2, 1) it holds red 80, green 60, blue 17 and, with
// alpha, 101. Larger products wrap modulo 256.
Image Gradient(int w, int h, bool alpha) {
  Image img(w, h, alpha);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.At(x, y) = MakePixel(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60),
                               static_cast<uint8_t>(x * y * 7 + 3), alpha ? static_cast<uint8_t>(x * 50 + y) : 255);
    }
  }
  return img;
}

// Compresses an RGB image with libjpeg itself, at full quality.
Bytes CompressJpeg(const Image& img, bool grey) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard error handler ends the process on a fatal error, which is why none of the calls
  // below is checked.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates the output itself with malloc, and the caller has to
  // free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  cinfo.input_components = grey ? 1 : 4;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  // The defaults depend on the input colour space set above and overwrite quality and sampling
  // factors, so this call must stand between the two.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.comp_info[0].h_samp_factor = 1;  // no chroma subsampling: flat blocks stay exact
  cinfo.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> grey_row(static_cast<size_t>(img.width));
  // libjpeg advances next_scanline itself with each row written, so the loop needs no counter of
  // its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    const Pixel* src = &img.pixels[static_cast<size_t>(cinfo.next_scanline) * img.width];
    JSAMPROW row = grey ? grey_row.data() : reinterpret_cast<JSAMPROW>(const_cast<Pixel*>(src));
    // Does nothing for colour, where the row points straight at the pixels. For grey it takes the
    // green channel as the brightness, and the JPEG test builds its expected picture the same way.
    for (int x = 0; grey && x < img.width; ++x) grey_row[static_cast<size_t>(x)] = PixelG(src[x]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and size are final only after jpeg_finish_compress, and the bytes are copied before
  // the buffer is freed.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Returns the largest difference in any of the four channels, alpha included. It walks the pixels
// of a, so b must have at least as many.
int MaxChannelError(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      worst = std::max(worst, std::abs(d));
    }
  }
  return worst;
}

TEST(ImageIoTest, PngRoundTripKeepsAlpha) {
  for (bool alpha : {true, false}) {
    const Image img = Gradient(7, 5, alpha);
    const Bytes png = EncodePng(img);
    ASSERT_FALSE(png.empty());
    const auto back = DecodeImageFile(png);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 7);
    EXPECT_EQ(back->height, 5);
    EXPECT_EQ(back->has_alpha, alpha);
    EXPECT_EQ(back->pixels, img.pixels);
  }
}

TEST(ImageIoTest, WritePngWritesADecodableFile) {
  const auto path = std::filesystem::temp_directory_path() / ("tsu_image_io_test_" + std::to_string(getpid()) + ".png");
  const Image img = Gradient(3, 3, true);
  ASSERT_TRUE(WritePng(path, img));
  const auto bytes = ReadFileBytes(path);
  // Removed before the checks that follow, so a failure there leaves no file in the temporary
  // directory.
  std::filesystem::remove(path);
  ASSERT_TRUE(bytes.has_value());
  const auto back = DecodeImageFile(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(ImageIoTest, BmpRoundTripIsOpaque) {
  // Width 5 makes rows need padding; alpha is dropped on the way.
  const Image img = Gradient(5, 3, true);
  const Bytes bmp = EncodeBmp(img);
  // The headers take 54 bytes, and a row of 5 pixels takes 15 bytes padded to 16, so three rows
  // bring the file to 102.
  ASSERT_EQ(bmp.size(), 54u + 16 * 3);
  const auto back = DecodeImageFile(bmp);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->has_alpha);
  Image opaque = img;
  // The expected picture is the source with each alpha byte forced to 255, since the file keeps
  // only three bytes per pixel.
  for (Pixel& p : opaque.pixels) p |= 0xFF000000u;
  EXPECT_EQ(back->pixels, opaque.pixels);
}

// A hand-made BMP: 8-bit paletted or 32-bit, bottom-up or top-down.
Bytes MakeBmp(int bpp, bool top_down, uint8_t alpha) {
  // Rows must fill a multiple of 4 bytes: three one-byte indices are padded to 4, while three
  // 4-byte pixels make 12 as they are. The palette has four entries of 4 bytes.
  const int w = 3, h = 2, stride = bpp == 8 ? 4 : 12, palette = bpp == 8 ? 4 * 4 : 0;
  ByteWriter out;
  out.U8('B');
  out.U8('M');
  out.U32(static_cast<uint32_t>(54 + palette + stride * h));
  out.U32(0);
  // The pixel data starts after the headers and the palette, at 70 for the paletted form and at 54
  // for the 32-bit one.
  out.U32(static_cast<uint32_t>(54 + palette));
  out.U32(40);
  out.U32(w);
  // A negative height marks the rows as top-down; it is stored in two's complement.
  out.U32(static_cast<uint32_t>(top_down ? -h : h));
  out.U16(1);
  out.U16(static_cast<uint16_t>(bpp));
  out.U32(0);
  out.U32(0);
  out.U32(0);
  out.U32(0);
  // The number of palette entries has to be given for the 8-bit form, because 0 there stands for
  // the full 256.
  out.U32(bpp == 8 ? 4 : 0);
  out.U32(0);
  if (bpp == 8) {
    for (uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu}) out.U32(c);  // B G R x in file order
  }
  // Rows in file order: the first is the top row only when top-down.
  const uint8_t file_rows[2][3] = {{1, 2, 3}, {3, 2, 1}};
  for (const auto& row : file_rows) {
    for (uint8_t index : row) {
      if (bpp == 8) {
        out.U8(index);
      } else {
        // The bytes go out as blue, green, red, alpha, so index 1 writes 10, 20, 30 and is
        // expected back as MakePixel(30, 20, 10).
        out.U8(static_cast<uint8_t>(index * 10));
        out.U8(static_cast<uint8_t>(index * 20));
        out.U8(static_cast<uint8_t>(index * 30));
        out.U8(alpha);
      }
    }
    // The one byte that pads three indices to the stride of 4.
    if (bpp == 8) out.U8(0);
  }
  return out.bytes();
}

TEST(ImageIoTest, BmpVariants) {
  const Pixel red = MakePixel(255, 0, 0), green = MakePixel(0, 255, 0), blue = MakePixel(0, 0, 255);
  struct Case {
    int bpp;
    bool top_down;
    // The fourth byte of each 32-bit pixel. Where it is 0 throughout, the picture is expected to
    // report no alpha; 128 has to come back unchanged.
    uint8_t alpha;
    std::vector<Pixel> expected;
    bool has_alpha;
  } const cases[] = {
      // Palette entries are B, G, R, x: index 1 is 0xFF0000 as a little-endian u32, i.e. red.
      {8, false, 0, {blue, green, red, red, green, blue}, false},
      {8, true, 0, {red, green, blue, blue, green, red}, false},
      {32,
       true,
       0,
       {MakePixel(30, 20, 10), MakePixel(60, 40, 20), MakePixel(90, 60, 30), MakePixel(90, 60, 30),
        MakePixel(60, 40, 20), MakePixel(30, 20, 10)},
       false},
      {32,
       true,
       128,
       {MakePixel(30, 20, 10, 128), MakePixel(60, 40, 20, 128), MakePixel(90, 60, 30, 128), MakePixel(90, 60, 30, 128),
        MakePixel(60, 40, 20, 128), MakePixel(30, 20, 10, 128)},
       true},
  };
  for (const Case& c : cases) {
    // Both forms are written from the same file rows. Bottom-up, the second row {3, 2, 1} becomes
    // the top one, giving blue, green, red; top-down, the first row stays on top.
    const auto img = DecodeImageFile(MakeBmp(c.bpp, c.top_down, c.alpha));
    ASSERT_TRUE(img.has_value()) << c.bpp;
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->pixels, c.expected) << c.bpp << (c.top_down ? " top-down" : " bottom-up");
    EXPECT_EQ(img->has_alpha, c.has_alpha);
  }
}

TEST(ImageIoTest, JpegDecodesToOpaqueBgra) {
  Image img(16, 8, false);
  for (int y = 0; y < 8; ++y) {
    // The colour changes at x = 8, on the border between two 8x8 JPEG blocks, so each block is
    // flat and the compression has no edge to blur.
    for (int x = 0; x < 16; ++x) img.At(x, y) = x < 8 ? MakePixel(200, 40, 40) : MakePixel(30, 60, 220);
  }
  for (bool grey : {false, true}) {
    const auto back = DecodeImageFile(CompressJpeg(img, grey));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->height, 8);
    EXPECT_FALSE(back->has_alpha);
    Image want = img;
    if (grey) {
      for (Pixel& p : want.pixels) p = MakePixel(PixelG(p), PixelG(p), PixelG(p));
    }
    // Lossy, but flat 8x8 blocks at full quality come back within a few steps.
    EXPECT_LE(MaxChannelError(*back, want), 6) << (grey ? "grey" : "colour");
  }
}

TEST(ImageIoTest, GarbageAndTruncatedInputsFail) {
  const Image img = Gradient(9, 9, true);
  const Bytes files[] = {EncodePng(img), EncodeBmp(img), CompressJpeg(img, false)};
  for (const Bytes& file : files) {
    // The cuts fall at different depths: inside or just after the signature, within the headers,
    // halfway, and 3 bytes before the end. For the BMP, whose rows are 27 bytes padded to 28, the
    // last cut still takes two bytes of a pixel.
    for (size_t keep : {size_t{2}, size_t{8}, size_t{30}, file.size() / 2, file.size() - 3}) {
      EXPECT_FALSE(DecodeImageFile(ByteSpan(file).first(keep)).has_value()) << "kept " << keep << " of " << file.size();
    }
  }
  // Starts with the BMP signature, so it has to be refused for what follows it. The run of 0x42
  // below begins with "BB" and matches no format.
  const Bytes garbage = {'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_FALSE(DecodeImageFile(garbage).has_value());
  EXPECT_FALSE(DecodeImageFile(Bytes{}).has_value());
  EXPECT_FALSE(DecodeImageFile(Bytes(100, 0x42)).has_value());
  // A corrupted PNG body fails its checksum.
  Bytes png = EncodePng(img);
  png[png.size() / 2] ^= 0x55;
  EXPECT_FALSE(DecodeImageFile(png).has_value());
}

TEST(ImageIoTest, RejectsOversizedDimensions) {
  Bytes bmp = EncodeBmp(Gradient(2, 2, false));
  bmp[18] = 0x01;  // width 16385
  // The width is little-endian at offset 18, so 01 40 reads as 0x4001 = 16385, one past the
  // largest side allowed.
  bmp[19] = 0x40;
  EXPECT_FALSE(DecodeImageFile(bmp).has_value());
  const Bytes png = EncodePng(Gradient(40, 40, false));
  // The limits are the longest side and the total number of pixels. A 40 x 40 picture has 1600
  // pixels and passes 64 and 4096, but is too wide for 32. The JPEG case fits the side of 64 and
  // fails only on its 1000 pixels.
  EXPECT_TRUE(DecodeImageFile(png, DecodeLimits{64, 64 * 64}).has_value());
  EXPECT_FALSE(DecodeImageFile(png, DecodeLimits{32, 32 * 32}).has_value());
  EXPECT_FALSE(DecodeImageFile(CompressJpeg(Gradient(40, 40, false), false), DecodeLimits{64, 1000}).has_value());
}

// The size comes from the header alone: the same as decoding finds for each format, and for
// a header that promises more than the player shows, a refusal that says the size and the
// limit before any pixel buffer exists.
TEST(ImageIoTest, ReadsTheSizeFromTheHeaderAlone) {
  Bytes top_down = EncodeBmp(Gradient(40, 30, false));
  // Rewrites the height field as -30 to make the file top-down; the size must still be reported as
  // 30.
  StoreU32(top_down.data() + 22, static_cast<uint32_t>(-30));
  for (const Bytes& file : {EncodePng(Gradient(40, 30, true)), CompressJpeg(Gradient(40, 30, false), false),
                            EncodeBmp(Gradient(40, 30, false)), top_down}) {
    auto size = ReadImageFileSize(file);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 40);
    EXPECT_EQ(size->height, 30);
    EXPECT_EQ(ImageFileSizeProblem(file), "");
  }
  EXPECT_FALSE(ReadImageFileSize(Bytes(100, 0x42)).has_value());
  // Twenty bytes reach just past the width in a PNG header (8 of signature, 8 of chunk length and
  // type, 4 of width), so the height is missing.
  EXPECT_FALSE(ReadImageFileSize(ByteSpan(EncodePng(Gradient(2, 2, false))).first(20)).has_value());

  // PNG headers of a size: what the player makes of them.
  const std::vector<std::tuple<uint32_t, uint32_t, std::string>> cases = {
      {16384, 8192, ""},
      {16384, 16384,
       "is 16384 × 16384 pixels, more than the player shows (at most 16384 on a side and 134217728 in all)"},
      {16385, 1, "is 16385 × 1 pixels, more than the player shows (at most 16384 on a side and 134217728 in all)"},
      {0, 5, "is 0 × 5 pixels, an empty picture"},
  };
  // The first size has 16384 * 8192 = 134217728 pixels, exactly the total allowed, and passes. The
  // second keeps to the side limit but has twice the pixels, and the third has few pixels but one
  // side too long.
  for (const auto& [w, h, problem] : cases) {
    Bytes png = EncodePng(Gradient(1, 1, false));
    for (int i = 0; i < 4; ++i) {
      // PNG numbers have the high byte first, with the width at offset 16 and the height at 20:
      // 16385 is written 00 00 40 01. The header's checksum keeps its old value, so the size has
      // to be read without relying on it.
      png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
      png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    EXPECT_EQ(ImageFileSizeProblem(png), problem) << w << " x " << h;
    // The accepted size is not decoded, since the file still holds the data of a single pixel.
    if (!problem.empty()) {
      EXPECT_FALSE(DecodeImageFile(png).has_value());
    }
  }
}

}  // namespace
}  // namespace tsu::render
