// PNG (libpng), JPEG (libjpeg-turbo) and BMP decoding to BGRA, and PNG/BMP encoding.
#include "kit/render/image_io.h"

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/files.h"

namespace tsu::render {
namespace {

// Turns PNG, JPEG and BMP bytes held in memory into 32-bit images, and images back into PNG or BMP
// bytes. The format is chosen from the leading bytes, the size stated in the header is tested
// against the limits, and the matching decoder then runs and tests the size again before it
// allocates pixels. libpng and libjpeg report failure by a long jump, so each is driven by a pair
// of functions: an outer one that owns the objects and frees the library state, and an inner one
// that sets the jump point. Failures reach the caller as an empty optional or empty bytes.
bool WithinLimits(int64_t w, int64_t h, const DecodeLimits& limits) {
  // The sides are tested before the product, so the multiplication only sees values already
  // bounded by max_side.
  return w > 0 && h > 0 && w <= limits.max_side && h <= limits.max_side && w * h <= limits.max_pixels;
}

// --- PNG -------------------------------------------------------------------------------
// libpng reports errors by longjmp; the functions that set the jump point own no C++
// objects whose destructors a jump could skip (the image and output live in the caller).

struct PngSource {
  ByteSpan data;
  // Bytes already handed to libpng; it stays at or below data.size(), which keeps the subtraction
  // in PngRead from wrapping.
  size_t pos = 0;
};

// libpng requires that an error handler does not return. The message is dropped, and control lands
// at the setjmp of DecodePngInto or EncodePngInto, which then returns false.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // A short read is an error rather than a partial copy, so a truncated file fails the whole
  // decode.
  if (n > src->data.size() - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->data.data() + src->pos, n);
  src->pos += n;
}

bool DecodePngInto(png_structp png, png_infop info, const DecodeLimits& limits, Image& out) {
  // Reached a second time when libpng fails in any call below. The caller still owns png, info and
  // out, so returning is enough here.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, static_cast<png_uint_32>(limits.max_side), static_cast<png_uint_32>(limits.max_side));
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!WithinLimits(w, h, limits)) return false;
  const int colour = png_get_color_type(png, info);
  // Transparency can come from an alpha channel or from a tRNS chunk; the expansion below turns
  // the latter into a real alpha channel.
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palette and low-depth grey to 8-bit, tRNS to an alpha channel
  png_set_strip_16(png);
  // The colour type was read before expansion. A palette image carries the colour bit and already
  // expands to RGB, so only the grey types need this.
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Opaque sources get a constant fourth byte, so that every accepted format arrives as four bytes
  // per pixel.
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows are written straight into 32-bit pixels, so a row must be exactly w * 4 bytes; any
  // other layout would overrun or misalign the buffer.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) return false;

  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.has_alpha = alpha;
  out.pixels.assign(static_cast<size_t>(w) * h, 0);
  // An interlaced file needs several passes over all rows. Each pass adds its pixels to the same
  // row memory, so the buffer must keep its content between passes.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(&out.pixels[static_cast<size_t>(y) * w]), nullptr);
    }
  }
  // Reads on to the end of the file's chunks, so a file cut off after its last row still fails
  // through PngRead.
  png_read_end(png, nullptr);
  return true;
}

std::optional<Image> DecodePng(ByteSpan bytes, const DecodeLimits& limits) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // The source and the image live here, outside the function that sets the jump point, so their
  // destructors run normally after a failure.
  PngSource src{bytes};
  Image image;
  bool ok = info != nullptr;
  if (ok) {
    png_set_read_fn(png, &src, PngRead);
    ok = DecodePngInto(png, info, limits, image);
  }
  // Runs on success and failure alike; info may be null if its creation failed, and then only the
  // read struct is released.
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (!ok) return std::nullopt;
  return image;
}

// Appends each block libpng produces to the Bytes object that EncodePng registered as the I/O
// pointer.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Output goes to memory, so there is nothing to flush.
void PngFlush(png_structp) {}

bool EncodePngInto(png_structp png, png_infop info, const Image& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.has_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Pixels lie in memory as blue, green, red, while PNG stores red first; libpng swaps them as
  // each row is written.
  png_set_bgr(png);
  if (!image.has_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(&image.pixels[static_cast<size_t>(y) * image.width]));
  }
  png_write_end(png, nullptr);
  return true;
}

