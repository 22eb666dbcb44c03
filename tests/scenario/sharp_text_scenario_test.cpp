// The story with its text held for the window's resolution (a window at 1.5 times): frame
// by frame, the back buffer with that text painted in is the back buffer of the same run
// drawn as before, through a name, coloured text being revealed, the right-click menu over
// the page, a page cleared and a choice.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/values.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;

struct Step {
  InputEvent::Kind kind;
  int x, y, buttons;
};

TEST(SharpTextStory, PaintsTheFramesDrawingWithoutItPaints) {
  const Sources sources{
      {"_start",
       "@BG BACK,0\n!S1 = 1\n>ハル\nはじめの行です。[C 900]赤い言葉[C 999]も。\n次の行です。\\\n@CLS\n"
       "@SELECT\n{\n<ひとつめ\n{\n!V1 = 1\n}\n<ふたつめ\n{\n!V1 = 2\n}\n}\n:IDLE\n@GAME\n@GO IDLE\n"}};
  const std::vector<Picture> pictures{{"BACK", 640, 480, render::MakePixel(40, 60, 90)}};
  const ConfigPatches patches{{"title_id", "T"}, {"quick_save_page", 10}, {"font_face", 1}, {"font_size", 20}};
  GraphicsRun plain(sources, pictures, patches), sharp(sources, pictures, patches);
  for (GraphicsRun* run : {&plain, &sharp}) {
    ASSERT_TRUE(run->Boot());
    run->engine->vars().S(SystemValue::kCharsPerLine) = 20;
    run->engine->vars().S(SystemValue::kCharPitch) = 22;
    run->engine->vars().S(SystemValue::kLineHeight) = 30;
  }
  sharp.kit.SetSharpScale(1.5, true);
  // Input by frame: a click finishes the first line, a right click opens the menu over the
  // page, a move hovers an item, a second right click closes it, then clicks advance to the
  // second line, close the page and bring the choice.
  const auto down = InputEvent::Kind::Down, up = InputEvent::Kind::Up;
  const std::map<int, Step> input{
      {4, {down, 5, 5, kButtonLeft}},
      {5, {up, 5, 5, kButtonLeft}},
      {8, {down, 100, 20, kButtonRight}},
      {9, {up, 100, 20, kButtonRight}},
      {11, {InputEvent::Kind::Move, 120, 69, 0}},
      {16, {down, 5, 5, kButtonRight}},
      {17, {up, 5, 5, kButtonRight}},
      {20, {down, 5, 5, kButtonLeft}},
      {21, {up, 5, 5, kButtonLeft}},
      {30, {down, 5, 5, kButtonLeft}},
      {31, {up, 5, 5, kButtonLeft}},
      {40, {down, 5, 5, kButtonLeft}},
      {41, {up, 5, 5, kButtonLeft}},
  };
  bool recorded = false;
  for (int frame = 1; frame <= 60; ++frame) {
    for (GraphicsRun* run : {&plain, &sharp}) {
      if (auto it = input.find(frame); it != input.end()) {
        const Step& s = it->second;
        run->kit.QueueEvent(
            {.frame = run->kit.PresentedFrames() + 1, .kind = s.kind, .x = s.x, .y = s.y, .buttons = s.buttons});
      }
      run->Frames(1);
    }
    const std::vector<render::Pixel> held_back = sharp.kit.BackBuffer().pixels;
    recorded = recorded || held_back != sharp.kit.Screen().pixels;
    ASSERT_EQ(plain.kit.Screen().pixels, sharp.kit.Screen().pixels) << "frame " << frame;
  }
  EXPECT_TRUE(recorded);  // the text went through the overlay
  EXPECT_EQ(plain.engine->shell().engine_mode, EngineMode::Choice);
}

}  // namespace
}  // namespace tsu::testing
