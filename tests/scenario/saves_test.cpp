// Saved games through the whole engine: a save and its load give back the same state,
// the system data's flags survive, the rotations, and damaged files and refused writes
// that cost the player nothing.
#include "engine/saves/saves.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "engine/caption/caption.h"
#include "engine/shell/state_dump.h"
#include "engine/text/message_window.h"
#include "kit/rename_fault.h"
#include "support/graphics_title.h"
#include "support/stable_dump.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
// Loops through @GAME without end, so a script that finishes with it stays in game mode, and
// variables set earlier keep their values while a test steps frames.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";
constexpr render::Pixel kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// A 16 × 12 thumbnail, 5 × 2 slots a page, auto-saves on page 1, quick saves on page 2.
// A title id and caption give the settings store its key.
const testing::ConfigPatches kSaveConfig{{"title_id", "T"},     {"window_caption", "C"}, {"thumbnail_size", {16, 12}},
                                         {"save_columns", 5},   {"save_rows", 2},        {"auto_save_page", 1},
                                         {"quick_save_page", 2}};

// Channels within two steps: the composed picture rounds its blends.
bool Near(render::Pixel a, render::Pixel b) {
  // Shifts 0, 8 and 16 pick blue, green and red; the alpha byte is not compared. The casts to int
  // come before the subtraction because an unsigned difference would wrap: 0xFD against 0xFF must
  // give -2, which passes, while 0xFC gives -3 and fails.
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  }
  return true;
}

Saves& SavesOf(ScriptRun& run) { return run.engine->saves(); }
MessageWindow& WindowOf(ScriptRun& run) { return run.engine->message_window(); }
std::filesystem::path SlotPathOf(ScriptRun& run, int n) { return Saves::SlotPath(*run.engine, n); }

// Gives nothing both for a file that cannot be read and for one that does not parse. The 16 and 12
// must stay equal to the thumbnail size in kSaveConfig, as the parser is told the size here.
std::optional<SlotFile> ReadSlot(ScriptRun& run, int n) {
  auto bytes = ReadFileBytes(SlotPathOf(run, n));
  return bytes ? ParseSlotFile(*bytes, 16, 12) : std::nullopt;
}

// The next start of the title: a new engine on the folder, saves and settings a run left.
struct NextStart {
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  explicit NextStart(const std::filesystem::path& dir) {
    EngineOptions options;
    options.settings_root = dir / "settings";
    engine = std::make_unique<Engine>(kit, dir, options);
    EXPECT_TRUE(engine->Boot());
    for (int i = 0; i < 2; ++i) engine->LoopOnce();
  }
  Saves& saves() { return engine->saves(); }
  bool Reported(const std::string& utf8) {
    for (const std::string& line : engine->reporter().lines()) {
      if (SjisToUtf8(line).find(utf8) != std::string::npos) return true;
    }
    return false;
  }
};

// A title whose story is under way (S1 = 1), idling.
std::unique_ptr<ScriptRun> StoryUnderWay() {
  auto run = std::make_unique<ScriptRun>(Sources{{"_start", "!S1 = 1\n" + kIdle}}, kSaveConfig);
  EXPECT_TRUE(run->Boot());
  run->Frames(2);
  return run;
}

// V1 of a slot's file, or -1 when there is none.
int SavedV1(const std::filesystem::path& path) {
  auto bytes = ReadFileBytes(path);
  auto file = bytes ? ParseSlotFile(*bytes, 16, 12) : std::nullopt;
  return file ? LoadU16(file->variables.bytes.data() + 2) : -1;
}

