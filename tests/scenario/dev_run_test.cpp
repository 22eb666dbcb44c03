// Development runs through the headless engine: reports over the frame and on standard
// error, the halted story's reason, and the reload of a rebuilt title; and the story places
// a reload keeps across an edit of the script.
#include "engine/dev/dev_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "base/files.h"
#include "engine/config/settings_store.h"
#include "engine/dev/story_place.h"
#include "engine/script/compiler.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
using render::MakePixel;
using render::Pixel;

constexpr Pixel kGrey = MakePixel(128, 128, 128);
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

void MarkForDevelopment(const std::filesystem::path& title) {
  ASSERT_TRUE(WriteFileAtomic(title / kDevRunMarker, std::string_view("dev\n")));
}

// Pixels of the overlay's text colour inside the top-left corner, where its lines go.
int OverlayTextPixels(const render::Image& image) {
  int n = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 300; ++x) {
      const Pixel p = image.At(x, y);
      n += render::PixelR(p) > 150 && render::PixelG(p) > 130 && render::PixelB(p) < 90;
    }
  }
  return n;
}

TEST(DevRun, ReportsAreShownOverThePresentedFrameAndOnStandardErrorOnlyInADevelopmentRun) {
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "development run" : "plain run");
    GraphicsRun run({{"_start", "@BG BG,0\n@GO NOWHERE\n" + kIdle}}, {{"BG", 640, 480, kGrey}});
    if (dev) MarkForDevelopment(run.dir.path());
    render::Image presented;
    run.kit.OnPresent([&](int, const render::Image& image) { presented = image; });
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run.Boot());
    run.Frames(5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run.Reported("ラベル:NOWHERE"));
    EXPECT_EQ(err.find("_START.S(1): ラベル:NOWHERE") != std::string::npos, dev) << err;
    EXPECT_EQ(run.engine->dev() != nullptr, dev);
    if (dev) {
      // Darkened behind the line, the text in the overlay's colour...
      EXPECT_EQ(presented.At(5, 5) | 0xFF000000u, MakePixel(32, 32, 32));
      EXPECT_GT(OverlayTextPixels(presented), 20);
      // ... and gone from the back buffer, which captures and thumbnails are made from.
      EXPECT_EQ(run.At(5, 5), kGrey);
      EXPECT_EQ(OverlayTextPixels(run.kit.Screen()), 0);
    } else {
      EXPECT_EQ(presented.At(5, 5) | 0xFF000000u, kGrey);
    }
    // The line goes after a few seconds (16 ms a frame).
    run.Frames(static_cast<int>(DevOverlay::kShowMs / 16) + 2);
    EXPECT_EQ(presented.At(5, 5) | 0xFF000000u, kGrey);
  }
}

TEST(DevRun, AHaltedStoryShowsWhyUntilItRunsAgain) {
  ScriptRun run(Sources{{"_start", "!V1 = 1\n"}});  // runs off its end with nothing to return to
  MarkForDevelopment(run.dir.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::Halted);
  const std::string sticky = SjisToUtf8(run.engine->dev()->overlay().sticky());
  EXPECT_NE(sticky.find("停止: _START.S(1): ネストエラーでリターンできない"), std::string::npos) << sticky;
  EXPECT_NE(err.find("the story halted: _START.S(1): ネストエラーでリターンできない"), std::string::npos) << err;

  // Mended and reloaded, the story goes on from where it stopped and the reason goes.
  WriteScriptArchives(run.dir.path(), {{"_start", "!V1 = 1\n!V2 = 2\n" + kIdle}});
  ::testing::internal::CaptureStderr();
  run.engine->dev()->RequestReload();
  run.Frames(3);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(2), 2);
  EXPECT_EQ(run.engine->dev()->overlay().sticky(), "");
}

