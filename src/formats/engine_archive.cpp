// Engine archive container: header checks, index parsing and packing.
#include "formats/engine_archive.h"

#include <algorithm>

#include "base/sjis.h"

namespace tsu {
namespace {

// The kind digits written by the packer. The music and movie archives are never checked;
// their digits only tell the tools what an archive holds.
char KindDigit(ArchiveKind kind) {
  // The digits for scripts, pictures and JPEG must agree with ArchiveHeaderFits, or archives
  // packed here would be refused when read.
  switch (kind) {
    case ArchiveKind::Scripts:
      return '0';
    case ArchiveKind::Pictures:
      return '1';
    case ArchiveKind::Jpeg:
      return '8';
    case ArchiveKind::NumberedMusic:
      return '2';
    case ArchiveKind::Music:
      return '3';
    case ArchiveKind::Movies:
      return '4';
  }
  return '0';
}

}  // namespace

// Decodes the first eight bytes but requires the full 16-byte header; the remaining eight are not
// looked at.
std::optional<ArchiveHeader> ParseArchiveHeader(ByteSpan bytes) {
  if (bytes.size() < kArchiveHeaderSize) return std::nullopt;
  ByteReader r(bytes);
  ArchiveHeader h;
  // Elements of a braced list are evaluated left to right, so the two reads keep their byte order.
  h.signature = {r.U8(), r.U8()};
  h.variant = r.U8();
  h.kind_digit = r.U8();
  h.record_size = r.U16();
  h.entry_count = r.U16();
  return h;
}

// Scripts must match in signature, variant and digit, while pictures and JPEG are judged by the
// digit alone.
bool ArchiveHeaderFits(const ArchiveHeader& h, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Scripts:
      return h.signature[0] == 'T' && h.signature[1] == 'L' && h.variant == 'N' && h.kind_digit == '0';
    case ArchiveKind::Pictures:
      return h.kind_digit == '1';
    case ArchiveKind::Jpeg:
      return h.kind_digit == '8';
    case ArchiveKind::NumberedMusic:
    case ArchiveKind::Music:
    case ArchiveKind::Movies:
      return true;
  }
  return false;
}

// Both factors are 16-bit, so the largest result, 16 + 65535 * 65535, still fits a 32-bit size_t.
size_t ArchiveIndexLength(const ArchiveHeader& h) { return kArchiveHeaderSize + size_t{h.entry_count} * h.record_size; }

std::optional<std::vector<ArchiveEntry>> ParseArchiveIndex(ByteSpan bytes, ArchiveKind kind) {
  auto header = ParseArchiveHeader(bytes);
  if (!header || !ArchiveHeaderFits(*header, kind)) return std::nullopt;
  const size_t r = header->record_size;
  // Without this test, `r - kArchiveRecordTail` below would wrap around to a huge length. An
  // archive with no entries may state any record size.
  if (header->entry_count > 0 && r < kArchiveRecordTail) return std::nullopt;
  if (bytes.size() < ArchiveIndexLength(*header)) return std::nullopt;
  std::vector<ArchiveEntry> entries;
  entries.reserve(header->entry_count);
  for (size_t i = 0; i < header->entry_count; ++i) {
    ByteSpan record = bytes.subspan(kArchiveHeaderSize + i * r, r);
    ByteReader name_field(record.first(r - kArchiveRecordTail));
    ByteReader tail(record.last(kArchiveRecordTail));
    ArchiveEntry e;
    // Upper-casing here lets FindArchiveEntry upper-case the wanted name once and compare exactly.
    e.name = SjisUpper(name_field.FixedString(r - kArchiveRecordTail));
    e.line_base = tail.U32();
    e.size = tail.U32();
    e.offset = tail.U32();
    entries.push_back(std::move(e));
  }
  return entries;
}

std::optional<size_t> FindArchiveEntry(std::span<const ArchiveEntry> entries, std::string_view name) {
  std::string upper = SjisUpper(name);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == upper) return i;
  }
  return std::nullopt;
}

std::optional<ByteSpan> ArchiveEntryBytes(ByteSpan file, const ArchiveEntry& entry) {
  // Subtracting after the first test avoids adding two 32-bit values, whose sum could wrap and
  // pass. For a 100-byte file, offset 90 allows a size of up to 10.
  if (entry.offset > file.size() || entry.size > file.size() - entry.offset) return std::nullopt;
  return file.subspan(entry.offset, entry.size);
}

