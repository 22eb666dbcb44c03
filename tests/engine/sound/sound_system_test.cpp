// The sound channels through a headless title: lookup order, volumes, fades, the music
// stream and the commands and tags that reach them, checked against the headless mix.
#include "engine/sound/sound_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "engine/text/message_window.h"
#include "formats/engine_archive.h"
#include "formats/kit_archive.h"
#include "formats/wady.h"
#include "support/script_title.h"

namespace tsu::testing {
namespace {

// The rate of the test sounds and of the recorded mix; a 16 ms frame is 705.6 samples of it.
constexpr int kRate = 44100;

// A WAV file of a constant level (so the mix shows the gain exactly).
Bytes Wav(int ms, int16_t level = 8000, int rate = kRate, int channels = 1) {
  // The product is taken in 64 bits because at 44100 Hz it would pass the 32-bit range from 48696
  // ms on. For 500 ms it gives 22050 frames, which makes 44100 bytes of mono data.
  const uint32_t frames = static_cast<uint32_t>(int64_t{rate} * ms / 1000);
  const uint32_t data = frames * static_cast<uint32_t>(channels) * 2;
  Bytes b;
  // Writes the low byte first, the order a RIFF file needs whatever the machine's own is.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  // The size leaves out the RIFF tag and itself: 4 bytes for WAVE, 24 for the format chunk and 8
  // for the head of the data chunk make the 36.
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  // Format 1 is plain PCM, which goes with the 16-bit samples below.
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  tag("data");
  u32(data);
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) u16(static_cast<uint16_t>(level));
  return b;
}

// Full default volumes in the configuration (master, music, voice, effect, fifth).
testing::ConfigPatches FullVolumes() { return {{"sound_defaults", {255, 255, 255, 255, 255}}}; }

// A script title with the sound system in place and the mix recorded. The constructor does not
// boot, so a test can first put its archives into the title's folder.
struct SoundRun : ScriptRun {
  explicit SoundRun(const std::string& start, testing::ConfigPatches patches = FullVolumes(),
                    const std::string& system = "")
      : ScriptRun(system.empty() ? std::map<std::string, std::string>{{"_start", start}}
                                 : std::map<std::string, std::string>{{"_start", start}, {"_system", system}},
                  patches) {
    // Recording starts before Boot; MixAt counts from the first frame presented, so a later start
    // would shift its positions.
    kit.RecordMix(true);
  }
  // Packs the entries into a kit archive in the title's folder; the tests call it before Boot. A
  // failed ASSERT leaves just this function, and the test itself runs on.
  void Archive(const std::string& file, const std::map<std::string, Bytes>& entries) {
    std::vector<KitPackFile> files;
    for (const auto& [name, data] : entries) files.push_back({name, data});
    auto bytes = WriteKitArchive(files, {});
    ASSERT_TRUE(bytes.has_value());
    WriteFileAtomic(dir.path() / file, *bytes);
  }
  // A cast to a reference throws std::bad_cast if the role is held by another class, so a wrong
  // set-up shows at once.
  SoundSystem& sound() { return dynamic_cast<SoundSystem&>(engine->roles().sound()); }
  Variables& vars() { return engine->vars(); }
  // The left channel of the mix at the first sample of a frame (numbered as the kit
  // presents them, the start-up's frames included).
  int16_t MixAt(int frame) const {
    // The mix interleaves left and right, hence the doubling: frame 11 starts at sample 7056,
    // index 14112. Past the end of the recording the answer is 0, so a check for silence proves
    // something only if the frames were really run.
    const auto& mix = kit.RecordedMix();
    const size_t at = static_cast<size_t>(std::floor((frame - 1) * 705.6)) * 2;
    return at < mix.size() ? mix[at] : 0;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    // The reporter keeps its lines in Shift-JIS; they are converted so that they compare with the
    // literals in this file.
    for (const auto& line : engine->reporter().lines()) out.push_back(SjisToUtf8(line));
    return out;
  }
};

// A script that just waits, so the title stays busy while the test calls the sound system
// directly.
constexpr const char* kIdle = "[W 100000]待つ\n";

TEST(SoundSystem, KitVolumeFollowsMasterAndChannel) {
  struct Case {
    int master, effect, expected;  // -1: the effect is not even started
  };
  // The volumes agree with master × effect / 256, rounded down: 65025 / 256 is 254 and 32640 / 256
  // is 127. A master of 0 still starts the effect, at volume 0, while an effect volume of 0 does
  // not start it.
  for (Case c : {Case{255, 255, 254}, Case{128, 255, 127}, Case{255, 0, -1}, Case{0, 255, 0}}) {
    SoundRun run(kIdle);
    // The name ends in .ogg but the data is a WAV; the test sounds play all the same.
    run.Archive("tl_se.tal", {{"HIT.ogg", Wav(500)}});
    ASSERT_TRUE(run.Boot());
    run.vars().G(GlobalValue::kMasterVolume) = c.master;
    run.vars().G(GlobalValue::kEffectVolume) = c.effect;
    run.sound().PlayEffect(*run.engine, "HIT");
    if (c.expected < 0) {
      EXPECT_EQ(run.sound().effect(), -1) << "a silent effect channel skips the effect";
      continue;
    }
    EXPECT_EQ(run.kit.SoundVolume(run.sound().effect()), c.expected) << c.master << " " << c.effect;
  }
}

// The whole 32-bit range a saved volume can hold: its edges and those of the volume range.
constexpr std::array<int32_t, 7> kHostileVolumes = {INT32_MIN, -1, 0, 255, 256, 257, INT32_MAX};

TEST(SoundSystem, SavedVolumesOutsideTheirRangeAreTakenAtTheNearestEnd) {
  // Character volumes run to 256 (a voice no filter picks), the others to 255.
  SoundRun run(kIdle, FullVolumes(), "FLT00,HAL,20,40,200\n");
  run.Archive("tl_cv.tal", {{"HAL01.ogg", Wav(500)}});
  run.Archive("tl_se.tal", {{"HIT.ogg", Wav(500)}});
  ASSERT_TRUE(run.Boot());
  SoundSystem& s = run.sound();
  // Gives -1 for a sound that was not started, so the tables can tell that apart from one playing
  // at volume 0.
  auto volume_of = [&](Handle h) { return h < 0 ? -1 : run.kit.SoundVolume(h); };
  // One volume variable, the way to start a sound that depends on it, and the kit volume awaited
  // for each of the hostile values.
  struct Channel {
    int g;
    std::function<Handle()> play;
    std::array<int, 7> expected;  // per kHostileVolumes; -1 not started
  };
  const std::vector<Channel> channels = {
      {GlobalValue::kVoiceVolume,
       [&] {
         s.PlayVoiceChecked(*run.engine, "HAL01");
         return s.voice();
       },
       {0, 0, 0, 254, 254, 254, 254}},
      {GlobalValue::kCharacterVolumes,
       [&] {
         // The character volume comes on top of the voice volume: 254 × 255 / 256 is 253, and only
         // 256 leaves the 254 whole.
         s.PlayVoiceChecked(*run.engine, "HAL01");
         return s.voice();
       },
       {0, 0, 0, 253, 254, 254, 254}},
      {GlobalValue::kEffectVolume,
       [&] {
         // Cuts the effect of the pass before, so that its handle is not taken for a new one when
         // the volume is too low to start any.
         s.CutEffect(*run.engine);
         s.PlayEffect(*run.engine, "HIT");
         return s.effect();
       },
       {-1, -1, -1, 254, 254, 254, 254}},
      {GlobalValue::kFifthVolume,
       [&] {
         s.StopVoice(*run.engine);
         s.PlayBackgroundVoices(*run.engine, "HAL01");
         return s.background_voice(0);
       },
       {0, 0, 0, 254, 254, 254, 254}},
  };
  for (const Channel& c : channels) {
    for (size_t i = 0; i < kHostileVolumes.size(); ++i) {
      // Puts the other channels back to full first and sets the one under test last. In the other
      // order the reset would overwrite the hostile value, as most of the variables tested are in
      // this list.
      for (int g : {GlobalValue::kVoiceVolume, GlobalValue::kEffectVolume, GlobalValue::kFifthVolume}) {
        run.vars().G(g) = 255;
      }
      run.vars().G(GlobalValue::kCharacterVolumes) = 256;
      run.vars().G(c.g) = kHostileVolumes[i];
      EXPECT_EQ(volume_of(c.play()), c.expected[i]) << "G" << c.g << " = " << kHostileVolumes[i];
      // Applying the volumes brings them into range for playing only; the variable must come out
      // unchanged, even at INT32_MIN.
      s.ApplyVolumes(*run.engine);
      EXPECT_EQ(run.vars().G(c.g), kHostileVolumes[i]) << "the saved value is kept as it is";
    }
  }
}

TEST(SoundSystem, VoiceLookupGoesFromTheTenthArchiveDownAndCanLeaveOutTheSecond) {
  SoundRun run(kIdle);
  run.Archive("tl_cv10.tal", {{"OTHER.ogg", Wav(200)}});
  run.Archive("tl_cv3.tal", {{"V001.ogg", Wav(200, 1000)}});
  run.Archive("tl_cv2.tal", {{"V002.ogg", Wav(200)}});
  ASSERT_TRUE(run.Boot());
  // The tenth archive exists but lacks V001, so the search has to go on down to the third. The
  // result 0 means that the voice was started.
  EXPECT_EQ(run.sound().PlayVoiceChecked(*run.engine, "V001"), 0);
  EXPECT_TRUE(run.sound().VoicePlaying(*run.engine));
  EXPECT_EQ(run.sound().PlayVoiceChecked(*run.engine, "V002"), 0);
  run.vars().G(GlobalValue::kNoSecondVoiceArchive) = 1;
  // The file is still there, but with the switch set the second archive is left out and V002
  // counts as missing, which gives -1.
  EXPECT_EQ(run.sound().PlayVoiceChecked(*run.engine, "V002"), -1);
  EXPECT_EQ(run.sound().voice(), -1) << "the previous voice was stopped before the lookup";
  // Guards the next line: back() on an empty list is undefined.
  ASSERT_FALSE(run.Errors().empty());
  EXPECT_NE(run.Errors().back().find("CV: V002 がない"), std::string::npos);
}

TEST(SoundSystem, VariantVoiceFirstAndFilteredVoicesKeepThePreviousOne) {
  // Voice-off code "AAAB" first, with a valid rectangle after it.
  testing::ConfigPatches patches = FullVolumes();
  patches.push_back({"voice_off_code_00", "AAAB"});
  patches.push_back({"rect_032", {10, 10, 10, 10}});
  SoundRun run(kIdle, patches);
  // The levels 100 and 200 tell the two K01 files apart in the mix.
  run.Archive("tl_cv.tal", {{"AAAB01.ogg", Wav(500)}, {"K01.ogg", Wav(500, 100)}, {"K01X.ogg", Wav(500, 200)}});
  ASSERT_TRUE(run.Boot());
  // With the variant at 1, the name with an X added is tried ahead of the plain one.
  run.vars().S(SystemValue::kVoiceVariant) = 1;
  ASSERT_EQ(run.sound().PlayVoiceChecked(*run.engine, "K01"), 0);
  run.Frames(2);
  // 200 × 254 / 255 is 199 in whole numbers; the plain K01 would give about 100, far outside the
  // leeway of 2.
  EXPECT_NEAR(run.MixAt(run.kit.PresentedFrames()), 200 * 254 / 255, 2) << "the variant K01X plays";
  const Handle playing = run.sound().voice();
  run.vars().G(GlobalValue::kCodeVoicesOff) = 1;
  // The result 1 marks a voice that is filtered out, as against 0 for started and -1 for not
  // found. Such a voice must leave the one that is playing alone, so the handle is compared as
  // well.
  EXPECT_EQ(run.sound().PlayVoiceChecked(*run.engine, "AAAB01"), 1);
  EXPECT_EQ(run.sound().voice(), playing);
  EXPECT_TRUE(run.sound().VoicePlaying(*run.engine));
}

TEST(SoundSystem, PoolAndRingReuseTheirOldestPlace) {
  SoundRun run(kIdle);
  std::map<std::string, Bytes> effects;
  // Two seconds each, and the test runs no frames, so no sound can end by itself and upset the
  // counts.
  for (int i = 1; i <= 9; ++i) effects["T" + std::to_string(i) + ".ogg"] = Wav(2000);
  for (int i = 1; i <= 5; ++i) effects["SSE0" + std::to_string(i) + ".ogg"] = Wav(2000);
  run.Archive("tl_se.tal", effects);
  ASSERT_TRUE(run.Boot());
  for (int i = 1; i <= 8; ++i) run.sound().PlayTextSound(*run.engine, "T" + std::to_string(i));
  run.sound().PlayTextSound(*run.engine, "T9");
  // Nine sounds started, eight fit: the first one was deleted for the ninth.
  int playing = 0;
  for (Handle h = 0; h < 16; ++h) playing += run.kit.IsSoundPlaying(h) ? 1 : 0;
  EXPECT_EQ(playing, 8);
  // OFF is not looked up as a sound: it stops the whole pool.
  run.sound().PlayTextSound(*run.engine, "OFF");
  playing = 0;
  for (Handle h = 0; h < 16; ++h) playing += run.kit.IsSoundPlaying(h) ? 1 : 0;
  EXPECT_EQ(playing, 0);

  // The values 1 to 5 go with the files SSE01 to SSE05 packed above. The ring has four places, so
  // the fifth sound pushes out the first.
  for (int i = 1; i <= 5; ++i) run.sound().PlaySystemSound(*run.engine, static_cast<SystemSound>(i));
  playing = 0;
  for (Handle h = 0; h < 16; ++h) playing += run.kit.IsSoundPlaying(h) ? 1 : 0;
  EXPECT_EQ(playing, 4) << "the fifth system sound took the first one's place";
}

TEST(SoundSystem, LoopFadesCountFramesOfTheRefreshRate) {
  SoundRun run(kIdle);
  run.Archive("tl_se.tal", {{"RAIN.ogg", Wav(300)}, {"WIND.ogg", Wav(300)}});
  ASSERT_TRUE(run.Boot());
  SoundSystem& s = run.sound();
  // Fade in over 0 ms = 2000 / 60 = 33 frames, step 65536 / 33: full after 34.
  s.FadeInLoopEffect(*run.engine, "RAIN", 3, 0);
  // In whole numbers the step is 1985. After 33 frames the level is 65505, still 31 short of full,
  // so it takes a 34th, which stops at full level and sets the step to 0.
  EXPECT_EQ(s.loop_slot(3).step, 65536 / 33);
  run.Frames(33);
  EXPECT_LT(s.loop_slot(3).level, kFullLevel);
  run.Frames(1);
  EXPECT_EQ(s.loop_slot(3).level, kFullLevel);
  EXPECT_EQ(s.loop_slot(3).step, 0);
  EXPECT_EQ(s.loop_effect_name(), "RAIN");
  // Fade out of every slot with 0 ms: the same 33 frames down, then the handle is freed.
  s.FadeOutLoopEffect(*run.engine, 0, 0);
  // Slot 0 in the call means all slots, but slot 5 has no loop and so gets no step.
  EXPECT_EQ(s.loop_slot(3).step, -kFullLevel / 33);
  EXPECT_EQ(s.loop_slot(5).step, 0);
  run.Frames(33);
  // The same rounding on the way down leaves a level of 31 after 33 frames, so the handle lives
  // one frame longer.
  EXPECT_NE(s.loop_slot(3).handle, -1);
  run.Frames(1);
  EXPECT_EQ(s.loop_slot(3).handle, -1);
  EXPECT_EQ(s.loop_effect_name(), "") << "a faded-out loop is not restarted by a load";

  // Cross-fades alternate slots 0 and 1.
  s.CrossFadeLoopEffect(*run.engine, "RAIN", 500);
  EXPECT_NE(s.loop_slot(1).handle, -1);
  // Ten frames are enough to finish the fade in before the next cross-fade starts.
  run.Frames(10);  // 500 / 60 = 8 frames up
  s.CrossFadeLoopEffect(*run.engine, "WIND", 500);
  EXPECT_NE(s.loop_slot(0).handle, -1);
  EXPECT_LT(s.loop_slot(1).step, 0) << "slot 1 fades out";
  // No frame has run since WIND was started, so slot 1 is still on its way down when its turn
  // comes again. It must be taken over and not skipped.
  s.CrossFadeLoopEffect(*run.engine, "RAIN", 500);
  EXPECT_GT(s.loop_slot(1).step, 0) << "slot 1 was taken again while it faded out";
}

TEST(SoundSystem, OggMusicFadeHoldsTheLoopFades) {
  SoundRun run(kIdle);
  std::filesystem::create_directories(run.dir.path() / "tl_ogm");
  // Music number 3 is found as BGM03.OGG in this folder, outside any archive.
  WriteFileAtomic(run.dir.path() / "tl_ogm" / "BGM03.OGG", Wav(1000));
  run.Archive("tl_se.tal", {{"RAIN.ogg", Wav(300)}});
  ASSERT_TRUE(run.Boot());
  SoundSystem& s = run.sound();
  s.PlayMusic(*run.engine, 3);
  ASSERT_NE(s.music(), -1);
  EXPECT_EQ(run.vars().S(SystemValue::kCurrentMusic), 3);
  s.PlayMusic(*run.engine, 3);  // the current number: nothing
  s.FadeInLoopEffect(*run.engine, "RAIN", 2, 0);
  s.FadeOutMusic(*run.engine, 30);
  // The current number goes to 0 as soon as the fade starts, while the sound itself is still heard
  // for 100 frames.
  EXPECT_EQ(run.vars().S(SystemValue::kCurrentMusic), 0);
  run.Frames(99);
  EXPECT_NE(s.music(), -1);
  // The loop was started before the fade of the music, yet its level has not moved; it rises first
  // in the frame after the music is freed.
  EXPECT_EQ(s.loop_slot(2).level, 0) << "loop fades wait while the music fades";
  run.Frames(1);
  EXPECT_EQ(s.music(), -1) << "3000 / 30 = 100 frames";
  run.Frames(1);
  EXPECT_GT(s.loop_slot(2).level, 0);
}

// A WADY stream of `seconds` of a constant level (mono), with the given loop.
Bytes Stream(double seconds, int16_t level, uint32_t loop_start = 0) {
  // Half a second, for example, makes 22050 samples. If the encoder gives nothing, the result is
  // an empty Bytes and no failure is reported here.
  std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate), level);
  WadyEncodeOptions options;
  options.scale = 4;
  options.loop_start = loop_start;
  auto encoded = EncodeWady(samples, 1, kRate, options);
  return encoded ? encoded->stream : Bytes{};
}

