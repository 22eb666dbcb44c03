// Configuration records for tests, written by field name as the text form names them:
// {"screen_preset", 3}, {"title_id", "T"}, {"click_icon_frames", {4, 1}}, and one value
// of a list as {"text_colours[0]", 0xFF0000}. Later patches win.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "formats/config_record.h"

namespace tsu::testing {

class ConfigSet {
 public:
  ConfigSet(std::string field, int64_t value) : field_(std::move(field)), numbers_{value} {}
  // A list's values from its first on.
  ConfigSet(std::string field, std::initializer_list<int64_t> values) : field_(std::move(field)), numbers_(values) {}
  ConfigSet(std::string field, std::vector<int64_t> values) : field_(std::move(field)), numbers_(std::move(values)) {}
  // A text field (Shift-JIS bytes).
  ConfigSet(std::string field, std::string text) : field_(std::move(field)), text_(std::move(text)), is_text_(true) {}

  // Writes the values into `record`; a field that does not exist, or values that do not
  // fit it, throw, naming the field.
  void Apply(Bytes& record) const {
    std::string name = field_;
    size_t first = 0;
    if (auto open = name.find('['); open != std::string::npos) {
      first = std::stoul(name.substr(open + 1));
      name.resize(open);
    }
    const ConfigField* f = FindConfigField(name);
    if (!f) throw std::invalid_argument("no configuration field '" + name + "'");
    if (is_text_ != (f->type == ConfigFieldType::kText) || text_.size() > f->count ||
        first + numbers_.size() > (is_text_ ? 1 : f->count)) {
      throw std::invalid_argument("the values do not fit configuration field '" + field_ + "'");
    }
    if (is_text_) {
      for (size_t i = 0; i < f->count; ++i) record.at(f->offset + i) = i < text_.size() ? text_[i] : 0;
      return;
    }
    for (size_t i = 0; i < numbers_.size(); ++i) {
      if (numbers_[i] < f->TypeMin() || numbers_[i] > f->TypeMax()) {
        throw std::invalid_argument(std::to_string(numbers_[i]) + " does not fit configuration field '" + field_ + "'");
      }
      StoreConfigNumber(*f, first + i, numbers_[i], record);
    }
  }

 private:
  std::string field_;
  std::vector<int64_t> numbers_;
  std::string text_;
  bool is_text_ = false;
};

using ConfigPatches = std::vector<ConfigSet>;

inline void PatchConfig(Bytes& record, const ConfigPatches& patches) {
  for (const ConfigSet& p : patches) p.Apply(record);
}

// A configuration record: 4096 zero bytes with the given patches.
inline Bytes ConfigRecord(const ConfigPatches& patches = {}) {
  Bytes record(kConfigRecordBytes, 0);
  PatchConfig(record, patches);
  return record;
}

}  // namespace tsu::testing
