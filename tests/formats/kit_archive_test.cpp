// Kit archives: the LZ stream, the key, look-up and every writable version read back.
#include "formats/kit_archive.h"

#include <gtest/gtest.h>

#include <random>

#include "base/sjis.h"

namespace tsu {
namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes over the bytes and yields a null pointer when the archive is refused, which is what the
// EXPECT_FALSE checks rely on.
std::unique_ptr<KitArchive> OpenBytes(Bytes bytes, std::string_view key = {}) {
  return KitArchive::Open(std::make_unique<BytesSource>(std::move(bytes)), key);
}

// Builds a stream with a 9-byte header: the unpacked size, the length of the whole stream
// including the header, and the marker. The unpacked size is taken as given, so it can disagree
// with the tokens.
Bytes Stream(uint32_t size, uint8_t marker, std::initializer_list<uint8_t> tokens) {
  ByteWriter w;
  w.U32(size);
  w.U32(static_cast<uint32_t>(9 + tokens.size()));
  w.U8(marker);
  for (uint8_t t : tokens) w.U8(t);
  return w.bytes();
}

TEST(KitDecompressTest, HandWrittenStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    std::optional<Bytes> expected;
  };
  // A code byte holds the length in its top five bits, an extension flag in 0x04 and the distance
  // field's size in the low two bits. Damage gives no result at all, never a partial one: a copy
  // of 10 after one literal is refused when 5 bytes are declared, not cut short. Field value 5
  // means distance 6, with one byte written so far.
  const Case cases[] = {
      {"only the header is an empty file", Stream(0, 0xFF, {}), Bytes{}},
      {"literals", Stream(3, 0xFF, {'a', 'b', 'c'}), B("abc")},
      {"marker twice is the marker", Stream(2, 0xFF, {'a', 0xFF, 0xFF}), Bytes{'a', 0xFF}},
      // code 0x30: length (0x30 >> 3) + 4 = 10, one-byte distance field 0 -> distance 1.
      {"distance 1 length 10 repeats", Stream(11, 0xFF, {'x', 0xFF, 0x30, 0x00}), B("xxxxxxxxxxx")},
      // Marker 0x10: a code byte above the marker is stored one higher (0x31 means 0x30).
      {"code above the marker", Stream(11, 0x10, {'y', 0x10, 0x31, 0x00}), B("yyyyyyyyyyy")},
      // Extended length: code 0x04 with x = 1 -> (0 | 1 << 5) + 4 = 36.
      {"extended length", Stream(37, 0xFF, {'z', 0xFF, 0x04, 0x01, 0x00}), Bytes(37, 'z')},
      {"distance before the start", Stream(10, 0xFF, {'a', 0xFF, 0x30, 0x05}), std::nullopt},
      {"copy past the declared size", Stream(5, 0xFF, {'a', 0xFF, 0x30, 0x00}), std::nullopt},
      {"stream shorter than declared", Stream(9, 0xFF, {'a', 'b'}), std::nullopt},
      {"marker at the very end", Stream(1, 0xFF, {'a', 0xFF}), std::nullopt},
      {"distance field size 3 is invalid", Stream(10, 0xFF, {'a', 0xFF, 0x33, 0, 0, 0, 0}), std::nullopt},
      {"header shorter than 9 bytes", Bytes{1, 0, 0, 0, 9}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KitDecompress(c.stream), c.expected) << c.what;
}

TEST(KitDecompressTest, RefusesSizeTheStreamCannotProduce) {
  // Declares 4294967295 bytes but carries a single literal.
  Bytes s = Stream(0xFFFFFFFF, 0xFF, {'a'});
  EXPECT_EQ(KitDecompress(s), std::nullopt);
}

TEST(KitCompressTest, RoundTripsAndShrinksRepetitiveData) {
  // A fixed seed makes every run test the same data.
  std::mt19937 rng(7);
  Bytes mixed;
  // Alternates 1500 random bytes with 1500 in which each value repeats about seven times, so the
  // packer keeps switching between literals and matches.
  for (int i = 0; i < 50000; ++i)
    mixed.push_back(i % 3000 < 1500 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 7));
  const Bytes inputs[] = {Bytes{}, B("a"), Bytes(100000, 0x41), mixed, Bytes(256, 0)};
  for (const auto& in : inputs) {
    Bytes packed = KitCompress(in);
    EXPECT_EQ(KitDecompress(packed), in) << in.size();
  }
  EXPECT_LT(KitCompress(Bytes(100000, 0x41)).size(), 1000u);
}

