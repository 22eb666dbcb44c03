// The values of the engine configuration that lay out the message window, its name box,
// click-wait icon and quick buttons, read once into named fields.
#pragma once

#include <array>
#include <cstdint>

#include "base/rect.h"
#include "engine/config/engine_config.h"

namespace tsu {

// The window's values in the order of system values 182–195 (icon X, Y first).
struct WindowLayoutValues {
  Point icon;      // click-wait icon after the last character (modes 1, 2)
  Point window;    // window picture's top-left
  Rect text_area;  // offset from the window, width and height
  int chars_per_line = 0;
  int lines_per_page = 0;
  int pitch = 0;  // character pitch
  int line_height = 0;
  Point name_box;  // name box frame, from the window
};

// Bits of the configuration's message_window_switch.
namespace window_switch {
constexpr uint8_t kAutoLayout = 0x01;        // characters and lines follow the text area
constexpr uint8_t kNameInWindow = 0x02;      // the name is drawn on the window, without its frame
constexpr uint8_t kCentredName = 0x04;       // the name is centred in its box
constexpr uint8_t kButtonsOnScreen = 0x08;   // button positions count from the screen, not the window
constexpr uint8_t kIconPingPong = 0x10;      // the click-wait icon runs forward and back
constexpr uint8_t kHighlightButtons = 0x20;  // hover draws "SYS_QB_ON" over the A picture
constexpr uint8_t kDimLoadButtons = 0x40;    // buttons 5–8 at half strength, not hidden, on the title
}  // namespace window_switch

struct WindowConfig {
  // message_window: window X, Y, text X, Y, text width, height, characters per line, lines
  // per page, pitch, line height, name box X, Y (system values 184–195 in order).
  WindowLayoutValues normal;
  Point icon_offset;  // click_icon_offset: the click-wait icon from the window in mode 0
  // full_screen_text_area: X, Y, width, height; full_screen_lines: its characters and lines.
  Rect full_text_area;
  int full_chars_per_line = 0;
  int full_lines_per_page = 0;
  Point name_text_offset;           // name_text_offset: the name text inside its box
  Size name_box_size;               // the name text picture (0 gives 240 × 40)
  uint8_t switches = 0;             // message_window_switch
  int hover_zoom = 0;               // button_hover_zoom: the largest hover zoom, 0 = none
  int icon_frames = 0;              // click_icon_frames[0]: frames of "sys_clickw"; 0 = no icon
  int icon_delay = 0;               // click_icon_frames[1]: frames per icon frame
  std::array<Point, 16> buttons{};  // quick_button_xy

  bool Has(uint8_t bit) const { return (switches & bit) != 0; }
};

inline WindowConfig WindowConfigOf(const EngineConfiguration& c) {
  WindowConfig w;
  const auto& m = c.message_window;
  w.normal.window = {m[0], m[1]};
  w.normal.text_area = {m[2], m[3], m[4], m[5]};
  w.normal.chars_per_line = m[6];
  w.normal.lines_per_page = m[7];
  w.normal.pitch = m[8];
  w.normal.line_height = m[9];
  w.normal.name_box = {m[10], m[11]};
  w.icon_offset = {c.click_icon_offset[0], c.click_icon_offset[1]};
  w.normal.icon = w.icon_offset;
  w.full_text_area = {c.full_screen_text_area[0], c.full_screen_text_area[1], c.full_screen_text_area[2],
                      c.full_screen_text_area[3]};
  w.name_text_offset = {c.name_text_offset[0], c.name_text_offset[1]};
  w.full_chars_per_line = c.full_screen_lines[0];
  w.full_lines_per_page = c.full_screen_lines[1];
  w.name_box_size = {c.name_box_size[0] > 0 ? c.name_box_size[0] : 240,
                     c.name_box_size[1] > 0 ? c.name_box_size[1] : 40};
  w.switches = c.message_window_switch;
  w.hover_zoom = c.button_hover_zoom;
  w.icon_frames = c.click_icon_frames[0];
  w.icon_delay = c.click_icon_frames[1];
  for (size_t i = 0; i < w.buttons.size(); ++i) w.buttons[i] = {c.quick_button_xy[i][0], c.quick_button_xy[i][1]};
  return w;
}

}  // namespace tsu
