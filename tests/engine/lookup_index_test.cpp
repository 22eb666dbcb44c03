// Look-ups through the indexes made at load time find what a walk from the start finds:
// engine-archive entries, kit-archive paths, sets and labels, with duplicates and case variants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/name_index.h"
#include "base/sjis.h"
#include "engine/resources/resources.h"
#include "engine/script/interpreter.h"
#include "engine/sets/sets.h"
#include "formats/engine_archive.h"
#include "formats/kit_archive.h"

namespace tsu {
namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

class LookupIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tsumugi_lookup_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WritePictures(const std::string& file, const std::vector<std::string>& names) {
    std::vector<ArchivePackEntry> entries;
    for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], data_[i % data_.size()], 0});
    ASSERT_TRUE(WriteFileAtomic(dir_ / file, *PackEngineArchive(ArchiveKind::Pictures, entries)));
  }

  fs::path dir_;
  std::vector<Bytes> data_ = {B("0"), B("1"), B("2"), B("3"), B("4"), B("5"), B("6"), B("7")};
};

TEST_F(LookupIndexTest, EngineArchiveFindsTheEntryOfTheLinearRule) {
  // Stored as given: the reader upper-cases the names, so case variants become duplicates.
  const std::vector<std::string> names = {"pic_a",        "PIC_A",         "Pic_B",         "x",
                                          Sjis("ソ立ち"), Sjis("ソ立ちb"), Sjis("ソ立ちB"), ""};
  WritePictures("tl_gra.tal", names);
  auto archive = Archive::Open(dir_ / "tl_gra.tal", ArchiveKind::Pictures);
  ASSERT_TRUE(archive);
  const std::vector<std::string> queries = {"pic_a", "PIC_A",  "Pic_a",        "pic_b",         "PIC_B",         "X",
                                            "x",     "y",      Sjis("ソ立ち"), Sjis("ソ立ちB"), Sjis("ソ立ちb"), "",
                                            "PIC_",  "PIC_A\n"};
  for (const std::string& q : queries) {
    EXPECT_EQ(archive->Find(q), FindArchiveEntry(archive->entries(), q)) << SjisToUtf8(q);
  }
  EXPECT_EQ(archive->Find("Pic_A"), 0u);  // the first of the two
  EXPECT_EQ(archive->Find(Sjis("ソ立ちB")), 5u);
}

TEST_F(LookupIndexTest, PrecedenceBetweenArchivesStays) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "tl_scr.tal", *PackEngineArchive(ArchiveKind::Scripts, {})));
  WritePictures("tl_gra.tal", {"ONE", "BOTH", "both"});
  WritePictures("tl_gra2.tal", {"OTHER", "two", "Both", "BOTH", "TWO"});
  ResourceArchives r(dir_, {}, dir_, {});
  ASSERT_TRUE(r.OpenArchives());
  struct Case {
    const char* name;
    int archive;
    size_t index;
  };
  for (const Case& c : {Case{"both", 2, 2}, Case{"TWO", 2, 1}, Case{"one", 1, 0}, Case{"none", 0, 0}}) {
    auto ref = r.FindEntry(ArchiveKind::Pictures, c.name);
    if (c.archive == 0) {
      EXPECT_FALSE(ref) << c.name;
      continue;
    }
    ASSERT_TRUE(ref) << c.name;
    EXPECT_EQ(ref->archive, c.archive) << c.name;
    EXPECT_EQ(ref->index, c.index) << c.name;
  }
}

// Renames the first name record whose search form is `from` to `to` (same length) in the
// table block of a written archive; `fix_sum` keeps its check sum right for the new name.
void Rename(Bytes& archive, std::string_view from, std::string_view to, bool fix_sum) {
  const KitKey key = MakeKitKey("");
  Bytes header(archive.begin(), archive.begin() + 48);
  KitUnscramble(header, key, 0);
  std::span<uint8_t> table = std::span(archive).subspan(LoadU64(&header[16]), LoadU32(&header[4]));
  KitUnscramble(table, key, 0);
  auto at = std::search(table.begin(), table.end(), from.begin(), from.end());
  ASSERT_NE(at, table.end()) << from;
  std::copy(to.begin(), to.end(), at);
  if (fix_sum) {
    uint8_t* sum = &*at - 2;
    int delta = 0;
    for (size_t i = 0; i < to.size(); ++i) delta += static_cast<uint8_t>(to[i]) - static_cast<uint8_t>(from[i]);
    StoreU16(sum, static_cast<uint16_t>(LoadU16(sum) + delta));
  }
  KitUnscramble(table, key, 0);
}

TEST_F(LookupIndexTest, KitArchiveKeepsTheFirstMatchAndTheCheckSum) {
  std::vector<KitPackFile> files = {
      {"A.OGG", B("a")}, {"B.OGG", B("b")}, {"C.OGG", B("c")}, {"D.OGG", B("d")}, {"SUB\\E.OGG", B("e")}};
  auto bytes = WriteKitArchive(files, {});
  ASSERT_TRUE(bytes);
  // B becomes a second A after it; C takes D's name with its own check sum, so it never matches.
  Rename(*bytes, std::string_view("B.OGG\0\0", 8), std::string_view("A.OGG\0\0", 8), true);
  Rename(*bytes, std::string_view("C.OGG\0\0", 8), std::string_view("D.OGG\0\0", 8), false);
  auto archive = KitArchive::Open(std::make_unique<BytesSource>(*bytes));
  ASSERT_TRUE(archive);
  const std::pair<const char*, const char*> cases[] = {
      {"a.ogg", "a"},      {"A.OGG", "a"},        {"b.ogg", nullptr}, {"c.ogg", nullptr}, {"d.ogg", "d"},
      {"sub\\e.ogg", "e"}, {"SUB/../a.ogg", "a"}, {"sub", nullptr},   {"e.ogg", nullptr},
  };
  for (auto [path, content] : cases) {
    auto entry = archive->Find(path);
    ASSERT_EQ(entry.has_value(), content != nullptr) << path;
    if (content) {
      EXPECT_EQ(archive->Read(*entry), B(content)) << path;
    }
  }
}

