// tsumugi-tool build, run as a program: the same title as the single tools make, rebuilds
// that touch only what changed, and bad sources refused with the title folder left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "base/files.h"
#include "engine/debug/source_map.h"
#include "formats/wave_file.h"
#include "kit/render/image_io.h"
#include "support/tool_run.h"

namespace tsu {
namespace {

using Result = testing::ToolResult;

// Merges standard error into `out`, so the tests find error reports and normal output in one
// string.
Result Tool(const std::string& args) { return testing::RunTool(args, true); }

// RunTool passes its command line through a shell, so every path goes in single quotes to survive
// spaces. A path must not hold a single quote itself, which would end the quoting early.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// What tells a rewritten file from an untouched one: its inode and modification time.
using Snapshot = std::map<std::string, std::tuple<ino_t, int64_t, int64_t, Bytes>>;

// Keys are paths relative to `dir`, and equal maps mean the same set of files, none added, removed
// or rewritten. A file replaced by one with identical bytes still shows up through its inode or
// time.
Snapshot Snap(const fs::path& dir) {
  Snapshot snap;
  std::error_code ec;
  // With the error_code overloads a missing folder yields an empty snapshot instead of an
  // exception.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    struct stat st {};
    stat(it->path().c_str(), &st);
    // Seconds and nanoseconds become one count of nanoseconds: 5 s and 7 ns give 5000000007. The
    // cast comes first so that the product is computed in 64 bits.
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    snap[fs::relative(it->path(), dir).string()] = {st.st_ino, mtime, st.st_size, ReadFileBytes(it->path()).value()};
  }
  return snap;
}

class TitleBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tsumugi_build_" + std::to_string(getpid()) + "_" +
                                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    src_ = dir_ / "src";
    out_ = dir_ / "out";
    MakeSources();
  }
  void TearDown() override { fs::remove_all(dir_); }

 public:  // the cases of a table spoil the sources through these
  // Replaces a file that already exists, which is how tests change a source. ASSERT_TRUE returns
  // from this helper alone, so a failed write marks the test failed without stopping its body.
  void Text(const std::string& name, const std::string& text) const {
    fs::create_directories((src_ / name).parent_path());
    ASSERT_TRUE(WriteFileAtomic(src_ / name, text));
  }
  // The height is the side plus 3 (16 gives 16 by 19), so mixing up width and height cannot go
  // unnoticed. The first pixel differs from the fill so that the picture is not one flat colour.
  void Picture(const std::string& name, uint32_t colour, int side) const {
    fs::create_directories((src_ / name).parent_path());
    render::Image image(side, side + 3, true, colour);
    image.pixels[0] = 0x80123456;
    ASSERT_TRUE(render::WritePng(src_ / name, image));
  }
  // Writes 4000 samples of a sine at 22050 per second, about 0.18 s. The peak of 9000 lies well
  // inside 16 bits, so the cast cannot overflow.
  void Sound(const std::string& name, double hz) const {
    fs::create_directories((src_ / name).parent_path());
    WaveSound s{1, 22050, {}};
    for (int i = 0; i < 4000; ++i) {
      s.samples.push_back(static_cast<int16_t>(std::lround(9000 * std::sin(2 * std::numbers::pi * hz * i / 22050))));
    }
    ASSERT_TRUE(WriteFileAtomic(src_ / name, WriteWaveFile(s)));
  }

  // A small title with one source of every kind.
  void MakeSources() {
    fs::create_directories(src_);
    fs::copy_file(fs::path(TSUMUGI_SOURCE_DIR) / "demo/config.txt", src_ / "config.txt");
    Text("scripts/_DEF.S", ";; definitions\n#HERO\t【湊】\n");
    Text("scripts/_start.S", "#HERO\nこんにちは。\n@CALL other:TOP\n");
    Text("scripts/other.S", ":TOP\n>ミオ\nまたね。\n");
    Picture("pictures/bg_a.png", 0xFF336699, 16);
    Picture("pictures/St_B.png", 0x40FFFFFF, 9);
    fs::create_directories(src_ / "jpeg");
    fs::copy_file(fs::path(TSUMUGI_SOURCE_DIR) / "demo/jpeg/bg_sky.jpg", src_ / "jpeg/bg_sky.jpg");
    Picture("loose/sys_win.png", 0xFF000000, 4);
    Sound("voices/aoi_001.wav", 440);
    Sound("effects/se_bell.wav", 880);
    Sound("effects/sys/SSE01.wav", 660);
    Sound("music/M01.wav", 220);
    fs::create_directories(src_ / "movies");
    // The movie is made by the tool under test, so a broken `movie make` fails SetUp, and the test
    // body is then skipped.
    ASSERT_EQ(Tool("movie make " + Quote(src_ / "movies/OP.mpg") + " --size 192x64 --frames 3").status, 0);
  }

  // Leaves the exit status unchecked, because some tests expect the build to fail.
  Result Build() const { return Tool("build " + Quote(src_) + " " + Quote(out_)); }

  fs::path dir_, src_, out_;
};