void WriteMusicArchive(const std::filesystem::path& dir, const Bytes& m01) {
  // The entry only views the caller's bytes, which have to live until the archive is packed; a
  // temporary passed to this function lasts that long. The name M01 makes it music number 1.
  std::vector<ArchivePackEntry> entries = {{"M01", ByteSpan(m01)}};
  auto archive = PackEngineArchive(ArchiveKind::NumberedMusic, entries);
  ASSERT_TRUE(archive.has_value());
  WriteFileAtomic(dir / "tl_bgm.tal", *archive);
}

TEST(StreamedMusic, AttenuationInHundredthsOfADecibel) {
  struct Case {
    int master, music, fade;
    bool silent;
    int expected;
  };
  // Higher numbers are quieter. At full volume 5420 - 65025 / 12 leaves 2, and a master of 128
  // gives 5420 - 2720 = 2700. With either volume at 0 the result is not the formula's 5420 but
  // 9999, the same as for silent.
  for (Case c : {Case{255, 255, 0, false, 2}, Case{0, 255, 0, false, 9999}, Case{255, 0, 0, false, 9999},
                 Case{128, 255, 0, false, 5420 - 128 * 255 / 12}, Case{255, 255, 500, false, 3},
                 Case{255, 255, 0, true, 9999}}) {
    EXPECT_EQ(StreamedMusic::Attenuation(c.master, c.music, c.fade, c.silent), c.expected)
        << c.master << " " << c.music << " " << c.fade;
  }
}

