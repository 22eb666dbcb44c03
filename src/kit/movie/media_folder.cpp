// Run folders for extracted media: made under a lock, removed at the run's end, and swept
// when a later run finds them unlocked.
#include "kit/movie/media_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

namespace tsu {

namespace {

constexpr const char* kRunLock = "lock";

// A lock on a run folder's lock file that nobody holds: the run that made it has ended.
// -1 when the folder is in use or is not a run folder of ours; else the held lock.
int LockOfEndedRun(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return -1;
  const int fd = ::open((folder / kRunLock).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // No lock file: a run killed between making the folder and its lock, which takes it
    // within a moment; a folder older than a minute is that run's.
    return ::time(nullptr) - st.st_mtime > 60 ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

// Removes what a folder holds (its lock file too unless `keep_folder`), then the folder
// unless `keep_folder`. What cannot be removed is said on standard error.
void Empty(const fs::path& folder, bool keep_folder) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    if (keep_folder && item.path().filename() == kRunLock) continue;
    std::error_code item_ec;
    fs::remove_all(item.path(), item_ec);
    if (item_ec)
      std::fprintf(stderr, "tsumugi: cannot remove %s: %s\n", item.path().c_str(), item_ec.message().c_str());
  }
  if (!keep_folder && !fs::remove(folder, ec) && ec) {
    std::fprintf(stderr, "tsumugi: cannot remove %s: %s\n", folder.c_str(), ec.message().c_str());
  }
}

void SweepEndedRuns(const fs::path& base) {
  std::error_code ec;
  int runs = 0, loose = 0;
  for (const auto& item : fs::directory_iterator(base, ec)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with("run-")) {
      const int lock = LockOfEndedRun(item.path());
      if (lock < 0) continue;
      Empty(item.path(), false);
      ::close(lock);
      ++runs;
    } else if (name.starts_with("tsumugi_") && item.is_regular_file(ec)) {
      // Extracted straight into the shared folder by engines before run folders.
      if (fs::remove(item.path(), ec)) ++loose;
    }
  }
  if (runs + loose > 0) {
    std::fprintf(stderr, "tsumugi: removed the extracted media that %d ended runs and %d loose files left in %s\n",
                 runs, loose, base.c_str());
  }
}

}  // namespace

MediaFolder MediaFolder::ForThisRun(const fs::path& base) {
  if (base.empty()) return {};
  SweepEndedRuns(base);
  const std::string stem = "run-" + std::to_string(::getpid());
  for (int n = 0; n < 100; ++n) {
    // Another process of the same number (another PID namespace sharing the folder) holds
    // the plain name: a suffix.
    const fs::path folder = base / (n == 0 ? stem : stem + "-" + std::to_string(n));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) break;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    const int fd = ::open((folder / kRunLock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      Empty(folder, true);  // what a killed run of the same number left
      return MediaFolder(folder, fd);
    }
    ::close(fd);
  }
  std::fprintf(stderr, "tsumugi: cannot make a folder for extracted movies in %s: %s; movies will not play\n",
               base.c_str(), std::strerror(errno));
  return {};
}

MediaFolder::~MediaFolder() { Release(); }

MediaFolder::MediaFolder(MediaFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)) {
  other.path_.clear();
}

MediaFolder& MediaFolder::operator=(MediaFolder&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    other.path_.clear();
    lock_ = std::exchange(other.lock_, -1);
  }
  return *this;
}

void MediaFolder::Release() {
  if (lock_ < 0) return;
  Empty(path_, false);
  ::close(lock_);
  lock_ = -1;
}

}  // namespace tsu
