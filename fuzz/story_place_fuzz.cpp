// Fuzzes the story places of a development run's reload: any code (taken from a title's
// script archive, so hostile) and any label table give places, pages and found places that
// stay inside the code, and a found place is a record of the edited code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "engine/dev/story_place.h"

namespace tsu {
namespace {

// Input layout: label count (1 byte); each label: name length (1 byte), name; the rest is
// split in half: the code as it was, and as edited. The label records in the code name the
// labels by their index.
struct FuzzInput {
  ScriptImage old;
  ScriptImage edited;
};

FuzzInput ParseInput(const uint8_t* data, size_t size) {
  FuzzInput in;
  ByteReader r(ByteSpan(data, size));
  const int labels = r.U8();
  for (int i = 0; i < labels && r.remaining() >= 1; ++i) {
    ByteSpan name = r.Take(std::min<size_t>(r.U8(), r.remaining()));
    in.old.label_names.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
  }
  in.edited.label_names = in.old.label_names;
  ByteSpan rest = r.Take(r.remaining());
  in.old.code.assign(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(rest.size() / 2));
  in.edited.code.assign(rest.begin() + static_cast<ptrdiff_t>(rest.size() / 2), rest.end());
  return in;
}

bool IsRecord(const ScriptImage& image, uint32_t at) {
  const Bytes& code = image.code;
  for (size_t pc = 0; pc + 3 <= code.size() && pc <= at; pc += 3 + code[pc + 2]) {
    if (pc == at) return true;
  }
  return false;
}

}  // namespace
}  // namespace tsu

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsu;
  const FuzzInput in = ParseInput(data, size);
  const Bytes& code = in.old.code;
  int records = 0;
  for (size_t pc = 0; pc + 3 <= code.size() && records < 256; pc += 3 + code[pc + 2], ++records) {
    const uint32_t page = PageStart(in.old, static_cast<uint32_t>(pc));
    if (page > pc || !IsRecord(in.old, page)) std::abort();
    const StoryPlace place = PlaceOf(in.old, page);
    if (auto found = FindPlace(in.edited, place); found && !IsRecord(in.edited, *found)) std::abort();
  }
  // Past the end: the place after the last record.
  const StoryPlace end = PlaceOf(in.old, static_cast<uint32_t>(code.size()) + 3);
  if (auto found = FindPlace(in.edited, end); found && !IsRecord(in.edited, *found)) std::abort();
  return 0;
}
