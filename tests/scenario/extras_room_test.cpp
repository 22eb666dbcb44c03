// The extras room played headless: the selection tree's locked entries and pages, the
// scene replay shared by the tree and the viewer (it comes back where it was opened, with
// the game context), the gallery's seen marks across runs, and golden frames of both.
#include "engine/screens/viewer/extras_room.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/values.h"
#include "engine/saves/saves.h"
#include "support/golden.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
const std::string kIdle = "!V5 = 1\n:IDLE\n@VSYNC\n@GO IDLE\n";
constexpr int kOpeningFrames = 40;
// The replay's own opening, a slow fade (transition 3), holds the scene this long.
constexpr int kSceneFadeFrames = 80;

constexpr render::Pixel kBack = render::MakePixel(20, 30, 60), kMask = render::MakePixel(90, 90, 90),
                        kHover = render::MakePixel(200, 160, 40), kButton = render::MakePixel(120, 20, 20),
                        kRed = render::MakePixel(200, 0, 0), kGreen = render::MakePixel(0, 160, 0),
                        kPlate = render::MakePixel(60, 60, 100);

// A tree of one chapter whose routes spread over three pages; route A has an open and a
// locked scene. Entries are 200 x 40 (the mask's size).
const std::string kTree =
    "#RULE_ETC\n"
    "EXIT:560,0,640,40\n"
    "PAGE:10,440,60,440,110,440,150,440,190,440\n"
    "●,1,40,60,Chapter,CH1\n"
    "○,2,40,60,Route A,RT1\n"
    "・,3,40,60,Open,SCENE.L1\n"
    "・,4,40,160,Locked,SCENE.L1\n"
    "▲,\n"
    "○,2,40,60,Route B,RT1\n"
    "▲,\n"
    "○,2,40,60,Route C,RT1\n";
const std::string kScene = ":L1\n!V7 = V7 + 1\nA line of the replayed scene.\n@RETURN\n";

std::vector<Picture> TreePictures() {
  std::vector<Picture> p;
  for (const char* base : {"CP01", "CH1", "RT1"}) {
    p.push_back({base, 640, 480, kBack});
    p.push_back({std::string(base) + "_ONM", 200, 40, kHover});
    p.push_back({std::string(base) + "_MASK", 200, 40, kMask});
  }
  p.push_back({"ST_EXIT", 80, 40, kButton});
  for (const char* b : {"PG_L", "PG_R", "PG_P1", "PG_P2", "PG_P3"}) p.push_back({b, 30, 30, kButton});
  for (const char* b : {"PG_P1_ONM", "PG_P2_ONM", "PG_P3_ONM"}) p.push_back({b, 30, 30, kHover});
  return p;
}

// Gallery page 1 (two entries, the second set holds a picture the title lacks), replay
// page 2 (scene unlocked by E5) and a music page 3.
const std::string kView =
    "#RULE_VIEWER\n{\nM1:0,440,60,480\nM2:60,440,120,480\nEXIT:560,440,640,480\n}\n"
    ":VIEW_1\n{\nTYPE:0\nGRA:VW_BG\nPLATE:VW_PLATE\nPLATE2:VW_PLATE\nTHM_SIZE:100,80\n1:40,40\n2:200,40\n}\n"
    "{\n1:CG01,CG02\n2:CG03,CG_MISSING\n}\n"
    ":VIEW_2\n{\nTYPE:1\nGRA:VW_BG\nTHM_SIZE:100,80\n1:40,40\n}\n{\n1:5,SCENE.L1,The scene,CG01\n}\n";

std::vector<Picture> ViewPictures() {
  return {{"VW_BG", 640, 480, kBack},
          {"VW_PLATE", 100, 80, kPlate},
          {"CG01", 640, 480, kRed},
          {"CG02", 640, 480, kGreen},
          {"CG03", 320, 240, kGreen}};
}

