// Sound benchmarks: Ogg Vorbis decoding through the kit (decoder and conversion to the
// mixer's format) against bare libvorbisfile on the same file, and the mixer producing one
// second of sixteen playing sounds against real time; goals print at the end.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/audio/mixer.h"
#include "kit/audio/sound_decoder.h"
#include "kit/audio/stereo_source.h"
#include "kit/audio/test_sounds.h"
#include "kit/audio/wav_writer.h"
#include "ratio_reporter.h"

namespace tsu::audio {
namespace {

// A chord rather than one sine, so the encoder has some work like music gives it.
std::vector<int16_t> Chord(int rate, int channels, int frames) {
  auto a = Tone(rate, channels, frames, 220, 6000), b = Tone(rate, channels, frames, 277, 5000),
       c = Tone(rate, channels, frames, 330, 4000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(a[i] + b[i] + c[i]);
  return a;
}

struct Files {
  Bytes music = *EncodeTestOgg(Chord(44100, 2, 44100 * 10), 44100, 2);  // 10 s
  Bytes loop_ogg = *EncodeTestOgg(Chord(44100, 2, 44100), 44100, 2);
  Bytes voice = *EncodeTestOgg(Chord(22050, 1, 22050 * 3), 22050, 1);
  Bytes effect = EncodeWav(Chord(44100, 2, 44100 / 2), 44100, 2);
  Bytes loop_wav = EncodeWav(Chord(22050, 1, 22050), 22050, 1);
  // The Ogg files' sounds as WAV, to tell the mixer's own cost from Vorbis decoding.
  Bytes music_pcm = EncodeWav(Chord(44100, 2, 44100 * 10), 44100, 2);
  Bytes loop_pcm = EncodeWav(Chord(44100, 2, 44100), 44100, 2);
  Bytes voice_pcm = EncodeWav(Chord(22050, 1, 22050 * 3), 22050, 1);
};

const Files& Data() {
  static const Files files;
  return files;
}

void BM_OggDecodeKit(benchmark::State& state) {
  std::vector<int16_t> out(2 * 4096);
  for (auto _ : state) {
    StereoSource source(OpenSoundDecoder(Data().music));
    size_t frames = 0;
    while (size_t n = source.Read(out)) frames += n;
    benchmark::DoNotOptimize(frames);
  }
}
BENCHMARK(BM_OggDecodeKit)->Unit(benchmark::kMillisecond);

struct Memory {
  const Bytes* bytes;
  size_t pos = 0;
};

void BM_OggDecodeVorbisfile(benchmark::State& state) {
  const ov_callbacks callbacks{
      [](void* into, size_t size, size_t count, void* src) -> size_t {
        auto* m = static_cast<Memory*>(src);
        const size_t n = std::min(count, (m->bytes->size() - m->pos) / size);
        std::memcpy(into, m->bytes->data() + m->pos, n * size);
        m->pos += n * size;
        return n;
      },
      [](void* src, ogg_int64_t offset, int whence) -> int {
        auto* m = static_cast<Memory*>(src);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->bytes->size());
        if (base + offset < 0 || base + offset > int64_t(m->bytes->size())) return -1;
        m->pos = static_cast<size_t>(base + offset);
        return 0;
      },
      nullptr, [](void* src) -> long { return static_cast<long>(static_cast<Memory*>(src)->pos); }};
  std::vector<char> out(2 * 4096 * 2);
  for (auto _ : state) {
    // The same copy of the file the kit's decoder makes for itself.
    const Bytes copy = Data().music;
    Memory m{&copy};
    OggVorbis_File vf;
    ov_open_callbacks(&m, &vf, nullptr, 0, callbacks);
    size_t bytes = 0;
    int section = 0;
    while (long n = ov_read(&vf, out.data(), static_cast<int>(out.size()), 0, 2, 1, &section)) {
      if (n < 0) break;
      bytes += static_cast<size_t>(n);
    }
    ov_clear(&vf);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_OggDecodeVorbisfile)->Unit(benchmark::kMillisecond);

// Sixteen sounds at once, as a busy scene has them: the streamed music, a voice, four
// effects, eight looping ambiences and two background pieces; one second of output in the
// audio device's blocks. With `decoded` the Ogg files are given as WAV; with `streamed`
// every file plays through its streaming decoder, as before short sounds were kept
// decoded (the kit loads them through AddSoundFile).
void MixSixteenSounds(benchmark::State& state, bool decoded, bool streamed = false) {
  Mixer mixer;
  const Handle stream = mixer.CreateStream(22050, 2, 22050 * 4 * 4);
  mixer.WriteStream(stream, 0, Chord(22050, 2, 22050 * 4));
  mixer.PlayStream(stream, true);
  auto add = [&](const Bytes& file) {
    const Handle h = streamed ? mixer.AddSound(OpenSoundDecoder(file)) : mixer.AddSoundFile(file);
    mixer.SetVolume(h, 200);
    mixer.Play(h, true);
  };
  const Files& f = Data();
  add(decoded ? f.voice_pcm : f.voice);
  for (int i = 0; i < 4; ++i) add(f.effect);
  for (int i = 0; i < 4; ++i) add(decoded ? f.loop_pcm : f.loop_ogg);
  for (int i = 0; i < 4; ++i) add(f.loop_wav);
  add(decoded ? f.music_pcm : f.music);
  add(decoded ? f.music_pcm : f.music);
  std::vector<int16_t> block(2 * 1024);
  for (auto _ : state) {
    for (int frames = 0; frames < 44100; frames += 1024) mixer.Mix(block);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations());  // seconds of sound
}

void BM_MixSixteenSounds(benchmark::State& state) { MixSixteenSounds(state, false); }
BENCHMARK(BM_MixSixteenSounds)->Unit(benchmark::kMillisecond);
void BM_MixSixteenPcmSounds(benchmark::State& state) { MixSixteenSounds(state, true); }
BENCHMARK(BM_MixSixteenPcmSounds)->Unit(benchmark::kMillisecond);
void BM_MixSixteenStreamedSounds(benchmark::State& state) { MixSixteenSounds(state, false, true); }
BENCHMARK(BM_MixSixteenStreamedSounds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tsu::audio

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("Ogg through the kit / bare libvorbisfile", "BM_OggDecodeKit", "BM_OggDecodeVorbisfile", 1.1);
  reporter.Rate("mixer, 16 sounds (times real time)", "BM_MixSixteenSounds", "s of sound", 200);
  reporter.Rate("mixer, 16 sounds, no Vorbis (times real time)", "BM_MixSixteenPcmSounds", "s of sound", 200);
  reporter.Rate("mixer, 16 sounds, all streamed (times real time)", "BM_MixSixteenStreamedSounds", "s of sound");
  benchmark::Shutdown();
  return 0;
}
