// The folder watch: inotify on the folder and its parent, or a stamp compared now and then.
#include "kit/folder_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace tsu {

namespace fs = std::filesystem;

namespace {

#ifdef __EMSCRIPTEN__
// The browser's C library declares the notification calls but has none: these refuse,
// and the watch never holds a descriptor they would be asked about.
int inotify_add_watch(int, const char*, uint32_t) { return -1; }
int inotify_rm_watch(int, int) { return -1; }
#endif

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;
constexpr uint32_t kParentEvents = IN_MOVED_TO | IN_CREATE;

}  // namespace

const FolderStamp::File* FolderStamp::Find(std::string_view name) const {
  for (const File& f : files) {
    if (SameNameIgnoringCase(f.name, name)) return &f;
  }
  return nullptr;
}

FolderStamp StampFolder(const fs::path& folder) {
  FolderStamp stamp;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    struct stat st {};
    if (::stat(item.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    stamp.files.push_back({item.path().filename().string(), static_cast<uint64_t>(st.st_size),
                           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           static_cast<uint64_t>(st.st_ino)});
  }
  std::sort(stamp.files.begin(), stamp.files.end(),
            [](const FolderStamp::File& a, const FolderStamp::File& b) { return a.name < b.name; });
  return stamp;
}

FolderWatch::FolderWatch(fs::path folder, int poll_every, Mode mode) : poll_every_(std::max(1, poll_every)) {
  std::error_code ec;
  fs::path absolute = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  folder_ = ec ? std::move(folder) : std::move(absolute);
  name_ = folder_.filename().string();
#ifdef __EMSCRIPTEN__
  // The browser's file system sends no notifications: the stamps stand in.
  (void)mode;
  fd_ = -1;
#else
  fd_ = mode == Mode::kNotified ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
#endif
  if (fd_ >= 0) {
    WatchFolder();
    if (folder_.has_parent_path() && !name_.empty()) {
      parent_wd_ = inotify_add_watch(fd_, folder_.parent_path().c_str(), kParentEvents);
    }
    if (folder_wd_ < 0 && parent_wd_ < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) last_ = StampFolder(folder_);
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::WatchFolder() {
  // Adding a watch for a path already watched gives the same descriptor back; a folder put
  // in place of the old one gets a new one.
  folder_wd_ = inotify_add_watch(fd_, folder_.c_str(), kFolderEvents);
}

bool FolderWatch::Changed() {
  if (fd_ < 0) {
    if (++asked_ < poll_every_) return false;
    asked_ = 0;
    FolderStamp now = StampFolder(folder_);
    if (now == last_) return false;
    last_ = std::move(now);
    return true;
  }
  bool changed = false;
  bool rewatch = false;
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if (event.wd == parent_wd_) {
        // Only the folder's own name matters in the parent: a new folder put in its place.
        if (event.len > 0 && name_ == std::string_view(name, ::strnlen(name, event.len))) {
          changed = true;
          rewatch = true;
        }
        continue;
      }
      if (event.wd == folder_wd_) {
        changed = true;
        if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) rewatch = true;
      }
    }
  }
  if (rewatch) {
    if (folder_wd_ >= 0) inotify_rm_watch(fd_, folder_wd_);
    WatchFolder();
  }
  return changed;
}

}  // namespace tsu