TEST(DevRun, ARebuiltScriptIsReloadedWhereThePlayerWaitsWithTheVariablesKept) {
  ScriptRun run(Sources{{"_start", "!V5 = 7\n:TOP\n最初の行\n@GO TOP\n"}});
  MarkForDevelopment(run.dir.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run.Boot());
  run.Frames(5);
  ASSERT_EQ(run.messages.back(), "最初の行");
  ASSERT_EQ(run.engine->shell().wait_state, WaitState::PageWait);
  run.engine->vars().V(5) = 9;  // the play so far, which a restart from the top would lose

  // The build changes the line (and moves it two lines down); the player sees the new text
  // once the files have settled, without a restart.
  WriteScriptArchives(run.dir.path(), {{"_start", ";; new\n!V5 = 7\n\n:TOP\n二番目の行\n@GO TOP\n"}});
  run.Frames(2 * static_cast<int>(DevRun::kSettleMs / 16) + 4);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.engine->dev()->reloads(), 1);
  EXPECT_EQ(run.messages, (std::vector<std::string>{"最初の行", "二番目の行"}));
  EXPECT_EQ(run.V(5), 9);
  EXPECT_EQ(run.engine->shell().wait_state, WaitState::PageWait);
  EXPECT_NE(err.find("reloaded: _START line 5"), std::string::npos) << err;

  // Nothing changed, nothing reloads; Shift+R reloads all the same.
  run.Frames(40);
  EXPECT_EQ(run.engine->dev()->reloads(), 1);
  const int at = run.kit.PresentedFrames() + 1;
  for (auto [frame, key, on] :
       {std::tuple{at, 0x2A, true}, {at + 1, 0x13, true}, {at + 2, 0x13, false}, {at + 2, 0x2A, false}}) {
    run.kit.QueueEvent({.frame = frame, .kind = InputEvent::Kind::Key, .key = key, .on = on});
  }
  ::testing::internal::CaptureStderr();
  run.Frames(5);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.engine->dev()->reloads(), 2);
  EXPECT_EQ(run.messages.back(), "二番目の行");
}

TEST(DevRun, AReloadInsideACallReturnsToTheCallersPlaceInItsEditedScript) {
  ScriptRun run(Sources{{"_start", "!V1 = 1\n:MAIN\n@CALL SUB\n戻った\n" + kIdle}, {"sub", "サブの行\n"}});
  MarkForDevelopment(run.dir.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run.Boot());
  run.Frames(5);
  ASSERT_EQ(run.messages.back(), "サブの行");
  ASSERT_EQ(run.engine->interpreter().call_depth(), 1);
  run.engine->vars().V(1) = 5;
  // Lines above the caller's label move the return place two lines down.
  WriteScriptArchives(run.dir.path(), {{"_start", "!V1 = 1\n;; a\n;; b\n:MAIN\n@CALL SUB\n戻った\n" + kIdle},
                                       {"sub", "サブの新しい行\n"}});
  run.engine->dev()->RequestReload();
  run.Frames(3);
  EXPECT_EQ(run.messages.back(), "サブの新しい行");
  run.Frames(30);  // the line typed out
  run.Click();
  run.Frames(3);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.messages.back(), "戻った");
  EXPECT_EQ(run.engine->interpreter().call_depth(), 0);
  EXPECT_EQ(run.V(1), 5);
}

TEST(DevRun, TheStartUpsFontNotesReachTheErrorLog) {
  // A title font that does not open was a note nobody kept; it is an error-log line (and in
  // a development run on standard error) like any report.
  // A title key ("T") and section ("C") for the setting.
  ScriptRun first(Sources{{"_start", kIdle}}, {{0x000, 'T'}, {0x040, 'C'}});
  ASSERT_TRUE(first.Boot());
  SettingsStore store(first.dir.path() / "settings");
  store.WriteString(first.engine->config().SettingsKey(), first.engine->config().registry_section, "FONT_FILE",
                    "nofont.ttf");
  MarkForDevelopment(first.dir.path());
  HeadlessKit kit;
  Engine again(kit, first.dir.path(), EngineOptions{.settings_root = first.dir.path() / "settings"});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(again.Boot());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string note = "フォントファイル「nofont.ttf」が開けません";
  EXPECT_TRUE(std::any_of(again.reporter().lines().begin(), again.reporter().lines().end(),
                          [&](const std::string& line) { return SjisToUtf8(line) == note; }));
  EXPECT_NE(err.find("tsumugi: " + note), std::string::npos) << err;
}

