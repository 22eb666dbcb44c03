// The message window in the story: clicks that finish a line and then advance, a page
// closed into the backlog, the window's shown flag from the script, and Ctrl held
// skipping the pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/shell/state_dump.h"
#include "engine/text/message_window.h"
#include "kit/render/image_io.h"
#include "support/script_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
// Keeps a script alive after its last statement: GAME ends the step and GO jumps back. Without the
// loop the script would run off its end, which halts the engine when no caller is left.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

MessageWindow& Window(ScriptRun& run) { return run.engine->message_window(); }

TEST(MessageWindowStory, AClickFinishesTheLineAndTheNextAdvances) {
  ScriptRun run(Sources{{"_start", ">ハル\nはじめの行です。\n次の行です。\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  ASSERT_TRUE(run.engine->roles().message_window().PageTyping(*run.engine));
  EXPECT_EQ(Window(run).name(), Sjis("ハル"));
  EXPECT_EQ(run.engine->vars().S(SystemValue::kWindowShown), 1);  // the first message opened it
  run.Click();
  EXPECT_FALSE(run.engine->roles().message_window().PageTyping(*run.engine));
  EXPECT_EQ(run.messages.size(), 1u);
  run.Click();
  run.Frames(1);
  EXPECT_EQ(run.messages, (std::vector<std::string>{"はじめの行です。", "次の行です。"}));
  EXPECT_EQ(Window(run).page().lines(), (std::vector<std::string>{Sjis("次の行です。")}));
}

TEST(MessageWindowStory, ClsClosesThePageIntoTheBacklogAndTwSetSetsTheShownFlag) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n一行目\\\n二行目\\\n@CLS\n@TW_SET 0\n!V1 = 1\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(4);
  ASSERT_EQ(run.V(1), 1);
  EXPECT_EQ(run.engine->vars().S(SystemValue::kWindowShown), 0);
  const std::string dump = DumpStateJson(*run.engine);
  EXPECT_NE(dump.find("\"message\": {\"lines\": [], \"rows\": [], \"name\": \"\", \"window_shown\": false, "
                      "\"text_appearing\": false, "
                      "\"skip\": false, \"auto\": 0, \"backlog\": 1}"),
            std::string::npos)
      << dump;
}

TEST(MessageWindowStory, CtrlHeldSkipsThePages) {
  ScriptRun run(Sources{{"_start", "一\n二\n三\n四\n!V1 = 1\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = true});
  // No click is sent: the held key alone carries the story past the waits of all four messages.
  run.Frames(8);
  EXPECT_TRUE(run.engine->shell().skip_mode);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.messages.size(), 4u);
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = false});
  run.Frames(1);
  EXPECT_FALSE(run.engine->shell().skip_mode);
}

// The panic button shows "PANIC.BMP" over everything, silent, until a click; a story
// restarted from outside takes it away too. Without the file the button does nothing.
TEST(MessageWindowStory, ThePanicPictureShowsUntilAClickOrARestart) {
  for (const bool restart : {false, true}) {
    ScriptRun run(Sources{{"_start", "!S1 = 1\nはじめの行です。\n" + kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    Window(run).QuickAction(*run.engine, 16);
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);  // no PANIC.BMP yet
    WriteFileAtomic(run.dir.path() / "PANIC.BMP", render::EncodeBmp(render::Image(640, 480, false, 0xFF123456)));
    Window(run).QuickAction(*run.engine, 16);
    run.Frames(1);
    ASSERT_EQ(run.engine->shell().sub_screen, SubScreen::Panic);
    EXPECT_EQ(run.kit.Screen().pixels[100 * 640 + 100] & 0xFFFFFF, 0x123456u);
    if (restart) {
      run.engine->ResetToGame();
    } else {
      run.Click();
    }
    run.Frames(1);
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
    EXPECT_NE(run.kit.Screen().pixels[100 * 640 + 100] & 0xFFFFFF, 0x123456u);
  }
}

// Clicks shorter than a frame (a touchpad's taps) are not lost: one finishes the line, a
// second in the same frame goes on to the next, on the frames after.
TEST(MessageWindowStory, TapsWithinOneFrameAreEachAClick) {
  for (const int taps : {1, 2}) {
    SCOPED_TRACE(taps);
    ScriptRun run(Sources{{"_start", "はじめの行です。\n次の行です。\n" + kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    ASSERT_TRUE(run.engine->roles().message_window().PageTyping(*run.engine));
    const int frame = run.kit.PresentedFrames() + 1;
    for (int i = 0; i < taps; ++i) {
      run.kit.QueueEvent({.frame = frame, .kind = InputEvent::Kind::Down, .x = 5, .y = 5, .buttons = kButtonLeft});
      run.kit.QueueEvent({.frame = frame, .kind = InputEvent::Kind::Up, .x = 5, .y = 5, .buttons = kButtonLeft});
    }
    run.Frames(6);
    EXPECT_EQ(run.messages.size(), static_cast<size_t>(taps));
    EXPECT_EQ(run.engine->roles().message_window().PageTyping(*run.engine), taps == 2);  // the next line is being typed
  }
}

}  // namespace
}  // namespace tsu::testing

namespace tsu::testing {
namespace {

// The state dump's rows of the page (ASCII text: no escapes to undo).
std::vector<std::string> DumpedRows(const std::string& dump) {
  std::vector<std::string> rows;
  const size_t open = dump.find("\"rows\": [");
  if (open == std::string::npos) return rows;
  const size_t close = dump.find(']', open);
  for (size_t at = dump.find('"', open + 9); at < close; at = dump.find('"', at + 1)) {
    const size_t end = dump.find('"', at + 1);
    rows.push_back(dump.substr(at + 1, end - at - 1));
    at = end;
  }
  return rows;
}

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = text.find_first_not_of(' '); at != std::string::npos; at = text.find_first_not_of(' ', at)) {
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A title with the single-byte text switch, in the proportional Gothic face it then takes.
struct EnglishRun {
  std::vector<std::string> lines;
  ScriptRun run;
  int width = 0;  // the text area's width in pixels
  int pitch = 0;

  explicit EnglishRun(std::vector<std::string> l)
      : lines(std::move(l)),
        run(Sources{{"_start", Script(lines)}},
            // Text 520 pixels wide at (20, 20) of a window at (40, 300), pitch 26.
            {{"message_window", {40, 300, 20, 20, 520, 120, 20, 3, 26, 36, 0, -30}},
             {"single_byte_text", 1},
             {"font_face", 1}}) {}
  static std::string Script(const std::vector<std::string>& lines) {
    std::string s = "@WIN_OPEN 0\n";
    for (const std::string& line : lines) s += line + "\n@CLS\n";
    return s + kIdle;
  }
  // The rows of each line's page, read from the state dump.
  std::vector<std::vector<std::string>> Pages() {
    std::vector<std::vector<std::string>> pages;
    if (!run.Boot()) return pages;
    for (size_t i = 0; i < lines.size(); ++i) {
      run.Frames(2);
      pitch = run.engine->vars().S(SystemValue::kCharPitch);
      width = run.engine->vars().S(SystemValue::kCharsPerLine) * pitch;
      pages.push_back(DumpedRows(DumpStateJson(*run.engine)));
      run.Click();
      run.Click();
    }
    return pages;
  }
  int Width(const std::string& text) { return Window(run).atlas().TextWidth(text, pitch); }
};

// English lines of 20 to 200 characters against the window's width, in shaped widths: no
// word that fits on a row is cut, no row passes the margin, and each row takes every word
// that fits.
TEST(MessageWindowStory, SingleByteTextWrapsEnglishByTheFacesWidths) {
  const std::string passage =
      "The quartermaster counted the supplies twice before he let anyone near the wagons, and "
      "even then he watched the road with the patience of a man who had been robbed before. "
      "Sylvie laughed at him from the box seat, swinging her boots over the side as the mules "
      "leaned into the long climb toward the pass, illuminating nothing but dust.";
  std::vector<std::string> lines;
  for (size_t length : {20, 45, 80, 120, 160, 200}) lines.push_back(passage.substr(0, passage.rfind(' ', length)));
  lines.push_back("ill will fill mill till sill hill kill pill bill gill jill");  // narrow letters
  EnglishRun english(lines);
  const auto pages = english.Pages();
  ASSERT_EQ(pages.size(), lines.size());
  bool narrow_row_longer = false;
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::vector<std::string>& rows = pages[p];
    const std::string where = std::to_string(lines[p].size()) + " characters";
    ASSERT_FALSE(rows.empty()) << where;
    std::vector<std::string> words;
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string row = Trimmed(rows[r]);
      EXPECT_LE(english.Width(row), english.width) << where << ", row " << r << ": " << row;
      EXPECT_NE(row.front(), ' ') << where << ", row " << r;
      for (std::string& w : WordsOf(row)) words.push_back(std::move(w));
      if (r + 1 < rows.size()) {
        EXPECT_GT(english.Width(row + " " + WordsOf(rows[r + 1]).front()), english.width) << where << ", row " << r;
      }
      if (row.size() > static_cast<size_t>(2 * english.width / english.pitch)) narrow_row_longer = true;
    }
    EXPECT_EQ(words, WordsOf(lines[p])) << where;
  }
  EXPECT_TRUE(narrow_row_longer) << "narrow letters take less than a half-width cell";
}

// A row ends after a hyphen when the whole word does not fit; a URL longer than a row is
// cut at the margin, each of its rows as full as the next character allows.
TEST(MessageWindowStory, SingleByteTextBreaksAfterHyphensAndCutsOverlongWords) {
  const std::string url =
      "https://example.com/archive/2027/01/the_quartermasters_ledger_of_the_long_climb_toward_the_pass/"
      "with_the_mules_leaning_into_it/and_sylvie_laughing_from_the_box_seat.html";
  EnglishRun probe({"x"});
  ASSERT_FALSE(probe.Pages().empty());
  // Filler words up to where "well-" still fits but "well-known" does not.
  std::string filler = "a";
  while (probe.Width(filler + " well-known") <= probe.width) filler += " a";
  ASSERT_LE(probe.Width(filler + " well-"), probe.width) << "the filler overshoots";
  EnglishRun english({filler + " well-known words", "see " + url});
  const auto pages = english.Pages();
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_GE(pages[0].size(), 2u);
  EXPECT_EQ(Trimmed(pages[0][0]), filler + " well-");
  EXPECT_EQ(pages[0][1], "known words");
  const std::vector<std::string>& rows = pages[1];
  ASSERT_GE(rows.size(), 3u);
  // The word that cannot fit any row starts where it stands and fills each row.
  ASSERT_EQ(rows[0].substr(0, 4), "see ");
  std::string joined;
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_LE(english.Width(rows[r]), english.width) << r;
    if (r + 1 < rows.size()) {
      EXPECT_GT(english.Width(rows[r] + rows[r + 1].front()), english.width) << r;
    }
    joined += r == 0 ? rows[r].substr(4) : rows[r];
  }
  EXPECT_EQ(joined, url);
}

}  // namespace
}  // namespace tsu::testing