// Runs `step` in a child process that KillAfterRenames(renames) kills; a swap there finds
// a file system that cannot exchange two files in one call.
void KilledDuring(int renames, const std::function<void()>& step) {
  EXPECT_EXIT(
      {
        KillAfterRenames(renames);
        FileStepHook kill = SetFileStepHook({});
        SetFileStepHook([kill](FileStep s, const std::filesystem::path& from, const std::filesystem::path& to) {
          return s == FileStep::kExchange ? EINVAL : kill(s, from, to);
        });
        step();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

TEST(Saves, ALoadGivesBackEveryBankThePageThePicturesAndTheNames) {
  GraphicsRun run({{"_start",
                    "!S1 = 1\n!V1 = 11\n!F3 = 1\n!D2 = 70000\n!R4 = -5\n!L7 = 9\n!S300 = 1234\n"
                    "@TITLE CH1\n@SAVE_THMB NOPE\n@BG BACK,0\n@SPR A,C,0\n@OBJ_SET 2,OB,100,50,0\n@OVR OV,0\n"
                    "@FACE FC,0\n一ページ目\\\n@CLS\n二ページ目\\\n@CLS\n>ハル\n三ページ目です。\n!V2 = 2\n" +
                        kIdle}},
                  {{"BACK", 64, 48, kRed},
                   {"A", 20, 40, kGreen},
                   {"C", 20, 40, kBlue},
                   {"OB", 8, 8, kGreen},
                   {"OV", 64, 48, 0x40000000u},
                   {"FC", 8, 8, kBlue}},
                  kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.engine->vars().B(5) = 7;
  run.engine->vars().B(25000) = 3;
  run.Frames(120);
  ASSERT_EQ(run.engine->shell().wait_state, WaitState::PageWait);
  ASSERT_FALSE(run.engine->roles().message_window().PageTyping(*run.engine));
  Saves& saves = SavesOf(run);
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));
  const std::string before = StableDump(*run.engine);
  const auto backlog_before = WindowOf(run).page().backlog().text;
  ASSERT_EQ(backlog_before.size(), 2u);

  // Play on and change what a load must put back; the global byte is not the save's.
  run.Click();
  run.Frames(3);
  ASSERT_EQ(run.V(2), 2);
  run.engine->vars().V(1) = 99;
  run.engine->vars().B(25000) = 4;
  saves.set_chapter_title("OTHER");
  run.engine->ResetToGame();

  ASSERT_TRUE(saves.LoadSlot(*run.engine, 21));
  EXPECT_TRUE(run.engine->shell().just_loaded);
  run.Frames(60);
  EXPECT_EQ(run.engine->vars().B(25000), 4);  // global: not the save's
  run.engine->vars().B(25000) = 3;
  EXPECT_EQ(StableDump(*run.engine), before);
  EXPECT_EQ(WindowOf(run).page().backlog().text, backlog_before);
  EXPECT_EQ(saves.chapter_title(), "CH1");
  EXPECT_EQ(saves.thumbnail_name(), "NOPE");
  EXPECT_EQ(run.engine->shell().wait_state, WaitState::PageWait);

  auto slot = ReadSlot(run, 21);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->header.description.substr(slot->header.description.find('\n')), "\nCH1");
  EXPECT_EQ(slot->header.name_plate, Sjis("ハル"));
  EXPECT_EQ(slot->header.page_text, Sjis("三ページ目です。"));
  // The latest normal save is remembered with its page.
  EXPECT_EQ(saves.LatestSave(*run.engine), 21);
}

// A Unicode title's text is saved and loaded as written: the slot's name plate and page
// text, and the backlog, hold the UTF-8 of the lines.
TEST(Saves, AUnicodeTitleKeepsItsTextAsWritten) {
  struct Utf8Sources {
    ScopedUtf8Text encoding{true};
  };
  testing::ConfigPatches config = kSaveConfig;
  config.push_back({"unicode_text", 1});
  struct Run : Utf8Sources, GraphicsRun {
    explicit Run(const testing::ConfigPatches& patches)
        : GraphicsRun({{"_start", "!S1 = 1\n첫 페이지\\\n@CLS\n>지우\n안녕, Tsumugi. 我们走吧。\n" + kIdle}}, {},
                      patches) {}
  } run(config);
  ASSERT_TRUE(run.Boot());
  run.Frames(120);
  ASSERT_EQ(run.engine->shell().wait_state, WaitState::PageWait);
  Saves& saves = SavesOf(run);
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));
  const auto backlog = WindowOf(run).page().backlog().text;
  ASSERT_EQ(backlog.size(), 1u);
  EXPECT_EQ(backlog.front(), "첫 페이지");
  auto slot = ReadSlot(run, 21);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->header.name_plate, "지우");
  EXPECT_EQ(slot->header.page_text, "안녕, Tsumugi. 我们走吧。");
  // The save panels draw that text through the captions, which read it as UTF-8.
  EXPECT_NE(run.engine->caption_atlas().unicode(), nullptr);
  run.Click();
  run.Frames(3);
  run.engine->ResetToGame();
  ASSERT_TRUE(saves.LoadSlot(*run.engine, 21));
  run.Frames(60);
  EXPECT_EQ(WindowOf(run).page().backlog().text, backlog);
  EXPECT_EQ(WindowOf(run).page().lines().back(), "안녕, Tsumugi. 我们走吧。");
}

