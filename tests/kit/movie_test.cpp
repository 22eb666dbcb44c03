// Tests of movie playback in the kit: frames in step with the clock, pause, seek, the end,
// unplayable files, closing, the sound in the mix and determinism; finding the movie module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "kit/headless/headless_kit.h"
#include "kit/movie/movie_module.h"
#include "kit/movie/test_movie.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

constexpr int kFrameMs = 40;  // 25 frames a second

class MovieTest : public ::testing::Test {
 protected:
  MovieTest() { kit_.Start({.width = 320, .height = 240}); }

  // Writes a test movie of `frames` frames at 25 fps and returns its path.
  std::string Make(int frames, bool sound = false, const std::string& name = "m.mpg") {
    TestMovieParams params{.width = 320, .height = 240, .frames = frames, .fps = 25, .sound = sound};
    std::string error;
    auto bytes = EncodeTestMovie(params, &error);
    EXPECT_TRUE(bytes) << error;
    auto path = dir_.path() / name;
    EXPECT_TRUE(bytes && WriteFileAtomic(path, *bytes));
    return path.string();
  }
  int Shown(Handle h) {
    const render::Image* picture = kit_.Graph(h);
    return picture ? ReadTestMovieFrameNumber(*picture) : -2;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) kit_.Present();
  }

  testing::TempDir dir_;
  HeadlessKit kit_;
};

// Mean difference per channel between a decoded frame and the picture that was encoded.
double Difference(const render::Image& a, const render::Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    sum += std::abs(render::PixelR(a.pixels[i]) - render::PixelR(b.pixels[i])) +
           std::abs(render::PixelG(a.pixels[i]) - render::PixelG(b.pixels[i])) +
           std::abs(render::PixelB(a.pixels[i]) - render::PixelB(b.pixels[i]));
  }
  return sum / (3.0 * a.pixels.size());
}

TEST_F(MovieTest, FramesFollowTheClockUntilTheEnd) {
  const int frames = 20;
  Handle h = kit_.OpenMovie(Make(frames));
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(kit_.GraphSize(h), (Size{320, 240}));
  EXPECT_EQ(kit_.MovieState(h), 0);
  EXPECT_EQ(Shown(h), 0);
  kit_.PlayMovie(h);
  const uint32_t start = kit_.Tick();
  TestMovieParams params{.width = 320, .height = 240, .frames = frames, .fps = 25};
  while (kit_.Tick() - start < frames * kFrameMs) {
    const int expected = static_cast<int>((kit_.Tick() - start) / kFrameMs);
    ASSERT_EQ(kit_.MovieState(h), 1) << "at " << kit_.Tick() - start << " ms";
    ASSERT_EQ(Shown(h), expected) << "at " << kit_.Tick() - start << " ms";
    const render::Image& picture = *kit_.Graph(h);
    EXPECT_LT(Difference(picture, TestMovieFrame(params, expected)), 3.0);
    EXPECT_EQ(render::PixelA(picture.pixels[0]), 255);
    kit_.Present();
  }
  EXPECT_EQ(kit_.MovieState(h), 0);
  EXPECT_EQ(Shown(h), frames - 1);
}

TEST_F(MovieTest, DrawingShowsTheFrameOfTheMoment) {
  Handle h = kit_.OpenMovie(Make(20));
  kit_.PlayMovie(h);
  Frames(15);  // 240 ms, never drawn meanwhile
  kit_.DrawGraph(0, 0, h, false);
  EXPECT_EQ(ReadTestMovieFrameNumber(kit_.Screen()), 6);
}

TEST_F(MovieTest, PauseStopsTheMovieWhereItIs) {
  Handle h = kit_.OpenMovie(Make(20));
  kit_.PlayMovie(h);
  kit_.AdvanceClock(200);
  EXPECT_EQ(Shown(h), 5);
  kit_.PauseMovie(h);
  kit_.AdvanceClock(400);
  EXPECT_EQ(kit_.MovieState(h), 0);
  EXPECT_EQ(Shown(h), 5);
  kit_.PlayMovie(h);
  kit_.AdvanceClock(80);
  EXPECT_EQ(kit_.MovieState(h), 1);
  EXPECT_EQ(Shown(h), 7);
}