// Each title file equals the one the single tools make from the same sources, entries in
// the order of their names.
TEST_F(TitleBuildTest, EqualsTheSingleTools) {
  Result r = Build();
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path ref = dir_ / "ref";
  const fs::path cmp = dir_ / "cmp";
  const fs::path enc = dir_ / "enc";
  fs::create_directories(ref);
  fs::create_directories(enc / "cv");
  fs::create_directories(enc / "se/sys");
  auto s = [&](const std::string& name) { return Quote(src_ / name); };
  // Order matters: compile reads the configuration made first, and the packing steps read the
  // scripts and sounds converted before them. Pack arguments follow the upper-cased names: OTHER
  // comes before _DEF because 'O' sorts below '_', and BG_A before ST_B although a plain byte sort
  // would put "St_B" first.
  const std::vector<std::string> steps = {
      "config build " + s("config.txt") + " " + Quote(ref / "_CONFIG.TAL"),
      "compile --config " + Quote(ref / "_CONFIG.TAL") + " " + s("scripts") + " " + Quote(cmp),
      "pack-scripts " + Quote(ref / "tl_scr.tal") + " " + Quote(cmp / "other.CMP") + " " + Quote(cmp / "_DEF.CMP") +
          " " + Quote(cmp / "_start.CMP"),
      "archive pack --kind pictures " + Quote(ref / "tl_gra.tal") + " " + s("pictures/bg_a.png") + " " +
          s("pictures/St_B.png"),
      "archive pack --kind jpeg " + Quote(ref / "tl_jpg.tal") + " " + s("jpeg/bg_sky.jpg"),
      "dxa pack " + Quote(ref / "tl_pg.tal") + " " + s("loose"),
      "sound ogg " + s("voices/aoi_001.wav") + " " + Quote(enc / "cv/aoi_001.ogg") + " " + s("effects/se_bell.wav") +
          " " + Quote(enc / "se/se_bell.ogg") + " " + s("effects/sys/SSE01.wav") + " " +
          Quote(enc / "se/sys/SSE01.ogg"),
      "dxa pack " + Quote(ref / "tl_cv.TAL") + " " + Quote(enc / "cv"),
      "dxa pack " + Quote(ref / "tl_se.TAL") + " " + Quote(enc / "se"),
      "wady encode " + s("music/M01.wav") + " " + Quote(enc / "M01"),
      "archive pack --kind bgm " + Quote(ref / "tl_bgm.tal") + " " + Quote(enc / "M01"),
      "archive pack --kind movies " + Quote(ref / "tl_anim.tal") + " " + s("movies/OP.mpg"),
  };
  for (const std::string& step : steps) ASSERT_EQ(Tool(step).status, 0) << step;
  size_t compared = 0;
  // Walks the reference folder, so extra files the build keeps in `out_` are not compared.
  for (const auto& it : fs::directory_iterator(ref)) {
    const std::string name = it.path().filename().string();
    auto built = ReadFileBytes(out_ / name);
    ASSERT_TRUE(built) << name << " was not built";
    EXPECT_TRUE(*built == ReadFileBytes(it.path()).value()) << name << " differs";
    ++compared;
  }
  // One configuration record and eight archives; without this count a loop over an empty folder
  // would pass.
  EXPECT_EQ(compared, 9u);
}

