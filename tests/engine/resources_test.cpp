// Resource archives: opening the family, precedence between archives and sources, scripts,
// pictures, music and extracted media.
#include "engine/resources/resources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/render/image_io.h"

namespace tsu {
namespace {

using render::Image;

// One archive entry as the tests write it. The entry's name is stored with the case given here, so
// a test can mix cases on purpose.
struct Item {
  std::string name;
  Bytes data;
};

Bytes Pack(std::string_view head, const std::vector<Item>& items) {
  std::vector<ArchivePackEntry> entries;
  for (const auto& i : items) entries.push_back({i.name, i.data, 0});
  Bytes bytes = *PackEngineArchive(ArchiveKind::Scripts, entries);
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

// The marker becomes the script's single string, so a loaded script tells which archive it came
// from.
Bytes Script(std::string_view marker, uint16_t lines = 1) {
  ScriptImage s;
  s.strings = {std::string(marker)};
  s.line_count = lines;
  return *BuildScriptImage(s);
}

// Six pixels of one colour, 3 × 2. JPEG entries are 8 × 8, so the width alone shows which kind of
// source answered.
Bytes PictureEntry(uint32_t color) {
  std::vector<uint32_t> px(6, color);
  return *EncodePicture(3, 2, px);
}

// With alpha false the file carries no transparency, and a colour such as 0x7F0000BB reads back
// opaque as 0xFF0000BB.
Bytes Png(uint32_t color, bool alpha = true) {
  Image image(3, 2, alpha, color);
  return render::EncodePng(image);
}

// An 8 × 8 JPEG of one grey level.
Bytes Jpeg(uint8_t grey) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // A null buffer with size zero makes jpeg_mem_dest allocate, and grow, the output itself. The
  // caller then owns it, hence the free at the end.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 1;
  // Set before jpeg_set_defaults, which picks the file's colour space and component settings from
  // it.
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  // The best quality keeps the decoded grey close to the one asked for; the picture test allows a
  // difference of 2.
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(8, grey);
  // jpeg_write_scanlines advances next_scanline, so the same row goes out eight times.
  while (cinfo.next_scanline < 8) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Copied after jpeg_finish_compress, because out and size get their final values there.
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// Gives each test a folder of its own, named by process and test, with a title folder and a
// temporary folder inside. SetUp writes the two archives that opening requires; a test that needs
// other contents writes the same name again before it calls Open.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tsumugi_resources_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    title_ = root_ / "title";
    temp_ = root_ / "tmp";
    // Clears what an earlier call left. RequiredArchives calls SetUp once per case and relies on
    // this.
    fs::remove_all(root_);
    fs::create_directories(title_);
    fs::create_directories(temp_);
    Write("tl_scr.tal", Pack("TLN0", {{"_START", Script("first")}}));
    Write("tl_gra.tal", Pack("TLN1", {}));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes into the title's folder unless another is given. The assertion inside leaves this
  // helper alone, so the calling test goes on after a failed write.
  void Write(const fs::path& name, const Bytes& bytes, const fs::path& dir = {}) {
    ASSERT_TRUE(WriteFileAtomic((dir.empty() ? title_ : dir) / name, bytes));
  }
  // Opens the archives over the folders as they are now; files written later need a new call. The
  // callback stands in for the kit's file access: it notes each path asked for, found or not, and
  // answers from kit_files_ by exact spelling. It holds the fixture's address, so the result must
  // not outlive the test.
  ResourceArchives Open(fs::path disc = {}) {
    ResourceArchives r(title_, std::move(disc), temp_, [this](std::string_view path) -> std::optional<Bytes> {
      asked_.emplace_back(path);
      auto it = kit_files_.find(std::string(path));
      if (it == kit_files_.end()) return std::nullopt;
      return it->second;
    });
    // Kept in a member because the function returns the archives; tests where opening has to
    // succeed assert it themselves.
    opened_ = r.OpenArchives();
    return r;
  }
  // Kit paths of archives in the title's folder start at the kit's root, that folder.
  std::string KitPath(std::string_view archive, std::string_view file) const {
    return std::string(archive) + "/" + std::string(file);
  }

  fs::path root_;
  fs::path title_;
  fs::path temp_;
  std::map<std::string, Bytes> kit_files_;
  // Paths asked of the kit, in order and with misses, so tests can check both the search order and
  // that no look-up took place.
  std::vector<std::string> asked_;
  bool opened_ = false;
};

// A missing picture gives 0xDEADBEEF, a colour no test here uses, so the comparison fails with a
// readable value instead of reading through an empty optional.
uint32_t FirstPixel(const std::optional<Image>& image) { return image ? image->pixels.at(0) : 0xDEADBEEF; }

TEST_F(ResourcesTest, RequiredArchives) {
  struct Case {
    std::string name;
    std::vector<std::string> remove;
    bool opens;
  };
  for (const auto& c : std::vector<Case>{{"both present", {}, true},
                                         {"no script archive", {"tl_scr.tal"}, false},
                                         {"no picture archive", {"tl_gra.tal"}, false}}) {
    // Puts both archives back, since the case before may have removed one.
    SetUp();
    for (const auto& f : c.remove) fs::remove(title_ / f);
    Open();
    EXPECT_EQ(opened_, c.opens) << c.name;
  }
}

TEST_F(ResourcesTest, ScriptArchivePrecedenceAndHeaderChecks) {
  Write("tl_scr3.tal", Pack("TLN0", {{"main", Script("third", 4)}}));
  Write("tl_scr2.tal", Pack("TLN1", {{"MAIN", Script("wrong kind")}}));  // ignored
  Write("tl_scr.tal", Pack("TLN0", {{"_START", Script("s", 9)}, {"MAIN", Script("first")}}));
  auto r = Open();
  ASSERT_TRUE(opened_);
  // Checked directly, because MAIN is found in the third archive either way and would not show
  // that the second was dropped.
  EXPECT_EQ(r.archive(ArchiveKind::Scripts, 2), nullptr);
  auto script = r.LoadScriptEntry("Main");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->image.strings, std::vector<std::string>{"third"});
  // The base stays 0 although the first archive holds a script of nine lines.
  EXPECT_EQ(script->line_base, 0u);
  auto start = r.FindEntry(ArchiveKind::Scripts, "_start");
  ASSERT_TRUE(start);
  // The archive without a digit in its name counts as number 1.
  EXPECT_EQ(start->archive, 1);
  EXPECT_FALSE(r.LoadScriptEntry("NOPE"));
}

TEST_F(ResourcesTest, FirstScriptArchiveWithWrongVariantIsIgnored) {
  Write("tl_scr.tal", Pack("TLX0", {{"_START", Script("x")}}));
  auto r = Open();
  // A required archive of the wrong kind does not stop the opening as a missing one does; its
  // entries are just not found.
  EXPECT_TRUE(opened_);
  EXPECT_FALSE(r.LoadScriptEntry("_START"));
}

TEST_F(ResourcesTest, DiscFolderFallback) {
  fs::path disc = root_ / "disc";
  fs::create_directories(disc);
  Write("TL_SCR2.TAL", Pack("TLN0", {{"ONDISC", Script("disc")}}), disc);
  EXPECT_EQ(NormalizeDiscFolder(disc), disc);
  // A missing folder and a path that names a file both come back as the empty path.
  EXPECT_EQ(NormalizeDiscFolder(root_ / "missing"), fs::path());
  EXPECT_EQ(NormalizeDiscFolder(title_ / "tl_scr.tal"), fs::path());
  auto r = Open(disc);
  auto script = r.LoadScriptEntry("ondisc");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->image.strings[0], "disc");
}

