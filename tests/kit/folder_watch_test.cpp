// The folder watch: changes inside the folder, and a new folder swapped in under its name
// (as the title build does), told once each, both by inotify and by polling.
#include "kit/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include "base/files.h"
#include "support/temp_title.h"

namespace tsu::testing {
namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, TellsEachChangeOnceAndFollowsAFolderSwappedIn) {
  for (auto mode : {FolderWatch::Mode::kNotified, FolderWatch::Mode::kPolled}) {
    SCOPED_TRACE(mode == FolderWatch::Mode::kNotified ? "notified" : "polled");
    TempDir dir;
    const fs::path title = dir.path() / "title";
    fs::create_directories(title);
    ASSERT_TRUE(WriteFileAtomic(title / "tl_scr.tal", std::string_view("one")));
    FolderWatch watch(title, 1, mode);
    EXPECT_EQ(watch.notified(), mode == FolderWatch::Mode::kNotified);
    EXPECT_FALSE(watch.Changed());

    ASSERT_TRUE(WriteFileAtomic(title / "tl_scr.tal", std::string_view("two!")));
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Changed());

    // A new folder takes the name; the old one goes.
    const fs::path fresh = dir.path() / "title.building";
    fs::create_directories(fresh);
    ASSERT_TRUE(WriteFileAtomic(fresh / "tl_scr.tal", std::string_view("three")));
    ASSERT_EQ(renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, title.c_str(), RENAME_EXCHANGE), 0);
    fs::remove_all(fresh);
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Changed());
    // Changes in the folder now under the name are still seen.
    ASSERT_TRUE(WriteFileAtomic(title / "tl_gra.tal", std::string_view("four")));
    EXPECT_TRUE(watch.Changed());
    EXPECT_EQ(StampFolder(title).files.size(), 2u);
    ASSERT_NE(StampFolder(title).Find("TL_GRA.TAL"), nullptr);
  }
}

}  // namespace
}  // namespace tsu::testing
