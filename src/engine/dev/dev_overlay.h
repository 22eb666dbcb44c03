// The lines a development run shows over the frame: each report for a few seconds, the
// reason while the story is halted. Drawn into the back buffer just before it is presented
// and taken out again just after, so no capture, transition, save or thumbnail sees them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/rect.h"
#include "engine/caption/caption.h"
#include "kit/render/image.h"

namespace tsu {

class DevOverlay {
 public:
  static constexpr uint32_t kShowMs = 5000;
  static constexpr size_t kMaxLines = 6;
  static constexpr int kLineHeight = 18;
  static constexpr render::Pixel kReportColour = render::MakePixel(255, 232, 120);
  static constexpr render::Pixel kNoteColour = render::MakePixel(150, 255, 150);
  static constexpr render::Pixel kHaltColour = render::MakePixel(255, 130, 110);

  // A line (Shift-JIS) shown from `now` for kShowMs; the same text again only renews it.
  void Add(std::string text_sjis, uint32_t now, render::Pixel colour = kReportColour);
  // The line kept on screen until cleared (the halted story's reason); empty clears it.
  void SetSticky(std::string text_sjis) { sticky_ = std::move(text_sjis); }
  const std::string& sticky() const { return sticky_; }
  // The lines shown at `now`, oldest first, the sticky one last.
  std::vector<std::string> Visible(uint32_t now) const;
  bool Empty(uint32_t now);

  // Draws the visible lines at the top left of `screen` (darkened behind them) and keeps
  // what they cover; Restore puts it back. Nothing at all when no line is visible.
  void Draw(render::Image& screen, const CaptionAtlas& atlas, uint32_t now);
  void Restore(render::Image& screen);
  // The area the last Draw covered (empty when it drew nothing).
  const Rect& drawn() const { return drawn_; }

 private:
  struct Line {
    std::string text;
    uint32_t until = 0;
    render::Pixel colour = kReportColour;
  };
  void Expire(uint32_t now);

  std::deque<Line> lines_;
  std::string sticky_;
  Rect drawn_{};
  std::vector<render::Pixel> under_;
};

}  // namespace tsu