TEST(StreamedMusic, SavedMasterAndMusicVolumesOutsideTheirRangeGiveTheAttenuationOfTheNearestEnd) {
  SoundRun run(kIdle);
  WriteMusicArchive(run.dir.path(), Stream(5.0, 3000));
  ASSERT_TRUE(run.Boot());
  run.sound().PlayMusic(*run.engine, 1);
  ASSERT_TRUE(run.sound().streamed_music().playing());
  constexpr std::array<int, 7> kExpected = {9999, 9999, 9999, 2, 2, 2, 2};  // per kHostileVolumes
  for (int g : {GlobalValue::kMasterVolume, GlobalValue::kMusicVolume}) {
    for (size_t i = 0; i < kHostileVolumes.size(); ++i) {
      // Both volumes go back to full before one of them is set, so the attenuation shows the
      // effect of that one alone.
      run.vars().G(GlobalValue::kMasterVolume) = run.vars().G(GlobalValue::kMusicVolume) = 255;
      run.vars().G(g) = kHostileVolumes[i];
      run.sound().ApplyVolumes(*run.engine);
      EXPECT_EQ(run.sound().streamed_music().attenuation(), kExpected[i]) << "G" << g << " = " << kHostileVolumes[i];
      run.Frames(1);  // the frame's own update takes it alike
      EXPECT_EQ(run.sound().streamed_music().attenuation(), kExpected[i]) << "G" << g << " = " << kHostileVolumes[i];
    }
  }
  // The calculation itself takes any numbers.
  EXPECT_EQ(StreamedMusic::Attenuation(INT32_MAX, INT32_MAX, INT32_MAX, false), 4);
  EXPECT_EQ(StreamedMusic::Attenuation(INT32_MIN, 255, INT32_MIN, false), 9999);
}

