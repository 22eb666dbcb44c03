// Presentation through the SDL kit: CPU time and frame-interval steadiness of 600 paced
// frames of a composed 1280x720 scene, and the window surface against a streaming
// texture on the software renderer. Run it on an X server (xvfb-run is enough).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/sdl/sdl_kit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 600;
// Presents made before the clocks are read, so one-time start-up work stays out of the figures.
constexpr int kWarmUp = 30;
constexpr double kFrameMs = 1000.0 / 60.0;
// Goals are fractions of one 60 Hz frame: 0.25 allows about 4.17 ms of CPU time, and 1.05 allows a
// p99 interval of 17.5 ms.
constexpr double kCpuGoal = 0.25;
constexpr double kIntervalGoal = 1.05;

// Adds user and system time over all threads of this process, so only the difference between two
// readings means anything. Work the X server does in its own process is not counted.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A background, three character-sized sprites with soft alpha edges and a translucent
// message window: the usual story frame.
struct Scene {
  // Handles belong to the kit given to the constructor, so Compose and AddText must be called with
  // that same kit.
  tsu::Handle background = tsu::kNoHandle;
  std::vector<tsu::Handle> sprites;

  explicit Scene(tsu::Kit& kit) {
    tsu::render::Image bg(kWidth, kHeight, false);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        bg.At(x, y) =
            tsu::render::MakePixel(static_cast<uint8_t>(x * 255 / kWidth), static_cast<uint8_t>(y * 255 / kHeight),
                                   static_cast<uint8_t>((x + y) & 255));
      }
    }
    background = kit.MakeGraph(std::move(bg));
    for (int i = 0; i < 3; ++i) {
      tsu::render::Image sprite(400, 640, true);
      for (int y = 0; y < sprite.height; ++y) {
        for (int x = 0; x < sprite.width; ++x) {
          const double dx = (x - 200) / 200.0;
          const double dy = (y - 320) / 320.0;
          const double d = std::sqrt(dx * dx + dy * dy);
          // Opaque up to d = 0.75, then falling linearly to nothing at d = 1; d = 0.875 gives 0.5
          // * 255, stored as 127. The clamp matters in the corners, where d exceeds 1 and the
          // negative value would not fit a uint8_t.
          const auto a = static_cast<uint8_t>(std::clamp((1.0 - d) * 4.0, 0.0, 1.0) * 255);
          sprite.At(x, y) = tsu::render::MakePixel(static_cast<uint8_t>(80 * i), 200, static_cast<uint8_t>(y & 255), a);
        }
      }
      sprites.push_back(kit.MakeGraph(std::move(sprite)));
    }
  }

  void Compose(tsu::Kit& kit, int frame) const {
    kit.SetBlend(255);
    kit.DrawGraph(0, 0, background, false);
    for (size_t i = 0; i < sprites.size(); ++i) {
      // The sprites start at x = 40, 460 and 880 and slide right by up to 15 pixels before jumping
      // back. The third one's right edge is at 1280 when the offset is 0, so at other offsets it
      // runs past the picture.
      kit.DrawGraph(40 + static_cast<int>(i) * 420 + (frame % 16), 60, sprites[i], true);
    }
    kit.SetBlend(160);
    kit.DrawBox(tsu::Rect{40, 520, 1200, 180}, tsu::render::MakePixel(0, 0, 40));
    // Blend is kit state that outlasts the box, so it goes back to 255 before the glyphs are
    // drawn.
    kit.SetBlend(255);
    // A page of 200 glyph-sized text pictures, 25 a line.
    for (size_t i = 0; i < glyphs.size(); ++i) {
      // 200 glyphs make 8 rows; the last lands at x = 80 + 24 * 44 = 1136, y = 540 + 7 * 18 = 666.
      // Rows are 18 pixels apart but cells are 46 high, so neighbouring rows overlap and blend
      // over each other.
      kit.DrawGraph(80 + static_cast<int>(i % 25) * 44, 540 + static_cast<int>(i / 25) * 18, glyphs[i]);
    }
  }

  // Glyph-like pictures (a light cross in a dark halo) of a 24-pixel font's cell; with
  // `sharp` each says how it looks at another scale, as the engine's text pictures do.
  void AddText(tsu::Kit& kit, bool sharp) {
    // Draws the cell afresh for the scale asked: 36x46 at 1.0, 54x69 at 1.5. It captures nothing,
    // so a copy of it can outlive this call.
    auto glyph = [](double scale) {
      const int w = static_cast<int>(36 * scale), h = static_cast<int>(46 * scale);
      tsu::render::Image image(w, h, true, 0);
      for (int y = h / 8; y < h * 7 / 8; ++y) {
        for (int x = w / 8; x < w * 7 / 8; ++x) {
          const bool stroke = std::abs(x - w / 2) <= scale || std::abs(y - h / 2) <= scale;
          image.At(x, y) = stroke ? tsu::render::MakePixel(240, 240, 240) : tsu::render::MakePixel(0, 0, 0, 110);
        }
      }
      return image;
    };
    for (int i = 0; i < 200; ++i) {
      glyphs.push_back(kit.MakeGraph(glyph(1.0)));
      // Both kinds of text start from the same 1.0 picture; this registration is all that differs
      // between the scaled and sharp runs.
      if (sharp) kit.SetSharpSource(glyphs.back(), glyph);
    }
  }
  // Empty until AddText runs, and Compose then draws no text. A second AddText would append
  // another 200.
  std::vector<tsu::Handle> glyphs;
};

