// Manga-symbol programs: instruction bytes, the sections' keys, and the frame timing of the
// machine that runs them.
#include "engine/graphics/manpu_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsu {
namespace {

using Bytes8 = std::vector<uint8_t>;

Bytes8 CompileLine(const std::string& line, bool* ok = nullptr) {
  Bytes8 program;
  std::array<uint16_t, 2> loops{};
  const bool good = CompileManpuLine(line, program, loops);
  if (ok) *ok = good;
  return program;
}

ManpuMachine Machine(const std::vector<std::string>& lines) {
  ManpuMachine m;
  m.program = ReadManpuDefinition(lines).program;
  return m;
}

TEST(ManpuProgram, InstructionsCompileToTheirBytes) {
  struct Case {
    const char* text;
    Bytes8 bytes;
  };
  using namespace manpu_op;
  const Case cases[] = {
      {"3", {kFrame, 3}},      // a bare number is a frame
      {"P", {kFrame, 0}},      // empty operand: the default
      {"P+1", {kFrameBy, 1}},  // relative: signed byte
      {"P-2", {kFrameBy, 0xFE}},
      {"X=300", {kX, 0x2C, 0x01}},  // two bytes, little-endian
      {"Y-5", {kYBy, 0xFB, 0xFF}},
      {"F+10", {kAlphaBy, 10}},
      {"R200", {kRotation, 200}},
      {"W", {kWait, 0}},
      {"T", {kDefaultWait, 2}},
      {"M", {kZoom, 0xE8, 0x03}},  // 1000
      {"M+100", {kZoomBy, 100, 0}},
      {"H", {kHalt}},
      {"~", {kEndFrame}},
      {"U0", {kLayer, 0}},
      {"Q1", {kShake, 1}},
      {"S2", {kSound, 2}},
      {"E", {kEnd}},
      {"[2,1,]", {kLoop1, 2, 0, kFrame, 1, kLoop1End, 3, 0}},  // the end jumps after the start
      {" 1 , 2 ", {kFrame, 1, kFrame, 2}},                     // blanks around are dropped
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(CompileLine(c.text, &ok), c.bytes) << c.text;
    EXPECT_TRUE(ok) << c.text;
  }
}

TEST(ManpuProgram, InstructionsNotUnderstoodBecomeAnEnd) {
  for (const char* text : {"Z1", "PX", "W+1", "H2", "]5", "P+300", "X99999", "F=", "1,K,2"}) {
    bool ok = true;
    const Bytes8 program = CompileLine(text, &ok);
    EXPECT_FALSE(ok) << text;
    EXPECT_NE(std::find(program.begin(), program.end(), manpu_op::kEnd), program.end()) << text;
  }
  // The good instructions around a bad one stay.
  EXPECT_EQ(CompileLine("1,K,2"), (Bytes8{manpu_op::kFrame, 1, manpu_op::kEnd, manpu_op::kFrame, 2}));
}

TEST(ManpuProgram, SectionKeysGiveFramesTypeSoundsAndProgram) {
  const ManpuDefinition d = ReadManpuDefinition(
      std::vector<std::string>{"GRA_C:ASE,3", "TYPE:FACE,BACK,DEVOTE", "GRA_C:DROP,12", "GRA_S:SHEET,4,2",
                               "GRA:A, B ,C", "SE:SE1,SE2", "", "1,W5", "BAD!", "E"});
  ASSERT_EQ(d.frame_lines.size(), 4u);
  EXPECT_EQ(d.frame_lines[0].names, (std::vector<std::string>{"ASE1", "ASE2", "ASE3"}));
  EXPECT_FALSE(d.frame_lines[0].reset);                 // no TYPE line before it
  EXPECT_EQ(d.frame_lines[1].names.front(), "DROP01");  // two digits from ten frames on
  EXPECT_EQ(d.frame_lines[1].names.back(), "DROP12");
  EXPECT_TRUE(d.frame_lines[1].reset);
  EXPECT_EQ(d.frame_lines[2].kind, ManpuFrameLine::Kind::kSheet);
  EXPECT_EQ(d.frame_lines[2].columns, 4);
  EXPECT_EQ(d.frame_lines[2].rows, 2);
  EXPECT_EQ(d.frame_lines[3].names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(d.anchor, ManpuDefinition::Anchor::kFace);
  EXPECT_TRUE(d.back);
  EXPECT_TRUE(d.devote);
  EXPECT_FALSE(d.cont);
  EXPECT_EQ(d.sounds, (std::vector<std::string>{"SE1", "SE2"}));
  EXPECT_EQ(d.bad_lines, (std::vector<std::string>{"BAD!"}));
  using namespace manpu_op;
  EXPECT_EQ(d.program, (Bytes8{kFrame, 1, kWait, 5, kEnd, kEnd, kEnd}));
}

TEST(ManpuProgram, MissingOrWrongNumbersReadAsZero) {
  const ManpuDefinition d = ReadManpuDefinition(std::vector<std::string>{"GRA_C:X", "GRA_C:Y,ABC", "GRA_S:S,,2"});
  ASSERT_EQ(d.frame_lines.size(), 3u);
  EXPECT_TRUE(d.frame_lines[0].names.empty());
  EXPECT_TRUE(d.frame_lines[1].names.empty());
  EXPECT_EQ(d.frame_lines[2].columns, 0);
  EXPECT_EQ(d.program, Bytes8{manpu_op::kEnd});
}

TEST(ManpuProgram, AFrameWaitsTheDefaultWaitAndAWaitItsCount) {
  // Frame 1 shows for two frames (the default wait), frame 2 for two more and the five of
  // W5; the end comes in the tenth frame.
  ManpuMachine m = Machine({"1,2,W5,E"});
  std::vector<int> shown;
  bool ended = false;
  for (int i = 0; i < 12 && !ended; ++i) {
    ended = RunManpuFrame(m, 0).ended;
    shown.push_back(m.frame);
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST(ManpuProgram, SkippedFramesCountDownTheWait) {
  ManpuMachine m = Machine({"T6,1,2"});
  RunManpuFrame(m, 0);
  EXPECT_EQ(m.frame, 1);
  RunManpuFrame(m, 2);  // three periods passed: 6 -> 3
  EXPECT_EQ(m.frame, 1);
  RunManpuFrame(m, 8);
  EXPECT_EQ(m.frame, 2);
}

TEST(ManpuProgram, LoopsRepeatTheirCountAndAZeroCountForeverOncePerFrame) {
  ManpuMachine counted = Machine({"T0,[3,X+10,~,],H"});
  int frames = 0;
  while (!RunManpuFrame(counted, 0).halted && frames < 20) ++frames;
  EXPECT_EQ(counted.x, 30);
  EXPECT_EQ(frames, 3);

  // "[0" ... "]" never leaves, and the machine hands every frame back.
  ManpuMachine endless = Machine({"[0,X+1,]"});
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(RunManpuFrame(endless, 0).ended);
  EXPECT_EQ(endless.x, 50);

  // A long loop with nothing that ends the frame still stops after ten instructions.
  ManpuMachine busy = Machine({"{9999,Y+1,}"});
  RunManpuFrame(busy, 0);
  EXPECT_GT(busy.y, 0);
  EXPECT_LE(busy.y, kManpuStepsPerFrame);
}

TEST(ManpuProgram, RelativeValuesClampWrapAndAdd) {
  ManpuMachine m = Machine({"F100,F+100,F+100,R250,R+10,M+100,M+100,S0,S2,Q1,U0,H"});
  const ManpuFrameResult r = RunManpuFrame(m, 0);
  ManpuFrameResult rest = r;
  if (!rest.halted) rest = RunManpuFrame(m, 0);
  EXPECT_EQ(m.alpha, 255);
  EXPECT_EQ(m.rotation, 4);
  EXPECT_EQ(m.zoom, 1200);
  EXPECT_EQ(m.layer, 0);
  std::vector<int> sounds = r.sounds;
  sounds.insert(sounds.end(), rest.sounds.begin(), rest.sounds.end());
  EXPECT_EQ(sounds, std::vector<int>{2});
  EXPECT_TRUE(r.shake == 1 || rest.shake == 1);
  EXPECT_TRUE(rest.halted);
}

TEST(ManpuProgram, AProgramNeverOutgrowsItsSpace) {
  std::vector<std::string> lines(400, "X+1000,Y+1000");
  const ManpuDefinition d = ReadManpuDefinition(lines);
  EXPECT_LE(d.program.size(), kManpuProgramBytes);
  EXPECT_EQ(d.program.back(), manpu_op::kEnd);
}

}  // namespace
}  // namespace tsu
