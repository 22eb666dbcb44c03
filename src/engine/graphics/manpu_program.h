// Manga-symbol programs: a "_manpu" definition section read into what a slot shows and the
// bytes it runs, and the small machine that runs a few of those bytes each frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsu {

inline constexpr int kManpuSlots = 5;
inline constexpr size_t kManpuProgramBytes = 1000;
inline constexpr size_t kManpuFrames = 255;
inline constexpr size_t kManpuSounds = 10;
// Instructions one slot may run in one frame: a program that never ends its frame (a loop
// without a frame or wait inside) still hands the frame back.
inline constexpr int kManpuStepsPerFrame = 10;

namespace manpu_op {
enum : uint8_t {
  kEnd = 0,
  kFrame = 1,
  kFrameBy = 2,
  kX = 3,
  kXBy = 4,
  kY = 5,
  kYBy = 6,
  kAlpha = 7,
  kAlphaBy = 8,
  kRotation = 9,
  kRotationBy = 10,
  kWait = 11,
  kDefaultWait = 12,
  kLoop1 = 13,
  kLoop1End = 14,
  kLoop2 = 15,
  kLoop2End = 16,
  kZoom = 17,
  kZoomBy = 18,
  kHalt = 19,
  kEndFrame = 20,
  kLayer = 21,
  kShake = 22,
  kSound = 23,
};
}  // namespace manpu_op

// One frame line of a section, in the order read.
struct ManpuFrameLine {
  enum class Kind { kNumbered, kSheet, kList };
  Kind kind = Kind::kList;
  std::vector<std::string> names;  // numbered and listed pictures
  std::string sheet;               // GRA_S
  int columns = 0, rows = 0;
  bool reset = false;  // a TYPE line without CONT came before: the slot starts afresh
};

// A section as read; the anchor and layer words apply when the TYPE line is met, that is
// before the frames.
struct ManpuDefinition {
  enum class Anchor { kKeep, kAbsolute, kFace, kTop };
  bool typed = false;  // a TYPE line was read
  Anchor anchor = Anchor::kKeep;
  bool back = false;
  bool devote = false;
  bool cont = false;
  std::vector<ManpuFrameLine> frame_lines;
  std::vector<std::string> sounds;     // up to 10
  std::vector<uint8_t> program;        // ends with E, at most kManpuProgramBytes
  std::vector<std::string> bad_lines;  // instruction lines in error, as written
};

// The lines of one section (cleaned definition lines, without the ":" line).
ManpuDefinition ReadManpuDefinition(std::span<const std::string> section);

// Compiles one line of instructions separated by "," onto `program`; false (and the
// instruction stored as E) when an instruction or operand is not understood. `loops`
// holds the positions after the last "[" and "{", which "]" and "}" jump back to.
bool CompileManpuLine(std::string_view line, std::vector<uint8_t>& program, std::array<uint16_t, 2>& loops);

// The part of a slot its program changes.
struct ManpuMachine {
  std::vector<uint8_t> program;
  size_t pc = 0;
  std::array<int, 2> loop_counters{};
  int frame = 0;  // 1-based; 0 draws nothing
  int x = 0, y = 0;
  int alpha = 255;
  int rotation = 0;  // units of pi/128
  int zoom = 1000;   // thousandths
  int layer = 1;     // 0 behind the sprites, 1 in front
  int wait = 0;
  int default_wait = 2;
};

// What one frame of a program asks of the world around it.
struct ManpuFrameResult {
  bool ended = false;       // E: the slot is freed
  bool halted = false;      // H: the program stops, the picture stays
  int shake = -1;           // Q: 1 starts the continuous shake, 0 stops it
  std::vector<int> sounds;  // S: 1-based indices into the slot's list
};

// StepManpu for one running slot: the wait counts down by 1 + `frame_skip`; when it has
// run out, up to kManpuStepsPerFrame instructions run.
ManpuFrameResult RunManpuFrame(ManpuMachine& m, int frame_skip);

}  // namespace tsu