TEST_F(ResourcesTest, PictureSourcesInOrder) {
  // ALL is in the JPEG, loose and picture archives, BOTH in two loose ones and a picture archive,
  // GRA in picture archives alone. The expected order is JPEG first, then loose archives from the
  // highest number down, then picture archives likewise.
  Write("tl_gra.tal", Pack("TLN1", {{"BOTH", PictureEntry(0xFF000001)},
                                    {"ALL", PictureEntry(0xFF000001)},
                                    {"GRA", PictureEntry(0xFF000001)}}));
  Write("tl_gra3.tal", Pack("TLN1", {{"gra", PictureEntry(0xFF000003)}}));
  Write("tl_gra2.tal", Pack("TLN0", {{"GRA", PictureEntry(0xFF000002)}}));  // wrong kind: ignored
  Write("tl_jpg.tal", Pack("TLN8", {{"ALL", Jpeg(0x80)}}));
  // For loose archives the file has to exist but may be empty, as the pictures themselves come
  // through the kit callback.
  Write("tl_pg.tal", {});
  Write("TL_PG4.TAL", {});
  // The key has the archive's name as it is spelled on disk, here in capitals, and the picture's
  // name in upper case; "both" is asked for as BOTH.png.
  kit_files_[KitPath("TL_PG4", "ALL.png")] = Png(0x7F0000AA);
  kit_files_[KitPath("TL_PG4", "BOTH.png")] = Png(0x7F0000AA);
  kit_files_[KitPath("tl_pg", "BOTH.png")] = Png(0x7F0000BB);
  kit_files_[KitPath("tl_pg", "LOOSE.png")] = Png(0x7F0000BB, false);
  auto r = Open();
  ASSERT_TRUE(opened_);
  EXPECT_TRUE(r.LoosePictureArchiveExists(1));
  EXPECT_TRUE(r.LoosePictureArchiveExists(4));
  EXPECT_FALSE(r.LoosePictureArchiveExists(2));

  auto jpeg = r.LoadPictureFromArchives("all");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 8);
  EXPECT_EQ(FirstPixel(jpeg) >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>(FirstPixel(jpeg) & 0xFF), 0x80, 2);
  EXPECT_EQ(FirstPixel(r.LoadPictureFromArchives("both")), 0x7F0000AAu);  // highest loose archive
  EXPECT_EQ(FirstPixel(r.LoadPictureFromArchives("GRA")), 0xFF000003u);   // highest picture archive
  EXPECT_EQ(FirstPixel(r.LoadPictureFromArchives("gra")), 0xFF000003u);
  auto loose24 = r.LoadPictureFromArchives("loose");
  ASSERT_TRUE(loose24);
  EXPECT_EQ(loose24->width, 3);
  EXPECT_EQ(loose24->height, 2);
  EXPECT_EQ(FirstPixel(loose24), 0xFF0000BBu);
  EXPECT_FALSE(r.LoadPictureFromArchives("NONE"));
  // The lowest loose archive is asked last, after TL_PG4.
  EXPECT_EQ(asked_.back(), KitPath("tl_pg", "NONE.png"));
}

