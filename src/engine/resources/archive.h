// One opened engine archive: its path and index, and reads of single entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/name_index.h"
#include "formats/engine_archive.h"

namespace tsu {

namespace fs = std::filesystem;

class Archive {
 public:
  enum class OpenStatus { Opened, Unreadable, Rejected };

  // Reads the header and the index (not the entries). `status` tells a file that cannot be
  // opened (Unreadable) from one whose header or index does not fit the kind (Rejected).
  static std::optional<Archive> Open(const fs::path& path, ArchiveKind kind, OpenStatus* status = nullptr);

  const fs::path& path() const { return path_; }
  ArchiveKind kind() const { return kind_; }
  std::span<const ArchiveEntry> entries() const { return entries_; }

  // The first entry of that name, compared upper-cased: the entry FindArchiveEntry gives,
  // through an index made when the archive is opened.
  std::optional<size_t> Find(std::string_view name) const;

  // Opens the file, reads one entry and closes it. nullopt when the file cannot be read or
  // the entry runs past its end.
  std::optional<Bytes> ReadEntry(size_t index) const;

 private:
  Archive(fs::path path, ArchiveKind kind, std::vector<ArchiveEntry> entries);

  fs::path path_;
  ArchiveKind kind_;
  std::vector<ArchiveEntry> entries_;
  NameIndex index_;
};

}  // namespace tsu
