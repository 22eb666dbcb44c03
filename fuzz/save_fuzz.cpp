// Fuzzes the save files' parsers: any bytes as a slot file (under a small thumbnail size
// taken from the input) and as the system data parse to bounded values, the header read
// back builds a block of the fixed size again, and a swap journal that reads is written
// back as the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/saves/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsu;
  const int w = size > 0 ? data[0] % 9 : 0, h = size > 1 ? data[1] % 7 : 0;
  ByteSpan input(data, size);
  // As given (mostly refused by its size), then cut or zero-padded to the size that parses.
  ParseSlotFile(input, w, h);
  Bytes fitted(input.begin(), input.end());
  fitted.resize(SlotFileSize(w, h), 0);
  auto slot = ParseSlotFile(fitted, w, h);
  if (!slot || slot->thumbnail.size() != static_cast<size_t>(w * h)) std::abort();
  const SlotHeader& header = slot->header;
  if (header.backlog.size() > save_layout::kHeaderSize / 4 || header.description.size() >= save_layout::kHeaderSize) {
    std::abort();
  }
  int stored = 0;
  const Bytes rebuilt = BuildSlotHeader(header, &stored);
  if (rebuilt.size() != save_layout::kHeaderSize || stored > static_cast<int>(header.backlog.size())) std::abort();
  ParseSlotDescription(input);

  ParseSystemData(input);
  fitted.assign(input.begin(), input.end());
  fitted.resize(save_layout::kSystemDataSize, 0);
  auto system = ParseSystemData(fitted);
  if (!system) std::abort();
  const Bytes merged = BuildSystemData(*system, fitted, true);
  auto again = ParseSystemData(merged);
  if (!again || !again->checksum_ok()) std::abort();

  if (auto journal = ParseSwapJournal(input)) {
    const std::string text = SwapJournalText(*journal);
    auto reread = ParseSwapJournal(ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!reread || !(*reread == *journal)) std::abort();
  }
  return 0;
}