TEST(Saves, TheThumbnailComesFromTheFirstSourceThatExists) {
  struct Case {
    const char* what;
    std::vector<Picture> pictures;
    render::Pixel expected;
  };
  // Each case takes away the picture that won the case before, so the next source in the order has
  // to step in. The colours differ, which lets a single pixel tell which source was used.
  const Case cases[] = {
      {"the background's prepared thumbnail",
       {{"BACK", 640, 480, kRed}, {"THM1_BACK", 32, 24, kGreen}, {"MINE", 8, 8, kBlue}},
       kGreen},
      {"the SAVE_THMB picture", {{"BACK", 640, 480, kRed}, {"MINE", 8, 8, kBlue}}, kBlue},
      {"the game picture", {{"BACK", 640, 480, kRed}}, kRed},
  };
  for (const Case& c : cases) {
    GraphicsRun run({{"_start", "!S1 = 1\n@SAVE_THMB MINE\n@BG BACK,0\n" + kIdle}}, c.pictures, kSaveConfig);
    ASSERT_TRUE(run.Boot());
    run.Frames(5);
    ASSERT_TRUE(SavesOf(run).SaveSlot(*run.engine, 21)) << c.what;
    auto slot = ReadSlot(run, 21);
    ASSERT_TRUE(slot) << c.what;
    // Row 5, column 7 of the 16 × 12 thumbnail, near its middle, so blending at the edges of a
    // scaled picture does not reach it.
    EXPECT_TRUE(Near(slot->thumbnail[5 * 16 + 7], c.expected))
        << c.what << std::hex << " " << slot->thumbnail[5 * 16 + 7];
  }
}

TEST(Saves, ALoadFindsTheSavedLineInAScriptThatChanged) {
  const std::string tail = "あ\n!V2 = 2\n" + kIdle;
  // Declared outside the block because the bytes must outlive the first run and be written into
  // the second run's save folder.
  std::optional<Bytes> saved;
  {
    ScriptRun first(Sources{{"_start", "!S1 = 1\n!V1 = 1\n" + tail}}, kSaveConfig);
    ASSERT_TRUE(first.Boot());
    first.Frames(30);
    ASSERT_EQ(first.engine->shell().wait_state, WaitState::PageWait);
    ASSERT_TRUE(SavesOf(first).SaveSlot(*first.engine, 21));
    saved = ReadFileBytes(SlotPathOf(first, 21));
  }
  // Line 2 grew, so every record after it moved; the message is still on line 3.
  ScriptRun second(Sources{{"_start", "!S1 = 1\n!V1 = 10 + 20 + 30 + 40 + 50 + 60\n" + tail}}, kSaveConfig);
  ASSERT_TRUE(second.Boot());
  second.Frames(2);
  ASSERT_TRUE(saved && WriteFileAtomic(SlotPathOf(second, 21), *saved));
  ASSERT_TRUE(SavesOf(second).LoadSlot(*second.engine, 21));
  // Checked before another frame runs, so this is the position the load itself found and not one
  // the script moved on to.
  EXPECT_EQ(second.engine->interpreter().slot(0).line, 3);
  second.Frames(40);
  EXPECT_EQ(second.V(1), 1);  // the saved value: line 2 did not run again
  EXPECT_EQ(second.V(2), 0);
  EXPECT_EQ(second.engine->shell().wait_state, WaitState::PageWait);
  EXPECT_EQ(second.messages.back(), "あ");
}

