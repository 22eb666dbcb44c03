// The configuration screen on a headless title: each control's effect on its setting,
// the sliders' buttons and drags, leaving with and without cancel (and the system data
// written either way), the character-voice page, the font chooser and one golden frame.
#include "engine/screens/settings/settings_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core/screen_stack.h"
#include "formats/config_record.h"
#include "kit/render/image_io.h"
#include "support/golden.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
using Patches = testing::ConfigPatches;
using render::MakePixel;
// The label, GAME and the jump back form an endless loop, so the title keeps running while a test
// drives the screen.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

// One flat colour for each picture, so a single pixel tells which layer was drawn there.
constexpr render::Pixel kBase = MakePixel(30, 40, 120), kOn = MakePixel(200, 40, 40), kKnob = MakePixel(40, 200, 40),
                        kHover = MakePixel(230, 210, 40), kVoicePage = MakePixel(90, 30, 90);

struct Log {
  std::vector<std::string> calls;
  int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

// Holds a reference to the run's log, not a copy, so the calls of all the roles end up in one
// list.
struct Sound : SoundRole {
  Log& log;
  explicit Sound(Log& l) : log(l) {}
  void ApplyVolumes(EngineContext&) override { log.calls.push_back("volumes"); }
  void ApplyMuteSettings(EngineContext&) override { log.calls.push_back("mutes"); }
  void PlaySystemSound(EngineContext&, SystemSound n) override {
    log.calls.push_back("system " + std::to_string(static_cast<int>(n)));
  }
  void PlayVoice(EngineContext&, const std::string& name) override { log.calls.push_back("voice " + name); }
  void PlayEffect(EngineContext&, const std::string& name) override { log.calls.push_back("effect " + name); }
  void PlayLoopEffect(EngineContext&, const std::string& name, int slot) override {
    log.calls.push_back("loop " + name + " " + std::to_string(slot));
  }
};
// Records the write and touches no file; the tests check how often the screen asks for it.
struct Saves : SaveRole {
  Log& log;
  explicit Saves(Log& l) : log(l) {}
  void WriteSystemData(EngineContext&, bool) override { log.calls.push_back("write-system-data"); }
};
// SetScreenMode also stores the mode in the shell, because the cancel test reads it back from
// there. OpenConfirmation only records the kind, so no panel opens.
struct SystemScreens : SystemScreensRole {
  Log& log;
  explicit SystemScreens(Log& l) : log(l) {}
  void SetScreenMode(EngineContext& ctx, int mode) override {
    log.calls.push_back("screen-mode " + std::to_string(mode));
    ctx.shell().screen_mode = mode;
  }
  void OpenConfirmation(EngineContext&, ConfirmKind kind) override {
    log.calls.push_back("confirm " + std::to_string(static_cast<int>(kind)));
  }
};
// Not part of BootAndOpen: the font chooser test installs it itself. The two strings keep a fresh
// build apart from one that reuses the font set.
struct Window : MessageWindowRole {
  Log& log;
  explicit Window(Log& l) : log(l) {}
  void BuildGlyphAtlas(EngineContext&, bool reuse_font_set) override {
    log.calls.push_back(reuse_font_set ? "atlas from file" : "atlas");
  }
};

// Places a control by patching the config field that belongs to its slot. The field pointer is
// dereferenced unchecked, so the slot must have a layout field; the speed buttons get their places
// from the _system script instead.
void SetRect(Patches& p, int slot, Rect r) { p.push_back({LayoutRectField(slot)->name, {r.x, r.y, r.w, r.h}}); }

// Switches and buttons sit on a grid of 40 × 16 cells; sliders are 200 pixels wide.
Rect Cell(int i) { return {20 + (i % 8) * 76, 20 + (i / 8) * 24, 40, 16}; }
// The default knob picture is 20 pixels wide, which leaves 180 pixels of travel. The click
// positions and knob places expected below rest on both numbers.
constexpr int kSliderWidth = 200;
// Rows are 24 pixels apart and 20 high, so sliders never overlap; row 7, the last one used, ends
// at y 448 on the 480-line screen.
Rect SliderRect(int row) { return {200, 260 + row * 24, kSliderWidth, 20}; }

// A title with an idling story whose _system script and pictures the test chooses. Tests work in
// the order construct, BootAndOpen, then ClickAt or Queue, and read the results from G, the shell
// and the log.
struct SettingsRun : GraphicsRun {
  Log log;
  // An empty picture list means the default base, lit layer and knob. A test that passes its own
  // list replaces all three, so it must name each picture it needs.
  SettingsRun(const Patches& patches, const std::string& system, std::vector<Picture> pictures = {})
      : GraphicsRun(Sources{{"_start", kIdle}, {"_system", system}},
                    pictures.empty() ? std::vector<Picture>{{"sys_cfg1", 640, 480, kBase},
                                                            {"sys_cfg2", 640, 480, kOn},
                                                            {"sys_cfg3", 20, 20, kKnob}}
                                     : pictures,
                    patches) {}
  // The recording roles go in after the boot and before the screen opens, so that the calls the
  // screen makes reach the log. False means that either the boot or the opening failed.
  bool BootAndOpen() {
    if (!Boot()) return false;
    Roles& roles = engine->roles();
    roles.Install(std::make_unique<Sound>(log));
    roles.Install(std::make_unique<Saves>(log));
    roles.Install(std::make_unique<SystemScreens>(log));
    Frames(2);
    return Open();
  }
  // May be called again while the screen is open or after it was left; the tests do so to start
  // from new settings.
  bool Open() { return screen().Open(*engine, 0); }
  // The cast is to a reference, so a screen of another type throws instead of giving null.
  SettingsScreen& screen() {
    return dynamic_cast<SettingsScreen&>(*engine->screens().Find(Layer::kSubScreen, SubScreen::Settings));
  }
  int32_t& G(int i) { return engine->vars().G(i); }
  // Stamps the event for the next frame and runs that frame, so the screen has seen the event when
  // this returns.
  void Queue(InputEvent::Kind kind, Point at, int buttons = 0) {
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = kind, .x = at.x, .y = at.y, .buttons = buttons});
    Frames(1);
  }
  // Move, press and release each take a frame of their own, so one click costs three frames. That
  // matters where a test counts frames, as with the lock after a change of screen mode.
  void ClickAt(Point at, int buttons = kButtonLeft) {
    Queue(InputEvent::Kind::Move, at);
    Queue(InputEvent::Kind::Down, at, buttons);
    Queue(InputEvent::Kind::Up, at, buttons);
  }
  bool IsOpen() { return engine->shell().sub_screen == SubScreen::Settings; }
};