struct RoomRun : GraphicsRun {
  RoomRun(const std::string& start, std::vector<Picture> pictures)
      : GraphicsRun(
            Sources{{"_start", "!S1 = 1\n" + start + kIdle}, {"seltree", kTree}, {"_view", kView}, {"scene", kScene}},
            pictures) {}
  void Queue(InputEvent ev) {
    ev.frame = kit.PresentedFrames() + 1;
    kit.QueueEvent(ev);
    Frames(1);
  }
  void MoveTo(int x, int y) { Queue({.kind = InputEvent::Kind::Move, .x = x, .y = y}); }
  void ClickAt(int x, int y, int button = kButtonLeft) {
    MoveTo(x, y);
    Queue({.kind = InputEvent::Kind::Down, .x = x, .y = y, .buttons = button});
    Queue({.kind = InputEvent::Kind::Up, .x = x, .y = y, .buttons = button});
    Frames(2);
  }
  ExtrasRoom& room() { return engine->extras_room(); }
  SelectionTree& tree() { return room().tree(); }
  Viewer& viewer() { return room().viewer(); }
  EngineMode mode() { return engine->shell().engine_mode; }
};

std::vector<Picture> AllPictures() {
  std::vector<Picture> p = TreePictures();
  for (const Picture& v : ViewPictures()) p.push_back(v);
  return p;
}

TEST(SelectionTree, ALockedSceneIsMaskedAndCannotBeChosen) {
  RoomRun run("!E1 = 1\n!E2 = 1\n!E3 = 1\n@SELTREE\n", AllPictures());
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  ASSERT_EQ(run.mode(), EngineMode::SelectionTree);
  run.ClickAt(50, 70);  // the chapter
  run.ClickAt(50, 70);  // route A
  ASSERT_EQ(run.tree().level(), 2);
  ASSERT_EQ(run.tree().shown().size(), 2u);
  EXPECT_FALSE(run.tree().unlocked(run.tree().shown()[1]));
  run.MoveTo(50, 170);
  EXPECT_EQ(run.tree().hovered(), 0);
  EXPECT_EQ(run.At(50, 170), kMask);
  run.ClickAt(50, 170);
  EXPECT_EQ(run.mode(), EngineMode::SelectionTree);
  EXPECT_EQ(run.V(7), 0);
  EXPECT_EQ(run.S(SystemValue::kGameContext), 1);
}

TEST(SelectionTree, PagesWrapAndFullUnlocksWithoutOpening) {
  RoomRun run("!E1 = 1\n!E2 = 1\n@SELTREE\n", AllPictures());
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  run.ClickAt(50, 70);
  ASSERT_EQ(run.tree().level(), 1);
  EXPECT_EQ(run.tree().page_count(), 3);
  const std::vector<int> pages_after_next = {1, 2, 0};
  for (int expected : pages_after_next) {
    run.ClickAt(70, 450);  // the next-page arrow
    EXPECT_EQ(run.tree().page(), expected);
  }
  run.ClickAt(195, 445);  // page button 3
  EXPECT_EQ(run.tree().page(), 2);
  run.ClickAt(300, 300, kButtonRight);  // up to the chapters, then out
  EXPECT_EQ(run.tree().level(), 0);
  run.ClickAt(600, 20);
  EXPECT_EQ(run.mode(), EngineMode::Game);
  run.Frames(kOpeningFrames);
  EXPECT_EQ(run.V(5), 1);  // the story went on after SELTREE

  RoomRun full("@SELTREE FULL\n", AllPictures());
  ASSERT_TRUE(full.Boot());
  full.Frames(5);
  EXPECT_EQ(full.mode(), EngineMode::Game);
  for (int flag : {1, 2, 3, 4}) EXPECT_TRUE(full.engine->vars().E(flag)) << flag;
}

TEST(SceneReplay, ComesBackWhereItWasOpenedWithTheGameContext) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<Point> clicks;  // up to the scene's start
    EngineMode back_mode;
  };
  const std::vector<Case> cases = {
      {"from the tree",
       "!E1 = 1\n!E2 = 1\n!E3 = 1\n@SELTREE\n",
       {{50, 70}, {50, 70}, {50, 70}},
       EngineMode::SelectionTree},
      {"from the viewer", "!E5 = 1\n@VIEWER 2\n", {{60, 60}}, EngineMode::Viewer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomRun run(c.start, AllPictures());
    ASSERT_TRUE(run.Boot());
    run.Frames(kOpeningFrames);
    ASSERT_EQ(run.mode(), c.back_mode);
    for (Point p : c.clicks) run.ClickAt(p.x, p.y);
    run.Frames(kSceneFadeFrames);
    EXPECT_EQ(run.mode(), EngineMode::Game);
    EXPECT_EQ(run.S(SystemValue::kGameContext), 2);
    EXPECT_TRUE(run.room().replay().active());
    EXPECT_EQ(run.V(7), 1);
    for (int i = 0; i < 4 && run.room().replay().active(); ++i) {
      run.ClickAt(320, 300);
      run.Frames(kOpeningFrames);
    }
    EXPECT_FALSE(run.room().replay().active());
    EXPECT_EQ(run.mode(), c.back_mode);
    EXPECT_EQ(run.S(SystemValue::kGameContext), 1);
    if (c.back_mode == EngineMode::SelectionTree) {
      EXPECT_EQ(run.tree().level(), 2);
    } else {
      EXPECT_EQ(run.viewer().page_number(), 2);
    }
    EXPECT_EQ(run.V(5), 0);  // the story still waits at the command that opened the room
  }
}