TEST(StreamedMusic, ShortStreamPlaysOnceWithoutRefills) {
  SoundRun run(kIdle);
  // 1.5 seconds is short enough to be held whole, so nothing has to be filled in while it plays.
  WriteMusicArchive(run.dir.path(), Stream(1.5, 4000));
  ASSERT_TRUE(run.Boot());
  const int start = run.kit.PresentedFrames();
  run.sound().PlayMusic(*run.engine, 1);
  const StreamedMusic& m = run.sound().streamed_music();
  ASSERT_TRUE(m.playing());
  EXPECT_TRUE(m.short_sound());
  run.Frames(80);  // past the first second
  // 80 frames are 1280 ms. The refill position has not moved, which shows that no quarter of the
  // ring was written again.
  EXPECT_EQ(m.next_quarter(), 0);
  EXPECT_NEAR(run.MixAt(start + 10), 4000, 200);
  run.Frames(100);  // past 1.5 s: the rest of the ring is silence, and it is not looped
  // Frame 175 after the start lies near 2.8 seconds, well past the end of the sound, and 180
  // frames have been run, so the 0 comes from the recording itself.
  EXPECT_EQ(run.MixAt(start + 175), 0);
  run.Frames(200);
  EXPECT_FALSE(run.kit.IsSoundPlaying(m.handle()));
}

