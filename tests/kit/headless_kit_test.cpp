// The headless kit against the kit's contract: text-input fields typed into by the input
// script, the handle rules of fields and sounds, dropped files taken in order.
#include "kit/headless/headless_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "kit/audio/test_sounds.h"
#include "kit/audio/wav_writer.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

class HeadlessKitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit_.Start(KitSetup{})); }

  // The player types `utf8` into the active field and presses Enter.
  void Type(const std::string& utf8) {
    InputEvent ev;
    ev.frame = 1;
    ev.kind = InputEvent::Kind::Text;
    ev.text = utf8;
    kit_.QueueEvent(ev);
  }

  HeadlessKit kit_;
};

TEST_F(HeadlessKitTest, TypedTextIsCutBetweenCharacters) {
  struct Case {
    const char* typed;
    int max_bytes;
    const char* kept;
  };
  const std::vector<Case> cases = {
      {"日本語", 5, "日本"}, {"日本語", 6, "日本語"}, {"aｱ日", 3, "aｱ"}, {"A日B", 2, "A"},
      {"name", 2, "na"},     {"日", 1, ""},           {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    const Handle field = kit_.CreateTextInput(c.max_bytes);
    kit_.ActivateTextInput(field);
    Type(c.typed);
    EXPECT_EQ(kit_.GetTextInputState(field), TextInputState::Done) << c.typed;
    EXPECT_EQ(kit_.TextInputText(field), Sjis(c.kept)) << c.typed << " in " << c.max_bytes;
    kit_.SetTextInputText(field, Sjis(c.typed));
    EXPECT_EQ(kit_.TextInputText(field), Sjis(c.kept)) << "set " << c.typed << " in " << c.max_bytes;
    kit_.DeleteTextInput(field);
  }
}

TEST_F(HeadlessKitTest, TypingGoesOnlyToTheActiveField) {
  const Handle first = kit_.CreateTextInput(16);
  const Handle second = kit_.CreateTextInput(16);
  Type("lost");  // no field is active yet
  EXPECT_EQ(kit_.TextInputText(first), "");
  EXPECT_EQ(kit_.GetTextInputState(first), TextInputState::Typing);

  kit_.ActivateTextInput(first);
  kit_.ActivateTextInput(second);
  EXPECT_EQ(kit_.GetTextInputState(first), TextInputState::Cancelled);
  Type("two");
  EXPECT_EQ(kit_.TextInputText(first), "");
  EXPECT_EQ(kit_.TextInputText(second), "two");

  // Activated again, a finished field takes new text in place of the old.
  kit_.ActivateTextInput(second);
  EXPECT_EQ(kit_.GetTextInputState(second), TextInputState::Typing);
  Type("again");
  EXPECT_EQ(kit_.TextInputText(second), "again");
}

TEST_F(HeadlessKitTest, FieldHandlesFollowTheHandleRules) {
  const Handle a = kit_.CreateTextInput(8);
  const Handle b = kit_.CreateTextInput(8);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  kit_.ActivateTextInput(a);
  kit_.DeleteTextInput(a);
  // A deleted field answers like one never made, and its number is given again.
  EXPECT_EQ(kit_.GetTextInputState(a), TextInputState::Cancelled);
  EXPECT_EQ(kit_.TextInputText(a), "");
  Type("gone");
  EXPECT_EQ(kit_.CreateTextInput(8), a);
  EXPECT_EQ(kit_.TextInputText(a), "");
  for (Handle bad : {kNoHandle, Handle{7}}) {
    kit_.SetTextInputText(bad, "x");
    kit_.DeleteTextInput(bad);
    EXPECT_EQ(kit_.GetTextInputState(bad), TextInputState::Cancelled);
  }
}

TEST_F(HeadlessKitTest, SoundHandlesFollowTheHandleRules) {
  // 100 ms of sound: 4410 frames, which the mix passes during the 7th frame (16 ms each).
  testing::TempDir dir;
  ASSERT_TRUE(
      WriteFileAtomic(dir.path() / "a.wav", audio::EncodeWav(audio::Tone(44100, 2, 4410, 440, 8000), 44100, 2)));
  kit_.SetFileRoot(dir.path().string());
  const Handle first = kit_.LoadSound("a.wav");
  const Handle second = kit_.LoadSound("a.wav");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(kit_.LoadSound("missing.wav"), kNoHandle);
  kit_.PlaySound(second, false);
  EXPECT_TRUE(kit_.IsSoundPlaying(second));
  for (int i = 0; i < 6; ++i) kit_.Present();
  EXPECT_TRUE(kit_.IsSoundPlaying(second));
  kit_.Present();
  EXPECT_FALSE(kit_.IsSoundPlaying(second));

  kit_.SetSoundVolume(first, 300);
  EXPECT_EQ(kit_.SoundVolume(first), 255);
  kit_.DeleteSound(first);
  EXPECT_EQ(kit_.SoundVolume(first), 0);
  EXPECT_EQ(kit_.LoadSound("a.wav"), first);
  EXPECT_EQ(kit_.SoundVolume(first), 255);
  for (Handle bad : {kNoHandle, Handle{9}}) {
    kit_.PlaySound(bad, true);
    EXPECT_FALSE(kit_.IsSoundPlaying(bad));
    kit_.DeleteSound(bad);
  }
}

TEST_F(HeadlessKitTest, DroppedFilesAreTakenOldestFirst) {
  for (const char* name : {"one.txt", "two.txt"}) {
    InputEvent ev;
    ev.frame = 1;
    ev.kind = InputEvent::Kind::Drop;
    ev.text = name;
    kit_.QueueEvent(ev);
  }
  EXPECT_EQ(kit_.DroppedFile(), "one.txt");
  EXPECT_EQ(kit_.DroppedFile(), "two.txt");
  EXPECT_EQ(kit_.DroppedFile(), std::nullopt);
}

// A capture copies the back buffer's rectangle, black where the rectangle leaves the screen,
// and drawing into a capture target leaves the screen alone.
TEST_F(HeadlessKitTest, ScreenCapturesAndDrawingIntoCaptureTargets) {
  render::Image& screen = kit_.Screen();
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) screen.At(x, y) = render::MakePixel(uint8_t(x), uint8_t(y), 7);
  }
  struct Case {
    Rect r;
    Point inside, outside;
  };
  for (const Case& c : {Case{{10, 20, 30, 40}, {5, 6}, {-1, -1}}, Case{{620, 470, 40, 30}, {3, 4}, {25, 15}}}) {
    const Handle h = kit_.MakeScreenCapture(c.r);
    const render::Image* g = kit_.Graph(h);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ((Size{g->width, g->height}), (Size{c.r.w, c.r.h}));
    EXPECT_EQ(g->At(c.inside.x, c.inside.y), screen.At(c.r.x + c.inside.x, c.r.y + c.inside.y));
    if (c.outside.x >= 0) {
      EXPECT_EQ(g->At(c.outside.x, c.outside.y), render::MakePixel(0, 0, 0));
    }
    kit_.DeleteGraph(h);
  }
  const render::Pixel before = screen.At(1, 1);
  const Handle white = kit_.MakeGraph(render::Image(8, 8, false, render::MakePixel(255, 255, 255)));
  const Handle target = kit_.MakeCaptureTarget(16, 16);
  kit_.SetDrawTarget(target);
  kit_.DrawGraph(0, 0, white, false);
  kit_.SetDrawTarget(kNoHandle);
  EXPECT_EQ(screen.At(1, 1), before);
  EXPECT_EQ(kit_.Graph(target)->At(1, 1), render::MakePixel(255, 255, 255));
  kit_.DrawGraph(0, 0, white, false);
  EXPECT_EQ(screen.At(1, 1), render::MakePixel(255, 255, 255));
}

}  // namespace
}  // namespace tsu
