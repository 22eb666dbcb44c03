// Checks the SDL backend's pure parts: the scancode table against SDL's own scancode
// names, and the presentation copies (plain, sampled, filtered, clipped).
#include <SDL_scancode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "kit/sdl/blit.h"
#include "kit/sdl/keymap.h"

namespace {

// Shared by both check helpers and main. A failed check only counts here and the run goes on, so
// one run reports every mismatch; main turns the count into the exit status.
int failures = 0;

void Expect(SDL_Scancode sc, int code) {
  const int got = tsu::DirectInputCode(sc);
  if (got == code) return;
  std::fprintf(stderr, "FAIL: scancode %d maps to 0x%02X, expected 0x%02X\n", static_cast<int>(sc), got, code);
  ++failures;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "FAIL: %s\n", what);
  ++failures;
}

using tsu::render::Image;
using tsu::render::MakePixel;
using tsu::render::Pixel;

// Targets are filled with this before a copy, so a pixel that differs from it has been written.
constexpr Pixel kGuard = 0x12345678u;

// Everything outside `inside` still holds the guard value.
bool GuardIntact(const Image& img, tsu::Rect inside) {
  // Pixels inside the rectangle are not looked at, so this cannot tell whether the copy filled it;
  // the callers check that separately.
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (!inside.Contains(x, y) && img.At(x, y) != kGuard) return false;
    }
  }
  return true;
}