TEST_F(ResourcesTest, PictureExists) {
  Write("tl_gra2.tal", Pack("TLN1", {{"G2", PictureEntry(1)}}));
  Write("tl_jpg.tal", Pack("TLN8", {{"J", Jpeg(1)}}));
  Write("tl_pg.tal", {});
  kit_files_[KitPath("tl_pg", "P.png")] = Png(1);
  auto r = Open();
  // Matches just the upper-case form, so "#set" exists only if the name is upper-cased before the
  // test is called.
  auto sets = [](std::string_view name) { return name == "#SET"; };
  struct Case {
    std::string name;
    bool exists;
  };
  // "s123" is in no archive and still exists, having four characters and an S in front. "SABCD"
  // has five, so it is looked up and not found.
  for (const auto& c : std::vector<Case>{{"", false},
                                         {"s123", true},
                                         {"SABCD", false},
                                         {"#set", true},
                                         {"#other", false},
                                         {"g2", true},
                                         {"j", true},
                                         {"p", true},
                                         {"q", false}}) {
    EXPECT_EQ(r.PictureExists(c.name, sets), c.exists) << c.name;
  }
  // The cases above have filled the list.
  asked_.clear();
  EXPECT_TRUE(r.PictureExists("S999"));
  EXPECT_TRUE(asked_.empty());  // no look-up for four-letter S names
}

TEST_F(ResourcesTest, EntriesPastTheEndOfTheirFile) {
  Bytes gra = Pack("TLN1", {{"CUT", PictureEntry(5)}});
  // Cuts the last three bytes of the picture's data and leaves the table whole.
  gra.resize(gra.size() - 3);
  Write("tl_gra.tal", gra);
  Bytes scr = Pack("TLN0", {{"CUT", Script("x")}});
  // The offset of the only record (its last four bytes) moves far beyond the file.
  const size_t offset_field = 16 + ParseArchiveHeader(scr)->record_size - 4;
  // This is the highest byte of a little-endian offset, so the offset becomes at least 0xFF000000,
  // about 4 GB.
  scr[offset_field + 3] = 0xFF;
  Write("tl_scr.tal", scr);
  auto r = Open();
  ASSERT_TRUE(opened_);
  // Finding an entry reads the table alone, so both entries are found; loading them has to notice
  // that the data is not there.
  EXPECT_TRUE(r.FindEntry(ArchiveKind::Pictures, "CUT"));
  EXPECT_FALSE(r.LoadPictureFromArchives("CUT"));
  EXPECT_TRUE(r.FindEntry(ArchiveKind::Scripts, "CUT"));
  EXPECT_FALSE(r.LoadScriptEntry("CUT"));
}

