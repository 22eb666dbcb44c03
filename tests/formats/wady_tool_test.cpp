// tsumugi-tool wady, sound ogg and archive pack --kind bgm, run as a program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "base/files.h"
#include "formats/engine_archive.h"
#include "formats/wady.h"
#include "formats/wave_file.h"
#include "support/tool_run.h"

namespace tsu {
namespace {

using Result = testing::ToolResult;

Result Tool(const std::string& args) { return testing::RunTool(args, true); }

class SoundToolTest : public ::testing::Test {
 protected:
  // The directory name joins the process id and the test's name, so tests running side by side, in
  // one process or several, never share files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tsumugi_tool_sound_" + std::to_string(getpid()) + "_" +
                                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Anything left under the same name goes first, since Errors asserts that certain output files
    // do not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  // A chord, the right channel an octave above the left.
  WaveSound Chord(int channels, uint32_t rate, double seconds) const {
    // Samples are interleaved, one per channel for each frame, because the channel loop runs
    // inside the frame loop. Chord(2, 32000, 0.4) gives 12800 frames and so 25600 samples.
    WaveSound s{channels, rate, {}};
    for (size_t i = 0; i < static_cast<size_t>(rate * seconds); ++i) {
      for (int c = 0; c < channels; ++c) {
        double v = 0;
        // The factor (c + 1) doubles each frequency for the second channel, so 220 Hz on the left
        // is 440 Hz on the right.
        for (double f : {220.0, 277.2, 329.6}) v += std::sin(2 * std::numbers::pi * f * (c + 1) * i / rate);
        // Three sines sum to at most 3 in magnitude, so the peak stays within 24000 and the cast
        // to int16_t cannot overflow.
        s.samples.push_back(static_cast<int16_t>(std::lround(8000 * v)));
      }
    }
    return s;
  }
  // ASSERT_TRUE needs a function returning void and leaves only this helper; the calling test
  // carries on after a failed write.
  void Put(const std::string& name, const WaveSound& sound) const {
    ASSERT_TRUE(WriteFileAtomic(dir_ / name, WriteWaveFile(sound)));
  }

