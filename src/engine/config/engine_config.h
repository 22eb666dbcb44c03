// The title's engine configuration ("_CONFIG.TAL") and the values read with it from the
// settings store.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "base/rect.h"

namespace tsu {

constexpr size_t kConfigRecordSize = 4096;
constexpr int kLayoutRectCount = 300;

struct LayoutRect {
  Rect rect;
  bool valid = false;
};

// Every field of the configuration record the engine reads, plus the settings-store
// values read with it. Texts are Shift-JIS.
struct EngineConfiguration {
  Bytes record;  // the 4096-byte zero-filled buffer as read

  std::string title_id;
  std::string window_caption;
  std::string registry_key;
  std::string registry_section;
  std::array<std::string, 4> default_names;
  std::array<std::string, 4> names;
  bool names_changed = false;

  int screen_width = 640;   // ScreenWidth
  int screen_height = 480;  // ScreenHeight
  uint8_t window_size_policy = 0;  // WindowSizePolicy: 0 free, 1 fixed, 2 not below standard
  std::array<uint8_t, 6> key_disable{};  // W; S and L; A; R; Up and Down; PgUp and PgDn
  uint8_t text_wait_mode = 0;    // TextWaitMode
  uint8_t name_bracket_mode = 0; // NameBracketMode

  std::array<LayoutRect, kLayoutRectCount> layout_rects{};  // LayoutRects

  // Settings-store values of the title key.
  std::string cd_dir;
  int screen_mode = 0;  // CFG_SCR
};

}  // namespace tsu
