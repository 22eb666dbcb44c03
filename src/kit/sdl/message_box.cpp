/*
 * Shows a modal message in a window of its own, with text and an OK button drawn by the kit's font
 * instead of a system dialog. The text is converted to Shift-JIS and wrapped first, because the
 * number of lines decides the window's height. The page is then drawn once into an image, and a
 * loop copies it to the window until the user dismisses it. A false result means that no window
 * was opened; true comes only after it was closed.
 */
#include "kit/sdl/message_box.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "kit/font/kit_font.h"
#include "kit/render/image.h"
#include "kit/sdl/blit.h"

namespace tsu {
namespace {

constexpr int kWidth = 520, kPad = 16, kButtonW = 96, kButtonH = 30;
constexpr render::Pixel kPaper = 0xFFF4F4F4, kInk = 0xFF202020, kButton = 0xFFDADADA, kEdge = 0xFF808080;

// Lines of at most `width` pixels, broken at "\n", at spaces where there are any, and
// between characters otherwise (Japanese has no spaces).
std::vector<std::string> WrapLines(const KitFont& font, const std::string& sjis, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With <= an empty text still gives one empty line, and a final "\n" gives an empty last line.
  while (start <= sjis.size()) {
    size_t end = sjis.find('\n', start);
    if (end == std::string::npos) end = sjis.size();
    std::string rest = sjis.substr(start, end - start);
    while (font.Width(rest) > width) {
      size_t cut = 0, last_space = std::string::npos;
      for (size_t i = 0; i < rest.size();) {
        // A two-byte character is measured and stepped over as one unit, so the cut found here
        // never falls between its halves.
        const size_t len = IsSjisLead(static_cast<uint8_t>(rest[i])) && i + 1 < rest.size() ? 2 : 1;
        if (font.Width(rest.substr(0, i + len)) > width) break;
        if (rest[i] == ' ') last_space = i;
        i += len;
        cut = i;
      }
      // Even when the first character is wider than the line, something must be removed, or the
      // outer loop would never end.
      if (cut == 0) cut = 1;
      // A space at position 0 is no use as a break: it would give an empty line.
      if (last_space != std::string::npos && last_space > 0) cut = last_space;
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
      // The space at the break is dropped, so the next line does not start indented.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    lines.push_back(rest);
    start = end + 1;
  }
  return lines;
}

void Frame(render::Surface dst, Rect r, render::Pixel edge, render::Pixel fill) {
  FillSolid(dst, r, edge);
  FillSolid(dst, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, fill);
}

}  // namespace

bool ShowOwnMessageBox(const std::string& title, const std::string& text) {
  KitFont font(16);
  if (!font.available()) return false;
  const std::string sjis = Sjis(text);
  const std::vector<std::string> lines = WrapLines(font, sjis, kWidth - 2 * kPad);
  const int line_h = font.Height() + 4;
  // Three pads: above the text, between text and button, and below the button. Two lines of 20
  // pixels give 16 + 40 + 16 + 30 + 16 = 118.
  const int height = kPad + static_cast<int>(lines.size()) * line_h + kPad + kButtonH + kPad;

  // SDL counts these calls, so each later exit quits the subsystem once and leaves video running
  // for other users.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, height, SDL_WINDOW_SHOWN);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  render::Image page(kWidth, height, false, kPaper);
  for (size_t i = 0; i < lines.size(); ++i) {
    font.Draw(page.View(), page.View().Bounds(), kPad, kPad + static_cast<int>(i) * line_h, lines[i], kInk);
  }
  const Rect ok{(kWidth - kButtonW) / 2, height - kPad - kButtonH, kButtonW, kButtonH};
  Frame(page.View(), ok, kEdge, kButton);
  font.Draw(page.View(), ok, ok.x + (ok.w - font.Width("OK")) / 2, ok.y + (ok.h - font.Height()) / 2, "OK", kInk);

  bool done = false;
  while (!done) {
    // Fetched anew on each pass, since SDL invalidates a window's surface when the window is
    // resized.
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
      // This surface only borrows the page's pixels; freeing it leaves them intact for the next
      // pass.
      SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(page.pixels.data(), page.width, page.height, 32,
                                                             page.width * 4, SDL_PIXELFORMAT_ARGB8888);
      if (from) {
        SDL_BlitSurface(from, nullptr, surface, nullptr);
        SDL_FreeSurface(from);
      }
      SDL_UpdateWindowSurface(window);
    }
    SDL_Event e;
    // After half a second without an event the loop repaints anyway.
    if (!SDL_WaitEventTimeout(&e, 500)) continue;
    switch (e.type) {
      case SDL_QUIT:
        done = true;
        break;
      case SDL_WINDOWEVENT:
        done = e.window.event == SDL_WINDOWEVENT_CLOSE;
        break;
      case SDL_KEYDOWN:
        done = e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER || e.key.keysym.sym == SDLK_ESCAPE;
        break;
      case SDL_MOUSEBUTTONUP:
        // The release must fall inside the button, right and bottom edges excluded: x from 212 to
        // 307.
        done = e.button.x >= ok.x && e.button.x < ok.x + ok.w && e.button.y >= ok.y && e.button.y < ok.y + ok.h;
        break;
      default:
        break;
    }
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

}  // namespace tsu