// Beside the script archive (whose bytes the single tools' test above holds to) the build
// writes where each record came from; a title built before it had maps gets its map.
TEST_F(TitleBuildTest, WritesWhereEachScriptLineCameFrom) {
  ASSERT_EQ(Build().status, 0);
  auto text = ReadFileBytes(out_ / "tl_scr.srcmap");
  ASSERT_TRUE(text);
  std::string error;
  auto map = SourceMap::Parse(std::string(text->begin(), text->end()), &error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->root, fs::weakly_canonical(src_).string());
  const SourceMapScript* start = map->FindFile((src_ / "scripts/_start.S").string());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->name, "_START");
  EXPECT_EQ(start->file, "scripts/_start.S");
  // One entry for each of the three lines and the "@end" the compiler adds, from offset 0.
  ASSERT_EQ(start->lines.size(), 4u);
  EXPECT_EQ(start->lines[0], std::make_pair(uint32_t{0}, 1));
  EXPECT_EQ(start->lines[2].second, 3);
  EXPECT_EQ(SourceMap::LineAt(*start, start->lines[2].first + 1), 3);

  fs::remove(out_ / "tl_scr.srcmap");
  Result again = Build();
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("1 made"), std::string::npos) << again.out;
  EXPECT_TRUE(fs::exists(out_ / "tl_scr.srcmap"));
}

// A build with nothing changed writes nothing; a changed picture remakes only the
// picture archive.
TEST_F(TitleBuildTest, RebuildsOnlyWhatChanged) {
  ASSERT_EQ(Build().status, 0);
  const Snapshot first = Snap(out_);
  Result again = Build();
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("up to date"), std::string::npos) << again.out;
  EXPECT_EQ(Snap(out_), first);

  // Touched without a change: still nothing to make.
  fs::last_write_time(src_ / "voices/aoi_001.wav", fs::file_time_type::clock::now());
  // Only the time is newer while the bytes are the same, so a build that judged by time alone
  // would fail here.
  EXPECT_NE(Build().out.find("up to date"), std::string::npos);

  Picture("pictures/bg_a.png", 0xFF996633, 16);
  Result changed = Build();
  ASSERT_EQ(changed.status, 0) << changed.out;
  // The same 9 title files as above: tl_gra.tal is made anew and the other 8 stay.
  EXPECT_NE(changed.out.find("1 made, 8 kept"), std::string::npos) << changed.out;
  const Snapshot second = Snap(out_);
  for (const auto& [name, entry] : first) {
    // The build's own records may change along with the picture, so they are left out.
    if (name.starts_with(".tsumugi-build")) continue;
    auto it = second.find(name);
    ASSERT_NE(it, second.end()) << name;
    // The inode must differ for tl_gra.tal and be the same for every other file.
    EXPECT_EQ(std::get<0>(it->second) == std::get<0>(entry), name != "tl_gra.tal") << name;
  }
}

