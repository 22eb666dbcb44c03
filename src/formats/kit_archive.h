// The kit's own archive format (versions 1 to 6): key scrambling, the LZ stream, the
// table-block reader with path look-up, and the writer used by the packing tool.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/name_index.h"

namespace tsu {

constexpr int kKitMaxVersion = 6;
constexpr size_t kKitKeySize = 12;
using KitKey = std::array<uint8_t, kKitKeySize>;

// The key made from a key text: the text repeated to 12 bytes (or the fill value when
// empty), then each byte put through the per-position rule.
KitKey MakeKitKey(std::string_view key_text);
// The fallback key tried when the header does not read through the first one: all
// bytes zero, so an archive written in the clear also opens.
constexpr KitKey kKitSecondKey{};

// Exclusive-or of data[i] with key[(position + i) mod 12].
void KitUnscramble(std::span<uint8_t> data, const KitKey& key, uint64_t position);

// The search form of one name component: ASCII letters upper-cased, double-byte
// characters of the code page kept whole, zero-padded to a multiple of 4 that leaves at
// least one zero. `single_byte` ignores the code page.
Bytes KitSearchForm(std::string_view name, uint32_t code_page, bool single_byte);

// The LZ stream: a 9-byte header (uncompressed size, stream size, marker) and tokens.
// Decompress fails (nullopt) on any inconsistency instead of reading or writing out of
// bounds.
std::optional<Bytes> KitDecompress(ByteSpan stream);
Bytes KitCompress(ByteSpan data);

// Random access to the archive's bytes (a file in the kit, a span in tests and fuzzing).
class KitArchiveSource {
 public:
  virtual ~KitArchiveSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills `out` from `offset`; false when the range is not wholly inside the source.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class SpanSource final : public KitArchiveSource {
 public:
  explicit SpanSource(ByteSpan data) : data_(data) {}
  uint64_t Size() const override { return data_.size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  ByteSpan data_;
};

class BytesSource final : public KitArchiveSource {
 public:
  explicit BytesSource(Bytes data) : data_(std::move(data)) {}
  uint64_t Size() const override { return data_.size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  Bytes data_;
};

struct KitEntry {
  uint64_t name_offset = 0;
  uint64_t attributes = 0;
  uint64_t data_offset = 0;
  uint64_t data_size = 0;
  uint64_t stored_size = 0;
  bool compressed = false;
  bool IsDirectory() const { return (attributes & 0x10) != 0; }
};

// One opened archive: its header and table block in memory, content read on demand.
class KitArchive {
 public:
  // Nullopt when the source is not an archive (signature through neither key, version
  // outside 1–6, or tables that do not fit the file).
  static std::unique_ptr<KitArchive> Open(std::unique_ptr<KitArchiveSource> source, std::string_view key_text = {});

  int version() const { return version_; }
  uint32_t code_page() const { return code_page_; }

  // Looks a path up inside the archive ("\" or "/" separated, Shift-JIS). The last
  // component matches files only; folders match directories.
  std::optional<KitEntry> Find(std::string_view path) const;
  std::optional<Bytes> Read(const KitEntry& entry) const;

  // Every file with its path as written ("A\B.ext"), in table order; the walk is
  // bounded so a table with cycles still ends.
  struct Listed {
    std::string path;
    KitEntry entry;
  };
  std::vector<Listed> List() const;

 private:
  struct DirRecord {
    uint64_t self = 0;
    uint64_t parent = 0;
    uint64_t count = 0;
    uint64_t first = 0;
  };
  KitArchive() = default;
  bool Wide() const { return version_ >= 6; }
  size_t EntrySize() const;
  size_t DirRecordSize() const { return Wide() ? 32 : 16; }
  std::optional<DirRecord> Dir(uint64_t offset) const;
  std::optional<KitEntry> EntryAt(uint64_t offset) const;
  bool NameMatches(uint64_t name_offset, ByteSpan search, uint16_t sum) const;
  std::string WrittenName(uint64_t name_offset) const;
  std::optional<KitEntry> FindIn(const DirRecord& dir, ByteSpan search, uint16_t sum, bool directory) const;
  // The entries of a directory that a walk of it reaches, before the first unreadable one.
  uint64_t ScannedCount(const DirRecord& dir) const;
  void BuildIndexes();
  void ListDir(const DirRecord& dir, const std::string& prefix, int depth, std::vector<Listed>& out,
               size_t& budget) const;

  std::unique_ptr<KitArchiveSource> source_;
  KitKey key_{};
  int version_ = 0;
  uint64_t data_area_ = 0;
  uint64_t file_table_ = 0;
  uint64_t dir_table_ = 0;
  uint32_t code_page_ = 0;
  bool single_byte_ = true;
  Bytes table_;
  // Per directory, keyed by its first entry and entry count (all a walk of it depends on): its
  // entries by the search form of their names. Directories the walk from the root does not
  // reach, or past the building budget, have none and are walked.
  std::map<std::pair<uint64_t, uint64_t>, NameIndex> dir_indexes_;
};

// Writer for the packing tool.
struct KitPackFile {
  std::string path;  // inside the archive, Shift-JIS, "\" or "/" separated
  Bytes data;
};

struct KitWriteOptions {
  int version = 6;  // 6, 5, 4 or 1
  bool compress = true;
  std::string key_text;
};

// Nullopt when a version is not writable, a path is empty or clashes with a folder, or
// sizes do not fit a 32-bit version.
std::optional<Bytes> WriteKitArchive(std::span<const KitPackFile> files, const KitWriteOptions& options);

}  // namespace tsu