Point Centre(Rect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

// Every case starts from a value other than the expected one, so a click without effect fails.
// Slots 3 and 4 write 0 and 1 to the same setting, G61. Slot 33 sets a single bit: 5 (binary 101)
// becomes 7 (111), and the other codes' bits stay.
TEST(SettingsScreen, EachSwitchAndButtonSetsItsSetting) {
  struct Case {
    int slot;
    int g;
    int before, after;
  };
  const std::vector<Case> cases = {
      {3, 61, 1, 0},   {4, 61, 0, 1},   {6, 62, 0, 1},   {8, 63, 0, 1},   {10, 64, 0, 1},   {13, 65, 0, 2},
      {16, 66, 0, 2},  {19, 95, 0, 1},  {22, 98, 1, 0},  {31, 68, 0, 1},  {33, 70, 5, 7},   {50, 86, 0, 2},
      {72, 59, 0, 1},  {74, 54, 0, 1},  {76, 55, 0, 1},  {78, 56, 0, 1},  {80, 57, 0, 1},   {83, 49, 1, 0},
      {229, 60, 0, 1}, {230, 53, 0, 1}, {232, 52, 0, 1}, {233, 82, 4, 0}, {91, 58, 0, 128}, {99, 69, 0, 40},
  };
  Patches p;
  for (size_t i = 0; i < cases.size(); ++i) {
    // The speed buttons, slots 91 and 99, are skipped here. They are the last two of the 24 cases,
    // so cells 22 and 23 stay free for the script lines below.
    if (cases[i].slot < 90 || cases[i].slot > 99) SetRect(p, cases[i].slot, Cell(static_cast<int>(i)));
  }
  p.push_back({"voice_off_code_01", "B"});  // slot 33 is the switch of voice-off code 1
  p.push_back({"option_variable_0", 30});   // option group 0 is tied to V30
  const Rect text_speed = Cell(static_cast<int>(cases.size()) - 2),
             auto_speed = Cell(static_cast<int>(cases.size()) - 1);
  // Slot 91 is the second TEXT_SPD button, with value 128, and slot 99 the fifth AUTO_SPD button,
  // with value 40. The first four AUTO_SPD buttons are fillers in the corner, needed only to reach
  // the fifth.
  const std::string system = "TEXT_SPD,2,0,40,16,20,400,0," + std::to_string(text_speed.x) + "," +
                             std::to_string(text_speed.y) + ",128\nAUTO_SPD,5,0,40,16,1,1,0,1,1,0,1,1,0,1,1,0," +
                             std::to_string(auto_speed.x) + "," + std::to_string(auto_speed.y) + ",40\n";
  SettingsRun run(p, system);
  ASSERT_TRUE(run.BootAndOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    ASSERT_EQ(run.screen().control(c.slot).kind, 1);
    run.G(c.g) = c.before;
    run.ClickAt(Centre(run.screen().control(c.slot).rect));
    EXPECT_EQ(run.G(c.g), c.after);
    EXPECT_TRUE(run.IsOpen());
  }
  EXPECT_EQ(run.log.Count("mutes"), 3);                                      // slots 19, 22 and 230
  EXPECT_EQ(run.log.Count("system 1"), static_cast<int>(cases.size()) - 2);  // not the speed buttons
  // The option group's variable takes the group's value when the screen is left.
  run.screen().Leave(*run.engine, false);
  // The click on slot 50 left G86 at 2, and option_variable_0 names V30 as the place to copy it
  // to.
  EXPECT_EQ(run.engine->vars().V(30), 2);
}

TEST(SettingsScreen, SlidersFollowTheMouseAndTheirButtonsStepBy16) {
  struct Case {
    int slot;
    int g;
    int before;
    int dx;  // from the slider's left edge; -1 the − button, -2 the + button
    int after;
  };
  // The expected values fit (dx − 10) × 255 / 180, cut to a whole number and held to 0–255: the
  // knob is centred on the pointer. So 100 gives 127, 55 gives 63, 190 gives 255 and 5 gives 0.
  // The buttons clamp too: 10 − 16 gives 0 and 250 + 16 gives 255.
  const std::vector<Case> cases = {
      {23, 90, 100, 10, 0},  {25, 92, 0, 100, 127},  {27, 94, 0, kSliderWidth - 10, 255},
      {29, 67, 0, 100, 127}, {81, 58, 0, 55, 63},    {71, 69, 0, 5, 0},
      {24, 91, 10, -1, 0},   {24, 91, 250, -2, 255}, {26, 93, 100, -2, 116},
  };
  Patches p;
  const std::vector<int> sliders = {23, 24, 25, 26, 27, 29, 81, 71};
  for (size_t row = 0; row < sliders.size(); ++row) SetRect(p, sliders[row], SliderRect(static_cast<int>(row)));
  SettingsRun run(p, "VOL_BTN_SIZE,16,16\nVOL_BTN-,-20,0\nVOL_BTN+,204,0\n");
  ASSERT_TRUE(run.BootAndOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot) + " at " + std::to_string(c.dx));
    const SettingsScreen::Control& control = run.screen().control(c.slot);
    ASSERT_EQ(control.kind, 2);
    run.G(c.g) = c.before;
    const Rect r = control.rect;
    // Button offsets count from the slider's left edge: − covers x −20 to −4 and + covers 204 to
    // 220, so −12 and 210 fall inside them.
    const Point at = c.dx == -1   ? Point{r.x - 12, r.y + 4}
                     : c.dx == -2 ? Point{r.x + 210, r.y + 4}
                                  : Point{r.x + c.dx, r.y + 5};
    run.ClickAt(at);
    EXPECT_EQ(run.G(c.g), c.after);
  }
  // A drag carries the slider along until the button is released.
  const Rect r = run.screen().control(25).rect;
  run.Queue(InputEvent::Kind::Move, {r.x + 10, r.y + 5});
  run.Queue(InputEvent::Kind::Down, {r.x + 10, r.y + 5}, kButtonLeft);
  // 30 pixels down is already inside the row below, slot 26's slider; the slider that was pressed
  // must keep following the pointer.
  run.Queue(InputEvent::Kind::Move, {r.x + 100, r.y + 30});
  EXPECT_EQ(run.G(92), 127);
  run.Queue(InputEvent::Kind::Up, {r.x + 100, r.y + 30}, kButtonLeft);
  run.Queue(InputEvent::Kind::Move, {r.x + 10, r.y + 5});
  EXPECT_EQ(run.G(92), 127);
}