// Repeats the checks of ParseArchiveIndex in the same order so that each failure gets its own
// message, then adds the test of entry ranges, which parsing leaves out.
std::optional<std::string> DescribeArchiveDamage(ByteSpan head, uint64_t file_size, ArchiveKind kind) {
  // `head` may be longer than the stated file size, and the surplus must not count as header.
  auto header = ParseArchiveHeader(head.first(std::min<size_t>(head.size(), file_size)));
  if (!header) {
    return "the file (" + std::to_string(file_size) + " bytes) is shorter than the " +
           std::to_string(kArchiveHeaderSize) + "-byte header";
  }
  if (!ArchiveHeaderFits(*header, kind)) return std::string("its header is not that of this kind of archive");
  if (header->entry_count > 0 && header->record_size < kArchiveRecordTail) {
    return "its index records of " + std::to_string(header->record_size) + " bytes cannot hold an entry";
  }
  const uint64_t index_end = ArchiveIndexLength(*header);
  if (file_size < index_end) {
    return "the index is shorter than its header says: " + std::to_string(header->entry_count) + " entries of " +
           std::to_string(header->record_size) + " bytes need " + std::to_string(index_end) + " bytes, the file has " +
           std::to_string(file_size);
  }
  // Fails here when `head` was cut before the end of the index although the file itself is long
  // enough.
  auto entries = ParseArchiveIndex(head, kind);
  if (!entries) return std::string("its index could not be read");
  for (const ArchiveEntry& e : *entries) {
    // Widened to 64 bits because offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits.
    if (uint64_t{e.offset} + e.size > file_size) {
      return "entry " + SjisToUtf8(e.name) + " runs past the end of the file: offset " + std::to_string(e.offset) +
             " + size " + std::to_string(e.size) + " > " + std::to_string(file_size) + " bytes";
    }
  }
  return std::nullopt;
}

// A longest name of 25 bytes needs 25 + 1 + 12 = 38, rounded up to 40; one of 10 bytes needs 23
// and gets the minimum of 32.
size_t ArchiveRecordSizeFor(std::span<const ArchivePackEntry> entries) {
  size_t longest = 0;
  for (const auto& e : entries) longest = std::max(longest, e.name.size());
  size_t r = std::max<size_t>(32, longest + 1 + kArchiveRecordTail);
  return (r + 3) & ~size_t{3};
}

// Checks the limits first, so the narrowing casts further down lose nothing, then writes header,
// index and data in one pass.
std::optional<Bytes> PackEngineArchive(ArchiveKind kind, std::span<const ArchivePackEntry> entries,
                                       std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Bytes> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (entries.size() > 0xFFFF) return fail("more than 65535 entries");
  for (const auto& e : entries) {
    if (e.name.find('\0') != std::string::npos) return fail("an entry name holds a NUL byte");
  }
  const size_t r = ArchiveRecordSizeFor(entries);
  if (r > 0xFFFF) return fail("an entry name is too long");
  // Summed in 64 bits so the 4 GiB test sees the true size; passing it also guarantees that the
  // 32-bit offsets cannot wrap.
  uint64_t total = kArchiveHeaderSize + uint64_t{entries.size()} * r;
  for (const auto& e : entries) total += e.data.size();
  if (total > 0xFFFFFFFFu) return fail("the archive would be larger than 4 GiB");

  ByteWriter w;
  w.bytes().reserve(static_cast<size_t>(total));
  w.U8('T');
  w.U8('L');
  w.U8('N');
  w.U8(static_cast<uint8_t>(KindDigit(kind)));
  w.U16(static_cast<uint16_t>(r));
  w.U16(static_cast<uint16_t>(entries.size()));
  // Pads the eight bytes written so far to the 16-byte header.
  w.U64(0);
  // Offsets count from the start of the file, so the first entry's data begins where the index
  // ends.
  uint32_t offset = static_cast<uint32_t>(kArchiveHeaderSize + entries.size() * r);
  for (const auto& e : entries) {
    w.FixedString(e.name, r - kArchiveRecordTail);
    w.U32(e.line_base);
    w.U32(static_cast<uint32_t>(e.data.size()));
    w.U32(offset);
    offset += static_cast<uint32_t>(e.data.size());
  }
  // Must run in the same order as the index loop, since the offsets there were added up in that
  // order.
  for (const auto& e : entries) w.Append(e.data);
  return std::move(w.bytes());
}

}  // namespace tsu