TEST(Saves, TheEleventhAutoSaveDropsTheOldest) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n" + kIdle}}, kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  Saves& saves = SavesOf(run);
  // V1 carries the number of the save, so each file tells which one it is. Eleven saves into ten
  // slots leave 11 in slot 1 down to 2 in slot 10, and the save with 1 is gone.
  for (int i = 1; i <= 11; ++i) {
    run.engine->vars().V(1) = static_cast<int16_t>(i);
    saves.AutoSave(*run.engine);
  }
  for (int slot = 1; slot <= 10; ++slot) {
    auto file = ReadSlot(run, slot);
    ASSERT_TRUE(file) << slot;
    EXPECT_EQ(LoadU16(file->variables.bytes.data() + 2), 12 - slot) << slot;  // V1, newest first
  }
  // Slot 11 is the first of the quick save page; the auto-save rotation must not push its oldest
  // file over into it.
  EXPECT_FALSE(saves.SlotExists(*run.engine, 11));
  // The rotation pages never become the latest save.
  EXPECT_EQ(saves.LatestSave(*run.engine), 0);
  // Just after a load the story has not moved: no automatic save.
  ASSERT_TRUE(saves.LoadSlot(*run.engine, 1));
  run.engine->vars().V(1) = 50;
  saves.AutoSave(*run.engine);
  EXPECT_EQ(LoadU16(ReadSlot(run, 1)->variables.bytes.data() + 2), 11);
}

TEST(Saves, ALatestSaveMovedOntoTheQuickSavePageMovesUpWithTheRotation) {
  auto started = StoryUnderWay();
  ScriptRun& run = *started;
  Saves& saves = SavesOf(run);
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));
  const auto moved = ReadFileBytes(SlotPathOf(run, 21));
  ASSERT_TRUE(saves.MoveSlot(*run.engine, 21, 11));
  EXPECT_EQ(saves.LatestSave(*run.engine), 11);
  saves.QuickSave(*run.engine);
  EXPECT_EQ(ReadFileBytes(SlotPathOf(run, 12)), moved);
  EXPECT_EQ(saves.LatestSave(*run.engine), 12);
}

TEST(Saves, AChoiceListIsSavedOnTheAutoSavePageAndALoadShowsItAgain) {
  ScriptRun run(
      Sources{{"_start", "!S1 = 1\n!V1 = 3\n@SELECT V9\n{\n<はい\n{\n!V2 = 1\n}\n<いいえ\n{\n!V2 = 2\n}\n}\n" + kIdle}},
      kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
  Saves& saves = SavesOf(run);
  // The test never asks for a save: showing the choice list made this one.
  ASSERT_TRUE(saves.SlotExists(*run.engine, 1));
  run.engine->ResetToGame();
  // Clears the value the script set, so the 3 expected below has to come from the slot file.
  run.engine->vars().V(1) = 0;
  ASSERT_TRUE(saves.LoadSlot(*run.engine, 1));
  run.Frames(40);
  EXPECT_EQ(run.V(1), 3);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);  // the header ran again
  // Running the header again must not leave the interpreter nested in a block of the list.
  EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
  EXPECT_FALSE(saves.SlotExists(*run.engine, 2));  // no second save right after the load
}