struct Run {
  // Stays false on every early return from Measure, leaving the figures at zero or unset, so
  // callers check it before dividing by them.
  bool ok = false;
  double cpu_ms_per_frame = 0;
  double wall_ms_per_frame = 0;
  double p50_interval_ms = 0;
  double p99_interval_ms = 0;
  double max_interval_ms = 0;
};

enum class Text { kNone, kScaled, kSharp };

// Runs one configuration on a kit of its own: start, scale, build the scene, warm up, then time
// kFrames presents. With `compose` false the timed loop only pumps messages and presents what the
// first Compose drew.
Run Measure(tsu::SdlPresentPath path, bool pace, bool compose, double scale = 1.0, Text text = Text::kNone) {
  Run run;
  auto kit = tsu::CreateSdlKit(path, pace);
  tsu::KitSetup setup;
  setup.width = kWidth;
  setup.height = kHeight;
  setup.resizable = false;
  setup.caption = "present_bench";
  if (!kit->Start(setup)) return run;
  kit->SetWindowScale(scale);
  Scene scene(*kit);
  if (text != Text::kNone) scene.AddText(*kit, text == Text::kSharp);
  scene.Compose(*kit, 0);
  for (int i = 0; i < kWarmUp; ++i) {
    kit->ProcessMessages();
    kit->Present();
  }
  std::vector<double> stamps;
  stamps.reserve(kFrames);
  const double cpu0 = CpuSeconds();
  const auto wall0 = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    if (kit->ProcessMessages() < 0) return run;
    if (compose) scene.Compose(*kit, i);
    kit->Present();
    stamps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wall0).count());
  }
  // Read before the intervals are built and sorted, so that work is not charged to the frames.
  const double cpu = CpuSeconds() - cpu0;
  std::vector<double> intervals;
  // 600 stamps give 599 intervals. The first frame has no interval of its own, though the wall
  // time per frame does include it.
  for (size_t i = 1; i < stamps.size(); ++i) intervals.push_back(stamps[i] - stamps[i - 1]);
  std::sort(intervals.begin(), intervals.end());
  run.ok = true;
  run.cpu_ms_per_frame = cpu * 1000.0 / kFrames;
  run.wall_ms_per_frame = stamps.back() / kFrames;
  run.p50_interval_ms = intervals[intervals.size() / 2];
  // Nearest rank: ceil(0.99 * 599) = 594, so index 593 after sorting, which leaves the five
  // longest intervals above it.
  run.p99_interval_ms = intervals[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(intervals.size()))) - 1];
  run.max_interval_ms = intervals.back();
  kit->Shutdown();
  return run;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

// Frame intervals depend on how soon the scheduler wakes the player and the X server,
// so the machine's load is printed beside them.
std::string LoadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "unknown";
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  std::fclose(f);
  std::string s = ok ? buf : "unknown";
  // Keeps the first field, the one-minute average. Without a space find gives npos and substr
  // returns the whole string, so "unknown" comes through intact.
  return s.substr(0, s.find(' '));
}

}  // namespace