// A picture the player will not decode for its size is missing to the engine, and the
// player says on standard error which picture, how large and what the limit is.
TEST_F(ResourcesTest, PicturesTooLargeAreSaidSo) {
  Bytes wide = PictureEntry(1);  // the header says 20000 × 9000: too many pixels
  // 20000 × 9000 is 180000000 pixels, over the limit of 134217728, while each side is within
  // 65535. This case therefore tests the total alone.
  StoreU16(wide.data() + 12, 20000);
  StoreU16(wide.data() + 14, 9000);
  Bytes tall = Png(1);  // the header says 3 × 16385: too tall
  // Bytes 20 to 23 of a PNG hold the height, highest byte first: 0x00004001 is 16385, one more
  // than the limit.
  tall[20] = 0;
  tall[21] = 0;
  tall[22] = 0x40;
  tall[23] = 0x01;
  Write("tl_gra.tal", Pack("TLN1", {{"WIDE", wide}}));
  Write("tl_pg.tal", {});
  kit_files_[KitPath("tl_pg", "TALL.png")] = tall;
  auto r = Open();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wide",
       "tsumugi: picture WIDE in the picture archives is 20000 × 9000 pixels, more than the player shows (at "
       "most 65535 on a side and 134217728 in all)\n"},
      {"tall",
       "tsumugi: picture tl_pg/TALL.png is 3 × 16385 pixels, more than the player shows (at most 16384 on a "
       "side and 134217728 in all)\n"},
  };
  for (const auto& [name, said] : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(r.LoadPictureFromArchives(name));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), said);
  }
}

TEST_F(ResourcesTest, MusicArchives) {
  Write("tl_bgm.tal", Pack("????", {{"M01", Bytes(10, 1)}, {"M03", Bytes(20, 3)}}));
  auto r = Open();
  EXPECT_FALSE(r.MusicFromOggArchive());
  auto m3 = r.PlayNumberedMusic(3);
  ASSERT_TRUE(m3);
  EXPECT_EQ(m3->size, 20u);
  auto bytes = ReadFileBytes(m3->archive);
  // The offset counts from the start of the archive file, so the player can read the piece in
  // place; 3 is the fill byte of M03.
  EXPECT_EQ((*bytes)[m3->offset], 3);
  EXPECT_FALSE(r.PlayNumberedMusic(2));

  Write("tl_ogm.tal", Pack("????", {{"SONG", Bytes(7, 9)}}));
  // Opened again because the first object was made before tl_ogm.tal existed.
  auto both = Open();
  EXPECT_TRUE(both.MusicFromOggArchive());
  fs::path song = both.ExtractMedia("song", true);
  ASSERT_FALSE(song.empty());
  EXPECT_EQ(ReadFileBytes(song), Bytes(7, 9));
}

TEST_F(ResourcesTest, ExtractedMediaStaysInTheTemporaryFolder) {
  // Names that would lead out of the folder, hide the file or put a control character in its name
  // if used as they are.
  const std::vector<std::string> hostile = {
      "../../ESCAPE", "..", "/ABS", "A/../../B", "..\\..\\WIN", ".HIDDEN", std::string("NUL\x01", 4)};
  std::vector<Item> items;
  // Each entry is filled with its own index, so the bytes read back show which entry a file came
  // from.
  for (size_t i = 0; i < hostile.size(); ++i) items.push_back({hostile[i], Bytes(5, static_cast<uint8_t>(i))});
  items.push_back({"OP", Bytes(3, 0x55)});
  Write("tl_anim.tal", Pack("????", items));
  auto r = Open();
  std::vector<fs::path> made;
  for (size_t i = 0; i < hostile.size(); ++i) {
    fs::path p = r.ExtractMedia(hostile[i], false);
    ASSERT_FALSE(p.empty()) << hostile[i];
    EXPECT_EQ(p.parent_path(), temp_) << hostile[i];
    EXPECT_EQ(ReadFileBytes(p), Bytes(5, static_cast<uint8_t>(i))) << hostile[i];
    made.push_back(p);
  }
  // std::unique finds only neighbours that are equal, so the paths are sorted first.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());  // no two names share a file

  // The extension and the case of the request do not matter: this finds OP.
  fs::path op = r.ExtractMedia("op.mpg", false);
  ASSERT_FALSE(op.empty());
  EXPECT_EQ(r.extracted_media(), op);
  r.DeleteExtractedMedia();
  EXPECT_FALSE(fs::exists(op));
  EXPECT_TRUE(r.extracted_media().empty());
  EXPECT_TRUE(r.ExtractMedia("NONE", false).empty());
  EXPECT_TRUE(r.ExtractMedia("OP", true).empty());  // no music archive

  // A movie left by an earlier extraction is used again only when it has the entry's size:
  // another title's movie of the same name is replaced.
  ASSERT_TRUE(WriteFileAtomic(op, Bytes(3, 0x11)));
  // The entry holds 0x55, so 0x11 shows that the file on disk was used again. The nine bytes
  // written next differ from the entry's three and are replaced.
  EXPECT_EQ(ReadFileBytes(r.ExtractMedia("OP", false)), Bytes(3, 0x11));
  ASSERT_TRUE(WriteFileAtomic(op, Bytes(9, 0x22)));
  EXPECT_EQ(ReadFileBytes(r.ExtractMedia("OP", false)), Bytes(3, 0x55));
}