TEST_F(MovieTest, SeekJumpsForwardAndBack) {
  Handle h = kit_.OpenMovie(Make(60));
  struct Case {
    int seek_ms;
    int frame;
  };
  for (Case c : {Case{600, 15}, Case{120, 3}, Case{2000, 50}, Case{1999, 49}, Case{0, 0}, Case{-50, 0}}) {
    kit_.SeekMovie(h, c.seek_ms);
    EXPECT_EQ(Shown(h), c.frame) << "seek to " << c.seek_ms;
  }
  // Playing goes on from the new position.
  kit_.SeekMovie(h, 400);
  kit_.PlayMovie(h);
  kit_.AdvanceClock(120);
  EXPECT_EQ(Shown(h), 13);
}

TEST_F(MovieTest, AnEndedMovieRewoundPlaysAgain) {
  Handle h = kit_.OpenMovie(Make(10));
  kit_.PlayMovie(h);
  kit_.AdvanceClock(1000);
  EXPECT_EQ(kit_.MovieState(h), 0);
  EXPECT_EQ(Shown(h), 9);
  kit_.PlayMovie(h);  // still at its end
  EXPECT_EQ(kit_.MovieState(h), 0);
  kit_.SeekMovie(h, 0);
  kit_.PlayMovie(h);
  EXPECT_EQ(kit_.MovieState(h), 1);
  EXPECT_EQ(Shown(h), 0);
  kit_.AdvanceClock(160);
  EXPECT_EQ(Shown(h), 4);
}

// A movie far behind the clock skips ahead instead of decoding its way through.
TEST_F(MovieTest, LateFramesAreSkipped) {
  Handle h = kit_.OpenMovie(Make(250));
  kit_.PlayMovie(h);
  struct Step {
    uint32_t advance_ms;
    int frame;
  };
  for (Step s : {Step{400, 10}, Step{40, 11}, Step{3000, 86}, Step{40, 87}, Step{5000, 212}}) {
    kit_.AdvanceClock(s.advance_ms);
    EXPECT_EQ(Shown(h), s.frame);
  }
}

TEST_F(MovieTest, UnplayableFilesGiveNoHandle) {
  WriteFileAtomic(dir_.path() / "garbage.mpg", std::string(5000, '\x5A'));
  WriteFileAtomic(dir_.path() / "empty.mpg", std::string());
  std::string cut = Make(20);
  auto bytes = ReadFileBytes(cut);
  ASSERT_TRUE(bytes);
  bytes->resize(24);  // the pack header and no more
  WriteFileAtomic(dir_.path() / "cut.mpg", *bytes);
  for (const char* name : {"missing.mpg", "garbage.mpg", "empty.mpg", "cut.mpg"}) {
    const std::string path = (dir_.path() / name).string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kit_.OpenMovie(path), kNoHandle) << name;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot play the movie " + path), std::string::npos)
        << name;
  }
}

TEST_F(MovieTest, ClosingFreesTheHandle) {
  Handle h = kit_.OpenMovie(Make(20));
  kit_.SetMovieVolume(h, 300);
  EXPECT_EQ(kit_.MovieVolume(h), 255);
  kit_.PlayMovie(h);
  kit_.CloseMovie(h);
  EXPECT_EQ(kit_.Graph(h), nullptr);
  EXPECT_EQ(kit_.MovieState(h), 0);
  // The handle is free for the next picture; closing a plain picture does nothing.
  Handle g = kit_.MakeCaptureTarget(8, 8);
  EXPECT_EQ(g, h);
  kit_.CloseMovie(g);
  EXPECT_NE(kit_.Graph(g), nullptr);
}

// Tone statistics of the recorded mix between two times: loudness and pitch (upward zero
// crossings a second of the left side).
struct Heard {
  double rms = 0;
  double pitch = 0;
};
Heard Listen(const std::vector<int16_t>& mix, int from_ms, int to_ms) {
  const size_t from = static_cast<size_t>(from_ms) * 441 / 10, to = std::min(mix.size() / 2, size_t(to_ms) * 441 / 10);
  if (to <= from + 1) return {};
  double sum = 0;
  int crossings = 0;
  for (size_t i = from; i < to; ++i) {
    sum += static_cast<double>(mix[2 * i]) * mix[2 * i];
    crossings += i > from && mix[2 * (i - 1)] < 0 && mix[2 * i] >= 0;
  }
  return {std::sqrt(sum / (to - from)), crossings * 44100.0 / (to - from)};
}

