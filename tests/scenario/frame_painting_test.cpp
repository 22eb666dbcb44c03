// One story played twice, frame for frame: once painting and presenting every frame in
// full, once as the player plays by default (frames nobody looks at left unpainted while
// skipping, and a frame painted only where it differs from the last). The pictures of the
// frames looked at and the engine's state at each of them are the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/shell/state_dump.h"
#include "kit/render/image.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using render::MakePixel;

uint64_t Fingerprint(const render::Image& image) {
  uint64_t h = 1469598103934665603ull;
  for (render::Pixel p : image.pixels) h = (h ^ (p | 0xFF000000u)) * 1099511628211ull;
  return h;
}

struct Observed {
  std::map<int, uint64_t> pictures;   // frame -> fingerprint
  std::map<int, std::string> states;  // frame -> state dump
  int changed = 0;
  int finished = 0;
  std::vector<std::string> messages;
};

constexpr int kFrames = 900;
constexpr int kLookEvery = 7;

// Clicks through the pages, holds Ctrl to skip a stretch, moves the mouse over the window.
void QueueInput(HeadlessKit& kit) {
  for (int f = 60; f < 420; f += 45) {
    kit.QueueEvent({.frame = f, .kind = InputEvent::Kind::Down, .x = 300, .y = 200, .buttons = 1});
    kit.QueueEvent({.frame = f + 1, .kind = InputEvent::Kind::Up, .x = 300, .y = 200, .buttons = 1});
  }
  kit.QueueEvent({.frame = 430, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = true});
  kit.QueueEvent({.frame = 520, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = false});
  for (int f = 540; f < kFrames; f += 37) {
    kit.QueueEvent({.frame = f, .kind = InputEvent::Kind::Move, .x = 20 + f % 600, .y = 400});
    kit.QueueEvent({.frame = f + 5, .kind = InputEvent::Kind::Down, .x = 20 + f % 600, .y = 400, .buttons = 1});
    kit.QueueEvent({.frame = f + 6, .kind = InputEvent::Kind::Up, .x = 20 + f % 600, .y = 400, .buttons = 1});
  }
}

Observed Play(bool every_frame_in_full) {
  std::string story =
      "@BG RED,0\n@SPR A,0\n>ハル\n一行目の言葉です。\n二行目は少し長い言葉です。\n@BG BLUE,1\n"
      "三行目\\\n@TW_SET 0\n@SPR C,2\n@TW_SET 1\n";
  for (int i = 0; i < 24; ++i) story += "頁" + std::to_string(i) + "の言葉です。\\\n";
  story += "@BG GREEN,3\n終わりの前の行。\n終わり。\n:IDLE\n@GAME\n@GO IDLE\n";
  GraphicsRun run({{"_start", story}}, {{"RED", 640, 480, MakePixel(200, 40, 40)},
                                        {"BLUE", 640, 480, MakePixel(40, 40, 200)},
                                        {"GREEN", 640, 480, MakePixel(40, 160, 40)},
                                        {"A", 120, 300, MakePixel(250, 250, 90, 200)},
                                        {"C", 160, 320, MakePixel(90, 250, 250)}});
  Observed seen;
  EXPECT_TRUE(run.Boot());
  if (every_frame_in_full) run.kit.SetRetainedFrames(false);
  QueueInput(run.kit);
  const int first = run.kit.PresentedFrames();
  const int changed_at_start = run.kit.ChangedFrames(), finished_at_start = run.kit.FinishedFrames();
  run.kit.OnPresent(
      [&](int frame, const render::Image& picture) {
        if ((frame - first) % kLookEvery != 0) return;
        seen.pictures[frame - first] = Fingerprint(picture);
        seen.states[frame - first] = DumpStateJson(*run.engine);
      },
      [&](int frame) { return every_frame_in_full || (frame - first) % kLookEvery == 0; });
  run.Frames(kFrames);
  seen.changed = run.kit.ChangedFrames() - changed_at_start;
  seen.finished = run.kit.FinishedFrames() - finished_at_start;
  seen.messages = run.messages;
  return seen;
}

TEST(FramePainting, LeavingFramesUnpaintedAndPaintingOnlyChangesGivesTheSamePicturesAndState) {
  const Observed full = Play(true);
  const Observed saving = Play(false);
  ASSERT_GE(full.messages.size(), 20u) << "the story should get far";
  EXPECT_EQ(saving.messages, full.messages);
  ASSERT_EQ(saving.pictures.size(), full.pictures.size());
  for (const auto& [frame, picture] : full.pictures) {
    EXPECT_EQ(saving.pictures.at(frame), picture) << "frame " << frame;
    EXPECT_EQ(saving.states.at(frame), full.states.at(frame)) << "frame " << frame;
  }
  // The saving took place: most frames of a waiting story show the last one's picture.
  EXPECT_EQ(full.changed, full.finished);
  EXPECT_LT(saving.changed * 2, saving.finished) << saving.changed << " of " << saving.finished;
}

}  // namespace
}  // namespace tsu::testing