// The run's own folder for extracted movies goes with the run; one a killed run left (its
// lock free) goes at the next start, one a running player holds stays.
TEST_F(ResourcesTest, ARunsMediaFolderIsRemovedAtItsEndAndAKilledRunsAtTheNextStart) {
  const fs::path base = root_ / "private";
  for (const char* run : {"run-killed", "run-playing"}) {
    fs::create_directories(base / run);
    ASSERT_TRUE(WriteFileAtomic(base / run / "lock", Bytes{}));
    ASSERT_TRUE(WriteFileAtomic(base / run / "tsumugi_OP.mpg", Bytes(4, 1)));
  }
  ASSERT_TRUE(WriteFileAtomic(base / "tsumugi_OLD.mpg", Bytes(4, 2)));  // an older engine's
  // Not named like an extracted movie, so the clean-up has to leave it.
  ASSERT_TRUE(WriteFileAtomic(base / "notes.txt", Bytes(4, 3)));
  // A flock lock belongs to the opened file, not to the process, so a second open of this file
  // conflicts even within the test. That lets the test play the other running player.
  const int playing = ::open((base / "run-playing" / "lock").c_str(), O_RDWR);
  ASSERT_GE(playing, 0);
  ASSERT_EQ(::flock(playing, LOCK_EX | LOCK_NB), 0);
  Write("tl_anim.tal", Pack("????", {{"OP", Bytes(3, 0x55)}}));
  fs::path run_folder, movie;
  {
    // The inner block ends this object's life, and its folder is expected to be gone right after
    // it.
    ResourceArchives r(title_, {}, MediaFolder::ForThisRun(base), {});
    ASSERT_TRUE(r.OpenArchives());
    EXPECT_FALSE(fs::exists(base / "run-killed"));
    EXPECT_FALSE(fs::exists(base / "tsumugi_OLD.mpg"));
    EXPECT_TRUE(fs::exists(base / "run-playing" / "tsumugi_OP.mpg"));
    EXPECT_TRUE(fs::exists(base / "notes.txt"));
    movie = r.ExtractMedia("OP", false);
    run_folder = movie.parent_path();
    EXPECT_EQ(run_folder, base / ("run-" + std::to_string(::getpid())));
    EXPECT_EQ(ReadFileBytes(movie), Bytes(3, 0x55));
  }
  EXPECT_FALSE(fs::exists(run_folder));
  EXPECT_TRUE(fs::exists(base / "run-playing" / "tsumugi_OP.mpg"));
  ::close(playing);
  // No folder to make one in: nothing extracted, nothing written elsewhere.
  ResourceArchives none(title_, {}, MediaFolder::ForThisRun(root_ / "missing"), {});
  // Opening succeeds without a media folder; extraction alone gives up, with an empty path.
  ASSERT_TRUE(none.OpenArchives());
  EXPECT_TRUE(none.ExtractMedia("OP", false).empty());
}

TEST_F(ResourcesTest, KitArchivePrefixes) {
  Write("tl_cv2.tal", {});
  auto r = Open();
  EXPECT_TRUE(r.VoiceArchiveExists(2));
  EXPECT_FALSE(r.VoiceArchiveExists(1));
  // Archives of the title's folder are reached from the kit's root, the title's folder.
  EXPECT_EQ(r.VoicePrefix(2), "tl_cv2/");
  // Number 1 is written without a digit. The prefix is made from the number alone, as no tl_se
  // archive exists here.
  EXPECT_EQ(r.EffectPrefix(1), "tl_se/");
  EXPECT_EQ(r.LoosePicturePrefix(10), "tl_pg10/");
}

TEST(SavePictureAsBmp, WritesAReadableFile) {
  fs::path path = fs::temp_directory_path() / ("tsumugi_resources_dump_" + std::to_string(getpid()) + ".bmp");
  Image image(4, 3, true, 0xFF123456);
  ASSERT_TRUE(SavePictureAsBmp(path, image));
  auto back = render::DecodeImageFile(*ReadFileBytes(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 4);
  // Compares the colour without the alpha byte, which this test leaves open.
  EXPECT_EQ(back->pixels[0] & 0xFFFFFF, 0x123456u);
  fs::remove(path);
}

}  // namespace
}  // namespace tsu