TEST_F(MovieTest, TheSoundPlaysWithThePicture) {
  Handle quiet = kit_.OpenMovie(Make(30, false, "quiet.mpg"));
  Handle loud = kit_.OpenMovie(Make(30, true, "loud.mpg"));
  ASSERT_NE(loud, kNoHandle);
  kit_.RecordMix(true);
  kit_.PlayMovie(quiet);
  kit_.PlayMovie(loud);
  for (int i = 0; i < 80; ++i) {
    ASSERT_EQ(kit_.Graph(quiet)->pixels, kit_.Graph(loud)->pixels) << "frame " << i;
    ASSERT_EQ(kit_.MovieState(quiet), kit_.MovieState(loud)) << "frame " << i;
    kit_.Present();
  }
  EXPECT_EQ(kit_.MovieState(loud), 0);
  // 30 frames at 25 a second: 1.2 s of the 440 Hz tone (amplitude 8000), then nothing.
  const auto& mix = kit_.RecordedMix();
  const Heard playing = Listen(mix, 100, 1100);
  EXPECT_NEAR(playing.pitch, 440, 10);
  EXPECT_NEAR(playing.rms, 8000 / std::sqrt(2.0), 800);
  EXPECT_EQ(Listen(mix, 1240, 1280).rms, 0);
}

TEST_F(MovieTest, PauseSeekAndVolumeReachTheSound) {
  Handle h = kit_.OpenMovie(Make(50, true));
  kit_.RecordMix(true);
  kit_.PlayMovie(h);
  Frames(10);  // 160 ms
  kit_.PauseMovie(h);
  Frames(5);  // to 240 ms: silence
  kit_.PlayMovie(h);
  Frames(10);  // to 400 ms
  kit_.SetMovieVolume(h, 64);
  Frames(10);  // to 560 ms, a quarter as loud
  kit_.SetMovieVolume(h, 255);
  kit_.SeekMovie(h, 1900);
  Frames(10);  // to 720 ms of the run: the last 100 ms of the movie, then silence
  const auto& mix = kit_.RecordedMix();
  const double full = 8000 / std::sqrt(2.0);
  EXPECT_NEAR(Listen(mix, 0, 160).rms, full, 800);
  EXPECT_EQ(Listen(mix, 160, 240).rms, 0);
  EXPECT_NEAR(Listen(mix, 240, 400).rms, full, 800);
  EXPECT_NEAR(Listen(mix, 400, 560).rms, full * 64 / 255, 200);
  EXPECT_NEAR(Listen(mix, 560, 640).rms, full, 800);
  EXPECT_EQ(Listen(mix, 700, 720).rms, 0);
  EXPECT_EQ(kit_.MovieState(h), 0);
}

TEST_F(MovieTest, TwoRunsGiveTheSamePixels) {
  std::string path = Make(40);
  auto run = [&] {
    HeadlessKit kit;
    kit.Start({});
    std::vector<size_t> hashes;
    Handle h = kit.OpenMovie(path);
    kit.PlayMovie(h);
    for (int i = 0; i < 110; ++i) {
      kit.ClearScreen();
      kit.DrawStretchGraph({0, 0, 160, 120}, h, false);
      const auto& px = kit.Screen().pixels;
      hashes.push_back(std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(px.data()), px.size() * sizeof(px[0]))));
      kit.Present();
    }
    return hashes;
  };
  EXPECT_EQ(run(), run());
}

// The module is the first candidate that exists; each way of not getting one is said.
TEST(MovieModule, TheFirstExistingCandidateIsLoadedOrWhyNotIsSaid) {
  testing::TempDir dir;
  const std::string missing = (dir.path() / "missing.so").string();
  const std::string not_elf = (dir.path() / "text.so").string();
  ASSERT_TRUE(WriteFileAtomic(not_elf, std::string("not a shared object")));
  Dl_info libm{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &libm), 0);
  const std::vector<std::string> real = MovieModuleCandidates();
  struct Case {
    std::vector<std::string> candidates;
    std::string said;  // empty: the module loads
  };
  const Case cases[] = {
      {{}, "libtsumugi-movie.so not found (looked for nothing)"},
      {{missing}, "libtsumugi-movie.so not found (looked for " + missing + ")"},
      {{not_elf, missing}, not_elf + " does not load: "},
      {{libm.dli_fname}, std::string(libm.dli_fname) + " is not this player's movie module"},
      {real, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> candidates = c.candidates;
    if (c.said.empty()) candidates.insert(candidates.begin(), missing);  // a missing one is passed over
    std::string why;
    const MovieModuleApi* api = LoadMovieModule(candidates, &why);
    if (c.said.empty()) {
      ASSERT_NE(api, nullptr) << why;
      EXPECT_EQ(api->version, kMovieModuleVersion);
    } else {
      EXPECT_EQ(api, nullptr);
      EXPECT_TRUE(why.starts_with(c.said)) << why;
    }
  }
}

}  // namespace
}  // namespace tsu