TEST(Saves, QuickLoadWithoutAQuickSavePageDoesNothing) {
  auto config = kSaveConfig;
  config.push_back({"quick_save_page", 0});
  ScriptRun run(Sources{{"_start", "!S1 = 1\n!V1 = 5\n" + kIdle}}, config);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  Saves& saves = SavesOf(run);
  saves.QuickSave(*run.engine);
  EXPECT_FALSE(saves.AnySaveExists(*run.engine));
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 1));  // a save where a quick save page would start
  run.engine->vars().V(1) = 6;
  saves.QuickLoad(*run.engine);
  EXPECT_EQ(run.V(1), 6);
  EXPECT_FALSE(run.engine->shell().just_loaded);
}

TEST(Saves, QuickSaveAndLoadFromTheWindowsButtons) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n!V1 = 5\nあ\n!V1 = 6\n" + kIdle}}, kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(30);
  run.engine->roles().message_window().QuickAction(*run.engine, 5);
  EXPECT_TRUE(SavesOf(run).SlotExists(*run.engine, 11));
  // The notice says so (this title has no panel pictures: its text alone shows) and goes
  // by itself after 32 frames.
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::Notice);
  run.Frames(40);
  EXPECT_EQ(run.engine->shell().confirm_kind, ConfirmKind::None);
  run.Click();
  run.Frames(3);
  ASSERT_EQ(run.V(1), 6);
  run.engine->roles().message_window().QuickAction(*run.engine, 6);
  EXPECT_EQ(run.V(1), 5);
}

TEST(Saves, ADamagedSlotIsReportedAndTheGameGoesOn) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n!V1 = 5\n" + kIdle}}, kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  Saves& saves = SavesOf(run);
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));
  auto bytes = ReadFileBytes(SlotPathOf(run, 21));
  // Cuts the tail off an otherwise valid file, so its beginning still looks like a save and the
  // damage shows only further on.
  bytes->resize(bytes->size() - 100);
  ASSERT_TRUE(WriteFileAtomic(SlotPathOf(run, 21), *bytes));
  run.engine->vars().V(1) = 6;
  EXPECT_FALSE(saves.LoadSlot(*run.engine, 21));
  EXPECT_FALSE(run.engine->shell().quit_requested);
  EXPECT_EQ(run.engine->vars().S(SystemValue::kGameContext), 1);
  EXPECT_EQ(run.V(1), 6);  // nothing was reset
  // Must stop the test when the list is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(run.kit.MessageBoxes().empty());
  EXPECT_NE(run.kit.MessageBoxes().back().find("save21.sav"), std::string::npos);
  run.Frames(3);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
}

TEST(Saves, AWriteThatFailsBeforeTheRenameLeavesTheOldFileWhole) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n!V1 = 5\n" + kIdle}}, kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  Saves& saves = SavesOf(run);
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));
  const auto slot_before = ReadFileBytes(SlotPathOf(run, 21));
  const auto system_before = ReadFileBytes(Saves::SaveFolder(*run.engine) / "save00.sav");
  // The hook runs once the new data is written but before it replaces the old file; returning
  // false makes the write fail at that point.
  saves.set_before_rename([] { return false; });
  run.engine->vars().V(1) = 6;
  // A changed flag gives the system data something new to write too, so an unchanged save00.sav
  // means that file was held back as well.
  run.engine->vars().SetE(3, true);
  EXPECT_FALSE(saves.SaveSlot(*run.engine, 21));
  EXPECT_EQ(ReadFileBytes(SlotPathOf(run, 21)), slot_before);
  EXPECT_EQ(ReadFileBytes(Saves::SaveFolder(*run.engine) / "save00.sav"), system_before);
  EXPECT_FALSE(std::filesystem::exists(SlotPathOf(run, 21).string() + ".tmp"));
  EXPECT_FALSE(run.kit.MessageBoxes().empty());

  // A save folder that is a file: reported, never a crash.
  saves.set_before_rename({});
  std::filesystem::remove_all(Saves::SaveFolder(*run.engine));
  ASSERT_TRUE(WriteFileAtomic(Saves::SaveFolder(*run.engine), std::string_view("not a folder")));
  // The failed write above has already raised a box, so only a higher count proves that this
  // failure is reported too.
  const size_t reports = run.kit.MessageBoxes().size();
  EXPECT_FALSE(saves.SaveSlot(*run.engine, 21));
  EXPECT_GT(run.kit.MessageBoxes().size(), reports);
  EXPECT_FALSE(saves.LoadSlot(*run.engine, 21));
  run.Frames(2);
  EXPECT_FALSE(run.engine->shell().quit_requested);
}