TEST(LookupIndex, SetDefinedTwiceKeepsTheFirst) {
  SpriteSets sets;
  sets.ReadSets(std::vector<std::string>{"MARK", "#TWICE", "FIRST", "#other", "#TWICE", "SECOND", "#END"}, false);
  sets.ReadSets(std::vector<std::string>{"MARK", "#twice", "BG_FIRST", "#TWICE", "BG_SECOND"}, true);
  EXPECT_EQ(sets.FindSet("#twice", false), std::vector<std::string>{"FIRST"});
  EXPECT_EQ(sets.FindSet("#TWICE", true), std::vector<std::string>{"BG_FIRST"});
  EXPECT_EQ(sets.FindSet("#OTHER", false), std::vector<std::string>{});
  // A picture line is a line too: a name equal to it finds the lines after it.
  EXPECT_EQ(sets.FindSet("first", false), std::vector<std::string>{});
  EXPECT_TRUE(sets.HasLine("bg_second"));
  EXPECT_FALSE(sets.HasLine("#NONE"));
}

// The index against a walk from the start, on lists where names repeat a great deal: one name
// over the whole list, runs of repeats between distinct names, and names the accepting test
// turns down at some of their positions. Whatever the list, the first accepted position wins.
TEST(LookupIndex, RepeatedNamesFindWhatAWalkFinds) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
  };
  auto repeated = [](size_t count, auto name_of) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back(name_of(i));
    return names;
  };
  const Case cases[] = {
      {"one name throughout", repeated(200000, [](size_t) { return std::string("CH_B1"); })},
      {"runs between distinct names",
       repeated(60000,
                [](size_t i) { return i % 5 == 0 ? "#A" + std::to_string(i) : "CH_F" + std::to_string(i % 3); })},
      {"two names alternating", repeated(40000, [](size_t i) { return std::string(i % 2 ? "X" : "Y"); })},
      {"empty names among repeats", repeated(30000, [](size_t i) { return i % 7 == 0 ? std::string() : "P"; })},
  };
  for (const Case& c : cases) {
    // Positions divisible by `skip` are left out of the table; `refuse` turns some down.
    const size_t skip = 11;
    NameIndex index;
    index.Build(c.names.size(),
                [&](size_t i) { return i % skip == 3 ? std::nullopt : std::optional<std::string_view>(c.names[i]); });
    std::vector<std::string> queries = {"CH_B1", "CH_F0", "CH_F2", "X", "Y", "", "P", "#A0", "#A59995", "NONE"};
    for (size_t i = 0; i < c.names.size(); i += c.names.size() / 16) queries.push_back(c.names[i]);
    for (const std::string& q : queries) {
      for (size_t refuse_below : {size_t{0}, size_t{5}, c.names.size() / 2}) {
        std::optional<size_t> walk;
        for (size_t i = 0; i < c.names.size() && !walk; ++i) {
          if (i % skip != 3 && i >= refuse_below && c.names[i] == q) walk = i;
        }
        auto found = index.Find(std::string_view(q), [&](size_t i) { return i >= refuse_below && c.names[i] == q; });
        EXPECT_EQ(found, walk) << c.what << ": " << q << " from " << refuse_below;
      }
    }
    // Each name is one bucket, however often it repeats.
    std::vector<std::string> distinct;
    for (size_t i = 0; i < c.names.size(); ++i) {
      if (i % skip != 3) distinct.push_back(c.names[i]);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(index.buckets(), distinct.size()) << c.what;
    EXPECT_LT(index.MemoryBytes(), 64 * distinct.size() + 4 * c.names.size() + 1024) << c.what;
  }
}

TEST(LookupIndex, DuplicateLabelsTakeTheFirst) {
  ScriptSlot slot;
  // Stored names are compared as they are: a lower-case one never matches an upper-cased
  // request; the last name has no offset.
  slot.image.label_names = {"A", "B", "A", "c", "C", "D"};
  slot.image.label_offsets = {10, 20, 30, 40, 50};
  slot.IndexLabels();
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"A", 10}, {"B", 20}, {"C", 50}, {"D", std::nullopt}, {"E", std::nullopt}, {"", std::nullopt},
  };
  for (auto [name, offset] : cases) EXPECT_EQ(slot.LabelOffset(name), offset) << name;
  // A new image replaces the index.
  slot.image.label_names = {"B"};
  slot.image.label_offsets = {7};
  slot.IndexLabels();
  EXPECT_EQ(slot.LabelOffset("B"), 7u);
  EXPECT_FALSE(slot.LabelOffset("A"));
}

}  // namespace
}  // namespace tsu