TEST(SceneReplay, AMissingScriptIsReportedAndTheViewerStays) {
  RoomRun run("!E5 = 1\n@VIEWER 2\n", AllPictures());
  // The scene script is left out of this title.
  WriteScriptArchives(run.dir.path(), Sources{{"_start", "!S1 = 1\n!E5 = 1\n@VIEWER 2\n" + kIdle}, {"_view", kView}});
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  run.ClickAt(60, 60);
  run.Frames(5);
  EXPECT_EQ(run.mode(), EngineMode::Viewer);
  EXPECT_EQ(run.S(SystemValue::kGameContext), 1);
  EXPECT_TRUE(run.Reported("SCENE"));
}

TEST(Gallery, APictureShownInPlayOpensItsEntryInTheNextRun) {
  const std::string start = "@VIEWER 1\n";
  std::filesystem::path saved;
  {
    RoomRun first("@BG CG01,0\n@GRA_ENTRY CG03\n" + start, AllPictures());
    ASSERT_TRUE(first.Boot());
    first.Frames(kOpeningFrames);
    ASSERT_EQ(first.mode(), EngineMode::Viewer);
    EXPECT_EQ(first.viewer().state(0), EntryState::kPartly);
    first.engine->roles().saves().WriteSystemData(*first.engine, true);
    saved = Saves::SaveFolder(*first.engine) / "save00.sav";
    RoomRun second(start, AllPictures());
    std::filesystem::create_directories(Saves::SaveFolder(*second.engine));
    std::filesystem::copy_file(saved, Saves::SaveFolder(*second.engine) / "save00.sav");
    ASSERT_TRUE(second.Boot());
    second.Frames(kOpeningFrames);
    ASSERT_EQ(second.mode(), EngineMode::Viewer);
    EXPECT_EQ(second.viewer().state(0), EntryState::kPartly);  // CG01 of CG01, CG02
    EXPECT_EQ(second.viewer().state(1), EntryState::kPartly);  // CG03; the missing picture never is
    EXPECT_EQ(second.viewer().completion(), (std::pair<int, int>{2, 4}));
    // The browser shows only what was seen, and closes after the last.
    second.ClickAt(60, 60);
    EXPECT_TRUE(second.viewer().browsing());
    EXPECT_EQ(second.viewer().browsed_picture(), "CG01");
    EXPECT_EQ(second.At(320, 240), kRed);
    second.ClickAt(320, 240);
    EXPECT_FALSE(second.viewer().browsing());
  }
  RoomRun fresh(start, AllPictures());
  ASSERT_TRUE(fresh.Boot());
  fresh.Frames(kOpeningFrames);
  EXPECT_EQ(fresh.viewer().state(0), EntryState::kLocked);
}

TEST(ExtrasGolden, GalleryPageAndTree) {
  RoomRun run("@GRA_ENTRY CG01\n@VIEWER 1\n", AllPictures());
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  run.MoveTo(60, 60);
  run.Frames(2);
  ExpectGoldenFrame(run.kit.Screen(), "viewer_gallery.png", {}, 0);

  RoomRun tree("!E1 = 1\n!E2 = 1\n!E3 = 1\n@SELTREE\n", AllPictures());
  ASSERT_TRUE(tree.Boot());
  tree.Frames(kOpeningFrames);
  tree.ClickAt(50, 70);
  tree.ClickAt(50, 70);
  tree.MoveTo(50, 70);
  tree.Frames(kOpeningFrames);
  // Descriptions are drawn from the installed face: their rows may differ a little.
  ExpectGoldenFrame(tree.kit.Screen(), "selection_tree.png", {{40, 60, 200, 140}}, 400);
}

}  // namespace
}  // namespace tsu::testing
