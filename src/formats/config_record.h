// Layout of the engine configuration record "_CONFIG.TAL": its one field table. Every
// offset of the record is written here and nowhere else; the engine's reading, the text
// form and the range checks all go through the fields by name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/rect.h"

namespace tsu {

constexpr size_t kConfigRecordBytes = 4096;

enum class ConfigFieldType { kText, kU8, kI16, kU16, kU32 };

// What bounds a value from above in a range check: a fixed number, or a size that depends
// on other fields of the same record.
enum class ConfigLimit { kNumber, kScreenWidth, kScreenHeight, kSavePages };

// The range one value of a field must lie in for the engine to work with it.
struct ConfigRange {
  uint16_t element = 0;  // which value of a list
  int64_t min = 0;
  ConfigLimit limit = ConfigLimit::kNumber;
  int64_t max = 0;  // with ConfigLimit::kNumber
  // What the range comes from; "{}" stands for the upper limit.
  std::string why;
  // Checked only when the screen preset does not fix the screen size.
  bool unless_preset = false;
};

// One field; `count` is the width in bytes for text and the number of values for numbers
// (a list when above 1). `hex` asks for hexadecimal in the text form; a field that is not
// `named` is read by the engine but left to "raw" lines in the text form.
struct ConfigField {
  std::string name;
  uint16_t offset = 0;
  ConfigFieldType type = ConfigFieldType::kU8;
  uint16_t count = 1;
  bool hex = false;
  bool named = true;
  std::vector<ConfigRange> ranges;

  size_t ByteSize() const;
  // Bytes of one value (the whole width for text).
  size_t ValueSize() const;
  // Values of a number field lie in this range (text: 0 to 0).
  int64_t TypeMin() const;
  int64_t TypeMax() const;
};

// Every field, sorted by offset; none overlaps another.
std::span<const ConfigField> ConfigFields();

// The field called `name`, or nullptr.
const ConfigField* FindConfigField(std::string_view name);

// One field's values in a record of at least kConfigRecordBytes bytes.
class ConfigValues {
 public:
  ConfigValues(const ConfigField& field, ByteSpan record) : field_(field), record_(record) {}
  const ConfigField& field() const { return field_; }
  // Number fields: how many values; text: 1.
  size_t size() const { return field_.type == ConfigFieldType::kText ? 1 : field_.count; }
  int64_t Number(size_t i = 0) const;
  // A text field up to its first NUL (Shift-JIS).
  std::string Text() const;

 private:
  const ConfigField& field_;
  ByteSpan record_;
};

// Stores value `i` of a number field into `record` (the low bytes of `value`).
void StoreConfigNumber(const ConfigField& field, size_t i, int64_t value, std::span<uint8_t> record);

// The screen size fixed by screen preset `preset` (0 to 3), or nullopt for a preset that
// takes the record's own width and height.
std::optional<Size> ScreenPresetSize(int64_t preset);

constexpr int kLayoutRectSlots = 300;
// The x, y, w, h field of layout slot `slot` ("rect_NNN"), or nullptr for slots that the
// record does not fill.
const ConfigField* LayoutRectField(int slot);
// The four-character voice code of layout slot 32 + `k` ("voice_off_code_NN"), k < 16.
const ConfigField* VoiceOffCodeField(int k);
// The script variable that enables layout slots 48 + 4g to 51 + 4g ("option_variable_G"), g < 4.
const ConfigField* OptionVariableField(int g);

}  // namespace tsu