TEST(StreamedMusic, LoopWrapsAtTheDataEndAndGoesSilentWhenPlayedOnce) {
  for (bool once : {false, true}) {
    SoundRun run(kIdle);
    // Five seconds is too long for a short sound, so this stream goes through the refills and the
    // loop.
    WriteMusicArchive(run.dir.path(), Stream(5.0, 3000));
    ASSERT_TRUE(run.Boot());
    // Set before the music starts, so that it holds for this stream from its beginning.
    run.vars().S(SystemValue::kMusicOnce) = once ? 1 : 0;
    const int start = run.kit.PresentedFrames();
    run.sound().PlayMusic(*run.engine, 1);
    const StreamedMusic& m = run.sound().streamed_music();
    ASSERT_TRUE(m.playing());
    ASSERT_FALSE(m.short_sound());
    // 63 frames are 1008 ms, so this runs a little over six seconds and passes the end of the
    // five-second stream once.
    run.Frames(6 * 63);  // six seconds: the stream wrapped once
    EXPECT_TRUE(m.loop_passed());
    const int16_t after_wrap = run.MixAt(start + 6 * 63);
    if (once) {
      EXPECT_EQ(after_wrap, 0);
    } else {
      EXPECT_NEAR(after_wrap, 3000, 200);
    }
    // About four seconds in, the stream has not ended yet, so it must be heard in both cases; the
    // silence above then comes from the wrap.
    EXPECT_NEAR(run.MixAt(start + 4 * 63), 3000, 200) << "before the wrap the music plays";
  }
}