// The form ends in at least one zero and is padded to a multiple of four: four letters take 8
// bytes, three take 4. One literal below is split in two because "\x61a" would read the letter a
// as another hex digit.
TEST(KitSearchFormTest, PaddingAndCase) {
  EXPECT_EQ(KitSearchForm("abcd", 932, false).size(), 8u);  // W = 2
  EXPECT_EQ(KitSearchForm("abc", 932, false), (Bytes{'A', 'B', 'C', 0}));
  EXPECT_EQ(KitSearchForm("", 932, false), Bytes(4, 0));
  // The trail byte 0x61 of a Shift-JIS character is not a letter to upper-case.
  EXPECT_EQ(KitSearchForm("\x82\x61"
                          "a",
                          932, false),
            (Bytes{0x82, 0x61, 'A', 0}));
  // With the last argument true, upper-casing goes byte by byte, so the trail byte 0x61 does
  // become 'A'.
  EXPECT_EQ(KitSearchForm("\x82\x61", 932, true), (Bytes{0x82, 'A', 0, 0}));
}

TEST(KitArchiveTest, EveryWritableVersionReadsBack) {
  std::mt19937 rng(3);
  Bytes noise(5000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  // Covers a repetitive file, one that hardly shrinks, nested folders, an empty file and names in
  // Shift-JIS. The last path breaks if it is split at every 0x5C byte without regard to two-byte
  // characters.
  const std::vector<KitPackFile> files = {
      {"A001.ogg", Bytes(3000, 'v')},
      {"sub\\deep\\x.bin", noise},
      {"sub\\y.txt", B("hello")},
      {"empty.dat", {}},
      {Sjis("声") + "\\" + Sjis("ソ.wav"), B("sjis")},  // 0x83 0x5C: a "\" inside a character
  };
  for (int version : {6, 5, 4, 1}) {
    for (bool compress : {true, false}) {
      for (std::string key : {std::string(), std::string("secret")}) {
        SCOPED_TRACE(testing::Message() << "v" << version << " compress " << compress << " key '" << key << "'");
        auto bytes = WriteKitArchive(files, {version, compress, key});
        ASSERT_TRUE(bytes);
        auto archive = OpenBytes(*bytes, key);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->version(), version);
        for (const auto& f : files) {
          auto e = archive->Find(f.path);
          ASSERT_TRUE(e) << f.path;
          EXPECT_EQ(archive->Read(*e), f.data) << f.path;
        }
        // Folders are not listed: the nested paths add no entries beyond the files.
        EXPECT_EQ(archive->List().size(), files.size());
        if (!key.empty()) {
          EXPECT_FALSE(OpenBytes(*bytes)) << "opened without its key";
        }
      }
    }
  }
}

TEST(KitArchiveTest, LookUpRules) {
  auto bytes = WriteKitArchive(std::vector<KitPackFile>{{"Dir\\File.OGG", B("1")}, {"top.txt", B("2")}}, {});
  ASSERT_TRUE(bytes);
  auto archive = OpenBytes(*bytes);
  ASSERT_TRUE(archive);
  // Both separators, any letter case, a leading separator and "." or ".." steps are accepted.
  // Climbing above the root, naming a folder, leaving out the folder or going on past a file finds
  // nothing.
  const std::pair<const char*, bool> cases[] = {
      {"dir\\file.ogg", true},
      {"DIR/FILE.OGG", true},
      {"\\dir\\file.ogg", true},
      {"dir\\.\\file.ogg", true},
      {"dir\\..\\top.txt", true},
      {"..\\top.txt", false},
      {"dir", false},
      {"file.ogg", false},
      {"top.txt\\x", false},
      {"", false},
  };
  for (auto [path, found] : cases) EXPECT_EQ(archive->Find(path).has_value(), found) << path;
}

