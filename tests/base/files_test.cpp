// Case-insensitive look-up, the long spelling of paths, and the renames saved games rely
// on: never replacing unless asked, exchanging in one call, and the hook that stops them.
#include "base/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "kit/rename_fault.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

// A file that cannot be read gives "(none)", which stays distinct from an empty file's "".
std::string TextOf(const fs::path& path) {
  auto bytes = ReadFileBytes(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// Removes the step hook a test installed, whatever the test's end.
struct HookGuard {
  // The hook may capture a test's locals by reference, so it must not outlive the test. Declared
  // after the TempDir, the guard is destroyed first, and the folder goes away with no hook
  // installed.
  ~HookGuard() { SetFileStepHook({}); }
};

TEST(Files, LongPathNameSpellsExistingComponentsAsStored) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "Title" / "Save");
  const fs::path base = dir.path();
  EXPECT_EQ(LongPathName(base / "TITLE" / "save"), base / "Title" / "Save");
  // Components that do not exist have no stored spelling, so they come back as given.
  EXPECT_EQ(LongPathName(base / "missing" / "x"), base / "missing" / "x");
  EXPECT_EQ(NormalizeFolder(""), fs::path());
  // The trailing slash has to survive while the name before it is respelled.
  EXPECT_EQ(NormalizeFolder((base / "title").string() + "/"), fs::path((base / "Title").string() + "/"));
  EXPECT_EQ(NormalizeFolder(base / "title"), base / "Title");
}

TEST(Files, RenamesReplaceOnlyWhenAskedAndAnExchangeSwapsTwoFiles) {
  testing::TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  ASSERT_TRUE(WriteFileAtomic(a, std::string_view("A")));
  ASSERT_TRUE(WriteFileAtomic(b, std::string_view("B")));
  // The target exists, so the rename is refused; reading "AB" next shows that neither file
  // changed.
  EXPECT_EQ(RenameNoReplace(a, b), std::errc::file_exists);
  EXPECT_EQ(TextOf(a) + TextOf(b), "AB");
  const std::error_code exchanged = ExchangeFiles(a, b);
  // Skipping here also leaves out the checks below, which start from the swapped contents.
  if (exchanged == std::errc::not_supported) GTEST_SKIP() << "this file system cannot exchange two files";
  ASSERT_FALSE(exchanged) << exchanged.message();
  EXPECT_EQ(TextOf(a) + TextOf(b), "BA");
  EXPECT_TRUE(ExchangeFiles(a, c));  // one of the two missing: an error, nothing moved
  EXPECT_EQ(TextOf(a), "B");
  // An error code that tests false means success. "B" moves from a to c, then from c over the "A"
  // in b, so b reads "B" at the end.
  EXPECT_FALSE(RenameNoReplace(a, c));
  EXPECT_FALSE(RenameReplacing(c, b));
  EXPECT_EQ(TextOf(b), "B");
  EXPECT_FALSE(RemoveFile(b));
  EXPECT_FALSE(RemoveFile(b));  // already gone: no error
}

TEST(Files, TheStepHookFailsAStepWithItsErrorAndSeesTheWritesRenames) {
  testing::TempDir dir;
  HookGuard guard;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  ASSERT_TRUE(WriteFileAtomic(a, std::string_view("A")));
  std::vector<std::string> steps;
  // The hook's result is an errno value: 0 lets the step go ahead, anything else makes it fail.
  // The write of a above comes before the hook and is therefore not in the list.
  SetFileStepHook([&](FileStep step, const fs::path& from, const fs::path& to) {
    steps.push_back(std::to_string(static_cast<int>(step)) + " " + from.filename().string() + " " +
                    to.filename().string());
    if (step == FileStep::kExchange) return EINVAL;
    return from.filename() == "a" ? EIO : 0;
  });
  EXPECT_EQ(RenameNoReplace(a, b), std::errc::io_error);
  EXPECT_EQ(ExchangeFiles(a, b), std::errc::not_supported);  // what a file system refusing looks like
  // The write goes to b.tmp and is then renamed to b. The hook sees "b.tmp" as the source, not
  // "a", and lets it pass.
  EXPECT_TRUE(WriteFileAtomic(b, std::string_view("B")));
  const std::vector<std::string> expected = {"0 a b", "1 a b", "0 b.tmp b"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(TextOf(a) + TextOf(b), "AB");
}

TEST(FilesDeathTest, KillAfterRenamesEndsTheProcessJustBeforeTheNextRename) {
  testing::TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  ASSERT_TRUE(WriteFileAtomic(a, std::string_view("A")));
  // The block runs in a child process, but its renames happen on the real disk, so the parent can
  // inspect them afterwards. One rename is let through and the second one kills the child.
  // Reaching _Exit(0) would mean that no kill came, and the test would fail on the exit status.
  EXPECT_EXIT(
      {
        KillAfterRenames(1);
        RenameReplacing(a, b);
        RenameReplacing(b, c);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "killed on purpose before renaming .*b to .*c");
  EXPECT_EQ(TextOf(b), "A");
  EXPECT_FALSE(fs::exists(c));
}

}  // namespace
}  // namespace tsu
