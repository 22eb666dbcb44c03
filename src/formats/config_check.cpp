// Range checks of the configuration record's sizes and counts, driven by the ranges of
// the field table.
#include "formats/config_check.h"

#include <algorithm>

#include "formats/config_record.h"

namespace tsu {
namespace {

// The sizes the limits of the field table stand for, as this record sets them.
struct Limits {
  bool preset = false;  // the screen preset fixes the screen size
  int64_t width = 0;
  int64_t height = 0;
  int64_t pages = 0;
};

int64_t Value(ByteSpan record, std::string_view field, size_t element = 0) {
  return ConfigValues(*FindConfigField(field), record).Number(element);
}

// A value out of its own range is not held against the fields measured by it: it counts
// as its range's upper end.
int64_t Side(ByteSpan record, std::string_view field) {
  const ConfigField& f = *FindConfigField(field);
  const ConfigRange& r = f.ranges.front();
  const int64_t v = ConfigValues(f, record).Number();
  return v < r.min || v > r.max ? r.max : v;
}

Limits LimitsOf(ByteSpan record) {
  Limits l;
  if (auto size = ScreenPresetSize(Value(record, "screen_preset"))) {
    l.preset = true;
    l.width = size->w;
    l.height = size->h;
  } else {
    l.width = Side(record, "screen_width");
    l.height = Side(record, "screen_height");
  }
  const int64_t pages = Value(record, "save_pages");
  l.pages = pages == 0 ? 10 : pages;
  return l;
}

int64_t Max(const ConfigRange& r, const Limits& l) {
  switch (r.limit) {
    case ConfigLimit::kNumber:
      return r.max;
    case ConfigLimit::kScreenWidth:
      return l.width;
    case ConfigLimit::kScreenHeight:
      return l.height;
    case ConfigLimit::kSavePages:
      return l.pages;
  }
  return r.max;
}

std::string Why(const ConfigRange& r, int64_t max) {
  std::string why = r.why;
  if (auto at = why.find("{}"); at != std::string::npos) why.replace(at, 2, std::to_string(max));
  return why;
}

}  // namespace

std::string ConfigRangeProblem::Text() const {
  return field + " = " + std::to_string(value) + " is out of range (" + std::to_string(min) + " to " +
         std::to_string(max) + ": " + why + ")";
}

std::vector<ConfigRangeProblem> CheckConfigRanges(ByteSpan input) {
  Bytes record(kConfigRecordBytes, 0);
  std::copy_n(input.begin(), std::min(input.size(), kConfigRecordBytes), record.begin());
  const Limits limits = LimitsOf(record);
  std::vector<ConfigRangeProblem> problems;
  for (const ConfigField& f : ConfigFields()) {
    for (const ConfigRange& r : f.ranges) {
      // With a preset the record's own width and height are not used.
      if (r.unless_preset && limits.preset) continue;
      const int64_t value = ConfigValues(f, record).Number(r.element);
      const int64_t max = Max(r, limits);
      if (value >= r.min && value <= max) continue;
      const std::string name = f.count > 1 ? f.name + "[" + std::to_string(r.element) + "]" : f.name;
      problems.push_back({name, value, r.min, max, Why(r, max)});
    }
  }
  return problems;
}

}  // namespace tsu
