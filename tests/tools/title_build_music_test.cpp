// Music as authors name it: `tsumugi-tool build` files music/M01.ogg, music/M01.wav and
// the like under the entry MUSIC 1 looks up, so the built title is heard, and says which
// music files no MUSIC command can reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/shell/engine.h"
#include "formats/wave_file.h"
#include "kit/headless/headless_kit.h"
#include "kit/render/image_io.h"
#include "support/temp_title.h"
#include "support/tool_run.h"

namespace tsu {
namespace {

using testing::RunTool;

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A title's sources: the demo's configuration, one picture, a script that plays music
// track 1 and waits, and the music files given (".ogg" ones are encoded from a tone).
struct MusicTitle {
  testing::TempDir dir;
  fs::path src = dir.path() / "src", out = dir.path() / "out";

  explicit MusicTitle(const std::vector<std::string>& music) {
    fs::create_directories(src / "scripts");
    fs::create_directories(src / "pictures");
    fs::create_directories(src / "music");
    fs::copy_file(fs::path(TSUMUGI_SOURCE_DIR) / "demo/config.txt", src / "config.txt");
    WriteFileAtomic(src / "scripts/_DEF.S", std::string(";; definitions\n"));
    WriteFileAtomic(src / "scripts/_start.S", std::string("@MUSIC 1\n:IDLE\n@VSYNC\n@GO IDLE\n"));
    render::WritePng(src / "pictures/bg.png", render::Image(8, 8, true, 0xFF204060));
    WaveSound tone{1, 22050, {}};
    for (int i = 0; i < 22050; ++i) {
      tone.samples.push_back(
          static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * 330 * i / 22050))));
    }
    const fs::path wav = dir.path() / "tone.wav";
    WriteFileAtomic(wav, WriteWaveFile(tone));
    for (const std::string& name : music) {
      const fs::path target = src / "music" / name;
      if (target.extension() == ".wav") {
        fs::copy_file(wav, target);
      } else {
        EXPECT_EQ(RunTool("sound ogg " + Quote(wav) + " " + Quote(target), true).status, 0) << name;
      }
    }
  }

  testing::ToolResult Build() const { return RunTool("build " + Quote(src) + " " + Quote(out), true); }

  // The loudest sample of the first second the built title plays headless.
  int Loudest() const {
    HeadlessKit kit;
    kit.RecordMix(true);
    EngineOptions options;
    options.settings_root = dir.path() / "settings";
    Engine engine(kit, out, options);
    if (!engine.Boot()) return -1;
    while (engine.presented_frames() < 60 && engine.LoopOnce()) {
    }
    int loudest = 0;
    for (int16_t s : kit.RecordedMix()) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    return loudest;
  }
};

TEST(TitleBuildMusic, MusicNamedByNumberPlays) {
  struct Case {
    std::vector<std::string> files;
    bool heard;
    std::string warning;  // part of the build's output; empty: no warning at all
  };
  const std::vector<Case> cases = {
      {{"M01.ogg"}, true, ""},    // Ogg music, named as the guide says
      {{"bgm01.ogg"}, true, ""},  // the player's own name for it
      {{"M1.wav"}, true, ""},     // streamed music, the number without its leading zero
      {{"theme.ogg"}, false, "music/theme.ogg: warning: no MUSIC command plays it"},
      // With Ogg music in the title every track comes from it: the WAV one is not heard.
      {{"M01.wav", "M02.ogg"}, false, "music/M01.wav: warning: MUSIC 1 is silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front());
    MusicTitle title(c.files);
    testing::ToolResult built = title.Build();
    ASSERT_EQ(built.status, 0) << built.out;
    if (c.warning.empty()) {
      EXPECT_EQ(built.out.find("warning"), std::string::npos) << built.out;
    } else {
      EXPECT_NE(built.out.find(c.warning), std::string::npos) << built.out;
    }
    const int loudest = title.Loudest();
    if (c.heard) {
      EXPECT_GT(loudest, 1000) << "the built title is silent";
    } else {
      EXPECT_EQ(loudest, 0);
    }
  }
}

TEST(TitleBuildMusic, TwoNamesOfOneNumberCollide) {
  MusicTitle title({"M01.ogg", "BGM1.ogg"});
  testing::ToolResult built = title.Build();
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.out.find("give the same name BGM01 in tl_ogm.tal"), std::string::npos) << built.out;
}

}  // namespace
}  // namespace tsu
