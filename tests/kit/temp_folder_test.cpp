// The user's own temporary folder for extracted media.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/kit.h"

namespace tsu {
namespace {

TEST(PrivateTempFolder, IsAnOwnerOnlyFolderOfTheUser) {
  const std::filesystem::path folder = PrivateTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.filename(), "tsumugi-" + std::to_string(getuid()));
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(PrivateTempFolder(), folder);  // found again, not made anew
}

}  // namespace
}  // namespace tsu