// Every compile error is listed with its file and line, and the title is not touched.
TEST_F(TitleBuildTest, CompileErrorsAreAllListed) {
  ASSERT_EQ(Build().status, 0);
  const Snapshot before = Snap(out_);
  // The expected places fit lines counted from zero: the stray brace on the second line is (1),
  // the repeated label on the fourth is (3). The brace left open in the other script makes the
  // third error.
  Text("scripts/_start.S", "こんにちは。\n}\n:A\n:A\n");
  Text("scripts/other.S", ":TOP\n{\n");
  Result r = Build();
  EXPECT_EQ(r.status, 1);
  for (const char* line : {"scripts/_start.S(1):(COMPILE)", "scripts/_start.S(3):(COMPILE) 重複定義A",
                           "scripts/other.S(", "3 errors in the scripts"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " not in:\n" << r.out;
  }
  EXPECT_EQ(Snap(out_), before);
}

// A title without any picture still gets its (empty) picture archive, which the player
// needs to start: the built title plays.
TEST_F(TitleBuildTest, ATitleWithoutPicturesStillGetsItsPictureArchive) {
  fs::remove_all(src_ / "pictures");
  fs::remove_all(src_ / "loose");
  fs::remove_all(src_ / "jpeg");
  ASSERT_EQ(Build().status, 0);
  EXPECT_TRUE(fs::exists(out_ / "tl_gra.tal"));
  EXPECT_FALSE(fs::exists(out_ / "tl_jpg.tal"));  // other archives are still left out
  const std::string player = (fs::path(TSUMUGI_TOOL).parent_path() / "tsumugi").string();
  if (!fs::exists(player)) GTEST_SKIP() << "the player is not built";
  const int status =
      std::system((player + " --game-dir " + Quote(out_) + " --headless --frames 20 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The configuration's single-byte text switch reaches the compiler: a speaker name and a
// system message keep their case with it and are upper-cased without it, as the title
// decompiled (with its own configuration) shows.
TEST_F(TitleBuildTest, TheSingleByteTextSwitchKeepsTheCaseOfNames) {
  Text("scripts/other.S", ":TOP\n>Sylvie\nSee you.\n");
  Text("scripts/_sys_mes.S", "#RULE_ETC\nconfirm_exit,Quit the demo?\n");
  const Bytes config_bytes = ReadFileBytes(src_ / "config.txt").value();
  const std::string config(config_bytes.begin(), config_bytes.end());
  for (int on : {0, 1}) {
    Text("config.txt", config + "single_byte_text = " + std::to_string(on) + "\n");
    ASSERT_EQ(Build().status, 0);
    const fs::path back = dir_ / ("back" + std::to_string(on));
    ASSERT_EQ(Tool("decompile " + Quote(out_) + " " + Quote(back)).status, 0);
    const Bytes other_bytes = ReadFileBytes(back / "OTHER.S").value_or(Bytes{});
    const std::string other(other_bytes.begin(), other_bytes.end());
    EXPECT_NE(other.find(on == 1 ? ">Sylvie" : ">SYLVIE"), std::string::npos) << other;
    const Bytes messages_bytes = ReadFileBytes(back / "_SYS_MES.S").value_or(Bytes{});
    const std::string messages(messages_bytes.begin(), messages_bytes.end());
    EXPECT_NE(messages.find(on == 1 ? "CONFIRM_EXIT,Quit the demo?" : "CONFIRM_EXIT,QUIT THE DEMO?"), std::string::npos)
        << messages;
  }
}

// Korean cannot be Shift-JIS: refused with the place named (lines counted from 0 as the
// compiler counts them), it builds as a Unicode title
// (--unicode, or unicode_text in config.txt), whose player prints the line as written.
TEST_F(TitleBuildTest, AUnicodeTitleKeepsItsScriptsUtf8) {
  Text("scripts/other.S", ":TOP\n>지우\n안녕, Tsumugi. 我们走吧。\n");
  Result refused = Build();
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("scripts/other.S(1):(COMPILE)"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("U+C9C0"), std::string::npos) << refused.out;
  const std::string player = (fs::path(TSUMUGI_TOOL).parent_path() / "tsumugi").string();
  const Bytes config_bytes = ReadFileBytes(src_ / "config.txt").value();
  const std::string config(config_bytes.begin(), config_bytes.end());
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag ? "--unicode" : "unicode_text = 1");
    if (!flag) Text("config.txt", config + "unicode_text = 1\n");
    Result built = Tool("build " + Quote(src_) + " " + Quote(out_) + (flag ? " --unicode" : ""));
    ASSERT_EQ(built.status, 0) << built.out;
    if (!fs::exists(player)) continue;
    Result played = testing::RunCommand(player + " --game-dir " + Quote(out_) +
                                        " --headless --autoplay --frames 400 --text-hook 2>/dev/null");
    EXPECT_NE(played.out.find("안녕, Tsumugi. 我们走吧。"), std::string::npos) << played.out;
  }
}

// Sources the title cannot hold are refused, naming them, and the title is left as it was.
TEST_F(TitleBuildTest, BadSourcesAreRefused) {
  struct Case {
    std::string what;
    std::function<void(TitleBuildTest&)> spoil;
    std::vector<std::string> said;
  };
  // The first two cases collide only after naming rules apply: picture names ignore case, and a
  // wave takes the .ogg ending in its archive. Unlike script errors, the configuration and
  // manifest messages count lines from one.
  const std::vector<Case> cases = {
      {"two pictures with one name",
       [](TitleBuildTest& t) { t.Picture("pictures/BG_A.png", 0xFF000000, 2); },
       {"pictures/BG_A.png and pictures/bg_a.png give the same name BG_A in tl_gra.tal"}},
      {"a wave and an Ogg file with one kit name",
       [](TitleBuildTest& t) { t.Text("voices/aoi_001.ogg", "OggS"); },
       {"voices/aoi_001.ogg and voices/aoi_001.wav give the same name aoi_001.ogg"}},
      {"a picture that does not decode",
       [](TitleBuildTest& t) { t.Text("pictures/broken.png", "\x89PNG but no more"); },
       {"pictures/broken.png is not an image that decodes"}},
      {"a sound that does not decode",
       [](TitleBuildTest& t) { t.Text("effects/noise.wav", "RIFF"); },
       {"effects/noise.wav: not a RIFF WAVE file"}},
      {"a configuration line out of range",
       [](TitleBuildTest& t) { t.Text("config.txt", "screen_preset = 3\nfont_size = 99999\n"); },
       {"config.txt: line 2: "}},
      {"a manifest rule of no kind",
       [](TitleBuildTest& t) { t.Text("manifest.txt", "# rules\n\ntl_gra2.tal photos pictures\n"); },
       {"manifest.txt: line 3: unknown kind 'photos'"}},
  };
  ASSERT_EQ(Build().status, 0);
  const Snapshot before = Snap(out_);
  // Kept beside `src_`, not inside it, so the build never takes the copy for a source.
  const fs::path pristine = dir_ / "pristine";
  fs::copy(src_, pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the folder first removes files the previous case added; otherwise its error would
    // turn up in this one too.
    fs::remove_all(src_);
    fs::copy(pristine, src_, fs::copy_options::recursive);
    c.spoil(*this);
    Result r = Build();
    EXPECT_EQ(r.status, 1);
    for (const std::string& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << s << " not in:\n" << r.out;
    // One snapshot serves all cases, since no refused build may alter the title.
    EXPECT_EQ(Snap(out_), before);
    // A refused build must not leave its working folder next to the title either.
    EXPECT_FALSE(fs::exists(dir_ / "out.building"));
  }
}

// A PNG whose header says 16384 × 16384 pixels (a gigabyte decoded), and nothing more:
// only a build that reads the header first can say how large it is.
Bytes HugePngHeader() {
  Bytes png = render::EncodePng(render::Image(1, 1, false));
  const uint8_t side[4] = {0x00, 0x00, 0x40, 0x00};
  std::copy(side, side + 4, png.begin() + 16);
  std::copy(side, side + 4, png.begin() + 20);
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// Source trees with a link, a pipe, a folder where a file was meant, a path out of the tree
// or bytes that are not what they claim: each is refused naming its file and why, or left
// out with a warning that says so; a source named by an absolute path is taken.
TEST_F(TitleBuildTest, BrokenTreesAreToldInWords) {
  struct Case {
    std::string what;
    std::function<void(TitleBuildTest&)> spoil;
    int status;
    std::vector<std::string> said;
    std::vector<std::string> packed = {};  // a kit archive of the title and a path it then holds
  };
  const fs::path outside = dir_ / "elsewhere";
  fs::create_directories(outside / "se");
  const Bytes small_png = render::EncodePng(render::Image(2, 2, false));
  ASSERT_TRUE(WriteFileAtomic(outside / "se/far.png", small_png));
  ASSERT_TRUE(WriteFileAtomic(outside / "secret.png", small_png));
  const std::vector<Case> cases = {
      {"a link out of the tree",
       [&](TitleBuildTest& t) { fs::create_symlink(outside / "secret.png", t.src_ / "loose/secret.png"); },
       1,
       {"loose/secret.png is a link to " + (outside / "secret.png").string() + ", outside the source tree"}},
      {"a linked folder out of the tree",
       [&](TitleBuildTest& t) {
         fs::remove_all(t.src_ / "effects");
         fs::create_directory_symlink(outside / "se", t.src_ / "effects");
       },
       1,
       {"effects is a link to " + (outside / "se").string() + ", outside the source tree"}},
      {"a dangling link",
       [](TitleBuildTest& t) { fs::create_symlink("gone.png", t.src_ / "loose/gone.png"); },
       0,
       {"loose/gone.png: warning: left out of tl_pg.tal: it is a link to gone.png, which does not exist"}},
      {"a named pipe",
       [](TitleBuildTest& t) { ASSERT_EQ(mkfifo((t.src_ / "voices/pipe.ogg").c_str(), 0600), 0); },
       0,
       {"voices/pipe.ogg: warning: left out of tl_cv.TAL: it is a named pipe (FIFO)"}},
      {"a folder named like a picture",
       [](TitleBuildTest& t) { fs::create_directories(t.src_ / "pictures/x.png"); },
       0,
       {"pictures/x.png: warning: left out of tl_gra.tal: it is a folder"}},
      {"a link inside the tree, packed under its own name",
       [](TitleBuildTest& t) { fs::create_symlink("sys_win.png", t.src_ / "loose/sys_win2.png"); },
       0,
       {"1 made"},
       {"tl_pg.tal", "sys_win2.png"}},
      {"a manifest source that climbs out of the tree",
       [](TitleBuildTest& t) { t.Text("manifest.txt", "tl_se2.TAL kit effects/../../elsewhere/se\n"); },
       1,
       {"manifest.txt: line 1: effects/../../elsewhere/se climbs out of the source tree"}},
      {"an absolute manifest source",
       [&](TitleBuildTest& t) { t.Text("manifest.txt", "tl_se2.TAL kit " + (outside / "se").string() + "\n"); },
       0,
       {"1 made"},
       {"tl_se2.TAL", "far.png"}},
      {"a picture whose header says 16384 × 16384",
       [](TitleBuildTest& t) { ASSERT_TRUE(WriteFileAtomic(t.src_ / "pictures/huge.png", HugePngHeader())); },
       1,
       {"pictures/huge.png is 16384 × 16384 pixels, more than the player shows (at most 16384 on a side and "
        "134217728 in all)"}},
      {"a script that is not UTF-8",
       [](TitleBuildTest& t) { t.Text("scripts/other.S", ":TOP\n>ミオ\nまた\xE3\x81ね。\n"); },
       1,
       {"scripts/other.S(2):(COMPILE) invalid UTF-8 at column 3 (bytes E3 81 E3 81)"}},
  };
  ASSERT_EQ(Build().status, 0);
  const fs::path pristine = dir_ / "pristine";
  const fs::path built = dir_ / "built";
  fs::copy(src_, pristine, fs::copy_options::recursive);
  fs::copy(out_, built, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src_);
    fs::copy(pristine, src_, fs::copy_options::recursive);
    fs::remove_all(out_);
    fs::copy(built, out_, fs::copy_options::recursive);
    const Snapshot before = Snap(out_);
    c.spoil(*this);
    Result r = Build();
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << s << " not in:\n" << r.out;
    if (c.status != 0) {
      EXPECT_EQ(Snap(out_), before);
    }
    if (!c.packed.empty()) {
      EXPECT_NE(Tool("dxa list " + Quote(out_ / c.packed[0])).out.find(c.packed[1]), std::string::npos);
    }
  }
}

// A source that is not UTF-8 is told apart from one with a character Shift-JIS has not,
// each at its line and column (characters from 1), by the compiler the build shares.
TEST(ScriptSourceTest, BytesThatAreNotUtf8AreToldWhere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {":A\nまた\xE3\x81ね。\n", "(1):(COMPILE) invalid UTF-8 at column 3 (bytes E3 81 E3 81)"},
      {"abc\xC0\xAF\n", "(0):(COMPILE) invalid UTF-8 at column 4 (bytes C0 AF)"},
      {"\xED\xA0\x80 surrogate\n", "(0):(COMPILE) invalid UTF-8 at column 1 (bytes ED A0 80 20)"},
      {"end \xF4\x90\x80\x80", "(0):(COMPILE) invalid UTF-8 at column 5 (bytes F4 90 80 80)"},
      {"\xEF\xBB\xBF;; ok\r\nx\xFF\r\n", "(1):(COMPILE) invalid UTF-8 at column 2 (bytes FF)"},
      {"emoji \xF0\x9F\x98\x80\n", "(0):(COMPILE) Shift-JIS にできない文字がある (column 7: U+1F600)"},
  };
  const fs::path dir = fs::temp_directory_path() / ("tsumugi_script_source_" + std::to_string(getpid()));
  for (const auto& [text, said] : cases) {
    SCOPED_TRACE(said);
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    ASSERT_TRUE(WriteFileAtomic(dir / "src/_DEF.S", ";; definitions\n"));
    ASSERT_TRUE(WriteFileAtomic(dir / "src/bad.S", text));
    Result r = Tool("compile " + Quote(dir / "src") + " " + Quote(dir / "out"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad.S" + said), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out/bad.CMP"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tsu
