// Layout of the engine configuration record "_CONFIG.TAL": the named fields of its
// text form and the offsets of the layout-rectangle slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tsu {

constexpr size_t kConfigRecordBytes = 4096;

enum class ConfigFieldType { kText, kU8, kI16, kU16, kU32 };

// One named field; `count` is the width in bytes for text and the number of values for
// numbers (a list when above 1). `hex` asks for hexadecimal in the text form.
struct ConfigField {
  std::string name;
  uint16_t offset = 0;
  ConfigFieldType type = ConfigFieldType::kU8;
  uint16_t count = 1;
  bool hex = false;

  size_t ByteSize() const;
};

// Every named field, sorted by offset; none overlaps another.
std::span<const ConfigField> ConfigFields();

constexpr int kLayoutRectSlots = 300;
// File offset of the x, y, w, h of layout slot `slot`, or nullopt for slots that the
// file does not fill.
std::optional<uint16_t> LayoutRectOffset(int slot);

}  // namespace tsu
