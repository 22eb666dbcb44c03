// The kit's sound: decoding of WAV, Ogg Vorbis and MP3 from memory, resampling, and the
// mixer on the headless clock (lengths, loops, gains, fades, streams), read back from the
// recorded mix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kit/audio/decoded_sounds.h"
#include "kit/audio/mixer.h"
#include "kit/audio/sound_decoder.h"
#include "kit/audio/stereo_source.h"
#include "kit/audio/test_sounds.h"
#include "kit/audio/wav_writer.h"
#include "kit/headless/headless_kit.h"

namespace tsu {
namespace {

using audio::EncodeWav;
using audio::Tone;

// Frames the headless mix has produced after n presents.
size_t MixedBy(int n) { return static_cast<size_t>(int64_t{n} * 7056 / 10); }

// Every frame a decoder gives, as it gives them.
std::vector<int16_t> DecodeAll(audio::SoundDecoder& d) {
  std::vector<int16_t> out, chunk(1000 * d.Channels());
  while (size_t n = d.Read(chunk)) out.insert(out.end(), chunk.begin(), chunk.begin() + n * d.Channels());
  return out;
}

// Upward zero crossings per second of one channel of interleaved samples, over the middle
// half (clear of an encoder's leading silence): a tone's pitch.
double Pitch(const std::vector<int16_t>& s, int channels, int rate) {
  int crossings = 0;
  const size_t frames = s.size() / channels;
  for (size_t i = frames / 4 + 1; i < frames * 3 / 4; ++i)
    crossings += s[(i - 1) * channels] < 0 && s[i * channels] >= 0;
  return crossings * static_cast<double>(rate) / (frames * 3 / 4 - frames / 4);
}

double Rms(const int16_t* s, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

// Samples 0, 1, 2, ... on both sides: where a mixed frame came from is its value.
std::vector<int16_t> Ramp(int frames) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i) out.insert(out.end(), {static_cast<int16_t>(i), static_cast<int16_t>(i)});
  return out;
}

class SoundTest : public testing::Test {
 protected:
  SoundTest() {
    kit_.Start({});
    kit_.RecordMix(true);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) kit_.Present();
  }
  // The left sample of mixed frame i.
  int Left(size_t i) const { return kit_.RecordedMix().at(2 * i); }

  HeadlessKit kit_;
};

TEST(SoundDecoderTest, EachFormatDecodesToItsLayoutAndLength) {
  struct Case {
    const char* name;
    std::optional<Bytes> file;
    int rate, channels, frames;
    int extra_frames;  // what an encoder may add (MP3's priming and padding)
  };
  const auto stereo = Tone(44100, 2, 8820, 440, 12000);
  const auto mono = Tone(22050, 1, 4410, 440, 12000);
  std::vector<uint8_t> mono8;
  for (int16_t s : mono) mono8.push_back(static_cast<uint8_t>((s >> 8) + 128));
  const std::vector<Case> cases = {
      {"wav 16-bit stereo", EncodeWav(stereo, 44100, 2), 44100, 2, 8820, 0},
      {"wav 8-bit mono", audio::EncodeWav8(mono8, 22050, 1), 22050, 1, 4410, 0},
      {"ogg stereo", audio::EncodeTestOgg(stereo, 44100, 2), 44100, 2, 8820, 0},
      {"ogg mono", audio::EncodeTestOgg(mono, 22050, 1), 22050, 1, 4410, 0},
      {"mp3 stereo", audio::EncodeTestMp3(stereo, 44100, 2), 44100, 2, 8820, 3 * 1152},
      {"mp3 mono", audio::EncodeTestMp3(mono, 22050, 1), 22050, 1, 4410, 4 * 1152},
  };
  for (const Case& c : cases) {
    if (!c.file) {
      // FFmpeg without LAME cannot make the MP3s; the fuzz corpus still runs the decoder.
      std::printf("skipped: %s (no encoder)\n", c.name);
      continue;
    }
    auto d = audio::OpenSoundDecoder(*c.file);
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(d->Rate(), c.rate) << c.name;
    EXPECT_EQ(d->Channels(), c.channels) << c.name;
    const auto pcm = DecodeAll(*d);
    const int frames = static_cast<int>(pcm.size()) / c.channels;
    EXPECT_GE(frames, c.frames) << c.name;
    EXPECT_LE(frames, c.frames + c.extra_frames) << c.name;
    EXPECT_NEAR(Pitch(pcm, c.channels, c.rate), 440, 15) << c.name;
    EXPECT_NEAR(Rms(pcm.data() + pcm.size() / 4, pcm.size() / 2), 12000 / std::sqrt(2.0), 1200) << c.name;
    // Seeking lands on the frame asked for: the rest of the file from there.
    ASSERT_TRUE(d->Seek(c.frames / 2)) << c.name;
    EXPECT_EQ(static_cast<int>(DecodeAll(*d).size()) / c.channels, frames - c.frames / 2) << c.name;
  }
  // A 16-bit WAV is read sample for sample.
  auto d = audio::OpenSoundDecoder(EncodeWav(stereo, 44100, 2));
  EXPECT_EQ(DecodeAll(*d), stereo);
}