void CheckBlits() {
  // Each of the 12 pixels has its own colour, so a pixel taken from the wrong place cannot pass
  // for the right one.
  Image src(4, 3, false);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x)
      src.At(x, y) = MakePixel(static_cast<uint8_t>(x * 60), static_cast<uint8_t>(y * 100), 7);
  }
  // The same vector is handed to every copy below, though their widths differ, so the copies must
  // not depend on what an earlier call left in it.
  std::vector<int> columns;

  Image same(6, 5, false, kGuard);
  // The rectangle is x, y, width, height: it covers columns 1 to 4 and rows 1 to 3, leaving a
  // border one pixel wide on all sides to catch stray writes.
  tsu::BlitScaled(src.View(), same.View(), tsu::Rect{1, 1, 4, 3}, columns);
  Check(same.At(1, 1) == src.At(0, 0) && same.At(4, 3) == src.At(3, 2), "a same-size copy moves pixels unchanged");
  Check(GuardIntact(same, tsu::Rect{1, 1, 4, 3}), "a same-size copy stays inside its rectangle");

  Image twice(8, 6, false, kGuard);
  tsu::BlitScaled(src.View(), twice.View(), tsu::Rect{0, 0, 8, 6}, columns);
  bool doubled = true;
  for (int y = 0; y < 6; ++y) {
    // For example, target (5, 3) must show source (2, 1).
    for (int x = 0; x < 8; ++x) doubled = doubled && twice.At(x, y) == src.At(x / 2, y / 2);
  }
  Check(doubled, "doubling repeats each pixel in a 2x2 block");

  // A target hanging over the top-left corner: only the visible part is written, and
  // it shows the source's lower-right part.
  Image clipped(3, 2, false, kGuard);
  // The target starts at -1, so target (0, 0) shows source (1, 1) and target (2, 1) shows source
  // (3, 2). Restarting the source at the visible edge would put source (0, 0) there instead.
  tsu::BlitScaled(src.View(), clipped.View(), tsu::Rect{-1, -1, 4, 3}, columns);
  Check(clipped.At(0, 0) == src.At(1, 1) && clipped.At(2, 1) == src.At(3, 2), "a clipped copy keeps its alignment");

  Image flat(10, 10, false, MakePixel(200, 100, 50));
  Image shrunk(7, 5, false, kGuard);
  // The rectangle is 4 rows high in a picture of 5, so the last row must keep the guard.
  tsu::BlitFiltered(flat.View(), shrunk.View(), tsu::Rect{0, 0, 7, 4}, columns);
  bool uniform = true;
  for (int y = 0; y < 4; ++y) {
    // The mask leaves the top byte out of the comparison.
    for (int x = 0; x < 7; ++x) uniform = uniform && (shrunk.At(x, y) & 0xFFFFFFu) == (flat.At(0, 0) & 0xFFFFFFu);
  }
  Check(uniform, "filtering a flat colour keeps it");
  Check(GuardIntact(shrunk, tsu::Rect{0, 0, 7, 4}), "filtering stays inside its rectangle");

  // Halving black and white columns lands between the two: a blend, not a sample.
  Image stripes(8, 2, false);
  // Picking single source pixels could only give 0 or 255 here, while an even blend of two
  // neighbours lies near 127; the range checked below leaves room for rounding.
  for (int x = 0; x < 8; ++x) {
    const uint8_t v = (x % 2) != 0 ? 255 : 0;
    stripes.At(x, 0) = stripes.At(x, 1) = MakePixel(v, v, v);
  }
  Image half(4, 1, false);
  tsu::BlitFiltered(stripes.View(), half.View(), tsu::Rect{0, 0, 4, 1}, columns);
  const int grey = tsu::render::PixelG(half.At(1, 0));
  Check(grey > 64 && grey < 192, "halving stripes blends neighbours");
  Check(std::abs(static_cast<int>(tsu::render::PixelR(half.At(1, 0))) - grey) <= 1, "channels are filtered alike");

  // Enlarged (the window's smooth scaling) and clipped on the left, every pixel is the
  // bilinear blend of its four neighbours: across the columns first, then between rows.
  Image ramp(7, 5, false);
  // The four bytes of a pixel change at different rates, and one of them wraps around, so swapped
  // channels or a wrong neighbour show up in the whole-pixel comparison.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      ramp.At(x, y) = MakePixel(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60),
                                static_cast<uint8_t>((x * 37 + y * 91) & 255), static_cast<uint8_t>(255 - x * 9));
    }
  }
  // Three of the 19 columns lie left of the picture and the other 16 fill its width exactly.
  const tsu::Rect to{-3, 0, 19, 13};
  Image big(16, 13, false, kGuard);
  tsu::BlitFiltered(ramp.View(), big.View(), to, columns);
  // Maps the centre of target pixel d to a source position in 1/256 pixels, clamped to the first
  // and last pixel. From 5 rows to 13, d = 6 gives 13 * 1280 / 26 - 128 = 512, exactly row 2; d =
  // 0 gives 49 - 128 = -79, clamped to 0; d = 12 gives 1230 - 128 = 1102, clamped to 1024, row 4.
  auto fixed = [](int d, int src_len, int dst_len) {
    const long pos = ((2L * d + 1) * src_len * 256) / (2L * dst_len) - 128;
    return static_cast<int>(std::clamp(pos, 0L, (src_len - 1) * 256L));
  };
  // Blends each byte on its own with weights that add up to 256, rounding down: 0 and 40 with w =
  // 202 give 8080 >> 8 = 31.
  auto lerp = [](Pixel a, Pixel b, int w) {
    Pixel out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int ca = static_cast<int>((a >> shift) & 255), cb = static_cast<int>((b >> shift) & 255);
      out |= static_cast<Pixel>((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
  };
  bool exact = true;
  for (int y = 0; y < 13; ++y) {
    const int sy = fixed(y, 5, 13);
    for (int x = 0; x < 16; ++x) {
      // The position counts from the rectangle's left edge, not the picture's. Column x = 0 is d =
      // 3, which gives 12544 / 38 - 128 = 202: source column 0, blended with column 1 at weight
      // 202.
      const int sx = fixed(x - to.x, 7, 19);
      auto across = [&](int row) {
        const int left = sx >> 8;
        // The last source column has no right neighbour, so it is taken as it is instead of
        // reading past the row.
        return left + 1 < 7 ? lerp(ramp.At(left, row), ramp.At(left + 1, row), sx & 255) : ramp.At(left, row);
      };
      // Each blend rounds down, so blending rows before columns could give other values. On the
      // last row the lower neighbour is the row itself, which keeps the read inside the picture.
      const Pixel want = lerp(across(sy >> 8), across(std::min((sy >> 8) + 1, 4)), sy & 255);
      exact = exact && big.At(x, y) == want;
    }
  }
  Check(exact, "enlarging blends across, then between rows, exactly");
}

}  // namespace