TEST(SoundCommands, VoiceUnderSkipIsOnlyRecordedAndUHoldsTheReading) {
  SoundRun run("@CV V1\n[CV V2][U CV]あと\n[W 100000]待つ\n");
  run.Archive("tl_cv.tal", {{"V1.ogg", Wav(300)}, {"V2.ogg", Wav(1000)}});
  ASSERT_TRUE(run.Boot());
  // Skipping is on before the script's first frame, so V1 is met under skip: its name is kept as
  // the last voice.
  run.engine->SetSkipMode(true);
  run.Frames(1);
  EXPECT_EQ(run.sound().last_voice(), "V1");
  run.engine->SetSkipMode(false);
  run.Frames(3);
  ASSERT_TRUE(run.sound().VoicePlaying(*run.engine)) << "V2 from the tag";
  auto& window = dynamic_cast<MessageWindow&>(run.engine->roles().message_window());
  // Finds the hold of the U tag on the page and returns its counter, or -1 if there is none. The
  // final check for 0 thus also proves that the item is still there and was released.
  auto hold = [&] {
    for (const MessageItem& item : window.page().items()) {
      if (item.code == page_action::kHoldVoice) return item.counter;
    }
    return -1;
  };
  // Together with the three frames before, 43 frames make 688 ms, less than the 1000 ms of V2.
  // Another 40 bring it to 1328 ms, past its end.
  run.Frames(40);
  EXPECT_GT(hold(), 0) << "held while the second voice plays";
  run.Frames(40);
  EXPECT_FALSE(run.sound().VoicePlaying(*run.engine));
  EXPECT_EQ(hold(), 0);
}