TEST(Saves, AMergedWriteNeverClearsAFlagReadflagDoes) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n" + kIdle}, {"clear", "@READFLAG 0,0,100\n" + kIdle}}, kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  Saves& saves = SavesOf(run);
  Engine& e = *run.engine;
  const auto path = Saves::SaveFolder(e) / "save00.sav";
  e.vars().SetE(5, true);
  e.interpreter().SetRead(7, true);
  saves.WriteSystemData(e, true);
  // Memory now lacks both bits while the file still holds them, which is the state where a plain
  // overwrite would lose them.
  e.vars().SetE(5, false);
  e.interpreter().SetRead(7, false);
  ASSERT_TRUE(saves.SaveSlot(e, 0));
  auto data = ParseSystemData(*ReadFileBytes(path));
  ASSERT_TRUE(data && data->checksum_ok());
  // Flags are packed eight to a byte, lowest bit first: flag 5 is 1 << 5 = 0x20, and read mark 7
  // is 1 << 7 = 0x80.
  EXPECT_EQ(data->e_flags[0], 0x20);
  EXPECT_EQ(data->read_marks[0], 0x80);
  // READFLAG writes memory's marks as they are.
  ASSERT_TRUE(e.interpreter().StartScript("clear", false));
  run.Frames(2);
  data = ParseSystemData(*ReadFileBytes(path));
  EXPECT_EQ(data->read_marks[0], 0x00);
  EXPECT_EQ(data->e_flags[0], 0x00);
}

TEST(Saves, TheSystemDataIsReadAtStartUnlessItsChecksumIsWrong) {
  for (bool damaged : {false, true}) {
    ScriptRun run(Sources{{"_start", kIdle}}, kSaveConfig);
    SystemData data;
    // Bit 0 of byte 1 is flag 1 × 8 + 0 = 8, the one read back as E(8). Likewise global byte 3 is
    // read back as B(20003), as the global bytes start at 20000.
    data.e_flags[1] = 0x01;
    data.globals[69] = 42;
    data.global_bytes[3] = 8;
    Bytes bytes = BuildSystemData(data, std::nullopt, true);
    // Flips the bit of flag 9 after the checksum was made and leaves flag 8 as it was. Finding
    // E(8) off therefore shows that the whole file was refused, not just the altered bit.
    if (damaged) bytes[save_layout::kEFlagsAt + 1] ^= 0x02;
    // The data is read during Boot, so folder and file have to be in place before it.
    std::filesystem::create_directories(run.dir.path() / "save");
    ASSERT_TRUE(WriteFileAtomic(run.dir.path() / "save" / "save00.sav", bytes));
    ASSERT_TRUE(run.Boot());
    EXPECT_EQ(run.engine->vars().E(8), !damaged) << damaged;
    EXPECT_EQ(run.engine->vars().B(20003), damaged ? 0 : 8) << damaged;
    EXPECT_EQ(run.engine->vars().G(69) == 42, !damaged) << damaged;
  }
}

TEST(Saves, GameinitTellsWhetherAnySaveExists) {
  // V1 copies S24 on the line right after @GAMEINIT, so the test sees the value as the command
  // left it.
  ScriptRun run(Sources{{"_start", "!S1 = 1\n@GAMEINIT\n!V1 = S24\n" + kIdle}}, kSaveConfig);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.V(1), 1);
}

