// The extras room's definition readers: the selection tree's "seltree" and the viewer's
// "_view", their bad fields, and the gallery and music lists read from the pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/screens/seltree/seltree_definitions.h"
#include "engine/screens/viewer/viewer_definitions.h"
#include "engine/script/definition_text.h"

namespace tsu {
namespace {

// Encodes the UTF-8 literal as Shift-JIS before splitting it, so the readers see bytes in that
// encoding; expected Japanese text has to go through Sjis() as well.
std::vector<std::string> Lines(const std::string& utf8) { return SplitSourceLines(Sjis(utf8)); }

TEST(TreeDefinitions, EntriesByMarkWithLayout) {
  std::vector<std::string> problems;
  const TreeDefinitions d = ReadTreeDefinitions(Lines("#RULE_ETC\n"
                                                      "EXIT:700,10,780,50\n"
                                                      "PAGE:10,550,60,550,100,560,140,560\n"
                                                      "DESC2:5,6,20,5,30,0\n"
                                                      "●,11,40,80,第一章\\N始まり,CH1\n"
                                                      "○,12,50,90,道,RT1\n"
                                                      "▲,\n"
                                                      "・,13,60,100,場面,SCENE.L1,THM1,7,8\n"),
                                                &problems);
  // EXIT gives two corners, not a size: 780 - 700 = 80 wide and 50 - 10 = 40 high.
  EXPECT_EQ(d.exit, (Rect{700, 10, 80, 40}));
  // PAGE is a row of x,y pairs. The second pair is the next-page button and the page buttons start
  // at the third, so 140,560, the fourth pair, is page_buttons[1].
  EXPECT_EQ(d.next_page, (Point{60, 550}));
  EXPECT_EQ(d.page_buttons[1], (Point{140, 560}));
  // DESC2 fills desc[1], as the number in the key counts from one. Each text line takes three
  // fields, x, y and size: 5,6,20 and then 5,30,0.
  EXPECT_EQ(d.desc[1][0].offset, (Point{5, 6}));
  EXPECT_EQ(d.desc[1][0].size, 20);
  EXPECT_EQ(d.desc[1][1].offset, (Point{5, 30}));
  // The bare "▲," line is an entry of its own, so the scene after it has index 3. Its absent
  // fields are not reported either: the problems counted below all come from PAGE and DESC2.
  ASSERT_EQ(d.entries.size(), 4u);
  const std::vector<TreeEntryKind> kinds = {TreeEntryKind::kChapter, TreeEntryKind::kRoute, TreeEntryKind::kPageBreak,
                                            TreeEntryKind::kScene};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(d.entries[i].kind, kinds[i]) << i;
  EXPECT_EQ(d.entries[0].flag, 11);
  // The text holds a backslash and N, which splits the caption into two lines.
  EXPECT_EQ(d.entries[0].text, (std::vector<std::string>{Sjis("第一章"), Sjis("始まり")}));
  EXPECT_EQ(d.entries[3].target, "SCENE.L1");
  EXPECT_EQ(d.entries[3].picture, "THM1");
  EXPECT_EQ(d.entries[3].picture_at, (Point{7, 8}));
  // PAGE gives two of its ten page buttons (16 fields missing), DESC2 two of its five
  // text lines (9 missing).
  EXPECT_EQ(problems.size(), 25u);
}

TEST(TreeDefinitions, MissingOrNonNumericFieldsReadAsZeroAndAreReported) {
  struct Case {
    const char* line;
    int flag, x, y;
    size_t problems;
  };
  // A field that is absent, empty or not a number counts as one problem, so "・,3" gives two, for x
  // and y; its absent text and target are not counted. "$10" is hexadecimal 16, and a negative
  // coordinate is valid.
  const std::vector<Case> cases = {
      {"・,X,40,80,a,S", 0, 40, 80, 1},
      {"・,3,,80,a,S", 3, 0, 80, 1},
      {"・,3", 3, 0, 0, 2},
      {"・,$10,-5,7,a,S", 16, -5, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> problems;
    const TreeDefinitions d = ReadTreeDefinitions(Lines(c.line), &problems);
    // A bad field does not drop the line: the entry is kept with zero in that place.
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].flag, c.flag);
    EXPECT_EQ(d.entries[0].at, (Point{c.x, c.y}));
    EXPECT_EQ(problems.size(), c.problems);
  }
}

TEST(ViewerDefinitions, PagesSubpagesAndTheListsReadFromThem) {
  std::vector<std::string> problems;
  // Within a VIEW section the first braced block holds the settings and each later block is one
  // subpage, which is why VIEW_1 ends up with two subpages.
  const ViewerData d =
      ReadViewerDefinitions(Lines("#RULE_VIEWER\n{\nM2:0,0,100,40\nEXIT:700,0,800,40\n}\n"
                                  ":VIEW_1\n{\nTYPE:0\nGRA:VW_BG\nSET:2\nTHM_SIZE:80,60\n1:10,20\nP2:0,560,40,600\n}\n"
                                  "{\n1:↑CG01,CG02◎\n2:CG03\n}\n{\n1:CG02\n}\n"
                                  ":VIEW_2\n{\nTYPE:1\n1:10,20\n}\n{\n1:5,SCENE.L1,見出し,THM\n}\n"
                                  ":VIEW_3\n{\nTYPE:3\nTR_LIMITED:2,9\n}\n{\n1:1,Theme\n2:2,Night\n}\n"),
                            &problems);
  // VIEW_2 and VIEW_3 leave out GRA, SET and THM_SIZE, so a setting that is not given is no
  // problem in itself.
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(d.pages.size(), 3u);
  ASSERT_EQ(d.shared_buttons.size(), 2u);
  EXPECT_EQ(d.shared_buttons[0].id, viewer_id::kPageSwitch + 2);
  EXPECT_EQ(d.shared_buttons[1].id, viewer_id::kExit);
  EXPECT_EQ(d.shared_buttons[1].rect, (Rect{700, 0, 100, 40}));
  // Page() takes the number in the section's name, counted from one, while the pages vector counts
  // from zero.
  const ViewerPage& gallery = *d.Page(1);
  EXPECT_EQ(gallery.background, "VW_BG");
  EXPECT_EQ(gallery.thumbnail, (Size{80, 60}));
  ASSERT_EQ(gallery.subpages.size(), 2u);
  EXPECT_EQ(gallery.subpages[0][0].pictures.size(), 2u);
  EXPECT_EQ(gallery.buttons.at(0).id, viewer_id::kSubPage + 2);
  // Every picture of every gallery entry in order, marks removed; a name in two entries
  // is listed twice.
  EXPECT_EQ(d.gallery, (std::vector<std::string>{"CG01", "CG02", "CG03", "CG02"}));
  const ViewerEntry& scene = d.Page(2)->subpages[0][0];
  EXPECT_EQ(scene.flag, 5);
  EXPECT_EQ(scene.script, "SCENE.L1");
  EXPECT_EQ(scene.caption, Sjis("見出し"));
  ASSERT_EQ(d.music.size(), 2u);
  EXPECT_EQ(d.music[1].number, 2);
  // The definition says "Night": music names come out in upper case.
  EXPECT_EQ(d.music[1].name, "NIGHT");
  EXPECT_EQ(d.Page(3)->limited_tracks, (std::vector<std::pair<int, int>>{{2, 9}}));
}

TEST(ViewerDefinitions, BadNumbersAreReportedAndRepeatedSectionsIgnored) {
  std::vector<std::string> problems;
  const ViewerData d =
      ReadViewerDefinitions(Lines(":VIEW_1\n{\nTYPE:Z\n1:5\n}\n{\n}\n:VIEW_1\n{\nTYPE:3\n}\n"), &problems);
  ASSERT_EQ(d.pages.size(), 1u);
  // "Z" reads as zero, the gallery's type number. The second VIEW_1 would have set type 3, so this
  // also shows that the first section stays.
  EXPECT_EQ(d.pages[0].type, ViewerType::kGallery);
  EXPECT_EQ(d.pages[0].positions[0], (Point{5, 0}));
  EXPECT_EQ(problems.size(), 2u);  // TYPE "Z" and the missing y
}

}  // namespace
}  // namespace tsu