TEST(SettingsScreen, RightClickLeavesCancellingOnlyWhenACancelControlExists) {
  for (bool with_cancel : {false, true}) {
    SCOPED_TRACE(with_cancel ? "with cancel" : "without cancel");
    Patches p;
    SetRect(p, 23, SliderRect(0));
    SetRect(p, 1, Cell(0));
    if (with_cancel) SetRect(p, 65, Cell(1));
    SettingsRun run(p, "");
    ASSERT_TRUE(run.BootAndOpen());
    // The value is set before the screen is opened once more, so that 200 is what a cancel has to
    // bring back.
    run.G(90) = 200;
    ASSERT_TRUE(run.Open());
    run.ClickAt({SliderRect(0).x + 10, SliderRect(0).y + 5});
    ASSERT_EQ(run.G(90), 0);
    run.ClickAt(Centre(Cell(0)));  // full screen
    EXPECT_EQ(run.engine->shell().screen_mode, 1);
    // Waits out the ten frames in which clicks are ignored after a change of screen mode;
    // otherwise the right click would be lost.
    run.Frames(12);
    // From here the log holds only what leaving does: sound 2 and the mutes applied again for a
    // cancel, sound 3 for a plain exit, and one write in both cases.
    run.log.calls.clear();
    run.ClickAt({5, 470}, kButtonRight);
    EXPECT_FALSE(run.IsOpen());
    EXPECT_EQ(run.G(90), with_cancel ? 200 : 0);
    EXPECT_EQ(run.engine->shell().screen_mode, with_cancel ? 0 : 1);
    EXPECT_EQ(run.log.Count("system 2"), with_cancel ? 1 : 0);
    EXPECT_EQ(run.log.Count("system 3"), with_cancel ? 0 : 1);
    EXPECT_EQ(run.log.Count("mutes"), with_cancel ? 1 : 0);
    EXPECT_EQ(run.log.Count("write-system-data"), 1);
  }
}

