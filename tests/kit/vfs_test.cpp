// The kit's file layer: archive paths in any letter case, the folder fallback only when
// no archive opens, and real files found ignoring case.
#include "kit/vfs/vfs.h"

#include <gtest/gtest.h>

#include "base/files.h"

namespace tsu {
namespace {

// Tests a KitFileSystem against a scratch folder on the real disk. Before a test body runs, the
// fixture empties and recreates a folder named after the process id and the test, so parallel runs
// don't share files, and it removes the folder afterwards. Tests lay out loose files with Write
// and archives with Pack, then read back through paths relative to the root. Several of them
// change the disk after the first read, because what the reader remembers must not outlive the
// files.
class KitFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) /
            ("vfs_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& relative, std::string_view text) {
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(WriteFileAtomic(root_ / relative, text));
  }
  // The ASSERTs need a void function and leave only this helper, so a test carries on after a
  // failed Pack and then fails at its reads.
  void Pack(const fs::path& relative, std::vector<KitPackFile> files) {
    auto bytes = WriteKitArchive(files, {});
    ASSERT_TRUE(bytes);
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(WriteFileAtomic(root_ / relative, *bytes));
  }
  static Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

  fs::path root_;
};

// The last path also needs "x\.." folded away before the archive is looked up, although no folder
// x exists.
TEST_F(KitFileSystemTest, ArchivePathsInAnyLetterCase) {
  Pack("tl_cv.tal", {{"a001.ogg", B("voice")}});
  KitFileSystem vfs(root_);
  vfs.SetArchiveExtension("TAL");
  for (const char* path : {"tl_cv\\a001.ogg", "TL_CV\\A001.OGG", "Tl_Cv/A001.ogg", "x\\..\\tl_cv\\a001.ogg"}) {
    EXPECT_EQ(vfs.Read(path), B("voice")) << path;
    EXPECT_TRUE(vfs.Exists(path)) << path;
  }
}

// The archive appears after the folder has already served a read. The same object must notice it,
// and a name the archive lacks is then absent rather than sought in the folder.
TEST_F(KitFileSystemTest, FolderIsReadOnlyWithoutTheArchive) {
  Write("tl_se/x.ogg", "from the folder");
  KitFileSystem vfs(root_);
  vfs.SetArchiveExtension("TAL");
  EXPECT_EQ(vfs.Read("TL_SE\\X.OGG"), B("from the folder"));

  Pack("TL_SE.TAL", {{"other.ogg", B("in the archive")}});
  EXPECT_EQ(vfs.Read("tl_se\\x.ogg"), std::nullopt) << "the archive took the path";
  EXPECT_FALSE(vfs.Exists("tl_se\\x.ogg"));
  EXPECT_EQ(vfs.Read("tl_se\\other.ogg"), B("in the archive"));
}

TEST_F(KitFileSystemTest, ShortestPrefixFirstAndNestedArchives) {
  Pack("a/b.tal", {{"c\\n.txt", B("inner")}});
  Write("a/b/c/n.txt", "real");
  KitFileSystem vfs(root_);
  vfs.SetArchiveExtension("tal");
  EXPECT_EQ(vfs.Read("a\\b\\c\\n.txt"), B("inner"));
  Pack("A.TAL", {{"b\\c\\n.txt", B("outer")}});
  EXPECT_EQ(vfs.Read("a\\b\\c\\n.txt"), B("inner")) << "the last success serves its prefix";
  // A new object has no earlier success to go by, so it tries A.TAL for the prefix "a" before
  // a/b.tal and gets the outer text.
  KitFileSystem fresh(root_);
  fresh.SetArchiveExtension("tal");
  EXPECT_EQ(fresh.Read("a\\b\\c\\n.txt"), B("outer"));
}

TEST_F(KitFileSystemTest, NotAnArchiveFallsBackToTheFolder) {
  Write("tl_pg.tal", "this is not an archive");
  Write("tl_pg/p.png", "picture");
  KitFileSystem vfs(root_);
  vfs.SetArchiveExtension("TAL");
  EXPECT_EQ(vfs.Read("tl_pg\\P.PNG"), B("picture"));
  EXPECT_FALSE(vfs.Exists("tl_pg\\missing.png"));
}

TEST_F(KitFileSystemTest, ReplacedArchiveIsReadAgain) {
  Pack("tl_cv.tal", {{"a.ogg", B("one")}});
  KitFileSystem vfs(root_);
  vfs.SetArchiveExtension("TAL");
  EXPECT_EQ(vfs.Read("tl_cv\\a.ogg"), B("one"));
  // The new text differs in length as well as content, so the change does not hang on the file's
  // timestamp alone.
  Pack("tl_cv.tal", {{"a.ogg", B("two, longer")}});
  EXPECT_EQ(vfs.Read("tl_cv\\a.ogg"), B("two, longer"));
}

TEST_F(KitFileSystemTest, ArchivesMetInTurnAndOneRemovedAndPutBack) {
  Pack("tl_cv.tal", {{"a.ogg", B("one")}});
  Pack("tl_cv2.tal", {{"b.ogg", B("two")}});
  Write("tl_cv/a.ogg", "loose");
  KitFileSystem vfs(root_);
  vfs.SetArchiveExtension("TAL");
  // The second round returns to each archive after the other has been used.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(vfs.Read("tl_cv\\a.ogg"), B("one"));
    EXPECT_EQ(vfs.Read("tl_cv2\\b.ogg"), B("two"));
  }
  fs::remove(root_ / "tl_cv.tal");
  EXPECT_EQ(vfs.Read("tl_cv\\a.ogg"), B("loose")) << "the folder serves the path again";
  EXPECT_EQ(vfs.Read("tl_cv2\\b.ogg"), B("two"));
  Pack("tl_cv.tal", {{"a.ogg", B("back")}});
  EXPECT_EQ(vfs.Read("tl_cv\\a.ogg"), B("back"));
}

// The root is the sub folder, so inside.txt really exists one level above it and a plain path join
// would find it. An empty path gives no value.
TEST_F(KitFileSystemTest, PathsNeverLeaveTheRoot) {
  Write("inside.txt", "in");
  KitFileSystem vfs(root_ / "sub");
  fs::create_directories(root_ / "sub");
  EXPECT_FALSE(vfs.Exists("..\\inside.txt"));
  EXPECT_FALSE(vfs.Read(""));
}

}  // namespace
}  // namespace tsu