TEST(SoundDecoderTest, DamagedFilesAreRefusedOrCutToTheirBytes) {
  const Bytes good = EncodeWav(Ramp(100), 44100, 2);
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  Bytes truncated_ogg = *audio::EncodeTestOgg(Tone(44100, 2, 4410, 440, 8000), 44100, 2);
  truncated_ogg.resize(60);
  Bytes noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  Bytes sync_and_junk(600, 0x55);
  sync_and_junk[0] = 0xFF;
  sync_and_junk[1] = 0xFB;
  const std::vector<std::pair<const char*, Bytes>> refused = {
      {"empty", {}},
      {"RIFF alone", Bytes(good.begin(), good.begin() + 12)},
      {"24-bit", with(34, {24, 0})},
      {"compressed", with(20, {2, 0})},
      {"three channels", with(22, {3, 0})},
      {"block size wrong", with(32, {3, 0})},
      {"fmt chunk past the end", with(16, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"no data chunk", with(36, {'j', 'u', 'n', 'k'})},
      {"ogg cut in its headers", truncated_ogg},
      {"noise", noise},
      {"mpeg sync then junk", sync_and_junk},
  };
  HeadlessKit kit;
  for (const auto& [name, bytes] : refused) EXPECT_EQ(kit.LoadSoundData(bytes), kNoHandle) << name;

  // A data size larger than the file gives the frames that are there, and no more.
  auto d = audio::OpenSoundDecoder(with(40, {0x00, 0x00, 0x10, 0x00}));
  ASSERT_TRUE(d);
  EXPECT_EQ(DecodeAll(*d), Ramp(100));
  Bytes odd = good;
  odd.resize(good.size() - 3);  // the last frame cut in half
  d = audio::OpenSoundDecoder(odd);
  ASSERT_TRUE(d);
  EXPECT_EQ(DecodeAll(*d).size(), 99u * 2);
}

TEST(SoundDecoderTest, ResamplingKeepsTheLengthAndThePitch) {
  struct Case {
    int rate, channels;
  };
  for (const Case c : {Case{22050, 1}, Case{11025, 2}, Case{48000, 2}, Case{44100, 1}}) {
    const int frames = c.rate / 2;  // half a second
    audio::StereoSource source(
        audio::OpenSoundDecoder(EncodeWav(Tone(c.rate, c.channels, frames, 440, 10000), c.rate, c.channels)));
    std::vector<int16_t> out, chunk(2 * 777);
    while (size_t n = source.Read(chunk)) out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * n);
    const int64_t expected = (int64_t{frames} * 44100 + c.rate - 1) / c.rate;
    EXPECT_EQ(static_cast<int64_t>(out.size() / 2), expected) << c.rate;
    EXPECT_NEAR(Pitch(out, 2, 44100), 440, 5) << c.rate;
    EXPECT_NEAR(Rms(out.data(), out.size()), 10000 / std::sqrt(2.0), 300) << c.rate;
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << c.rate << " frame " << i / 2;
  }
}

