// Whole-file reads, atomic writes and case-insensitive look-up.
#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// The page keeps the save and settings folders in IndexedDB; a change in the file system
// lasts only once it is copied there, which the page does soon after it hears of it.
EM_JS(void, TellPageFilesChanged, (), {
  if (Module["onFilesChanged"]) Module["onFilesChanged"]();
});
#endif

namespace tsu {
namespace {

// Every write of ours ends in a rename or a removal: each done one is told to the page.
std::error_code Changed(std::error_code ec) {
#ifdef __EMSCRIPTEN__
  if (!ec) TellPageFilesChanged();
#endif
  return ec;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only a to z fold ('a' 97 becomes 65); other bytes, those of UTF-8 letters included, must
    // match exactly.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

FileStepHook& StepHook() {
  // A function-local static is built on first use, so the hook exists even for a call made during
  // static initialisation.
  static FileStepHook hook;
  return hook;
}

// The hook's answer for a step: 0 to go on, else the error the step fails with.
int AskHook(FileStep step, const fs::path& from, const fs::path& to) {
  const FileStepHook& hook = StepHook();
  return hook ? hook(step, from, to) : 0;
}

std::error_code FromErrno(int code) { return {code, std::generic_category()}; }

// renameat2 flags; the file system's refusal of a flag is EINVAL (or ENOSYS where the
// kernel lacks the call).
bool Unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP; }

#if defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
int RenameAt2(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}
#else
// A C library without the call (the browser build's): every flag is refused, and the
// callers take their portable ways.
constexpr unsigned RENAME_NOREPLACE = 1, RENAME_EXCHANGE = 2;
int RenameAt2(const fs::path&, const fs::path&, unsigned) { return ENOSYS; }
#endif

}  // namespace

FileStepHook SetFileStepHook(FileStepHook hook) {
  // The old hook is handed back so that a caller can put it back when done.
  FileStepHook previous = std::move(StepHook());
  StepHook() = std::move(hook);
  return previous;
}

std::error_code RenameReplacing(const fs::path& from, const fs::path& to) {
  // A hook error returns before the system call, so the files stay as they were and the page hears
  // nothing.
  if (int code = AskHook(FileStep::kRename, from, to)) return FromErrno(code);
  return Changed(::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : FromErrno(errno));
}

std::error_code RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (int code = AskHook(FileStep::kRename, from, to)) return FromErrno(code);
  const int code = RenameAt2(from, to, RENAME_NOREPLACE);
  // Any answer but a refusal of the flag is final. An existing `to` gives EEXIST, which in the
  // generic category compares equal to std::errc::file_exists, the same error as the fallback
  // below returns.
  if (!Unsupported(code)) return Changed(code ? FromErrno(code) : std::error_code());
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing and is not replaced.
  if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
  return Changed(::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : FromErrno(errno));
}

std::error_code ExchangeFiles(const fs::path& a, const fs::path& b) {
  int code = AskHook(FileStep::kExchange, a, b);
  if (code == 0) code = RenameAt2(a, b, RENAME_EXCHANGE);
  // The hook's code passes through this check too, so a hook that returns EINVAL or ENOSYS makes
  // the caller take its way for file systems without an exchange.
  if (Unsupported(code)) return std::make_error_code(std::errc::not_supported);
  return Changed(code ? FromErrno(code) : std::error_code());
}

std::error_code RemoveFile(const fs::path& path) {
  if (int code = AskHook(FileStep::kRemove, path, {})) return FromErrno(code);
  // ENOENT means the file is already gone, which is the state asked for, so it counts as done.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Changed({});
  return FromErrno(errno);
}

void SyncFolder(const fs::path& folder) {
  // The parent of a bare file name is the empty path, which open would refuse, so it stands for
  // the current folder. A folder that cannot be opened is passed over silently.
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::optional<Bytes> ReadFileBytes(const fs::path& path) {
  return ReadFilePrefix(path, std::numeric_limits<size_t>::max());
}

std::optional<Bytes> ReadFilePrefix(const fs::path& path, size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  // tellg gives -1 when the position cannot be told; cast to size_t it would ask for a huge
  // buffer.
  if (size < 0) return std::nullopt;
  in.seekg(0);
  // The smaller of the two wins: a 10-byte file with a limit of 4 gives 4 bytes, with a limit of
  // 100 all 10.
  Bytes data(std::min(static_cast<size_t>(size), max_bytes));
  // An empty file gives empty Bytes, not nullopt. A read that ends short, as when the file shrank
  // after it was measured, fails the whole call.
  if (!data.empty() && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) {
    return std::nullopt;
  }
  return data;
}

bool WriteFileAtomic(const fs::path& path, ByteSpan data) {
  const std::array<ByteSpan, 1> parts = {data};
  return WriteFileAtomic(path, parts);
}

bool WriteFileAtomic(const fs::path& path, std::span<const ByteSpan> parts) {
  fs::path temp = path;
  // Appended to the full name ("a.sav" gives "a.sav.tmp"), so the temporary file lies in the
  // target's folder and the rename need not cross file systems.
  temp += ".tmp";
  std::error_code ec;
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (ByteSpan part : parts) {
      out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
    }
    // Flushing here brings out errors the stream's buffer would hide until it closes, such as a
    // full disk, while the rename can still be called off. The block's end then closes the file
    // before it is renamed.
    ok = static_cast<bool>(out.flush());
  }
  if (ok) ok = !RenameReplacing(temp, path);
  // Called directly and not through RemoveFile, so the step hook is not asked about this clean-up.
  if (!ok) fs::remove(temp, ec);
  return ok;
}

