// One story played twice, frame for frame: once painting and presenting every frame in
// full, once as the player plays by default (frames nobody looks at left unpainted while
// skipping, and a frame painted only where it differs from the last). The pictures of the
// frames looked at and the engine's state at each of them are the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/shell/state_dump.h"
#include "kit/render/image.h"
#include "kit/render/image_io.h"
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
  bool exercised = false;  // the title's piece was seen at work in a frame looked at
};

// A title that plays a piece of the frame in the story.
struct Title {
  const char* name;
  std::map<std::string, std::string> sources;
  std::vector<Picture> pictures;
  std::map<std::string, render::Pixel> frame_files;  // tl_jpg pictures beside the title
  std::function<bool(Engine&)> at_work;              // whether the piece is at work now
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

Observed Play(const Title& title, bool every_frame_in_full) {
  GraphicsRun run(title.sources, title.pictures);
  if (!title.frame_files.empty()) fs::create_directories(run.dir.path() / "tl_jpg");
  for (const auto& [name, colour] : title.frame_files) {
    WriteFileAtomic(run.dir.path() / "tl_jpg" / name, render::EncodeBmp(render::Image(640, 480, false, colour)));
  }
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
        if (title.at_work && title.at_work(*run.engine)) seen.exercised = true;
      },
      [&](int frame) { return every_frame_in_full || (frame - first) % kLookEvery == 0; });
  run.Frames(kFrames);
  seen.changed = run.kit.ChangedFrames() - changed_at_start;
  seen.finished = run.kit.FinishedFrames() - finished_at_start;
  seen.messages = run.messages;
  return seen;
}