// Saved switch values of any size (a damaged save) are drawn without overflowing (the
// sanitizer build checks the arithmetic of every frame's lit switches).
TEST(SettingsScreen, SavedSwitchValuesOfAnySizeAreDrawn) {
  Patches p;
  SetRect(p, 3, Cell(0));
  SetRect(p, 4, Cell(1));
  SettingsRun run(p, "");
  ASSERT_TRUE(run.BootAndOpen());
  // G61 is shared by slots 3 and 4, whose own values are 0 and 1, so none of these three values
  // belongs to either switch.
  for (const int32_t value : {INT32_MAX, INT32_MIN, 2}) {
    run.G(61) = value;
    run.Frames(2);
    EXPECT_TRUE(run.IsOpen()) << value;
  }
}

// A slider's saved value of any size shows and moves as the nearest end: its knob sits at
// the end, and a button steps from there.
TEST(SettingsScreen, SavedSliderValuesOfAnySizeShowAsTheNearestEnd) {
  Patches p;
  SetRect(p, 23, SliderRect(0));
  SettingsRun run(p, "VOL_BTN_SIZE,16,16\nVOL_BTN-,-20,0\nVOL_BTN+,204,0\n");
  ASSERT_TRUE(run.BootAndOpen());
  const Rect r = SliderRect(0);
  struct Case {
    int32_t saved;
    int knob_x;  // the knob's left edge: value × (200 − 20) / 256
    Point button;
    int after;
  };
  // The largest value counts as 255: the knob sits at 255 × 180 / 256 = 179, and − gives 255 − 16
  // = 239. The smallest counts as 0: the knob is at the left edge, and + gives 16.
  for (const Case& c :
       {Case{INT32_MAX, r.x + 179, {r.x - 12, r.y + 4}, 239}, Case{INT32_MIN, r.x, {r.x + 210, r.y + 4}, 16}}) {
    SCOPED_TRACE(c.saved);
    run.G(90) = c.saved;
    // Moves the pointer to an empty corner; the frame this runs also draws the value just stored,
    // which the pixel check needs.
    run.Queue(InputEvent::Kind::Move, {5, 470});
    EXPECT_EQ(run.At(c.knob_x + 10, r.y + 10), kKnob);
    run.ClickAt(c.button);
    EXPECT_EQ(run.G(90), c.after);
  }
}