TEST(KitArchiveTest, RefusesBrokenArchives) {
  auto good = WriteKitArchive(std::vector<KitPackFile>{{"a.txt", B("content")}}, {6, false, ""});
  ASSERT_TRUE(good);
  // Overwrites header fields in a copy of the good archive. Each value is XORed with the 12-byte
  // key at its file offset, so the reader sees the plain value given here.
  auto with_header = [&](size_t at, std::initializer_list<uint8_t> plain) {
    // Header fields are scrambled with the default key at their absolute offsets.
    Bytes b = *good;
    KitKey key = MakeKitKey("");
    size_t i = at;
    for (uint8_t v : plain) b[i] = static_cast<uint8_t>(v ^ key[i % 12]), ++i;
    return b;
  };
  // The untouched archive must open, or the refusals below would prove nothing.
  EXPECT_TRUE(OpenBytes(*good));
  EXPECT_FALSE(OpenBytes(with_header(0, {'D', 'Y'}))) << "wrong signature";
  EXPECT_FALSE(OpenBytes(with_header(2, {7, 0}))) << "version above 6";
  EXPECT_FALSE(OpenBytes(with_header(2, {0, 0}))) << "version 0";
  // Reads as 0x00100000, a table of 1 MiB in an archive that holds 7 bytes of content.
  EXPECT_FALSE(OpenBytes(with_header(4, {0, 0, 0x10, 0}))) << "table block larger than the file";
  EXPECT_FALSE(OpenBytes(Bytes(good->begin(), good->begin() + 30))) << "cut inside the header";
  EXPECT_FALSE(OpenBytes(Bytes{}));
}

TEST(KitArchiveTest, ClearArchivesOpenThroughTheSecondKey) {
  auto bytes = WriteKitArchive(std::vector<KitPackFile>{{"a.txt", B("plain")}}, {6, false, ""});
  ASSERT_TRUE(bytes);
  // Re-scramble with the default key again: xor twice leaves the bytes in the clear.
  Bytes clear = *bytes;
  // The header has to be cleared first, since the table offset read from byte 16 on the next line
  // is scrambled until then. The key position starts at 0 for the header and again for the table,
  // but at 5 for the file data.
  KitUnscramble(std::span(clear).first(48), MakeKitKey(""), 0);
  const size_t table_offset = LoadU64(&clear[16]);
  KitUnscramble(std::span(clear).subspan(table_offset), MakeKitKey(""), 0);
  KitUnscramble(std::span(clear).subspan(48, 5), MakeKitKey(""), 5);
  auto archive = OpenBytes(clear);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read(*archive->Find("a.txt")), B("plain"));
}

TEST(KitArchiveTest, BrokenCompressedEntryFailsToRead) {
  Bytes content(4000, 'q');
  auto bytes = WriteKitArchive(std::vector<KitPackFile>{{"c.bin", content}}, {6, true, ""});
  ASSERT_TRUE(bytes);
  // The stored stream starts right after the header; its marker byte is at 48 + 8.
  Bytes broken = *bytes;
  // Scrambling is an XOR, so flipping a bit in the stored byte flips the same bit of the plain
  // length field.
  broken[48 + 4] ^= 0x40;  // stream size no longer matches
  auto archive = OpenBytes(broken);
  // The damage lies in the file data, so the archive still opens and the entry is found; only
  // reading it fails.
  ASSERT_TRUE(archive);
  auto e = archive->Find("c.bin");
  ASSERT_TRUE(e && e->compressed);
  EXPECT_EQ(archive->Read(*e), std::nullopt);
}

TEST(KitArchiveTest, WriterRefusesClashesAndBadVersions) {
  // Look-up ignores case, so these two names would clash. Below, "a" cannot be both a file and a
  // folder, a ".." step is refused, and version 3 can't be written.
  EXPECT_FALSE(WriteKitArchive(std::vector<KitPackFile>{{"a.txt", {}}, {"A.TXT", {}}}, {}));
  EXPECT_FALSE(WriteKitArchive(std::vector<KitPackFile>{{"a", {}}, {"a\\b", {}}}, {}));
  EXPECT_FALSE(WriteKitArchive(std::vector<KitPackFile>{{"a\\..\\b", {}}}, {}));
  EXPECT_FALSE(WriteKitArchive(std::vector<KitPackFile>{{"a", {}}}, {3, true, ""}));
}

}  // namespace
}  // namespace tsu
