// Fuzz target: sound files (WAV, Ogg Vorbis, MP3) decoded from memory must take any bytes
// safely: loading, a few thousand frames through the mixer's conversion, a seek and more;
// a file kept decoded gives the frames its streaming decoder gives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/audio/decoded_sounds.h"
#include "kit/audio/sound_decoder.h"
#include "kit/audio/stereo_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoder = tsu::audio::OpenSoundDecoder(tsu::Bytes(data, data + size));
  if (!decoder) return 0;
  if (decoder->Channels() < 1 || decoder->Channels() > 2 || decoder->Rate() <= 0) __builtin_trap();
  tsu::audio::StereoSource source(std::move(decoder));
  std::vector<int16_t> out(2 * 1024);
  for (int i = 0; i < 4; ++i) {
    const size_t n = source.Read(out);
    if (n > 1024) __builtin_trap();
    if (n < 1024) break;
  }
  source.SeekMs(10);
  if (source.Read(out) > 1024) __builtin_trap();

  tsu::audio::DecodedSounds kept;
  auto a = kept.Open(tsu::Bytes(data, data + size));
  auto b = tsu::audio::OpenSoundDecoder(tsu::Bytes(data, data + size));
  if (!a || !b) return 0;
  std::vector<int16_t> from_a(2 * 512), from_b(2 * 512);
  for (int i = 0; i < 8; ++i) {
    const size_t n = a->Read(from_a);
    if (n != b->Read(from_b) || from_a != from_b) __builtin_trap();
    if (n == 0) break;
  }
  return 0;
}