// --- JPEG ------------------------------------------------------------------------------

struct JpegErrors {
  // Must stay the first member: JpegErrorExit casts libjpeg's pointer to this manager back to the
  // whole JpegErrors to find the jump buffer.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Warnings are tolerated except a premature end: a cut-off file is not a picture.
void JpegMessage(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, the others trace messages. At a premature end libjpeg would
  // otherwise supply an end marker itself and finish the picture with filler.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(cinfo);
}
void JpegSilence(j_common_ptr) {}

// Progressive files may carry any number of scans; a crafted one would take forever.
constexpr int kMaxJpegScans = 1000;
void JpegProgress(j_common_ptr cinfo) {
  // The scan number exists only in the decompress struct, so the kind is checked before the cast.
  // Scan 1000 is still accepted; 1001 aborts the decode.
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    JpegErrorExit(cinfo);
  }
}

bool DecodeJpegInto(jpeg_decompress_struct& cinfo, JpegErrors& errors, jpeg_progress_mgr& progress, ByteSpan bytes,
                    const DecodeLimits& limits, Image& out) {
  // Set before the decompressor is created, because creation can itself report an error through
  // the jump.
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&cinfo);  // clears every field but the error manager
  // Has to follow the creation call, which would wipe the pointer.
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!WithinLimits(cinfo.image_width, cinfo.image_height, limits)) return false;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg does not convert CMYK to RGB, so such files are read as raw CMYK and converted below.
  // Both choices give four bytes per pixel, which lets rows be read directly into the image.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4) return false;
  const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
  if (!WithinLimits(w, h, limits)) return false;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.has_alpha = false;
  out.pixels.assign(static_cast<size_t>(w) * h, 0);
  // The library advances output_scanline as it delivers rows, so the loop needs no counter of its
  // own.
  while (cinfo.output_scanline < h) {
    auto* row = reinterpret_cast<JSAMPROW>(&out.pixels[static_cast<size_t>(cinfo.output_scanline) * w]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  if (cmyk) {
    // Adobe writes CMYK inverted, so each channel already is the amount of white.
    for (Pixel& p : out.pixels) {
      const uint32_t c = p & 0xFF, m = (p >> 8) & 0xFF, y = (p >> 16) & 0xFF, k = p >> 24;
      // Each ink channel is scaled by black and rounded to nearest: c = 200 with k = 128 gives
      // (25600 + 127) / 255 = 100. MakePixel's default alpha replaces the byte that held k.
      p = MakePixel(static_cast<uint8_t>((c * k + 127) / 255), static_cast<uint8_t>((m * k + 127) / 255),
                    static_cast<uint8_t>((y * k + 127) / 255));
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

std::optional<Image> DecodeJpeg(ByteSpan bytes, const DecodeLimits& limits) {
  // Zeroed so that the destroy call below finds a null memory manager, and does nothing, if
  // creation failed early.
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  // The standard handlers are installed first and then three of them replaced; the default
  // error_exit would end the process.
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegErrorExit;
  errors.mgr.emit_message = JpegMessage;
  errors.mgr.output_message = JpegSilence;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegProgress;
  Image image;
  const bool ok = DecodeJpegInto(cinfo, errors, progress, bytes, limits, image);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return std::nullopt;
  return image;
}

// --- BMP -------------------------------------------------------------------------------

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// One colour channel of a bit-field pixel, widened to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Finds the lowest set bit and the length of the run of ones above it. A zero mask returns
  // early, as the search for a set bit would not end; it leaves bits at 0, meaning the channel is
  // absent.
  explicit Field(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1) != 0) ++bits;
  }
  uint32_t Get(uint32_t v) const {
    if (bits == 0) return 0;
    const uint32_t x = (v & mask) >> shift;
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // Scales the field's full range to 0..255, rounded to nearest: a 10-bit value of 512 gives
    // (130560 + 511) / 1023 = 128. The product is 64-bit because a wide field times 255 exceeds 32
    // bits.
    return static_cast<uint32_t>((static_cast<uint64_t>(x) * 255 + max / 2) / max);
  }
};

// Reads the header, checks size, format and data extent, then converts row by row. Accepted are
// 8-bit palette, 24-bit, and 32-bit pixels that are plain or described by masks; compressed data
// and other depths are refused.
std::optional<Image> DecodeBmp(ByteSpan bytes, const DecodeLimits& limits) {
  ByteReader r(bytes);
  r.Skip(10);
  const uint32_t data_offset = r.U32();
  const uint32_t header_size = r.U32();
  if (!r.ok()) return std::nullopt;
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = kBiRgb, colours_used = 0;
  // Red, green, blue and alpha masks; the alpha mask stays 0 when the file gives only three.
  uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  size_t palette_entry = 4;
  if (header_size == 12) {
    width = r.U16();
    height = r.U16();
    r.Skip(2);
    bpp = r.U16();
    palette_entry = 3;
  } else if (header_size >= 40 && header_size <= 0x1000) {
    width = r.I32();
    height = r.I32();
    r.Skip(2);
    bpp = r.U16();
    compression = r.U32();
    r.Skip(12);
    colours_used = r.U32();
    r.Skip(4);
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
      // The masks follow a plain info header, or sit inside a larger one.
      const int count = compression == kBiAlphaBitfields || header_size >= 56 ? 4 : 3;
      for (int i = 0; i < count; ++i) masks[i] = r.U32();
    }
  } else {
    return std::nullopt;
  }
  if (!r.ok()) return std::nullopt;
  const bool top_down = height < 0;
  // Negated in 64 bits, so even the lowest 32-bit height has a positive counterpart.
  if (top_down) height = -height;
  if (!WithinLimits(width, height, limits)) return std::nullopt;
  const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
  if (!((bpp == 8 && compression == kBiRgb) || (bpp == 24 && compression == kBiRgb) ||
        (bpp == 32 && (compression == kBiRgb || bitfields)))) {
    return std::nullopt;
  }

  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
  // * 4 = 16 bytes.
  const size_t stride = static_cast<size_t>((width * bpp + 31) / 32 * 4);
  // The offset is compared first so that the subtraction cannot wrap. Past this point every row
  // lies inside the input, and the pixel loop reads without further checks.
  if (data_offset > bytes.size() || stride * static_cast<size_t>(height) > bytes.size() - data_offset) {
    return std::nullopt;
  }
  std::array<Pixel, 256> palette;
  palette.fill(MakePixel(0, 0, 0));
  if (bpp == 8) {
    const size_t start = 14 + static_cast<size_t>(header_size);
    // Only entries that fit between the header and the pixel data are read, whatever count the
    // header claims. Indices beyond them show the opaque black filled in above.
    const size_t room = data_offset > start ? (data_offset - start) / palette_entry : 0;
    const size_t count = std::min<size_t>({colours_used == 0 ? 256 : colours_used, 256, room});
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes.data() + start + i * palette_entry;
      palette[i] = MakePixel(e[2], e[1], e[0]);
    }
  }

  Image image(static_cast<int>(width), static_cast<int>(height), false);
  const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  bool any_alpha = false;
  for (int64_t y = 0; y < height; ++y) {
    // Rows are normally stored bottom-up: with height 3, output row 0 comes from stored row 2.
    const uint8_t* row = bytes.data() + data_offset + static_cast<size_t>(top_down ? y : height - 1 - y) * stride;
    Pixel* out = &image.pixels[static_cast<size_t>(y * width)];
    for (int64_t x = 0; x < width; ++x) {
      if (bpp == 8) {
        out[x] = palette[row[x]];
      } else if (bpp == 24) {
        const uint8_t* p = row + x * 3;
        out[x] = MakePixel(p[2], p[1], p[0]);
      } else if (!bitfields) {
        out[x] = LoadU32(row + x * 4);
        any_alpha |= (out[x] >> 24) != 0;
      } else {
        const uint32_t v = LoadU32(row + x * 4);
        const uint32_t a = alpha.bits != 0 ? alpha.Get(v) : 255;
        out[x] = MakePixel(static_cast<uint8_t>(red.Get(v)), static_cast<uint8_t>(green.Get(v)),
                           static_cast<uint8_t>(blue.Get(v)), static_cast<uint8_t>(a));
        // An alpha mask makes the image count as having alpha even if every pixel turns out
        // opaque.
        any_alpha |= alpha.bits != 0;
      }
    }
  }
  if (bpp == 32 && !bitfields) {
    // The fourth byte of a plain 32-bit BMP is reserved; many writers leave it zero, some
    // store alpha there. All zero means opaque.
    if (!any_alpha) {
      for (Pixel& p : image.pixels) p |= 0xFF000000u;
    }
  }
  image.has_alpha = any_alpha;
  return image;
}