TEST_F(SoundTest, ALoopComesBackToItsLoopStart) {
  const Handle h = kit_.LoadSoundData(EncodeWav(Ramp(1000), 44100, 2));
  ASSERT_NE(h, kNoHandle);
  kit_.SetLoopStart(h, 10);  // frame 441
  kit_.PlaySound(h, true);
  Frames(5);
  ASSERT_EQ(kit_.RecordedMix().size(), 2 * MixedBy(5));
  for (size_t i = 0; i < MixedBy(5); ++i) {
    const size_t expected = i < 1000 ? i : 441 + (i - 1000) % 559;
    ASSERT_EQ(Left(i), static_cast<int>(expected)) << "frame " << i;
  }
  EXPECT_TRUE(kit_.IsSoundPlaying(h));
  // Played again once, it ends after its length and the mix goes quiet.
  kit_.PlaySound(h, false);
  Frames(2);
  EXPECT_FALSE(kit_.IsSoundPlaying(h));
  EXPECT_EQ(Left(MixedBy(5) + 999), 999);
  EXPECT_EQ(Left(MixedBy(5) + 1000), 0);
}

TEST_F(SoundTest, IsPlayingFollowsTheLengthOnTheHeadlessClock) {
  struct Case {
    int rate, channels, frames;
    int last_frame_playing;  // the present after which it still plays
  };
  // 100 ms at 44100 is 4410 frames: ends inside present 7 (frames 4233 to 4939). 5512
  // frames at 22050 Hz are 11024 in the mix, 8000 at 8000 Hz are 44100.
  for (const Case c : {Case{44100, 2, 4410, 6}, Case{22050, 1, 5512, 15}, Case{8000, 1, 8000, 62}}) {
    const Handle h = kit_.LoadSoundData(EncodeWav(Tone(c.rate, c.channels, c.frames, 300, 5000), c.rate, c.channels));
    kit_.PlaySound(h, false);
    Frames(c.last_frame_playing);
    EXPECT_TRUE(kit_.IsSoundPlaying(h)) << c.rate;
    Frames(1);
    EXPECT_FALSE(kit_.IsSoundPlaying(h)) << c.rate;
    kit_.DeleteSound(h);
  }
}

TEST_F(SoundTest, VolumeAndAttenuationScaleTheSamples) {
  struct Case {
    int volume, attenuation;
    double gain;
  };
  const std::vector<Case> cases = {
      {255, 0, 1.0},
      {128, 0, 128 / 255.0},
      {0, 0, 0.0},
      {255, 600, std::pow(10.0, -0.3)},
      {200, 2000, 200 / 255.0 * 0.1},
      {255, 9999, 0.0},
      {300, -5, 1.0},
  };
  const Bytes file = EncodeWav(std::vector<int16_t>(2 * 44100, 20000), 44100, 2);
  for (const Case& c : cases) {
    const Handle h = kit_.LoadSoundData(file);
    kit_.SetSoundVolume(h, c.volume);
    kit_.SetSoundAttenuation(h, c.attenuation);
    kit_.PlaySound(h, false);
    const size_t at = kit_.RecordedMix().size();
    Frames(1);
    EXPECT_NEAR(kit_.RecordedMix()[at], 20000 * c.gain, 1.0) << c.volume << " " << c.attenuation;
    EXPECT_NEAR(kit_.RecordedMix().back(), 20000 * c.gain, 1.0) << c.volume << " " << c.attenuation;
    kit_.DeleteSound(h);
  }
  // Two loud sounds clip instead of wrapping round.
  const Handle a = kit_.LoadSoundData(file), b = kit_.LoadSoundData(file);
  kit_.PlaySound(a, false);
  kit_.PlaySound(b, false);
  Frames(1);
  EXPECT_EQ(kit_.RecordedMix().back(), 32767);
}

TEST_F(SoundTest, FadeOutAndDeleteRampsDownThenFrees) {
  const Bytes file = EncodeWav(std::vector<int16_t>(2 * 1000, 20000), 44100, 2);
  const Handle h = kit_.LoadSoundData(file);
  kit_.SetSoundVolume(h, 255);
  kit_.PlaySound(h, true);
  Frames(1);
  kit_.FadeOutAndDeleteSound(h, 100);  // 4410 frames
  // The handle is gone at once; its number is given to the next sound.
  EXPECT_FALSE(kit_.IsSoundPlaying(h));
  EXPECT_EQ(kit_.SoundVolume(h), 0);
  EXPECT_EQ(kit_.LoadSoundData(file), h);
  Frames(8);
  const size_t start = MixedBy(1);
  for (size_t k : {size_t{0}, size_t{1000}, size_t{2205}, size_t{4000}, size_t{4409}}) {
    EXPECT_NEAR(Left(start + k), 20000.0 * (4410 - k) / 4410, 1.0) << k;
  }
  for (size_t i = start + 4410; i < MixedBy(9); ++i) ASSERT_EQ(Left(i), 0) << i;
  // A sound that does not play is simply deleted.
  const Handle quiet = kit_.LoadSoundData(file);
  kit_.FadeOutAndDeleteSound(quiet, 500);
  EXPECT_EQ(kit_.SoundVolume(quiet), 0);
}

