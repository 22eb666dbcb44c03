// The one-copy lock: a second copy is refused and told what the first plays; a lock left by
// a copy that ended is taken; a link planted at the lock's name is never followed.
#include "kit/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/files.h"
#include "support/temp_title.h"

namespace tsu::testing {
namespace {

namespace fs = std::filesystem;

// Another process that takes the lock, describes it (unless `description` is empty) and
// holds it until told to go; or that takes it and ends at once.
class OtherCopy {
 public:
  OtherCopy(const std::string& description, bool stays) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);  // so that the parent's closing its end is the end of the file here
      InstanceLock lock;
      char ok = lock.Acquire("TSUMUGI_TEST") ? 'y' : 'n';
      if (!description.empty()) lock.Describe(description);
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      if (stays && read(go[0], &ok, 1) < 0) _exit(2);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char ok = 0;
    took_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    if (!stays) End();
  }
  ~OtherCopy() { End(); }
  bool took() const { return took_; }
  void End() {
    if (pid_ <= 0) return;
    close(go_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool took_ = false;
};

TEST(InstanceLock, ASecondCopyIsToldWhatTheFirstPlays) {
  TempDir runtime;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const fs::path lock_file = runtime.path() / ("TSUMUGI_TEST-" + std::to_string(getuid()) + ".lock");

  const struct {
    const char* what;
    const char* other;  // what the other copy describes ("": nothing), or null: no other copy
    bool other_stays;
    bool taken;
    const char* holder;
  } cases[] = {
      {"no other copy", nullptr, false, true, ""},
      {"another copy playing a title", "/home/reader/title", true, false, "/home/reader/title"},
      {"another copy still starting", "", true, false, ""},
      {"a copy that has ended", "/home/reader/title", false, true, ""},
  };
  for (const auto& c : cases) {
    std::optional<OtherCopy> other;
    if (c.other) {
      other.emplace(c.other, c.other_stays);
      ASSERT_TRUE(other->took()) << c.what;
    }
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("TSUMUGI_TEST"), c.taken) << c.what;
    EXPECT_EQ(lock.holder(), c.holder) << c.what;
  }

  // A link at the lock's name (the folder may be the shared /tmp) is not followed: the
  // file it points at is not written, and the player is not kept from starting.
  fs::remove(lock_file);
  const fs::path victim = runtime.path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, lock_file);
  {
    InstanceLock lock;
    EXPECT_TRUE(lock.Acquire("TSUMUGI_TEST"));
    lock.Describe("/home/reader/title");
  }
  EXPECT_EQ(*ReadFileBytes(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tsu::testing
