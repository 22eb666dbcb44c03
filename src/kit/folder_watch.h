// Watching a title folder for the files a build writes: a cheap, non-blocking question asked
// once a frame, and a stamp of the folder's files to tell when a build has finished writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tsu {

// Name, size and last change of every regular file directly in a folder, in name order.
// Two stamps are equal when no file came, went or changed.
struct FolderStamp {
  struct File {
    std::string name;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    uint64_t inode = 0;
    bool operator==(const File&) const = default;
  };
  std::vector<File> files;
  bool operator==(const FolderStamp&) const = default;
  // The entry of that name compared case-insensitively (ASCII), or null.
  const File* Find(std::string_view name) const;
};
FolderStamp StampFolder(const std::filesystem::path& folder);

// Tells that something in a folder changed. On Linux an inotify descriptor, read without
// blocking, watches the folder and its parent, so a folder swapped in under the same name
// (as `tsumugi-tool build` does) is followed. Where inotify is not to be had, every
// `poll_every`-th question compares the folder's stamp instead.
class FolderWatch {
 public:
  enum class Mode { kNotified, kPolled };
  // kPolled skips inotify (tests; systems without it fall back to it by themselves).
  explicit FolderWatch(std::filesystem::path folder, int poll_every = 30, Mode mode = Mode::kNotified);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // True once after anything in the folder changed since the last call (or the folder was
  // replaced). One non-blocking read when nothing happened.
  bool Changed();
  // Whether the system tells of changes (inotify), rather than being polled.
  bool notified() const { return fd_ >= 0; }

 private:
  void WatchFolder();

  std::filesystem::path folder_;
  std::string name_;  // the folder's own name in its parent
  int fd_ = -1;
  int folder_wd_ = -1;
  int parent_wd_ = -1;
  int poll_every_;
  int asked_ = 0;
  FolderStamp last_;
};

}  // namespace tsu
