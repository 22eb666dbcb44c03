// The configuration screen's keys of the "_system" definitions: speed buttons, hover
// images, the character-voice page, the slider layout and its test buttons.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"

namespace tsu {

inline constexpr int kVoiceFilterCount = 32;
inline constexpr int kSliderCount = 10;
inline constexpr int kVolumeTestCount = 5;  // voice, effect, loop, system, background voice

struct SettingsDefinitions {
  // 0: the knob moves along a slider; n > 0: a bar drawn in steps of n pixels.
  int volume_knob = 0;
  int sample_type = -1;  // -1 when "TW_SAMPLE_TYPE" is not given

  struct SpeedButton {
    Rect rect;
    int value = 0;
  };
  std::vector<SpeedButton> text_speed;  // slots 90 …
  std::vector<SpeedButton> auto_speed;  // slots 95 …

  struct HoverImage {
    int first = 0, count = 0, image = 0;
    Point offset;
  };
  std::vector<HoverImage> hover_images;

  bool has_filter_page = false;
  Rect filter_page;  // x1, y1, x2, y2 as a rectangle
  bool has_filter_button = false;
  Rect filter_button;      // dx, dy, w, h of an entry's "off" button
  Point filter_button_on;  // offset of its "on" button (same size)
  bool has_filter_volume = false;
  Rect filter_volume;
  bool has_filter_test = false;
  Rect filter_test;
  int filter_reverse = 0;

  struct Filter {
    bool used = false;
    std::string name;  // Shift-JIS name part
    Point at;
    int linked = -1;  // a linked entry (x = -1) shares entry `linked`'s settings
    int default_volume = 0;
  };
  std::array<Filter, kVoiceFilterCount> filters{};

  Size bar_size, mute_size, button_size, test_size;
  Point button_plus, button_minus;  // offsets of the + and − buttons from a slider
  struct Slider {
    bool used = false;
    Point at;
    int default_volume = 255;
    Point mute_off, mute_on, test;
  };
  std::array<Slider, kSliderCount> sliders{};
  struct VolumeTest {
    bool used = false;
    Point at;
    std::string name;
  };
  std::array<VolumeTest, kVolumeTestCount> tests{};
};

// Reads the keys of the configuration screen from cleaned "_system" lines; other keys are
// left to their readers. Numbers out of range leave their entry out.
SettingsDefinitions ReadSettingsDefinitions(std::span<const std::string> lines);

}  // namespace tsu
