// How a record stores the operands of each command-table row: the one description the
// compiler writes them from and the handlers read them by. A debug check holds every
// handler to it: reading past the operands, reading one as another type, or leaving some
// unread is reported, naming the command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/script/command_table.h"

namespace tsu {

// Where the compiler takes an operand from.
enum class OperandSource : uint8_t {
  kWritten,         // the encoding's own code writes it (the variable parts)
  kField,           // field `field` of the operand text: a number, or a string for kText
  kFieldNegFF,      // a number; a negative one gives 255
  kFieldOrOne,      // a number; an empty field gives 1
  kTransition,      // the TransitionByte of the field, 1 when empty
  kTransitionZero,  // the same, 0 when empty
  kWhole,           // the string of the whole operand text
  kWholeAsWritten,  // the same without upper-casing (the WEB address)
  kSub,             // the row's sub-byte
  kBank,            // the bank letter of the field: E 0, F 1, V 2, S 3
};

struct OperandSlot {
  OperandType type = OperandType::kByte;
  OperandSource source = OperandSource::kWritten;
  int8_t field = 0;
};

struct OperandLayout {
  static constexpr size_t kMaxSlots = 11;
  std::array<OperandSlot, kMaxSlots> slots{};
  uint8_t count = 0;
  // A list after the slots: as many `item`s as the value of slot `list_count`, plus
  // `list_extra`; -1 for none.
  int8_t list_count = -1;
  int8_t list_extra = 0;
  OperandType item = OperandType::kWord;
  // The slots after `stop_at` (and the list) are absent when slot `stop_at` holds one of
  // `stops`; -1 for always present.
  int8_t stop_at = -1;
  std::array<uint8_t, 2> stops{};

  // Whether the compiler writes every operand from the slots alone.
  constexpr bool Tabled() const {
    if (list_count >= 0 || stop_at >= 0) return false;
    for (size_t i = 0; i < count; ++i) {
      if (slots[i].source == OperandSource::kWritten) return false;
    }
    return true;
  }
};

// The layout of a row's operands (for the rows without a keyword and the choice headers,
// the one their opcode's line writes).
OperandLayout LayoutOf(const CommandRow& row);

// The types a record of `layout` holds, as its operand bytes give them (an operand the
// bytes end inside is not among them).
struct OperandTypes {
  std::vector<OperandType> types;
  size_t extra_bytes = 0;  // bytes past the described operands
};
OperandTypes OperandTypesOf(const OperandLayout& layout, ByteSpan operands);

std::string_view OperandTypeName(OperandType type);

}  // namespace tsu