// --- Header sizes ----------------------------------------------------------------------

enum class FileKind { kNone, kPng, kJpeg, kBmp };

// Goes by content alone. Each length test comes before the bytes are touched, so empty or tiny
// input yields kNone.
FileKind KindOf(ByteSpan bytes) {
  static constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature.data(), 8) == 0) return FileKind::kPng;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return FileKind::kJpeg;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return FileKind::kBmp;
  return FileKind::kNone;
}

// The caller must have checked that at + count lies within bytes. For example, 0x01 0x2C gives
// 300.
uint32_t BigEndian(ByteSpan bytes, size_t at, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
  return v;
}

// The first chunk of a PNG is its IHDR: width and height, 32 bits each, big-endian.
std::optional<ImageFileSize> PngSize(ByteSpan bytes) {
  // 24 bytes cover the 8-byte signature, the chunk's length and type, and both sides.
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  return ImageFileSize{BigEndian(bytes, 16, 4), BigEndian(bytes, 20, 4)};
}

// The frame header (any SOFn marker) gives height and width; the segments before it are
// skipped by their lengths.
std::optional<ImageFileSize> JpegSize(ByteSpan bytes) {
  // Starts after the two-byte start marker that KindOf has already matched.
  size_t pos = 2;
  while (pos + 1 < bytes.size()) {
    if (bytes[pos] != 0xFF) return std::nullopt;
    const uint8_t marker = bytes[pos + 1];
    pos += 2;
    if (marker == 0xFF) {  // a fill byte before the marker
      // Steps back so that the second 0xFF is taken as the prefix of the next marker: FF FF C0 is
      // read as FF C0.
      --pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    // Reaching the end of the image or the start of scan data without a frame header means the
    // size is unknown.
    if (marker == 0xD9 || marker == 0xDA || pos + 2 > bytes.size()) return std::nullopt;
    const uint32_t length = BigEndian(bytes, pos, 2);
    // The length counts its own two bytes, so a smaller value is malformed.
    if (length < 2) return std::nullopt;
    // C4, C8 and CC fall in the frame header range but mark Huffman tables, a reserved extension
    // and arithmetic conditioning.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7 || pos + 7 > bytes.size()) return std::nullopt;
      // After the length come one byte of precision, then height, then width, hence the offsets 3
      // and 5 and the seven bytes required.
      return ImageFileSize{BigEndian(bytes, pos + 5, 2), BigEndian(bytes, pos + 3, 2)};
    }
    // May run past the end; the loop condition then stops the search.
    pos += length;
  }
  return std::nullopt;
}

