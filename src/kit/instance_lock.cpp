// flock-based single-instance lock.
#include "kit/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tsu {

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::string& name) {
  Release();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : "/tmp";
  std::string path = dir + "/" + name + "-" + std::to_string(getuid()) + ".lock";
  // The folder may be the shared /tmp: the lock is never a link someone else planted, and
  // never a file of another user, which the description would otherwise overwrite.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat st {};
  if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) return true;  // no place for a lock: do not keep the player from starting
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    char text[512];
    const ssize_t n = pread(fd_, text, sizeof text, 0);
    holder_.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    close(fd_);
    fd_ = -1;
    return false;
  }
  // What an earlier copy described is no longer playing: a copy that comes while this one
  // is still starting is told nothing rather than the old title.
  const bool cleared = ftruncate(fd_, 0) == 0;
  (void)cleared;  // if not, the old description stays; the lock holds all the same
  return true;
}

void InstanceLock::Describe(const std::string& text) {
  if (fd_ < 0) return;
  if (ftruncate(fd_, 0) != 0) return;
  const std::string line = text.substr(0, 500);
  if (pwrite(fd_, line.data(), line.size(), 0) < 0) return;  // the holder is then not named
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace tsu
