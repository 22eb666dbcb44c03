// Scripted input for the headless kit: one event per line, keyed by frame.
//
//   FRAME move X Y              FRAME click X Y [left|right|middle]   (down, up next frame)
//   FRAME down|up X Y [button]  FRAME wheel N
//   FRAME key NAME down|up      FRAME drop NAME
//   FRAME menu CAPTION          FRAME text STRING (completes the active text field)
//   FRAME focus on|off          FRAME close
//   FRAME shot NAME             (a screenshot of that frame)
//   after SCRIPT                (the lines below count their frames from the first frame
//                                the story runs SCRIPT: frame 1 is the next one)
//   FRAME pad BUTTON down|up    (a game controller's button: a, b, x, y, back, start,
//                                lb, rb, up, down, left, right)
// `#` starts a comment. Key NAME is a scan code (0x1D), a letter, or one of esc, enter,
// backspace, space, lctrl, rctrl, lshift, rshift, up, down, left, right, pageup, pagedown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/key_names.h"

namespace tsu {

struct InputEvent {
  enum class Kind { Move, Down, Up, Wheel, Key, Drop, Menu, Text, Focus, Close, Shot, Pad };
  int frame = 0;
  Kind kind = Kind::Move;
  int x = 0;
  int y = 0;
  int buttons = 0;   // Down/Up: button bits
  int amount = 0;    // Wheel: notches
  int key = 0;       // Key: scan code; Pad: the PadButton
  bool on = false;   // Key, Pad: down; Focus: active
  std::string text;  // Drop, Menu, Text, Shot (UTF-8 as written)
  // The script whose start the frame counts from (upper case), empty for the run's start.
  std::string anchor;
};

struct InputScript {
  std::vector<InputEvent> events;  // sorted by frame, file order kept within a frame
  std::string error;               // empty when the text parsed
  int error_line = 0;
};

InputScript ParseInputScript(std::string_view text);

}  // namespace tsu