// The core header (12 bytes, 16-bit sides) or an info header (32-bit signed sides; a
// negative height is a top-down picture).
std::optional<ImageFileSize> BmpSize(ByteSpan bytes) {
  ByteReader r(bytes);
  r.Skip(14);
  const uint32_t header_size = r.U32();
  ImageFileSize size;
  if (header_size == 12) {
    size.width = r.U16();
    size.height = r.U16();
  } else {
    size.width = r.I32();
    size.height = r.I32();
    if (size.height < 0) size.height = -size.height;
  }
  if (!r.ok()) return std::nullopt;
  return size;
}

}  // namespace

std::optional<ImageFileSize> ReadImageFileSize(ByteSpan bytes) {
  switch (KindOf(bytes)) {
    case FileKind::kPng:
      return PngSize(bytes);
    case FileKind::kJpeg:
      return JpegSize(bytes);
    case FileKind::kBmp:
      return BmpSize(bytes);
    case FileKind::kNone:
      break;
  }
  return std::nullopt;
}

// Returns an empty string when the size is acceptable, otherwise a phrase that continues a
// sentence whose subject the caller supplies.
std::string PictureSizeProblem(int64_t width, int64_t height, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) {
    return "is " + std::to_string(width) + " × " + std::to_string(height) + " pixels, an empty picture";
  }
  if (WithinLimits(width, height, limits)) return {};
  return "is " + std::to_string(width) + " × " + std::to_string(height) +
         " pixels, more than the player shows (at most " + std::to_string(limits.max_side) + " on a side and " +
         std::to_string(limits.max_pixels) + " in all)";
}

