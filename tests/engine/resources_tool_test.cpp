// tsumugi-tool archive, picture and pack-scripts, run as a program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/render/image_io.h"
#include "support/tool_run.h"

namespace tsu {
namespace {

using Result = testing::ToolResult;

// Runs the tool's archive, picture and pack-scripts commands and checks them from outside, by exit
// status, printed listing and the files they leave. A test writes its inputs with Put, names them
// on the command line with P, and runs the tool through Tool, which hands back status and output.
// Files the tool writes are read back with the library's own decoders, so tool and library must
// agree on the formats. Commands in one test build on each other: an archive is packed first, then
// listed or extracted from the same directory.
Result Tool(const std::string& args) { return testing::RunTool(args, false); }

class ArchiveToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name both go into the path, so tests running at the same time,
    // in one process or several, do not delete each other's files.
    dir_ = fs::temp_directory_path() / ("tsumugi_tool_archive_" + std::to_string(getpid()) + "_" +
                                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Process ids come round again, so a run that ended before TearDown may have left a directory
    // of this name; stale files there could make a later existence check lie.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  // A failed ASSERT leaves only Put, not the calling test, which then goes on without the file.
  void Put(const std::string& name, ByteSpan bytes) const { ASSERT_TRUE(WriteFileAtomic(dir_ / name, bytes)); }

  fs::path dir_;
};

// The colour channels stay within a byte: x * 7 reaches 252 at x = 36 and y * 20 reaches 200 at y
// = 10. Columns 0 to 9 are transparent and the rest has alpha 200, so both kinds of pixel go
// through the codecs.
render::Image Sample() {
  render::Image image(37, 11);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 37; ++x) image.At(x, y) = render::MakePixel(x * 7, y * 20, 90, x < 10 ? 0 : 200);
  }
  // The tests compare whole pixel values, so the colour left by the loop above in these alpha 0
  // columns would make the round trip unequal.
  for (int x = 0; x < 10; ++x) {
    for (int y = 0; y < 11; ++y) image.At(x, y) = 0;  // fully transparent pixels carry no colour in a PNG
  }
  return image;
}

TEST_F(ArchiveToolTest, PictureEncodeDecodeRoundTrip) {
  render::Image image = Sample();
  Put("in.png", render::EncodePng(image));
  ASSERT_EQ(Tool("picture encode " + P("in.png") + " " + P("pic")).status, 0);
  // The encoded file is checked with the library before the tool decodes it, so an encoding error
  // cannot be hidden by a matching error in the tool's decoder.
  auto picture = DecodePicture(*ReadFileBytes(dir_ / "pic"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, image.pixels);
  ASSERT_EQ(Tool("picture decode " + P("pic") + " " + P("out.png")).status, 0);
  auto back = render::DecodeImageFile(*ReadFileBytes(dir_ / "out.png"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, image.pixels);
}

TEST_F(ArchiveToolTest, PackListExtract) {
  Put("sys_tw.png", render::EncodePng(Sample()));
  Put("raw", *EncodePicture(2, 1, std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(Tool("archive pack --kind pictures " + P("tl_gra.tal") + " " + P("sys_tw.png") + " " + P("raw")).status, 0);
  Result list = Tool("archive list " + P("tl_gra.tal"));
  ASSERT_EQ(list.status, 0);
  // Entries are listed in packing order under the file's name, upper-cased and without its
  // extension: sys_tw.png gives SYS_TW. The second row is searched with its leading newline, so
  // RAW must begin a line.
  EXPECT_EQ(list.out.substr(0, 7), "SYS_TW\t");
  EXPECT_NE(list.out.find("\nRAW\t"), std::string::npos);
  // The entry is asked for in lower case although it is listed in upper case, so the lookup must
  // ignore case.
  ASSERT_EQ(Tool("archive extract " + P("tl_gra.tal") + " sys_tw " + P("x")).status, 0);
  EXPECT_EQ(DecodePicture(*ReadFileBytes(dir_ / "x"))->pixels, Sample().pixels);

  ScriptImage s;
  // An image with no code, labels or strings is just its 16-byte header, the size expected for A
  // in the listing. The line counts differ so that B's line base, the 6 lines of A packed before
  // it, cannot be confused with B's own 4.
  s.line_count = 6;
  Put("a.CMP", *BuildScriptImage(s));
  s.line_count = 4;
  Put("b.CMP", *BuildScriptImage(s));
  ASSERT_EQ(Tool("pack-scripts " + P("tl_scr.tal") + " " + P("a.CMP") + " " + P("b.CMP")).status, 0);
  list = Tool("archive list " + P("tl_scr.tal"));
  ASSERT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("A\t16\t"), std::string::npos);
  EXPECT_NE(list.out.find("\t6\n"), std::string::npos);  // line base of B
  ASSERT_EQ(Tool("archive pack --kind scripts --keep-ext " + P("k.tal") + " " + P("a.CMP")).status, 0);
  EXPECT_EQ(Tool("archive list " + P("k.tal")).out.substr(0, 6), "A.CMP\t");
}

TEST_F(ArchiveToolTest, BadInputsFail) {
  Put("text.txt", Bytes{'h', 'i'});
  Put("short", Bytes{1, 2, 3});
  Put("ok.png", render::EncodePng(Sample()));
  ScriptImage s;
  Bytes lying = *BuildScriptImage(s);
  // The header records how much follows it, so one extra byte makes the file longer than it
  // claims.
  lying.push_back(0);
  Put("lying.CMP", lying);
  // A music archive takes the text file as it is. Having a well-formed archive here means the
  // later extract of NOPE fails on the name and not on the container.
  ASSERT_EQ(Tool("archive pack --kind music " + P("m.tal") + " " + P("text.txt")).status, 0);
  const std::vector<std::string> cases = {
      "archive",
      "archive pack --kind bogus " + P("o.tal") + " " + P("text.txt"),
      "archive pack " + P("o.tal") + " " + P("text.txt"),
      "archive pack --kind pictures " + P("o.tal") + " " + P("text.txt"),
      "archive pack --kind pictures " + P("o.tal") + " " + P("ok.png") + " " + P("ok.png"),
      "archive pack --kind jpeg " + P("o.tal") + " " + P("ok.png"),
      "archive pack --kind scripts " + P("o.tal") + " " + P("lying.CMP"),
      "archive pack --kind music " + P("o.tal") + " " + P("missing"),
      "archive list " + P("missing.tal"),
      "archive list " + P("short"),
      "archive extract " + P("m.tal") + " NOPE " + P("x"),
      "picture encode " + P("text.txt") + " " + P("x"),
      "picture decode " + P("short") + " " + P("x.png"),
      "pack-scripts " + P("o.tal") + " " + P("lying.CMP"),
      "pack-scripts " + P("o.tal"),
  };
  for (const auto& c : cases) EXPECT_NE(Tool(c).status, 0) << c;
  // The refused pack commands all share this output name, so one check at the end shows that none
  // of them left an archive behind.
  EXPECT_FALSE(fs::exists(dir_ / "o.tal"));
}

}  // namespace
}  // namespace tsu