TEST_F(SoundTest, AStreamPlaysItsRingAndTellsItsPosition) {
  constexpr size_t kRingFrames = 1024;
  const Handle s = kit_.CreateSoundStream(44100, 2, kRingFrames * 4);
  ASSERT_NE(s, kNoHandle);
  kit_.WriteSoundStream(s, 0, Ramp(kRingFrames));
  kit_.PlaySoundStream(s, true);
  EXPECT_TRUE(kit_.IsSoundPlaying(s));
  Frames(1);
  EXPECT_EQ(kit_.SoundStreamPosition(s), MixedBy(1) * 4);
  Frames(1);
  EXPECT_EQ(kit_.SoundStreamPosition(s), (MixedBy(2) - kRingFrames) * 4);
  for (size_t i = 0; i < MixedBy(2); ++i) ASSERT_EQ(Left(i), static_cast<int>(i % kRingFrames)) << i;

  // Stopped, it keeps its place; rewritten ahead of the position, it plays the new samples.
  kit_.StopSound(s);
  const size_t paused_at = kit_.SoundStreamPosition(s);
  Frames(1);
  EXPECT_EQ(kit_.SoundStreamPosition(s), paused_at);
  EXPECT_EQ(Left(MixedBy(3) - 1), 0);
  kit_.WriteSoundStream(s, paused_at, std::vector<int16_t>(2 * 16, -7));
  kit_.WriteSoundStream(s, kRingFrames * 4 - 4, std::vector<int16_t>(2 * 16, 5));  // cut at the end
  kit_.PlaySoundStream(s, false);
  Frames(1);
  EXPECT_EQ(Left(MixedBy(3)), -7);
  EXPECT_EQ(Left(MixedBy(3) + 15), -7);
  // Without the loop it ends at the ring's end.
  EXPECT_FALSE(kit_.IsSoundPlaying(s));
  EXPECT_EQ(kit_.SoundStreamPosition(s), kRingFrames * 4);
  const size_t end_at = MixedBy(3) + kRingFrames - paused_at / 4;
  EXPECT_EQ(Left(end_at - 1), 5);
  EXPECT_EQ(Left(end_at), 0);

  // A mono stream at half the rate moves half as fast, in its own bytes.
  const Handle slow = kit_.CreateSoundStream(22050, 1, 44100);
  kit_.SetSoundStreamPosition(slow, 100);
  kit_.PlaySoundStream(slow, true);
  Frames(1);
  const size_t mixed = MixedBy(5) - MixedBy(4);
  EXPECT_EQ(kit_.SoundStreamPosition(slow), 100 + mixed / 2 * 2);
  EXPECT_EQ(kit_.CreateSoundStream(44100, 3, 4096), kNoHandle);
}