std::string ImageFileSizeProblem(ByteSpan bytes, const DecodeLimits& limits) {
  auto size = ReadImageFileSize(bytes);
  // A size that cannot be read also gives an empty string, so an empty result does not mean the
  // file will decode.
  return size ? PictureSizeProblem(size->width, size->height, limits) : std::string();
}

std::optional<Image> DecodeImageFile(ByteSpan bytes) { return DecodeImageFile(bytes, DecodeLimits{}); }

std::optional<Image> DecodeImageFile(ByteSpan bytes, const DecodeLimits& limits) {
  const FileKind kind = KindOf(bytes);
  // Refuses an oversized picture before any decoder is set up. A size that cannot be read is let
  // through, since each decoder tests the size it finds itself.
  if (auto size = ReadImageFileSize(bytes); size && !WithinLimits(size->width, size->height, limits)) {
    return std::nullopt;
  }
  switch (kind) {
    case FileKind::kPng:
      return DecodePng(bytes, limits);
    case FileKind::kJpeg:
      return DecodeJpeg(bytes, limits);
    case FileKind::kBmp:
      return DecodeBmp(bytes, limits);
    case FileKind::kNone:
      break;
  }
  return std::nullopt;
}

Bytes EncodePng(const Image& image) {
  // The encoder reads width * height pixels without further checks, so a buffer shorter than that
  // is refused here.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    return {};
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  Bytes out;
  bool ok = info != nullptr;
  if (ok) {
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    ok = EncodePngInto(png, info, image);
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!ok) return {};
  return out;
}

Bytes EncodeBmp(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    return {};
  }
  // Three bytes per pixel rounded up to a multiple of four: width 5 gives (15 + 3) & ~3 = 16.
  const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
  const uint32_t data_size = stride * static_cast<uint32_t>(image.height);
  ByteWriter w;
  w.U8('B');
  w.U8('M');
  // 54 is the 14-byte file header plus the 40-byte info header; the same number is the pixel
  // offset written below.
  w.U32(54 + data_size);
  w.U32(0);
  w.U32(54);
  w.U32(40);
  w.U32(static_cast<uint32_t>(image.width));
  w.U32(static_cast<uint32_t>(image.height));  // positive: rows bottom-up
  w.U16(1);
  w.U16(24);
  w.U32(kBiRgb);
  w.U32(data_size);
  w.U32(2835);  // 72 dpi
  w.U32(2835);
  w.U32(0);
  w.U32(0);
  // Refers to the writer's own buffer, so the pixel bytes land directly behind the header.
  Bytes& out = w.bytes();
  out.reserve(54 + data_size);
  // Runs from the last row up to match the positive height. Alpha is not stored.
  for (int y = image.height - 1; y >= 0; --y) {
    const Pixel* row = &image.pixels[static_cast<size_t>(y) * image.width];
    for (int x = 0; x < image.width; ++x) {
      out.push_back(PixelB(row[x]));
      out.push_back(PixelG(row[x]));
      out.push_back(PixelR(row[x]));
    }
    // Zero bytes pad the row to the stride, one byte for a width of 5.
    out.resize(out.size() + (stride - static_cast<uint32_t>(image.width) * 3), 0);
  }
  // out is a reference, so without the explicit move the whole buffer would be copied.
  return std::move(out);
}

bool WritePng(const std::filesystem::path& path, const Image& image) {
  const Bytes png = EncodePng(image);
  // Empty bytes mean the encoding failed; the path is then left untouched and the result is false.
  return !png.empty() && WriteFileAtomic(path, png);
}

}  // namespace tsu::render