TEST(SettingsScreen, LeavingControlsAndTheScreenModeLock) {
  Patches p;
  // Slots 0, 2 and 4 take cells of the same number; 64, 67 and 68 take cells 8, 11 and 12 in the
  // second row.
  for (int slot : {0, 2, 4, 64, 67, 68}) SetRect(p, slot, Cell(slot % 8 + (slot >= 64 ? 8 : 0)));
  SettingsRun run(p, "");
  ASSERT_TRUE(run.BootAndOpen());
  run.ClickAt(Centre(run.screen().control(2).rect));
  EXPECT_EQ(run.log.Count("screen-mode 2"), 1);
  // For ten frames every click is ignored.
  run.ClickAt(Centre(run.screen().control(4).rect));
  EXPECT_EQ(run.G(61), 0);
  run.Frames(10);
  run.ClickAt(Centre(run.screen().control(4).rect));
  EXPECT_EQ(run.G(61), 1);
  // One sound for slot 2 and one for the accepted click on slot 4; the ignored click made none.
  EXPECT_EQ(run.log.Count("system 1"), 2);

  // An empty string stands for a control that leaves without a confirmation. Each of the three
  // closes the screen, which is why the loop opens it again.
  for (auto [slot, confirm] :
       std::vector<std::pair<int, std::string>>{{64, ""}, {67, "confirm 3"}, {68, "confirm 2"}}) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(run.Open());
    run.log.calls.clear();
    run.ClickAt(Centre(run.screen().control(slot).rect));
    EXPECT_FALSE(run.IsOpen());
    EXPECT_EQ(run.log.Count("write-system-data"), 1);
    if (!confirm.empty()) {
      EXPECT_EQ(run.log.Count(confirm), 1);
    }
  }
}

