// Reading the configuration screen's "_system" keys.
#include "engine/screens/settings/settings_definitions.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "engine/script/definition_text.h"

namespace tsu {

namespace {

// Reads the configuration lines one at a time and lets the first field choose which part of
// SettingsDefinitions to fill. Some keys must match exactly and others only by their beginning;
// unknown keys change nothing. A repeated key overwrites what the earlier line set, except for
// CFG_OM, which adds an image each time. The small helpers take runs of fields from a given
// number, so the numbers in each branch are the layout of that line.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Positions, sizes and slot numbers are clamped as they are read, so no later sum overflows.
Size SizeOf(const std::string& line) { return {FieldCoordinate(line, 1), FieldCoordinate(line, 2)}; }
Point PointAt(const std::string& line, int n) { return {FieldCoordinate(line, n), FieldCoordinate(line, n + 1)}; }
// The last two fields are a width and a height. FILTER_PAGE goes through FieldCorners instead.
Rect RectAt(const std::string& line, int n) {
  return {FieldCoordinate(line, n), FieldCoordinate(line, n + 1), FieldCoordinate(line, n + 2),
          FieldCoordinate(line, n + 3)};
}

// Field 1 is the count and fields 3 and 4 the size shared by the row; from field 5 each button
// takes x, y and its value, so the third uses fields 11 to 13. The old row is cleared first, so a
// count of 0 or less leaves it empty.
void ReadSpeedButtons(const std::string& line, std::vector<SettingsDefinitions::SpeedButton>& into) {
  const int n = FieldInt(line, 1), w = FieldCoordinate(line, 3), h = FieldCoordinate(line, 4);
  into.clear();
  // Five slots belong to each row of buttons.
  for (int i = 0; i < n && i < 5; ++i) {
    into.push_back(
        {{FieldCoordinate(line, 5 + 3 * i), FieldCoordinate(line, 6 + 3 * i), w, h}, FieldInt(line, 7 + 3 * i)});
  }
}

// Test buttons of the slider layout, in the order of their slots 270 … 274.
constexpr std::array<std::string_view, kVolumeTestCount> kTestKeys = {"VOL_TEST_CV", "VOL_TEST_SE", "VOL_TEST_LPSE",
                                                                      "VOL_TEST_SYS", "VOL_TEST_BGCV"};

}  // namespace

SettingsDefinitions ReadSettingsDefinitions(std::span<const std::string> lines) {
  SettingsDefinitions d;
  for (const std::string& line : lines) {
    const std::string key = Field(line, 0);
    if (key == "VOLUME_KNOB") {
      // A negative value becomes 0.
      d.volume_knob = std::max(0, FieldCoordinate(line, 1));
    } else if (key == "TW_SAMPLE_TYPE") {
      d.sample_type = FieldInt(line, 1);
    } else if (key == "TEXT_SPD") {
      ReadSpeedButtons(line, d.text_speed);
    } else if (key == "AUTO_SPD") {
      ReadSpeedButtons(line, d.auto_speed);
    } else if (key == "CFG_OM") {
      d.hover_images.push_back(
          {FieldCoordinate(line, 1), FieldCoordinate(line, 2), FieldInt(line, 3), PointAt(line, 4)});
    } else if (key == "FILTER_PAGE") {
      // The has_ members tell a key that was absent from one whose values are all 0.
      d.has_filter_page = true;
      d.filter_page = FieldCorners(line, 1);
    } else if (key == "FILTER_BUTTON") {
      d.has_filter_button = true;
      d.filter_button = RectAt(line, 1);
      d.filter_button_on = PointAt(line, 5);
    } else if (key == "FILTER_VOLUME") {
      d.has_filter_volume = true;
      d.filter_volume = RectAt(line, 1);
    } else if (key == "FILTER_TEST") {
      d.has_filter_test = true;
      d.filter_test = RectAt(line, 1);
    } else if (key == "FILTER_REVERSE") {
      d.filter_reverse = FieldInt(line, 1);
    } else if (key.size() == 5 && StartsWith(key, "FLT") && std::isdigit(static_cast<unsigned char>(key[3])) &&
               std::isdigit(static_cast<unsigned char>(key[4]))) {
      // "FLT07" gives 7. The key test has already made sure that both characters are digits.
      const int i = (key[3] - '0') * 10 + (key[4] - '0');
      if (i >= kVoiceFilterCount) continue;
      SettingsDefinitions::Filter& f = d.filters[static_cast<size_t>(i)];
      f.used = true;
      f.name = Field(line, 1);
      f.at = PointAt(line, 2);
      // An x of -1 turns y into the number of another filter. For filter 3, the position (-1, 1)
      // links to filter 1, while (-1, 3) names itself and (120, 40) is an ordinary position, so
      // both give -1. Links are not followed here: the filter named may itself be linked.
      f.linked = f.at.x == -1 && f.at.y >= 0 && f.at.y < kVoiceFilterCount && f.at.y != i ? f.at.y : -1;
      f.default_volume = FieldInt(line, 4);
    } else if (StartsWith(key, "VOL_BAR_SIZE")) {
      // From here on only the beginning of the key counts, so a longer key such as "VOL_BAR_SIZE2"
      // sets the same size.
      d.bar_size = SizeOf(line);
    } else if (StartsWith(key, "VOL_MUTE_SIZE")) {
      d.mute_size = SizeOf(line);
    } else if (StartsWith(key, "VOL_BTN_SIZE")) {
      d.button_size = SizeOf(line);
    } else if (StartsWith(key, "VOL_TEST_SIZE")) {
      d.test_size = SizeOf(line);
    } else if (StartsWith(key, "VOL_BTN+")) {
      d.button_plus = PointAt(line, 1);
    } else if (StartsWith(key, "VOL_BTN-")) {
      d.button_minus = PointAt(line, 1);
    } else if (StartsWith(key, "VOL_SET")) {
      const int n = FieldInt(line, 1);
      // A slider number outside the table skips the whole line, which keeps the index below in
      // range.
      if (n < 0 || n >= kSliderCount) continue;
      SettingsDefinitions::Slider& s = d.sliders[static_cast<size_t>(n)];
      s.used = true;
      s.at = PointAt(line, 2);
      const int v = FieldInt(line, 4);
      // A 0 stands for full volume: 0 gives 255, 300 is cut to 255, and only a negative number
      // gives a silent default.
      s.default_volume = v == 0 ? 255 : std::clamp(v, 0, 255);
      s.mute_off = PointAt(line, 5);
      s.mute_on = PointAt(line, 7);
      s.test = PointAt(line, 9);
    } else {
      // The position in kTestKeys is also the index into d.tests, so reordering the keys would
      // move the buttons to other slots.
      for (size_t t = 0; t < kTestKeys.size(); ++t) {
        if (!StartsWith(key, kTestKeys[t])) continue;
        SettingsDefinitions::VolumeTest& test = d.tests[t];
        test.used = true;
        test.at = PointAt(line, 1);
        test.name = Field(line, 3);
        // Without a name of its own the test is called after its key less the first four
        // characters: "VOL_TEST_CV" gives "TEST_CV".
        if (test.name.empty()) test.name = std::string(kTestKeys[t].substr(4));
        break;
      }
    }
  }
  return d;
}

}  // namespace tsu
