// The two save files byte for byte: the system data "save00.sav" (flags, global values,
// checksum) and a slot file (header of strings and backlog records, thumbnail, variable
// blocks). Pure codecs over bytes, shared by the engine, the tool and the fuzzer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace tsu {

namespace save_layout {
// System data.
constexpr size_t kSystemDataSize = 78629;
constexpr size_t kReadMarksAt = 4, kReadMarksSize = 65536;
constexpr size_t kSeenAt = 65540, kSeenSize = 2048;
constexpr size_t kExtraFlagsAt = 67588, kExtraFlagsSize = 512;
constexpr size_t kEFlagsAt = 68100, kEFlagsSize = 125;
constexpr size_t kGlobalsAt = 68225, kGlobalCount = 100;
constexpr size_t kChecksumAt = 68625;
constexpr size_t kGlobalBytesAt = 68629, kGlobalBytesSize = 10000;
// Slot files.
constexpr size_t kHeaderSize = 32768;
constexpr size_t kVariablesSize = 67250;                         // V, B, F, D, R, L with S0–S499, S
constexpr size_t kSlotFixedSize = kHeaderSize + kVariablesSize;  // 100018
constexpr int kSlotCount = 200;
constexpr int kCallNames = 10, kSpriteNames = 40, kObjectNames = 32, kNameEntries = 6, kMangaNames = 5, kPageCopies = 5;
}  // namespace save_layout

// CRC-32 with the reflected polynomial 0xEDB88320, starting at 0, no final inversion.
uint32_t SaveChecksum(ByteSpan data);

// What "save00.sav" holds, as memory keeps it.
struct SystemData {
  std::array<uint8_t, 4> head{};  // never written: kept from the file before
  std::vector<uint8_t> read_marks = std::vector<uint8_t>(save_layout::kReadMarksSize);
  std::vector<uint8_t> seen = std::vector<uint8_t>(save_layout::kSeenSize);
  std::vector<uint8_t> extra_flags = std::vector<uint8_t>(save_layout::kExtraFlagsSize);
  std::array<uint8_t, save_layout::kEFlagsSize> e_flags{};
  std::array<int32_t, save_layout::kGlobalCount> globals{};
  std::vector<uint8_t> global_bytes = std::vector<uint8_t>(save_layout::kGlobalBytesSize);  // B20000–B29999
  uint32_t stored_checksum = 0;
  uint32_t computed_checksum = 0;
  bool checksum_ok() const { return stored_checksum == computed_checksum; }
};

// Nullopt unless the bytes are exactly one system data file; the checksum is not judged.
std::optional<SystemData> ParseSystemData(ByteSpan file);

// The file to write for `memory`: with `merge_flags` the four flag areas are OR-ed into
// those of `existing`, without they replace them. `existing` counts only when it is a
// whole file with a valid checksum (a damaged one is replaced, never merged); its first
// four bytes are kept either way when it has them.
Bytes BuildSystemData(const SystemData& memory, const std::optional<Bytes>& existing, bool merge_flags);

// One backlog record as the save stores it.
struct SavedBacklogRecord {
  std::string sprites, screen, speaker, text;
  bool operator==(const SavedBacklogRecord&) const = default;
};

// The strings of the header block, in file order (Shift-JIS).
struct SlotHeader {
  std::string description;
  std::string script;
  std::array<std::string, save_layout::kCallNames> call_stack;
  std::string background, overlay, mask;
  std::array<std::string, save_layout::kSpriteNames> sprites;
  std::string name_plate, last_voice, thumbnail_name;
  std::string page_text;                                     // the page's lines joined with "\n"
  std::array<std::string, save_layout::kNameEntries> names;  // name-table entries 4–9 (9: the chapter title)
  std::string loop_effect;
  std::array<std::string, save_layout::kObjectNames> objects;
  std::string face, window_picture, speaker, voices, background_movie, background_voice;
  std::array<std::string, save_layout::kMangaNames> manga;
  std::vector<SavedBacklogRecord> backlog;  // newest first
  bool operator==(const SlotHeader&) const = default;
};

// The 32768-byte block: the fixed strings (a string that would pass the block's end is
// cut there), then as many backlog records as end at or before offset 32767, their count
// at offset 0. `stored`, when given, receives that count.
Bytes BuildSlotHeader(const SlotHeader& header, int* stored = nullptr);
// Reads a block of any length (missing bytes read as zero). A string without its
// terminator ends at the block's end; the record count is trusted only as far as whole
// records with text are there.
SlotHeader ParseSlotHeader(ByteSpan block);
// The description string alone (the save screen's read of the first 256 bytes).
std::string ParseSlotDescription(ByteSpan prefix);

// The seven variable blocks.
struct SlotVariables {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(save_layout::kVariablesSize);
};
namespace slot_blocks {
constexpr size_t kV = 0, kB = 20000, kF = 50000, kD = 51250, kR = 55250, kLAndS = 59250, kS = 63250;
}

// The size a slot file must have for a thumbnail of w × h.
constexpr size_t SlotFileSize(int w, int h) {
  return save_layout::kSlotFixedSize + 4 * static_cast<size_t>(w < 0 ? 0 : w) * static_cast<size_t>(h < 0 ? 0 : h);
}

// A slot file split into its parts; nullopt unless the size fits the thumbnail size.
struct SlotFile {
  SlotHeader header;
  int stored_records = 0;  // the count at offset 0
  int width = 0, height = 0;
  std::vector<uint32_t> thumbnail;  // 0xAARRGGBB
  SlotVariables variables;
};
std::optional<SlotFile> ParseSlotFile(ByteSpan file, int thumb_w, int thumb_h);

// What tells one slot file from another in a swap's journal: its size, its modification
// time (ns) and the checksum (SaveChecksum) of its first 4096 bytes. Renames keep all three.
struct FileMark {
  uintmax_t size = 0;
  int64_t mtime_ns = 0;
  uint32_t head = 0;
  bool operator==(const FileMark&) const = default;
};

// "swap.jnl", the journal of a swap made by three renames: one line
// "TSUMUGI-SWAP 1 a b latest size mtime head size mtime head\n" naming the two slots, the
// latest save before the swap and the marks of the two files as they were.
struct SwapJournal {
  int a = 0, b = 0, latest = 0;
  FileMark mark_a, mark_b;
  bool operator==(const SwapJournal&) const = default;
};
std::string SwapJournalText(const SwapJournal& journal);
// Nullopt unless the bytes are exactly one such line with two different slots 1–200.
std::optional<SwapJournal> ParseSwapJournal(ByteSpan bytes);

// Nearest sampling in 8.8 fixed point: pixel (k, j) of the w × h result is source
// ((k × sw × 256 / w) >> 8, (j × sh × 256 / h) >> 8). Empty when a size is not positive.
std::vector<uint32_t> SampleNearest88(const uint32_t* source, int sw, int sh, int stride, int w, int h);

}  // namespace tsu