TEST(SettingsScreen, CharacterPageLinksEntriesAndPlaysTheirTests) {
  // Control places are offsets from an entry's own position: entry 0 at (20, 40) has its volume at
  // x 20, its test at 230, off at 280 and on at 320. Entry 2 has −1 for its x and follows entry 0.
  const std::string system =
      "FILTER_PAGE,500,440,600,470\nFILTER_VOLUME,0,0,200,20\nFILTER_TEST,210,0,40,20\n"
      "FILTER_BUTTON,260,0,30,20,300,0\nFLT00,HAL,20,40,200\nFLT01,AKI,20,80,150\nFLT02,HAL2,-1,0,200\n";
  SettingsRun run({}, system,
                  {{"sys_cfg1", 640, 480, kBase},
                   {"sys_cfg2", 640, 480, kOn},
                   {"sys_cfg3", 20, 20, kKnob},
                   {"sys_pv1", 640, 480, kVoicePage},
                   {"sys_pv2", 640, 480, kOn}});
  ASSERT_TRUE(run.BootAndOpen());
  SettingsScreen& s = run.screen();
  // Entry n keeps its volume in G(10 + n), while G45 holds one bit for each entry that is switched
  // off.
  for (int g : {10, 11, 12}) run.G(g) = 0;
  EXPECT_EQ(s.control(102).kind, 0);  // the linked entry has no controls of its own
  // Entry controls do nothing on the main page.
  run.ClickAt({20 + 100, 45});
  EXPECT_EQ(run.G(10), 0);
  run.ClickAt({550, 450});
  ASSERT_TRUE(s.character_page());
  run.ClickAt({20 + 100, 45});
  EXPECT_EQ(run.G(10), 127);
  EXPECT_EQ(run.G(12), 127);
  EXPECT_EQ(run.G(11), 0);
  run.ClickAt({20 + 270, 85});  // entry 1 off
  run.ClickAt({20 + 270, 45});  // entry 0 off, and its linked entry 2
  // Entry 1 set bit 1, then entry 0 set bits 0 and 2 together. Switching entry 0 on clears both
  // again and leaves entry 1's bit.
  EXPECT_EQ(run.G(45), 0b111);
  run.ClickAt({20 + 310, 45});  // entry 0 on again
  EXPECT_EQ(run.G(45), 0b010);
  run.ClickAt({20 + 220, 85});
  // The test voice is the entry's name with _TEST added. Entry 1 is still switched off here, and
  // its test plays all the same.
  EXPECT_EQ(run.log.Count("voice AKI_TEST"), 1);
  // A right click goes back to the main page; the next leaves.
  run.ClickAt({5, 470}, kButtonRight);
  EXPECT_FALSE(s.character_page());
  EXPECT_TRUE(run.IsOpen());
  run.ClickAt({5, 470}, kButtonRight);
  EXPECT_FALSE(run.IsOpen());
}

TEST(SettingsScreen, ResetRestoresTheDefaults) {
  Patches p;
  SetRect(p, 66, Cell(0));
  p.push_back({"sound_defaults[0]", 200});  // default master volume
  p.push_back({"default_window_opacity", 180});
  SettingsRun run(p, "FLT00,HAL,20,40,160\n");
  ASSERT_TRUE(run.BootAndOpen());
  // 9 differs from every default expected below, so a setting that the reset misses shows up.
  for (int g : {10, 45, 53, 61, 67, 70, 90, 95}) run.G(g) = 9;
  run.ClickAt(Centre(Cell(0)));
  EXPECT_EQ(run.G(90), 200);
  EXPECT_EQ(run.G(67), 180);
  EXPECT_EQ(run.G(10), 160);
  for (int g : {45, 53, 61, 70, 95}) EXPECT_EQ(run.G(g), 0) << g;
  EXPECT_EQ(run.log.Count("volumes"), 1);
}

TEST(SettingsScreen, MissingPicturesLeaveTheirFeatureOutOrTheScreenClosed) {
  // Boot is called on its own, not through BootAndOpen, so that the refusal checked next can only
  // come from Open.
  SettingsRun without_base({}, "", {{"sys_cfg2", 640, 480, kOn}});
  ASSERT_TRUE(without_base.Boot());
  EXPECT_FALSE(without_base.Open());
  EXPECT_FALSE(without_base.IsOpen());
  EXPECT_TRUE(without_base.Reported("sys_cfg1"));

  // Only the base: the screen opens and draws it, the hovered control without any layer.
  Patches p;
  SetRect(p, 3, Cell(0));
  SettingsRun base_only(p, "", {{"sys_cfg1", 640, 480, kBase}});
  ASSERT_TRUE(base_only.BootAndOpen());
  base_only.Queue(InputEvent::Kind::Move, Centre(Cell(0)));
  base_only.Frames(1);
  // Two pixels inside the hovered cell: with neither a lit nor a hover picture loaded, the base
  // must show through.
  EXPECT_EQ(base_only.At(Cell(0).x + 2, Cell(0).y + 2), kBase);
}