int main() {
  // Cost of presentation alone, unpaced: the back buffer is composed once and shown
  // over and over.
  const Run surface = Measure(tsu::SdlPresentPath::WindowSurface, false, false);
  const Run texture = Measure(tsu::SdlPresentPath::StreamingTexture, false, false);
  if (!surface.ok || !texture.ok) {
    std::fprintf(stderr, "present_bench: cannot open a window (is DISPLAY set? run under xvfb-run)\n");
    return 1;
  }
  std::printf("present 1280x720 unpaced, window surface:    %6.3f ms wall, %6.3f ms CPU per frame\n",
              surface.wall_ms_per_frame, surface.cpu_ms_per_frame);
  std::printf("present 1280x720 unpaced, streaming texture: %6.3f ms wall, %6.3f ms CPU per frame\n",
              texture.wall_ms_per_frame, texture.cpu_ms_per_frame);
  std::printf("  texture / surface: %.2fx wall, %.2fx CPU (the kit presents through the window surface)\n",
              texture.wall_ms_per_frame / surface.wall_ms_per_frame,
              texture.cpu_ms_per_frame / surface.cpu_ms_per_frame);

  const Run enlarged = Measure(tsu::SdlPresentPath::WindowSurface, false, false, 1.5);
  const Run shrunk = Measure(tsu::SdlPresentPath::WindowSurface, false, false, 0.75);
  // A failure here only drops these two lines; the remaining measurements still run.
  if (enlarged.ok && shrunk.ok) {
    std::printf("present unpaced, window surface sampled up to 1920x1080: %6.3f ms wall, %6.3f ms CPU per frame\n",
                enlarged.wall_ms_per_frame, enlarged.cpu_ms_per_frame);
    std::printf("present unpaced, window surface filtered down to 960x540: %6.3f ms wall, %6.3f ms CPU per frame\n",
                shrunk.wall_ms_per_frame, shrunk.cpu_ms_per_frame);
  }

  // A story frame with a page of text, composed and presented at 1.5 times (1920x1080):
  // the text scaled with the picture, or drawn at the window's resolution.
  const Run scaled_text = Measure(tsu::SdlPresentPath::WindowSurface, false, true, 1.5, Text::kScaled);
  const Run sharp_text = Measure(tsu::SdlPresentPath::WindowSurface, false, true, 1.5, Text::kSharp);
  if (scaled_text.ok && sharp_text.ok) {
    // Both runs recompose the whole scene each frame, so the ratio covers background, sprites and
    // box as well as text.
    const double ratio = sharp_text.cpu_ms_per_frame / scaled_text.cpu_ms_per_frame;
    std::printf("composed + presented at 1920x1080 with 200 text pictures: scaled %.3f ms, sharp %.3f ms CPU\n",
                scaled_text.cpu_ms_per_frame, sharp_text.cpu_ms_per_frame);
    std::printf("  sharp / scaled  %.2fx (goal <= 1.30): %s\n", ratio, Verdict(ratio <= 1.3));
  }

  // The one run with pacing on, and so the only one whose intervals are reported.
  const Run paced = Measure(tsu::SdlPresentPath::WindowSurface, true, true);
  if (!paced.ok) return 1;
  const double cpu_ratio = paced.cpu_ms_per_frame / kFrameMs;
  const double p99_ratio = paced.p99_interval_ms / kFrameMs;
  std::printf(
      "paced, composed scene, %d frames: %.3f ms wall per frame, intervals p50 %.2f ms, max %.2f ms"
      " (load average %s)\n",
      kFrames, paced.wall_ms_per_frame, paced.p50_interval_ms, paced.max_interval_ms, LoadAverage().c_str());
  std::printf("  CPU per frame  %.3f ms = %.3f of 16.67 ms (goal <= %.2f): %s\n", paced.cpu_ms_per_frame, cpu_ratio,
              kCpuGoal, Verdict(cpu_ratio <= kCpuGoal));
  std::printf("  p99 interval   %.3f ms = %.3f of 16.67 ms (goal <= %.2f): %s\n", paced.p99_interval_ms, p99_ratio,
              kIntervalGoal, Verdict(p99_ratio <= kIntervalGoal));
  // A missed goal shows only in the printed verdict; the exit status is 1 only when a required run
  // could not be measured.
  return 0;
}