  fs::path dir_;
};

// The SNR printed is the one a decode through the tool measures.
TEST_F(SoundToolTest, WadyEncodeDecodeRoundTrip) {
  const WaveSound chord = Chord(2, 32000, 0.4);
  Put("in.wav", chord);
  Result enc = Tool("wady encode " + P("in.wav") + " " + P("m.wady") + " --scale 3 --loop-start 1000 --loop-end 9000");
  ASSERT_EQ(enc.status, 0) << enc.out;
  double printed = 0;
  // The scan starts at the found text because sscanf matches its pattern from the first character
  // it is given. A result of 1 means the number was read.
  ASSERT_EQ(std::sscanf(enc.out.c_str() + enc.out.find("scale 3, SNR "), "scale 3, SNR %lf dB", &printed), 1)
      << enc.out;
  auto stream = ReadFileBytes(dir_ / "m.wady");
  ASSERT_TRUE(stream);
  auto header = ParseWadyHeader(*stream);
  ASSERT_TRUE(header);
  // The options count frames, while the header counts samples across both channels: 1000 * 2 =
  // 2000 here and 9000 * 2 = 18000 for the end.
  EXPECT_EQ(header->loop_start, 2000u);
  EXPECT_EQ(header->loop_end, 18000u);

  Result dec = Tool("wady decode " + P("m.wady") + " " + P("out.wav"));
  ASSERT_EQ(dec.status, 0) << dec.out;
  auto back = ParseWaveFile(*ReadFileBytes(dir_ / "out.wav"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels, 2);
  EXPECT_EQ(back->sample_rate, 32000u);
  ASSERT_EQ(back->samples.size(), chord.samples.size());
  // The ratio is measured again from the decoded file, against the very samples that were encoded.
  // The tolerance leaves room for rounding in the printed figure.
  EXPECT_NEAR(SignalToNoiseDb(chord.samples, back->samples), printed, 0.05);
  EXPECT_GT(printed, 40);

  // Without --scale the best of the scales tried is kept.
  Result best = Tool("wady encode " + P("in.wav") + " " + P("b.wady"));
  ASSERT_EQ(best.status, 0) << best.out;
  double best_snr = 0;
  ASSERT_EQ(std::sscanf(best.out.c_str() + best.out.find("SNR "), "SNR %lf dB", &best_snr), 1) << best.out;
  // Equality is allowed, since scale 3 may itself turn out to be the best.
  EXPECT_GE(best_snr, printed);

  // The numbered-music archive takes the streams, by name.
  fs::copy_file(dir_ / "m.wady", dir_ / "M01");
  // The stream was copied to a file called M01 because the entry takes its name from the file, as
  // the check on the index below shows.
  Result pack = Tool("archive pack --kind bgm " + P("tl_bgm.tal") + " " + P("M01"));
  ASSERT_EQ(pack.status, 0) << pack.out;
  auto archive = ReadFileBytes(dir_ / "tl_bgm.tal");
  auto entries = ParseArchiveIndex(*archive, ArchiveKind::NumberedMusic);
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].name, "M01");
  // The packed entry has to be as long as the stream that went in.
  EXPECT_EQ(ArchiveEntryBytes(*archive, (*entries)[0])->size(), stream->size());
}

TEST_F(SoundToolTest, Errors) {
  // This valid mono file has 800 frames, which puts the loop start of 900 used below past its end.
  Put("in.wav", Chord(1, 8000, 0.1));
  ASSERT_TRUE(WriteFileAtomic(dir_ / "junk", std::string_view("WADYjunk")));
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // Status 1 is for input or option values that are refused, 2 for a command line lacking an
  // argument. The junk file carries the WADY mark but is only 8 bytes long, so it fails on length,
  // while in.wav fails on the mark itself.
  const std::vector<Case> cases = {
      {"wady decode " + P("junk") + " " + P("o.wav"), 1, "is not a WADY stream: the stream is shorter"},
      {"wady decode " + P("in.wav") + " " + P("o.wav"), 1, "does not begin with \"WADY\""},
      {"wady encode " + P("junk") + " " + P("o"), 1, "not a RIFF WAVE file"},
      {"wady encode " + P("in.wav") + " " + P("o") + " --scale 0", 1, "--scale takes a number from 1 to 255"},
      {"wady encode " + P("in.wav") + " " + P("o") + " --loop-start 900", 1, "loop start 900 is not before"},
      {"wady encode " + P("in.wav"), 2, "usage"},
      {"archive pack --kind bgm " + P("a.tal") + " " + P("in.wav"), 1, "is not a WADY stream"},
      {"sound ogg " + P("junk") + " " + P("o.ogg"), 1, "not a RIFF WAVE file"},
      {"sound ogg " + P("in.wav") + " " + P("o.ogg") + " --quality 11", 1, "--quality takes a number from -1 to 10"},
      {"sound ogg " + P("in.wav"), 2, "usage"},
  };
  for (const auto& c : cases) {
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
  // Refused commands must leave no output behind. Several cases name the same "o", so one check
  // covers them all.
  EXPECT_FALSE(fs::exists(dir_ / "o"));
  EXPECT_FALSE(fs::exists(dir_ / "a.tal"));
}

// An Ogg Vorbis file: its first page holds the identification header with the channels
// and rate, and the last page's granule position counts every frame.
struct OggFacts {
  int channels = 0;
  uint32_t rate = 0;
  // Stays -1 when no page was read, which no expected frame count equals.
  int64_t last_granule = -1;
  bool ends_stream = false;
};

// Walks the file page by page: a 27-byte fixed header, a table of segment lengths, then a body as
// long as their sum. With one segment of 30 bytes at offset 0, the body starts at 28 and the next
// page at 58.
std::optional<OggFacts> ReadOgg(const Bytes& file) {
  OggFacts facts;
  size_t at = 0;
  while (at + 27 <= file.size()) {
    if (std::string(file.begin() + at, file.begin() + at + 4) != "OggS") return std::nullopt;
    const uint8_t segments = file[at + 26];
    size_t body = 0;
    for (int i = 0; i < segments; ++i) body += file[at + 27 + i];
    const size_t start = at + 27 + segments;
    if (at == 0) {
      // The first packet opens with type byte 1 and "vorbis", then a 4-byte version, which puts
      // the channel count at offset 11 and the rate at 12.
      if (std::string(file.begin() + start, file.begin() + start + 7) != "\x01vorbis") return std::nullopt;
      facts.channels = file[start + 11];
      facts.rate = LoadU32(&file[start + 12]);
    }
    // Overwritten on every page, as is the flag below, so what remains after the loop belongs to
    // the last page.
    facts.last_granule = static_cast<int64_t>(LoadU64(&file[at + 6]));
    facts.ends_stream = (file[at + 5] & 4) != 0;
    at = start + body;
  }
  // Stray bytes at the end, or a last page whose body is cut short, leave the position different
  // from the file's size.
  if (at != file.size()) return std::nullopt;
  return facts;
}

TEST_F(SoundToolTest, OggVorbisFiles) {
  Put("mono.wav", Chord(1, 22050, 0.3));
  Put("stereo.wav", Chord(2, 44100, 0.5));
  // One command converts two pairs of files, so the table below checks that each output kept its
  // own channels, rate and length.
  Result r = Tool("sound ogg " + P("mono.wav") + " " + P("mono.ogg") + " " + P("stereo.wav") + " " + P("stereo.ogg") +
                  " --quality 1");
  ASSERT_EQ(r.status, 0) << r.out;
  const struct {
    const char* name;
    int channels;
    uint32_t rate;
    int64_t frames;
  } expected[] = {{"mono.ogg", 1, 22050, 6615}, {"stereo.ogg", 2, 44100, 22050}};
  for (const auto& e : expected) {
    auto file = ReadFileBytes(dir_ / e.name);
    ASSERT_TRUE(file) << e.name;
    auto facts = ReadOgg(*file);
    ASSERT_TRUE(facts) << e.name;
    EXPECT_EQ(facts->channels, e.channels) << e.name;
    EXPECT_EQ(facts->rate, e.rate) << e.name;
    EXPECT_EQ(facts->last_granule, e.frames) << e.name;
    EXPECT_TRUE(facts->ends_stream) << e.name;
  }
}

}  // namespace
}  // namespace tsu