TEST(SettingsScreen, FontChooserAppliesAFaceAndRebuildsTheGlyphs) {
  Patches p;
  SetRect(p, 30, Cell(0));
  SettingsRun run(p, "");
  ASSERT_TRUE(run.BootAndOpen());
  run.engine->roles().Install(std::make_unique<Window>(run.log));
  SettingsScreen& s = run.screen();
  run.ClickAt(Centre(Cell(0)));
  ASSERT_TRUE(s.font_chooser_open());
  const std::vector<std::string>& names = run.engine->fonts().Names();
  ASSERT_FALSE(names.empty());
  const std::string before = run.engine->config().font_name;
  // Picks a face other than the current one where it can: the first name, or the second if the
  // first is already in use. With a single face installed, the pick may be the current one.
  const int pick = names.size() > 1 && names[0] == before ? 1 : 0;

  // A right click closes without applying, and the bold switch returns.
  run.ClickAt(Centre(s.ChooserEntryRect(*run.engine, SettingsScreen::ChooserEntry::kBold)));
  // The bold switch reaches the config at once, before Apply, so closing by right click has to
  // undo it. The picked name must leave the config unchanged as well.
  EXPECT_EQ(run.engine->config().font_bold, 1);
  run.ClickAt(Centre(s.ChooserNameRect(*run.engine, pick)));
  run.ClickAt({5, 5}, kButtonRight);
  EXPECT_FALSE(s.font_chooser_open());
  EXPECT_EQ(run.engine->config().font_bold, 0);
  EXPECT_EQ(run.engine->config().font_name, before);
  EXPECT_EQ(run.log.Count("atlas"), 0);
  EXPECT_TRUE(run.IsOpen());

  run.ClickAt(Centre(Cell(0)));
  run.ClickAt(Centre(s.ChooserNameRect(*run.engine, pick)));
  run.ClickAt(Centre(s.ChooserEntryRect(*run.engine, SettingsScreen::ChooserEntry::kSizeMinus2)));
  run.ClickAt(Centre(s.ChooserEntryRect(*run.engine, SettingsScreen::ChooserEntry::kApply)));
  EXPECT_FALSE(s.font_chooser_open());
  EXPECT_EQ(run.engine->config().font_name, names[static_cast<size_t>(pick)]);
  EXPECT_EQ(run.engine->config().font_adj, -2);
  // Exactly one build, recorded as "atlas" and not "atlas from file": the new face needs fresh
  // glyphs.
  EXPECT_EQ(run.log.Count("atlas"), 1);
}

// The golden frame: lit switches, a hovered control from the hover layer, knobs and a
// volume bar drawn in steps.
TEST(SettingsScreenGolden, LitControlsKnobsAndHover) {
  Patches p;
  for (int slot : {3, 4, 5, 6, 14, 15, 16}) SetRect(p, slot, Cell(slot));
  SetRect(p, 23, SliderRect(0));
  SetRect(p, 24, SliderRect(1));
  SettingsRun run(p, "",
                  {{"sys_cfg1", 640, 480, kBase},
                   {"sys_cfg2", 640, 480, kOn},
                   {"sys_cfg3", 20, 20, kKnob},
                   {"sys_cfg4", 640, 480, kHover}});
  ASSERT_TRUE(run.BootAndOpen());
  // G61 = 1 lights slot 4 and G66 = 2 lights slot 16. The volumes put the knobs at 128 × 180 / 256
  // = 90 and 255 × 180 / 256 = 179 pixels from the left edge.
  run.G(61) = 1;
  run.G(66) = 2;
  run.G(90) = 128;
  run.G(91) = 255;
  run.Queue(InputEvent::Kind::Move, Centre(Cell(5)));
  run.Frames(2);
  const render::Image& frame = run.kit.Screen();
  ExpectGoldenFrame(frame, "settings_screen.png", {}, 0);
}

}  // namespace
}  // namespace tsu::testing