Observed Play(bool every_frame_in_full) {
  std::string story =
      "@BG RED,0\n@SPR A,0\n>ハル\n一行目の言葉です。\n二行目は少し長い言葉です。\n@BG BLUE,1\n"
      "三行目\\\n@TW_SET 0\n@SPR C,2\n@TW_SET 1\n";
  for (int i = 0; i < 24; ++i) story += "頁" + std::to_string(i) + "の言葉です。\\\n";
  story += "@BG GREEN,3\n終わりの前の行。\n終わり。\n:IDLE\n@GAME\n@GO IDLE\n";
  return Play(Title{"pages",
                    {{"_start", story}},
                    {{"RED", 640, 480, MakePixel(200, 40, 40)},
                     {"BLUE", 640, 480, MakePixel(40, 40, 200)},
                     {"GREEN", 640, 480, MakePixel(40, 160, 40)},
                     {"A", 120, 300, MakePixel(250, 250, 90, 200)},
                     {"C", 160, 320, MakePixel(90, 250, 250)}},
                    {},
                    {}},
              every_frame_in_full);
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

std::string Pages(int from, int n) {
  std::string pages;
  for (int i = from; i < from + n; ++i) pages += "頁" + std::to_string(i) + "の言葉です。\\\n";
  return pages;
}

// Ctrl skips unread pages as well, so the skipped stretch is frames nobody looks at.
const std::string kSkipAll = "!G65 = 2\n";
const std::string kEnd = "終わり。\n:IDLE\n@GAME\n@GO IDLE\n";

// Each title plays a piece of the frame that steps as it goes: a background of numbered
// frames, a zoom going on while skipping, a timed and a rule transition, the load screen's page, a battle with its
// status.
TEST(FramePainting, EachSteppingPieceGivesTheSamePicturesAndStateUnpaintedOrPaintedInFull) {
  const std::vector<Picture> backgrounds{{"RED", 640, 480, MakePixel(200, 40, 40)},
                                         {"BLUE", 640, 480, MakePixel(40, 40, 200)},
                                         {"GREEN", 640, 480, MakePixel(40, 160, 40)}};
  std::vector<Picture> battle_pictures = backgrounds;
  battle_pictures.insert(battle_pictures.end(), {{"BT_MAP", 640, 480, MakePixel(0, 160, 0)},
                                                 {"BT_HERO", 40, 60, MakePixel(0, 0, 200)},
                                                 {"BT_SLIME", 40, 40, MakePixel(200, 0, 0)}});
  std::vector<Picture> save_pictures = backgrounds;
  save_pictures.insert(save_pictures.end(), {{"sys_sv1", 640, 480, MakePixel(90, 60, 30)},
                                             {"sys_sv2", 640, 480, MakePixel(120, 90, 30)},
                                             {"sys_sv_on", 640, 480, MakePixel(150, 120, 60)},
                                             {"sys_ld1", 640, 480, MakePixel(30, 60, 90)}});
  const std::vector<Title> titles = {
      {"background frames",
       {{"_start", kSkipAll + "@BG WAVE,0\n一行目。\n" + Pages(0, 40) + "@BG RED,0\n" + Pages(40, 8) + kEnd}},
       backgrounds,
       {{"WAVE 0000001.JPG", MakePixel(10, 20, 30)},
        {"WAVE 0000002.JPG", MakePixel(30, 20, 10)},
        {"WAVE 0000003.JPG", MakePixel(20, 90, 20)}},
       [](Engine& e) { return e.vars().S(SystemValue::kBackgroundKind) == kBgFrames; }},
      {"zoom through the skip",
       {{"_start", kSkipAll + "@BGZOOM 1500,20000,160,120\n@BG RED,0\n一行目。\n" + Pages(0, 48) + kEnd}},
       backgrounds,
       {},
       [](Engine& e) { return e.vars().S(SystemValue::kZoomSteps) > 0; }},
      {"timed and rule transitions",
       {{"_start", kSkipAll + "@BG RED,0\n一行目。\n" + Pages(0, 10) + "@BG BLUE,130\n" + Pages(10, 30) +
                       "@BG GREEN,15\n" + Pages(40, 4) + "@BG RED,135\n" + Pages(44, 4) + "@BG BLUE,21\n" +
                       Pages(48, 8) + kEnd}},
       backgrounds,
       {},
       [](Engine& e) { return e.transitions().running(); }},
      {"load screen",
       {{"_start", kSkipAll + "@BG RED,0\n!S1 = 1\n一行目。\n" + Pages(0, 3) + "@LOAD 0\n" + Pages(3, 40) + kEnd}},
       save_pictures,
       {},
       [](Engine& e) { return e.shell().sub_screen == SubScreen::SaveLoad; }},
      {"battle",
       {{"_start", kSkipAll + "@BG RED,0\n戦いの前。\\\n@CLS\n@MAP field\n" + Pages(0, 40) + kEnd},
        {"mapctrl", "#RULE_ETC\n:FIELD\nPICTURE:BT_MAP\nPOS:1,100,300\nPOS:5,500,300\n"},
        {"trim_pos", "#RULE_ETC\n:FIELD\nPARTY:HERO,1\nENEMY:SLIME,5\n"},
        {"game_prm",
         "#RULE_ETC\n:CHARA_PARAM\nHERO:BT_HERO,20,6,10,勇者\nSLIME:BT_SLIME,12,4,5,スライム\n:FIELD\nSE_HIT:HIT\n"}},
       battle_pictures,
       {},
       [](Engine& e) { return e.shell().engine_mode == EngineMode::Battle; }},
  };
  for (const Title& title : titles) {
    SCOPED_TRACE(title.name);
    const Observed full = Play(title, true);
    const Observed saving = Play(title, false);
    EXPECT_TRUE(full.exercised) << "the title should play its piece in a frame looked at";
    EXPECT_EQ(saving.messages, full.messages);
    ASSERT_EQ(saving.pictures.size(), full.pictures.size());
    for (const auto& [frame, picture] : full.pictures) {
      EXPECT_EQ(saving.pictures.at(frame), picture) << "frame " << frame;
      EXPECT_EQ(saving.states.at(frame), full.states.at(frame)) << "frame " << frame;
    }
  }
}

}  // namespace
}  // namespace tsu::testing
