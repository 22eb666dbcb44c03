// The folder a run extracts its movies and music into, and the removal of what killed
// runs left in the private temporary folder.
#pragma once

#include <filesystem>
#include <utility>

namespace tsu {

namespace fs = std::filesystem;

// The folder extracted movies and music go to. A plain one is used as it is. One made for
// the run (ForThisRun) is "run-<pid>" inside the private temporary folder, held by a lock
// on its file "lock" while the run lasts and removed with everything in it when the run
// ends; a run killed before that leaves it unlocked, and the next run removes it.
class MediaFolder {
 public:
  MediaFolder() = default;
  MediaFolder(fs::path folder) : path_(std::move(folder)) {}  // a plain folder (implicit on purpose)
  // Removes the folders of ended runs in `base` (and the loose media files older engines
  // left there), then makes this run's. Empty when `base` is, or when no folder can be
  // made there (said on standard error); then nothing is extracted.
  static MediaFolder ForThisRun(const fs::path& base);
  ~MediaFolder();
  MediaFolder(MediaFolder&& other) noexcept;
  MediaFolder& operator=(MediaFolder&& other) noexcept;

  const fs::path& path() const { return path_; }

 private:
  MediaFolder(fs::path folder, int lock) : path_(std::move(folder)), lock_(lock) {}
  void Release();

  fs::path path_;
  int lock_ = -1;  // held while the run lasts; -1 for a plain folder
};

}  // namespace tsu