// Where the file system cannot exchange two files, a swap is three renames after its
// journal: the journal's own rename (0 before), slot 21 to swap.tmp (1), slot 22 to 21
// (2), swap.tmp to 22 (3), then the latest mark's settings file (4). A kill before any of
// them loses no game; the next start finishes the swap once it has begun.
TEST(SavesDeathTest, AKillAtAnyRenameOfASwapLosesNoGameAndTheNextStartFinishesIt) {
  struct Case {
    int renames_done;
    bool swapped;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, true}}) {
    SCOPED_TRACE("killed after " + std::to_string(c.renames_done) + " renames");
    auto started = StoryUnderWay();
    ScriptRun& run = *started;
    Saves& saves = SavesOf(run);
    run.engine->vars().V(1) = 22;
    ASSERT_TRUE(saves.SaveSlot(*run.engine, 22));
    run.engine->vars().V(1) = 21;
    ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));  // the latest save
    const std::filesystem::path folder = Saves::SaveFolder(*run.engine);
    KilledDuring(c.renames_done, [&] { saves.SwapSlots(*run.engine, 21, 22); });
    if (c.renames_done == 2) {
      // The kill of the report: slot 21's game only in swap.tmp.
      EXPECT_FALSE(std::filesystem::exists(folder / "save21.sav"));
      EXPECT_EQ(SavedV1(folder / Saves::kSwapTemp), 21);
    }

    NextStart next(run.dir.path());
    EXPECT_EQ(SavedV1(folder / "save21.sav"), c.swapped ? 22 : 21);
    EXPECT_EQ(SavedV1(folder / "save22.sav"), c.swapped ? 21 : 22);
    for (const char* left : {"swap.tmp", "swap.jnl", "swap.jnl.tmp"})
      EXPECT_FALSE(std::filesystem::exists(folder / left)) << left;
    EXPECT_EQ(next.saves().LatestSave(*next.engine), c.swapped ? 22 : 21);
    EXPECT_EQ(next.Reported("入れ替え（save21.sav と save22.sav）を完了しました"), c.renames_done >= 2);
    // A swap on the next start goes through again.
    EXPECT_TRUE(next.saves().SwapSlots(*next.engine, 21, 22));
    EXPECT_EQ(SavedV1(folder / "save21.sav"), c.swapped ? 21 : 22);
  }
}

// A quick save onto a page holding three saves renames: the system data (0 before), its
// new save into rotate11.tmp (1), slots 13 → 14, 12 → 13, 11 → 12 (2–4), rotate11.tmp into
// slot 11 (5). Whatever the kill, the next start leaves the page without a gap and a quick
// load loads the newest save there is.
TEST(SavesDeathTest, AKillAtAnyStepOfAQuickSaveLeavesNoGapAndQuickLoadTheNewest) {
  for (int renames_done = 0; renames_done <= 5; ++renames_done) {
    SCOPED_TRACE("killed after " + std::to_string(renames_done) + " renames");
    auto started = StoryUnderWay();
    ScriptRun& run = *started;
    Saves& saves = SavesOf(run);
    for (int v = 1; v <= 3; ++v) {
      run.engine->vars().V(1) = static_cast<int16_t>(v);
      saves.QuickSave(*run.engine);
    }
    run.engine->vars().V(1) = 4;
    KilledDuring(renames_done, [&] { saves.QuickSave(*run.engine); });

    NextStart next(run.dir.path());
    const bool made = renames_done >= 1;  // the new save was written whole
    std::vector<int> page;
    for (int slot = 11; slot <= 15; ++slot) page.push_back(SavedV1(Saves::SlotPath(*next.engine, slot)));
    EXPECT_EQ(page, made ? std::vector<int>({4, 3, 2, 1, -1}) : std::vector<int>({3, 2, 1, -1, -1}));
    EXPECT_FALSE(std::filesystem::exists(Saves::SaveFolder(*next.engine) / "rotate11.tmp"));
    EXPECT_EQ(next.Reported("クイック／オートセーブを完了しました"), made);
    next.engine->vars().V(1) = 0;
    next.saves().QuickLoad(*next.engine);
    EXPECT_EQ(next.engine->vars().V(1), made ? 4 : 3);
  }
}