int main() {
  CheckBlits();
  // The size must follow the number of entries: too small does not compile, while too large adds
  // zero pairs, which would pass unnoticed because scancode 0 is expected to give 0.
  constexpr std::array<std::pair<SDL_Scancode, int>, 38> kNamed{{
      {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
      {SDL_SCANCODE_RETURN, 0x1C},   {SDL_SCANCODE_LCTRL, 0x1D},     {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_RSHIFT, 0x36},   {SDL_SCANCODE_SPACE, 0x39},     {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_RCTRL, 0x9D},    {SDL_SCANCODE_UP, 0xC8},        {SDL_SCANCODE_PAGEUP, 0xC9},
      {SDL_SCANCODE_LEFT, 0xCB},     {SDL_SCANCODE_RIGHT, 0xCD},     {SDL_SCANCODE_DOWN, 0xD0},
      {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_HOME, 0xC7},      {SDL_SCANCODE_END, 0xCF},
      {SDL_SCANCODE_INSERT, 0xD2},   {SDL_SCANCODE_DELETE, 0xD3},    {SDL_SCANCODE_LALT, 0x38},
      {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_W, 0x11},         {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_S, 0x1F},         {SDL_SCANCODE_L, 0x26},
      {SDL_SCANCODE_F11, 0x57},      {SDL_SCANCODE_F12, 0x58},       {SDL_SCANCODE_MINUS, 0x0C},
      {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_KP_0, 0x52},      {SDL_SCANCODE_KP_7, 0x47},
      {SDL_SCANCODE_KP_PLUS, 0x4E},  {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
      {SDL_SCANCODE_LGUI, 0xDB},     {SDL_SCANCODE_GRAVE, 0x29},
  }};
  for (const auto& [sc, code] : kNamed) Expect(sc, code);

  // Rows of the main block run consecutively in DirectInput numbering.
  constexpr std::array<SDL_Scancode, 10> kDigits{SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                                 SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8,
                                                 SDL_SCANCODE_9, SDL_SCANCODE_0};
  // SDL numbers letters alphabetically, so the letter rows are spelled out in keyboard order; the
  // index then gives the offset from the row's first code.
  constexpr std::array<SDL_Scancode, 10> kTop{SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R,
                                              SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I,
                                              SDL_SCANCODE_O, SDL_SCANCODE_P};
  constexpr std::array<SDL_Scancode, 9> kHome{SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D,
                                              SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H,
                                              SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L};
  constexpr std::array<SDL_Scancode, 7> kBottom{SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V,
                                                SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M};
  // The 0 key comes after 9, so it gets 0x02 + 9 = 0x0B.
  for (size_t i = 0; i < kDigits.size(); ++i) Expect(kDigits[i], 0x02 + static_cast<int>(i));
  for (size_t i = 0; i < kTop.size(); ++i) Expect(kTop[i], 0x10 + static_cast<int>(i));
  // L, at index 8, gives 0x26, the same code the table above expects.
  for (size_t i = 0; i < kHome.size(); ++i) Expect(kHome[i], 0x1E + static_cast<int>(i));
  for (size_t i = 0; i < kBottom.size(); ++i) Expect(kBottom[i], 0x2C + static_cast<int>(i));
  // Only F1 to F10 run on from 0x3B, ending at 0x44. F11 and F12 continue at 0x57 and 0x58 and are
  // checked in the table above.
  for (int i = 0; i < 10; ++i) Expect(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), 0x3B + i);

  // Out-of-range numbers and keys DirectInput does not know give 0.
  if (tsu::DirectInputCode(-1) != 0 || tsu::DirectInputCode(SDL_NUM_SCANCODES) != 0 ||
      tsu::DirectInputCode(SDL_SCANCODE_UNKNOWN) != 0 || tsu::DirectInputCode(SDL_SCANCODE_AC_BOOKMARKS) != 0) {
    std::fprintf(stderr, "FAIL: a key without a DirectInput code maps to non-zero\n");
    ++failures;
  }

  // Distinct keys give distinct codes, except the two aliases of the backslash key and
  // the two mute keys.
  std::set<int> seen;
  int duplicates = 0;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const int code = tsu::DirectInputCode(sc);
    // Zero is left out because every unmapped key shares it. An insert that finds the code already
    // present counts as one duplicate, so two keys sharing a code add 1.
    if (code != 0 && !seen.insert(code).second) ++duplicates;
  }
  // The count must match exactly: a lost alias fails just as an accidental clash does.
  if (duplicates != 2) {
    std::fprintf(stderr, "FAIL: %d codes are given to more than one key, expected 2\n", duplicates);
    ++failures;
  }
  if (failures == 0) std::printf("ok: %zu keys mapped, presentation copies checked\n", seen.size());
  return failures == 0 ? 0 : 1;
}
