// Case-insensitive look-up and the long spelling of paths.
#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

// Creates real folders in a temporary directory, then checks that look-up ignores case and returns
// the stored spelling, while missing components keep the caller's.
TEST(Files, LongPathNameSpellsExistingComponentsAsStored) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "Title" / "Save");
  const fs::path base = dir.path();
  EXPECT_EQ(LongPathName(base / "TITLE" / "save"), base / "Title" / "Save");
  EXPECT_EQ(LongPathName(base / "missing" / "x"), base / "missing" / "x");
  EXPECT_EQ(NormalizeFolder(""), fs::path());
  // A trailing slash must survive: title/ becomes Title/, which compares unequal to Title.
  EXPECT_EQ(NormalizeFolder((base / "title").string() + "/"), fs::path((base / "Title").string() + "/"));
  EXPECT_EQ(NormalizeFolder(base / "title"), base / "Title");
}

}  // namespace
}  // namespace tsu