TEST(SoundCommands, LoopCommandsAndMusicNumbers) {
  SoundRun run("@SELOOP RAIN,2\n@LPSEFO 0,2\n@MUSIC 3\n[W 100000]待つ\n");
  run.Archive("tl_se.tal", {{"RAIN.ogg", Wav(300)}});
  std::filesystem::create_directories(run.dir.path() / "tl_ogm");
  WriteFileAtomic(run.dir.path() / "tl_ogm" / "BGM03.OGG", Wav(1000));
  ASSERT_TRUE(run.Boot());
  // Two frames let the three commands run but leave the fade of slot 2 under way. That is why its
  // step can still be read and the loop's name is still RAIN; a finished fade would have cleared
  // both.
  run.Frames(2);
  SoundSystem& s = run.sound();
  EXPECT_EQ(s.loop_effect_name(), "RAIN");
  EXPECT_EQ(s.loop_slot(2).step, -kFullLevel / 33) << "LPSEFO 0 fades over 2000 ms";
  EXPECT_EQ(run.vars().S(SystemValue::kCurrentMusic), 3);
  EXPECT_EQ(run.vars().S(SystemValue::kRequestedMusic), 3);
  // No logged line may come from the effect lookup, so RAIN was found and the commands were read
  // as meant.
  for (const std::string& error : run.Errors()) EXPECT_EQ(error.find("SE:"), std::string::npos) << error;
}

}  // namespace
}  // namespace tsu::testing
