// Path resolution through kit archives, with a shared table of opened archives.
#include "kit/vfs/vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"

namespace tsu {
namespace {

// Reads an archive file by position; the descriptor stays open while the archive is
// shared, so a later read sees the same file even if the name is replaced.
class FileSource final : public KitArchiveSource {
 public:
  static std::unique_ptr<FileSource> Open(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(size)));
  }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// Splits a Shift-JIS path into components, folding "." and ".." (never above the root)
// and upper-casing ASCII letters; a "\" that is the second byte of a character stays.
std::vector<std::string> Normalize(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  auto flush = [&] {
    if (current == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!current.empty() && current != ".") {
      parts.push_back(SjisUpper(current));
    }
    current.clear();
  };
  for (const SjisChar& c : SjisChars(path)) {
    if (!c.pair() && (c.first() == '\\' || c.first() == '/')) {
      flush();
    } else {
      current += c.bytes;
    }
  }
  flush();
  return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\\';
    out += parts[i];
  }
  return out;
}

// The real path of components [0, count) below root, each found ignoring case.
std::optional<fs::path> RealFolder(const fs::path& root, const std::vector<std::string>& parts, size_t count) {
  fs::path at = root;
  for (size_t i = 0; i < count; ++i) {
    auto next = FindCaseInsensitive(at, SjisToUtf8(parts[i]));
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

}  // namespace

// --- Archive table --------------------------------------------------------------------

std::optional<KitArchiveTable::Stamp> KitArchiveTable::StampOf(const fs::path& file) {
  // One stat call: this runs for every path read through an archive.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<uint64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool KitArchiveTable::Unchanged(const fs::path& file) const {
  auto it = open_.find(file.string());
  auto stamp = StampOf(file);
  return it != open_.end() && stamp && *stamp == it->second.stamp;
}

void KitArchiveTable::MakeRoom() {
  for (auto it = open_.begin(); it != open_.end() && open_.size() >= kMaxOpen;) {
    it = it->second.archive.use_count() == 1 ? open_.erase(it) : std::next(it);
  }
}

std::shared_ptr<const KitArchive> KitArchiveTable::Open(const fs::path& file, const std::string& key_text) {
  auto stamp = StampOf(file);
  if (!stamp) return nullptr;
  const std::string name = file.string();
  if (auto it = open_.find(name); it != open_.end()) {
    if (it->second.stamp == *stamp) return it->second.archive;
    open_.erase(it);
  }
  std::shared_ptr<const KitArchive> archive = KitArchive::Open(FileSource::Open(file), key_text);
  if (!archive) return nullptr;
  MakeRoom();
  if (open_.size() >= kMaxOpen) return archive;  // every slot is in use: share nothing
  open_[name] = Slot{archive, *stamp};
  return archive;
}

// --- File system ----------------------------------------------------------------------

KitFileSystem::KitFileSystem(fs::path root) : root_(std::move(root)) {}

void KitFileSystem::SetRoot(fs::path root) {
  root_ = std::move(root);
  archive_files_.clear();
  last_prefix_.clear();
  last_archive_.reset();
}

void KitFileSystem::SetArchiveExtension(std::string_view ext) {
  extension_ = std::string(ext.substr(0, 63));
  archive_files_.clear();
  last_prefix_.clear();
  last_archive_.reset();
}

void KitFileSystem::SetKeyText(std::string_view text) {
  key_text_ = std::string(text);
  archive_files_.clear();
  last_prefix_.clear();
  last_archive_.reset();
}

KitFileSystem::Resolved KitFileSystem::Resolve(std::string_view path_sjis) {
  Resolved r;
  const std::vector<std::string> parts = Normalize(path_sjis);
  if (parts.empty()) return r;
  // An absolute path (a title folder the engine found, a disc folder) starts at the file
  // system's root rather than the title's.
  const bool absolute = path_sjis.starts_with('/');
  const fs::path base = absolute ? fs::path("/") : root_;
  const std::string lead = absolute ? "\\" : "";
  const std::string whole = lead + Join(parts, 0, parts.size());

  // The archive of the last success serves every path below the same prefix.
  if (last_archive_ && whole.size() > last_prefix_.size() + 1 &&
      whole.compare(0, last_prefix_.size(), last_prefix_) == 0 && whole[last_prefix_.size()] == '\\' &&
      table_.Unchanged(last_file_)) {
    r.archive = last_archive_;
    r.entry = r.archive->Find(whole.substr(last_prefix_.size() + 1));
    return r;
  }

  // Folder prefixes from the shortest: A.ext, then A\B.ext, ...
  for (size_t n = 1; n < parts.size(); ++n) {
    const std::string prefix = lead + Join(parts, 0, n);
    std::optional<fs::path> file;
    if (auto known = archive_files_.find(prefix); known != archive_files_.end()) {
      file = known->second;
    } else {
      auto folder = RealFolder(base, parts, n - 1);
      if (!folder) break;  // deeper archives would need this folder too
      file = FindCaseInsensitive(*folder, SjisToUtf8(parts[n - 1]) + "." + extension_);
      if (!file) continue;
      archive_files_[prefix] = *file;
    }
    auto archive = table_.Open(*file, key_text_);
    if (!archive) {
      archive_files_.erase(prefix);
      continue;
    }
    last_prefix_ = prefix;
    last_file_ = *file;
    last_archive_ = archive;
    r.archive = archive;
    r.entry = archive->Find(Join(parts, n, parts.size()));
    return r;
  }

  auto real = RealFolder(base, parts, parts.size());
  std::error_code ec;
  if (real && fs::is_regular_file(*real, ec)) r.real = *real;
  return r;
}

std::optional<Bytes> KitFileSystem::Read(std::string_view path_sjis) {
  Resolved r = Resolve(path_sjis);
  if (r.archive) return r.entry ? r.archive->Read(*r.entry) : std::nullopt;
  return r.real ? ReadFileBytes(*r.real) : std::nullopt;
}

bool KitFileSystem::Exists(std::string_view path_sjis) {
  Resolved r = Resolve(path_sjis);
  return r.archive ? r.entry.has_value() : r.real.has_value();
}

}  // namespace tsu