// What a kill leaves in the save folder besides a swap and a rotation: the temporary file
// of a write. Whole (the slot size, or the system data with its checksum) and newer than
// its file, it is taken; otherwise removed. A swap.tmp without its journal is a game,
// put into the first free slot outside the rotation pages; a file not of the engine stays.
TEST(Saves, TheNextStartTakesAWholeNewerTemporaryFileAndRemovesTheRest) {
  Bytes slot, newer_slot, system;
  {
    ScriptRun first(Sources{{"_start", "!S1 = 1\n" + kIdle}}, kSaveConfig);
    ASSERT_TRUE(first.Boot());
    first.Frames(2);
    first.engine->vars().V(1) = 7;
    ASSERT_TRUE(SavesOf(first).SaveSlot(*first.engine, 21));
    slot = *ReadFileBytes(SlotPathOf(first, 21));
    first.engine->vars().V(1) = 8;
    ASSERT_TRUE(SavesOf(first).SaveSlot(*first.engine, 21));
    newer_slot = *ReadFileBytes(SlotPathOf(first, 21));
    system = *ReadFileBytes(Saves::SaveFolder(*first.engine) / "save00.sav");
  }
  Bytes short_slot(newer_slot.begin(), newer_slot.end() - 100), bad_system = system;
  bad_system[save_layout::kEFlagsAt] ^= 1;
  struct Case {
    const char* what;
    const char* name;
    Bytes bytes;
    int seconds_newer;    // than the file it stands for, when there is one
    const char* becomes;  // the file that then holds the bytes; nullptr: they are gone
  };
  const Case cases[] = {
      {"a whole slot write, newer", "save21.sav.tmp", newer_slot, 5, "save21.sav"},
      {"a whole slot write, older than its slot", "save21.sav.tmp", newer_slot, -5, nullptr},
      {"a slot write cut short", "save21.sav.tmp", short_slot, 5, nullptr},
      {"a whole system data write, no file before", "save00.sav.tmp", system, 0, "save00.sav"},
      {"a system data write with a wrong checksum", "save00.sav.tmp", bad_system, 5, nullptr},
      {"a rotation's new save cut short", "rotate11.tmp", short_slot, 0, nullptr},
      {"a swap.tmp without its journal", "swap.tmp", newer_slot, 0, "save22.sav"},
      {"a file not of the engine", "notes.tmp", short_slot, 0, "notes.tmp"},
      {"the title folder's start-up log, cut short", "../起動ログ.txt.tmp", short_slot, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRun run(Sources{{"_start", "!S1 = 1\n" + kIdle}}, kSaveConfig);
    const std::filesystem::path folder = run.dir.path() / "save";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteFileAtomic(folder / "save21.sav", slot));
    ASSERT_TRUE(WriteFileAtomic(folder / c.name, c.bytes));
    std::filesystem::path stands_for = folder / c.name;
    stands_for.replace_extension();
    if (std::filesystem::exists(stands_for)) {
      std::filesystem::last_write_time(
          folder / c.name, std::filesystem::last_write_time(stands_for) + std::chrono::seconds(c.seconds_newer));
    }
    ASSERT_TRUE(run.Boot());
    if (c.becomes) {
      EXPECT_EQ(ReadFileBytes(folder / c.becomes), c.bytes);
    }
    if (std::string(c.name) != "notes.tmp") {
      EXPECT_FALSE(std::filesystem::exists(folder / c.name));
      bool reported = false;
      const std::string name = std::filesystem::path(c.name).filename().string();
      for (const std::string& line : run.engine->reporter().lines())
        reported |= SjisToUtf8(line).find(name) != std::string::npos;
      EXPECT_TRUE(reported);
    }
    // Slot 21 changes only when its own write is taken.
    EXPECT_EQ(ReadFileBytes(folder / "save21.sav"),
              c.becomes && std::string(c.becomes) == "save21.sav" ? c.bytes : slot);
  }
}

}  // namespace
}  // namespace tsu::testing
