// Text at the window's resolution. When the window shows the game picture scaled by a
// factor that is not whole, text drawn into the back buffer and then scaled comes out with
// uneven strokes (nearest sampling doubles every other column) or soft ones (filtering).
// Pictures that show text can therefore say how to draw themselves at another scale (a
// `SharpSource`); while the overlay is on, drawing such a picture into the back buffer only
// records the draw, and the presenter draws it at the output's resolution over the scaled
// picture, from the source's rendering at that scale.
//
// The result stays what the drawing order says. A later draw over recorded text either
// joins the record (a plain picture or a box, while the picture is sampled: drawn at the
// output from the back buffer's own sampling grid, the pixels a scaled back buffer would
// have shown), wipes it (an opaque draw covering it whole) or first paints the recorded
// text into the back buffer as it would have been painted without the overlay (anything
// else: stretched, rotated or masked drawing, a read of the back buffer).
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "base/rect.h"
#include "kit/handle_table.h"
#include "kit/render/draw.h"
#include "kit/render/image.h"

namespace tsu {

// A text picture of w × h at `scale` times its size: an image of about w × scale by
// h × scale whose pixel (X, Y) shows what (X / scale, Y / scale) shows in the picture.
// An empty image says it cannot (the picture is then scaled like any other).
using SharpSource = std::function<render::Image(double scale)>;

class TextOverlay {
 public:
  enum class Kind { kSharp, kGrid, kFill };
  struct Draw {
    Kind kind = Kind::kSharp;
    Handle graph = kNoHandle;
    Point origin;  // where the picture's top-left lands (game pixels); a fill's is unused
    Rect area;     // the back-buffer pixels the draw covers, clipped
    render::DrawParams params;
    render::Pixel colour = 0;  // a fill's
  };
  using Lookup = std::function<const render::Image*(Handle)>;

  // On with the output's scale (picture height / screen height) and whether the output
  // samples the back buffer (nearest) rather than filtering it; 0 for off.
  void SetScale(double scale, bool sampled) {
    scale_ = scale;
    sampled_ = sampled;
  }
  double scale() const { return scale_; }
  bool on() const { return scale_ > 0; }
  bool sampled() const { return sampled_; }

  void Tag(Handle graph, SharpSource source);
  bool Tagged(Handle graph) const { return sources_.count(graph) != 0; }
  // The picture is gone: its source and renderings go. The caller first paints any draw
  // of it still recorded (Uses).
  void Forget(Handle graph);
  void ForgetAll();
  bool Uses(Handle graph) const;

  bool empty() const { return draws_.empty(); }
  const std::vector<Draw>& draws() const { return draws_; }
  void Add(const Draw& draw);
  bool Overlaps(Rect area) const;
  // Drops the draws lying wholly inside `area`, which an opaque draw is about to cover.
  void DropCovered(Rect area);
  // Takes off the record, in order, the draws that must be in the back buffer before
  // something is drawn over `area`: those overlapping it and every earlier draw under one of
  // those.
  std::vector<Draw> TakeUnder(Rect area);
  std::vector<Draw> TakeAll();

  // Draws the record into `out`, where the game screen of `screen` pixels shows as
  // `picture`, cut to `clip` (output pixels).
  void Compose(render::Surface out, Rect picture, Size screen, Rect clip, const Lookup& lookup);

 private:
  struct Rendered;
  const Rendered* Rendering(Handle graph, const render::Image& original);
  // A plain picture through the back buffer's sampling grid; `corner` is the picture's.
  void DrawOnGrid(render::Surface out, Rect clip, Point corner, const Draw& d, const render::Image& image);

  double scale_ = 0;
  bool sampled_ = true;
  std::vector<Draw> draws_;
  Rect bounds_;  // of every recorded area
  struct Rendered {
    SharpSource source;
    double scale = 0;  // of `image`; 0 until rendered
    render::Image image;
    Rect ink;  // its pixels that are not clear: only they are blended
  };
  std::map<Handle, Rendered> sources_;
  // The output's sampling grid: the game column of each output column, the game row of
  // each output row (the back buffer's nearest scaling).
  std::vector<int> columns_, rows_;
  std::vector<render::Pixel> row_scratch_;
};

// Whether a picture of `picture` size shows the game screen `screen` by a whole factor
// (1 included), where scaling keeps every pixel and text is left to it.
bool WholeScale(Size picture, Size screen);

}  // namespace tsu