// --- Places across an edit -------------------------------------------------------------------

ScriptImage Compiled(const std::string& source_utf8) {
  SourceTable table{{"S", Sjis(source_utf8)}, {"_DEF", ""}};
  ErrorReporter reporter;
  CompileResult result = CompileScript("S", table, {}, reporter);
  EXPECT_TRUE(result.ok());
  return result.image;
}

// The record of the first message with that text.
uint32_t MessageRecord(const ScriptImage& image, const std::string& text_utf8) {
  const Bytes& code = image.code;
  for (size_t pc = 0; pc + 3 <= code.size(); pc += 3 + code[pc + 2]) {
    if (code[pc + 2] >= 3 && code[pc + 3] == OpByte(Op::kMessage) &&
        image.strings.at(LoadU16(&code[pc + 4])) == Sjis(text_utf8)) {
      return static_cast<uint32_t>(pc);
    }
  }
  ADD_FAILURE() << "no message " << text_utf8;
  return 0;
}

TEST(DevRun, APlaceIsFoundAgainByItsLabelOrItsLine) {
  const std::string before = "!V1 = 1\n:A\nいち\nに\n:B\nさん\n";
  struct Case {
    const char* what;
    std::string after;
    const char* found;  // the message the place of "さん" lands on in `after`
  };
  const Case cases[] = {
      {"lines added above its label", ";; x\n;; y\n!V1 = 1\n:A\nいち\nに\n:B\nさん\n", "さん"},
      {"a line added between its label and it", "!V1 = 1\n:A\nいち\nに\n:B\nしー\nさん\n", "しー"},
      {"its label gone: the same line", "!V1 = 1\n:A\nいち\nに\nご\nさん\n", "さん"},
      {"its label moved up", "!V1 = 1\n:B\nさん\n:A\nいち\nに\n", "さん"},
  };
  const ScriptImage old = Compiled(before);
  const StoryPlace place = PlaceOf(old, MessageRecord(old, "さん"));
  EXPECT_EQ(place.label, "B");
  EXPECT_EQ(place.lines_after_label, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptImage edited = Compiled(c.after);
    EXPECT_EQ(FindPlace(edited, place), MessageRecord(edited, c.found));
  }
}

TEST(DevRun, APageStartsAfterWhatMustNotRunTwice) {
  // Waiting at the page wait after "three": the page began at the voice before "two" (a
  // line ending in "\" goes on without a wait); the statement above is not run again.
  const ScriptImage image = Compiled("いち\n!V1 = V1 + 1\n@CV V01\nに\\\nさん\n:L\n");
  const uint32_t three = MessageRecord(image, "さん");
  uint32_t wait = three + 3 + image.code[three + 2];
  ASSERT_EQ(image.code[wait + 3], OpByte(Op::kPageWait));
  const uint32_t page = PageStart(image, wait);
  EXPECT_EQ(image.code[page + 3], OpByte(Op::kCv));
  EXPECT_EQ(PageStart(image, MessageRecord(image, "いち")), 0u);
  // A wait with no text on its page stays where it is.
  const ScriptImage sleeping = Compiled("!V1 = 1\n@SLEEP 100\n");
  const uint32_t sleep = 3 + sleeping.code[2];
  EXPECT_EQ(PageStart(sleeping, sleep), sleep);
}

}  // namespace
}  // namespace tsu::testing
