// The kit's file layer: paths that run through kit archives ("tl_cv\A001.ogg" read from
// tl_cv.TAL), real files found case-insensitively otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/bytes.h"
#include "formats/kit_archive.h"

namespace tsu {

// Opened archives shared by path and reference-counted; an archive is dropped from the
// table when its file changes on disk, or when the table is full and nobody holds it.
class KitArchiveTable {
 public:
  static constexpr size_t kMaxOpen = 4096;

  // The archive in `file`, or null when the file is not an archive.
  std::shared_ptr<const KitArchive> Open(const std::filesystem::path& file, const std::string& key_text);
  // True when `file` is still the one the archive was read from.
  bool Unchanged(const std::filesystem::path& file) const;
  size_t size() const { return open_.size(); }

 private:
  struct Stamp {
    uint64_t size = 0;
    int64_t modified_ns = 0;  // the last change, nanoseconds since the epoch
    bool operator==(const Stamp&) const = default;
  };
  struct Slot {
    std::shared_ptr<const KitArchive> archive;
    Stamp stamp;
  };
  static std::optional<Stamp> StampOf(const std::filesystem::path& file);
  void MakeRoom();

  std::map<std::string, Slot> open_;
};

class KitFileSystem {
 public:
  explicit KitFileSystem(std::filesystem::path root);

  void SetRoot(std::filesystem::path root);
  // The extension of archive files, without the dot ("TAL"); fewer than 64 characters.
  void SetArchiveExtension(std::string_view ext);
  // The key text archives are read with; none by default.
  void SetKeyText(std::string_view text);

  // The whole content of a file by a Shift-JIS path ("\" or "/" separated, any letter
  // case), relative to the root, or from the file system's root when it begins with "/"
  // (each component still found in any letter case). A name missing from the archive that opened for the
  // path fails without trying the real folder.
  std::optional<Bytes> Read(std::string_view path_sjis);
  bool Exists(std::string_view path_sjis);

 private:
  struct Resolved {
    std::shared_ptr<const KitArchive> archive;  // set when an archive took the path
    std::optional<KitEntry> entry;              // the entry, when the archive holds it
    std::optional<std::filesystem::path> real;  // the real file otherwise
  };
  Resolved Resolve(std::string_view path_sjis);

  std::filesystem::path root_;
  std::string extension_ = "DXA";
  std::string key_text_;
  KitArchiveTable table_;
  // The folder prefix (upper case, "\" joined) and archive of the last success.
  std::string last_prefix_;
  std::filesystem::path last_file_;
  std::shared_ptr<const KitArchive> last_archive_;
  // Archive files found before, by folder prefix: a title's several archives (tl_cv, tl_cv2,
  // ...) are met in turn, and finding one again by scanning its folder costs far more than
  // reading from it. An entry whose file has gone is dropped and the folder scanned again.
  std::unordered_map<std::string, std::filesystem::path> archive_files_;
};

}  // namespace tsu
