// Places in a compiled script that survive an edit of its source: the label before a record
// and how many lines after it the record stands. A development run's reload takes the
// story, its callers and its open choice blocks to the same places in the rebuilt scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/script_envelope.h"

namespace tsu {

struct StoryPlace {
  std::string label;  // upper case; empty when no label comes before the record
  int line = 0;       // the record's own line (0-based, as the compiler numbers them)
  int lines_after_label = 0;
};

// The place of the record at `pc` (a record boundary of `image`; past the code: the end).
StoryPlace PlaceOf(const ScriptImage& image, uint32_t pc);

// The record at that place in `image`, an edited copy of the script the place was taken
// from: the first record on the label's line plus the same number of lines, or (the label
// is gone, or there was none) on the same line; the first record after it when that line
// has none. nullopt when the script ends before.
std::optional<uint32_t> FindPlace(const ScriptImage& image, const StoryPlace& place);

// Where the page the story stands at began: going back from the record at `pc` over the
// message lines, names, click waits and display and sound commands of the page, the first
// record after the page wait, label, block, jump, statement or any other command that is
// not to be run twice. `pc` itself when no message line is among them (the story waits at
// a sleep, a choice header alone, ...).
uint32_t PageStart(const ScriptImage& image, uint32_t pc);

}  // namespace tsu
