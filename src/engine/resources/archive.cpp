// Engine archive files: index reading at start-up and one-shot entry reads.
#include "engine/resources/archive.h"

#include <fstream>
#include <system_error>

#include "base/sjis.h"

namespace tsu {

// Reads an archive's header and index once and keeps them in memory; entry bytes stay on disk.
// Open checks the header before it relies on the index length, then hands the parsed entries to
// the constructor, which builds the name index. Find turns a name into a position, and ReadEntry
// opens the file again for that one entry, so no file handle is held between reads.
std::optional<Archive> Archive::Open(const fs::path& path, ArchiveKind kind, OpenStatus* status) {
  auto set = [&](OpenStatus s) {
    if (status) *status = s;
  };
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  if (!in || fs::is_directory(path, ec)) {
    set(OpenStatus::Unreadable);
    return std::nullopt;
  }
  set(OpenStatus::Rejected);
  Bytes index(kArchiveHeaderSize);
  if (!in.read(reinterpret_cast<char*>(index.data()), static_cast<std::streamsize>(index.size()))) return std::nullopt;
  auto header = ParseArchiveHeader(index);
  if (!header || !ArchiveHeaderFits(*header, kind)) return std::nullopt;
  // The index length counts the header too: resizing keeps the bytes already read, and the second
  // read fills in what follows them.
  index.resize(ArchiveIndexLength(*header));
  const auto rest = static_cast<std::streamsize>(index.size() - kArchiveHeaderSize);
  if (!in.read(reinterpret_cast<char*>(index.data() + kArchiveHeaderSize), rest)) return std::nullopt;
  auto entries = ParseArchiveIndex(index, kind);
  if (!entries) return std::nullopt;
  set(OpenStatus::Opened);
  return Archive(path, kind, std::move(*entries));
}

Archive::Archive(fs::path path, ArchiveKind kind, std::vector<ArchiveEntry> entries)
    : path_(std::move(path)), kind_(kind), entries_(std::move(entries)) {
  index_.Build(entries_.size(), [&](size_t i) { return std::optional<std::string_view>(entries_[i].name); });
}

std::optional<size_t> Archive::Find(std::string_view name) const {
  const std::string upper = SjisUpper(name);
  return index_.Find(std::string_view(upper), [&](size_t i) { return entries_[i].name == upper; });
}

std::optional<Bytes> Archive::ReadEntry(size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  const ArchiveEntry& e = entries_[index];
  std::error_code ec;
  uintmax_t file_size = fs::file_size(path_, ec);
  // The offset is tested first so that the subtraction cannot wrap. In a file of 100 bytes, offset
  // 90 with size 20 fails, since only 10 bytes are left.
  if (ec || e.offset > file_size || e.size > file_size - e.offset) return std::nullopt;
  std::ifstream in(path_, std::ios::binary);
  if (!in.seekg(e.offset)) return std::nullopt;
  Bytes data(e.size);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return std::nullopt;
  return data;
}

}  // namespace tsu