bool WriteFileDurable(const fs::path& path, std::span<const ByteSpan> parts, std::string* error,
                      const std::function<bool()>& before_rename) {
  fs::path temp = path;
  temp += ".tmp";
  // Takes the error code by value, so later calls that change errno cannot alter the message; code
  // 0 leaves the reason out.
  auto fail = [&](const char* what, int code) {
    if (error) *error = std::string(what) + " " + temp.string() + (code ? ": " + std::string(std::strerror(code)) : "");
    return false;
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create", errno);
  bool ok = true;
  int code = 0;
  const char* what = "";
  for (ByteSpan part : parts) {
    size_t done = 0;
    while (ok && done < part.size()) {
      const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
      // A signal interrupted the call before it wrote anything: the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        // A write of 0 bytes sets no errno, so it is reported as a full disk; trying again could
        // loop forever.
        code = n < 0 ? errno : ENOSPC;
        what = "cannot write";
      } else {
        // write may take only part: after 300 of 1000 bytes the next round offers the remaining
        // 700.
        done += static_cast<size_t>(n);
      }
    }
  }
  // Must come before the rename, or a power cut could leave the new name on a file whose data
  // never reached the disk.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    code = errno;
    what = "cannot flush";
  }
  // Closes on failure too, so the descriptor is not leaked; an earlier error keeps its place in
  // the message.
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
    what = "cannot close";
  }
  if (ok && before_rename && !before_rename()) {
    // `code` stays 0 here, as a refusal has no errno.
    ok = false;
    what = "refused to replace the file with";
  }
  std::error_code ec;
  if (ok) {
    ec = RenameReplacing(temp, path);
    if (ec) {
      ok = false;
      code = ec.value();
      what = "cannot rename";
    }
  }
  if (!ok) {
    // remove overwrites `ec`, which is why the rename's error was copied to `code` first.
    fs::remove(temp, ec);
    return fail(what, code);
  }
  // The rename itself lives in the folder: flushed too, or a power cut may undo it.
  SyncFolder(path.parent_path());
  return true;
}

bool WriteFileAtomic(const fs::path& path, std::string_view text) {
  return WriteFileAtomic(path, ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<fs::path> FindCaseInsensitive(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::path exact = dir / fs::path(name);
  if (fs::exists(exact, ec)) return exact;
  // A folder that cannot be opened or read on sets `ec` and ends the loop, giving nullopt. If
  // several entries match but for case, the listing's order decides.
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    // Built from `dir` and not from the entry's path, which would start with "./" when `dir` is
    // empty.
    if (SameIgnoringCase(candidate, name)) return dir / candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveCaseInsensitive(const fs::path& root, const fs::path& relative) {
  fs::path current = root;
  for (const auto& part : relative) {
    std::string s = part.string();
    // A trailing slash shows up as an empty last component.
    if (s.empty() || s == ".") continue;
    // A ".." fails the whole look-up instead of climbing.
    if (s == "..") return std::nullopt;
    auto next = FindCaseInsensitive(current, s);
    if (!next) return std::nullopt;
    current = *next;
  }
  return current;
}

fs::path LongPathName(const fs::path& path) {
  if (path.empty()) return path;
  // A relative path is resolved from "."; lexically_relative below takes that prefix off again, so
  // "./Data/a" comes back as "Data/a".
  fs::path root = path.is_absolute() ? path.root_path() : fs::path(".");
  auto resolved = ResolveCaseInsensitive(root, path.relative_path());
  if (!resolved) return path;
  return path.is_absolute() ? *resolved : resolved->lexically_relative(".");
}

fs::path NormalizeFolder(const fs::path& path) {
  if (path.empty()) return path;
  std::string text = path.string();
  if (text.back() != '/') return LongPathName(path);
  // Resolving would drop the trailing slash, so it is cut here and put back after: "save/" may
  // become "SAVE/". The root "/" becomes empty, which LongPathName returns as it is, and ends as
  // "/" again.
  text.pop_back();
  std::string normal = LongPathName(text).string();
  return normal + "/";
}

}  // namespace tsu
