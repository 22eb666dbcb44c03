// The engine's own archive container ("tl_scr.tal", "tl_gra.tal", ...): a 16-byte header,
// a fixed-width index of named entries and the entries' bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace tsu {

enum class ArchiveKind : uint8_t {
  Scripts,        // "tl_scr.tal": kind '0', variant 'N'
  Pictures,       // "tl_gra.tal": kind '1'
  Jpeg,           // "tl_jpg.tal": kind '8'
  NumberedMusic,  // "tl_bgm.tal": header ignored
  Music,          // "tl_ogm.tal": header ignored
  Movies,         // "tl_anim.tal": header ignored
};

constexpr size_t kArchiveHeaderSize = 16;
// The trailing fields of an index record: line base, size, offset.
constexpr size_t kArchiveRecordTail = 12;

struct ArchiveHeader {
  std::array<uint8_t, 2> signature{};
  uint8_t variant = 0;
  uint8_t kind_digit = 0;
  uint16_t record_size = 0;  // R
  uint16_t entry_count = 0;  // N
};

struct ArchiveEntry {
  std::string name;        // Shift-JIS, upper-cased
  uint32_t line_base = 0;  // script archives only
  uint32_t size = 0;
  uint32_t offset = 0;
};

std::optional<ArchiveHeader> ParseArchiveHeader(ByteSpan bytes);

// True when the header is acceptable for an archive of this kind (signature, variant and
// kind digit where that kind checks them).
bool ArchiveHeaderFits(const ArchiveHeader& header, ArchiveKind kind);

// Bytes of the header plus the whole index.
size_t ArchiveIndexLength(const ArchiveHeader& header);

// Parses the header and index at the start of `bytes` (the rest of the file need not be
// there). nullopt when the header does not fit the kind, the records are too short to hold
// their trailing fields, or the index is cut short.
std::optional<std::vector<ArchiveEntry>> ParseArchiveIndex(ByteSpan bytes, ArchiveKind kind);

// The first entry of that name (compared with the name upper-cased), or nullopt.
std::optional<size_t> FindArchiveEntry(std::span<const ArchiveEntry> entries, std::string_view name);

// The entry's bytes inside a whole archive file; nullopt when they run past its end.
std::optional<ByteSpan> ArchiveEntryBytes(ByteSpan file, const ArchiveEntry& entry);

// What is wrong with an archive file of `file_size` bytes whose first bytes are `head`
// (at least the header and the whole index when the file has them): a header too short or
// of another kind, an index shorter than the header says, or the first entry that runs
// past the end of the file. nullopt when all of it fits.
std::optional<std::string> DescribeArchiveDamage(ByteSpan head, uint64_t file_size, ArchiveKind kind);

struct ArchivePackEntry {
  std::string name;  // Shift-JIS, stored as given
  ByteSpan data;
  uint32_t line_base = 0;
};

// The record size the packer chooses for these names: room for the longest name and its
// terminator before the trailing fields, at least 32, rounded up to a multiple of 4.
size_t ArchiveRecordSizeFor(std::span<const ArchivePackEntry> entries);

// Packs a whole archive. nullopt (with `error` set) when a name holds a NUL byte, there
// are more than 65535 entries, a record would exceed 65535 bytes, or the file would pass
// 4 GiB.
std::optional<Bytes> PackEngineArchive(ArchiveKind kind, std::span<const ArchivePackEntry> entries,
                                       std::string* error = nullptr);

}  // namespace tsu
