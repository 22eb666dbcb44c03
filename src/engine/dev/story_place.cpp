// Story places: records walked from the start of the code, labels found by their records.
#include "engine/dev/story_place.h"

#include <algorithm>
#include <vector>

#include "base/bytes.h"
#include "engine/script/command_table.h"
#include "engine/script/interpreter.h"

namespace tsu {

namespace {

struct Record {
  uint32_t pc = 0;
  int line = 0;
  uint8_t opcode = 0;
  uint8_t first_operand = 0;
};

// The records that begin before `end` (every record when `end` is past the code).
std::vector<Record> RecordsBefore(const ScriptImage& image, uint32_t end) {
  const Bytes& code = image.code;
  std::vector<Record> records;
  for (size_t pc = 0; pc + 3 <= code.size() && pc <= end; pc += 3 + code[pc + 2]) {
    const uint8_t length = code[pc + 2];
    Record r{static_cast<uint32_t>(pc), LoadU16(&code[pc]), OpByte(Op::kNothing), 0};
    if (length > 0 && pc + 3 < code.size()) r.opcode = code[pc + 3];
    if (length > 1 && pc + 4 < code.size()) r.first_operand = code[pc + 4];
    records.push_back(r);
  }
  return records;
}

// The line of the label record of that name, searched from the start.
std::optional<int> LabelLine(const ScriptImage& image, const std::string& label) {
  for (const Record& r : RecordsBefore(image, UINT32_MAX)) {
    if (r.opcode == OpByte(Op::kLabel) && r.first_operand < image.label_names.size() &&
        image.label_names[r.first_operand] == label) {
      return r.line;
    }
  }
  return std::nullopt;
}

// What a page is made of: running these again shows the page again and changes nothing
// else the story keeps.
bool PartOfPage(uint8_t opcode) {
  switch (static_cast<Op>(opcode)) {
    case Op::kNothing:
    case Op::kMessage:
    case Op::kRemark:
    case Op::kBlank:
    case Op::kClickWait:
    case Op::kClick:
    case Op::kPlayerName:
    case Op::kSpeakerName:
    case Op::kBg:
    case Op::kBgKeep:
    case Op::kSpr:
    case Op::kClrs:
    case Op::kCv:
    case Op::kSe:
    case Op::kFace:
      return true;
    default:
      return false;
  }
}

bool ShowsText(uint8_t opcode) {
  return opcode == OpByte(Op::kMessage) || opcode == OpByte(Op::kSpeakerName) || opcode == OpByte(Op::kPlayerName);
}

}  // namespace

StoryPlace PlaceOf(const ScriptImage& image, uint32_t pc) {
  StoryPlace place;
  const std::vector<Record> records = RecordsBefore(image, pc);
  if (records.empty()) return place;
  // Past the code the place is the line after the last record.
  const Record& at = records.back().pc == pc ? records.back() : Record{pc, records.back().line + 1, 0, 0};
  place.line = at.line;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->pc <= pc && it->opcode == OpByte(Op::kLabel) && it->first_operand < image.label_names.size()) {
      place.label = image.label_names[it->first_operand];
      place.lines_after_label = place.line - it->line;
      break;
    }
  }
  return place;
}

std::optional<uint32_t> FindPlace(const ScriptImage& image, const StoryPlace& place) {
  int line = place.line;
  if (!place.label.empty()) {
    if (auto label_line = LabelLine(image, place.label)) line = *label_line + place.lines_after_label;
  }
  std::optional<uint32_t> found = Interpreter::FindLine(image, line);
  // A message line's wait is compiled with the next line's number: the line's own first
  // record is the one after it.
  const Bytes& code = image.code;
  if (found && *found + 3 < code.size() && code[*found + 2] > 0 && code[*found + 3] == OpByte(Op::kPageWait)) {
    const uint32_t next = *found + 3 + code[*found + 2];
    if (next + 3 <= code.size() && LoadU16(&code[next]) == LoadU16(&code[*found])) found = next;
  }
  return found;
}

uint32_t PageStart(const ScriptImage& image, uint32_t pc) {
  const std::vector<Record> records = RecordsBefore(image, pc);
  if (records.empty() || records.back().pc != pc) return pc;
  size_t first = records.size() - 1;
  while (first > 0 && PartOfPage(records[first - 1].opcode)) --first;
  const bool has_text = std::any_of(records.begin() + static_cast<ptrdiff_t>(first), records.end(),
                                    [](const Record& r) { return ShowsText(r.opcode); });
  return has_text ? records[first].pc : pc;
}

}  // namespace tsu