// A scene of loops, a voice and effects mixed twice: once from frames decoded and kept,
// once from the files' own streaming decoders. The samples must be the same, block for
// block, through loop starts, replays, a fade and a file cut short.
TEST(DecodedSoundsTest, KeptSoundsMixAsTheirStreamingDecoders) {
  auto chord = [](int rate, int channels, int frames) {
    auto a = Tone(rate, channels, frames, 220, 6000), b = Tone(rate, channels, frames, 331, 5000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(a[i] + b[i]);
    return a;
  };
  const Bytes loop = *audio::EncodeTestOgg(chord(44100, 2, 22050), 44100, 2);
  const Bytes voice = *audio::EncodeTestOgg(chord(22050, 1, 15435), 22050, 1);
  const Bytes effect = *audio::EncodeTestOgg(chord(32000, 2, 9600), 32000, 2);
  const Bytes music = *audio::EncodeTestOgg(chord(44100, 2, 44100 * 7), 44100, 2);  // too long to keep
  Bytes cut = *audio::EncodeTestOgg(chord(48000, 1, 144000), 48000, 1);
  for (size_t i = cut.size() * 3 / 5; i < cut.size() * 3 / 5 + 16; ++i) cut[i] ^= 0x55;
  struct Sound {
    const Bytes* file;
    bool loop;
    int loop_start_ms, volume;
  };
  const std::vector<Sound> scene = {
      {&loop, true, 120, 255}, {&loop, true, 0, 180},     {&voice, false, 0, 255},
      {&effect, true, 37, 90}, {&music, true, 1500, 200}, {&cut, true, 250, 255},
  };
  audio::Mixer kept, streamed;
  std::vector<Handle> kept_handles, streamed_handles;
  for (const Sound& s : scene) {
    for (auto [mixer, handles, h] :
         {std::tuple{&kept, &kept_handles, kept.AddSoundFile(*s.file)},
          std::tuple{&streamed, &streamed_handles, streamed.AddSound(audio::OpenSoundDecoder(*s.file))}}) {
      ASSERT_NE(h, kNoHandle);
      mixer->SetLoopStart(h, s.loop_start_ms);
      mixer->SetVolume(h, s.volume);
      mixer->Play(h, s.loop);
      handles->push_back(h);
    }
  }
  // The loop (once for both uses), the voice and the effect are kept; the music and the
  // damaged file, whose frames fall short of the length its pages give, stream.
  EXPECT_EQ(kept.Decoded().KeptSounds(), 3u);
  std::vector<int16_t> a, b;
  const size_t blocks[] = {1024, 333, 4410, 1, 2048};
  for (int round = 0; round < 60; ++round) {
    const size_t n = blocks[round % 5] * 2;
    a.resize(n);
    b.resize(n);
    kept.Mix(a);
    streamed.Mix(b);
    ASSERT_EQ(a, b) << "block " << round;
    if (round == 20) {  // the voice again, the effect fading out
      for (auto [mixer, handles] : {std::pair{&kept, &kept_handles}, std::pair{&streamed, &streamed_handles}}) {
        mixer->Play((*handles)[2], false);
        mixer->FadeOutAndDelete((*handles)[3], 200);
      }
    }
  }
}

TEST(DecodedSoundsTest, KeepsShortOggFilesWithinTheBudget) {
  const Bytes a = *audio::EncodeTestOgg(Tone(22050, 1, 22050, 440, 9000), 22050, 1);  // 44100 bytes decoded
  const Bytes b = *audio::EncodeTestOgg(Tone(22050, 1, 22050, 550, 9000), 22050, 1);
  const Bytes c = *audio::EncodeTestOgg(Tone(22050, 1, 22050, 660, 9000), 22050, 1);
  const Bytes big = *audio::EncodeTestOgg(Tone(22050, 1, 44100, 440, 9000), 22050, 1);
  const Bytes wav = EncodeWav(Tone(22050, 1, 2205, 440, 9000), 22050, 1);
  // Room for two of the short ones; the long one is over the limit for one sound.
  audio::DecodedSounds sounds(60000, 2 * (44100 + a.size()) + 1000);
  struct Step {
    const Bytes* file;
    size_t kept_after;
  };
  const std::vector<Step> steps = {{&a, 1}, {&a, 1}, {&b, 2}, {&big, 2}, {&wav, 2}, {&a, 2}, {&c, 2}};
  for (size_t i = 0; i < steps.size(); ++i) {
    auto d = sounds.Open(*steps[i].file);
    ASSERT_TRUE(d) << "step " << i;
    EXPECT_EQ(sounds.KeptSounds(), steps[i].kept_after) << "step " << i;
    EXPECT_LE(sounds.KeptBytes(), 2 * (44100 + a.size()) + 1000) << "step " << i;
    // Whether kept or not, the decoder gives the file's frames.
    EXPECT_EQ(DecodeAll(*d), DecodeAll(*audio::OpenSoundDecoder(*steps[i].file))) << "step " << i;
  }
  // b was the least recently opened when c came: a and c are kept, b is decoded again.
  sounds.Open(a);
  EXPECT_EQ(sounds.KeptSounds(), 2u);
  sounds.Open(b);
  EXPECT_EQ(sounds.KeptSounds(), 2u);
  EXPECT_FALSE(sounds.Open(Bytes{'O', 'g', 'g', 'S', 0, 0}));
}

}  // namespace
}  // namespace tsu
