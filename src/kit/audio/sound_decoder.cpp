// Picks the decoder for a sound file by its first bytes.
#include "kit/audio/sound_decoder.h"

#include <cstring>

namespace tsu::audio {

std::unique_ptr<SoundDecoder> OpenSoundDecoder(Bytes file) {
  auto starts = [&](const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return file.size() >= at + n && std::memcmp(file.data() + at, magic, n) == 0;
  };
  if (starts("RIFF") && starts("WAVE", 8)) return OpenWavDecoder(std::move(file));
  if (starts("OggS")) return OpenVorbisDecoder(std::move(file));
  // MPEG audio has no magic of its own: a file starts with an ID3 tag or a frame's sync
  // word. Anything else is not tried, so random bytes are not taken for a stream.
  const bool frame_sync = file.size() >= 4 && file[0] == 0xFF && (file[1] & 0xE0) == 0xE0;
  if (starts("ID3") || frame_sync) return OpenMp3Decoder(std::move(file));
  return nullptr;
}

}  // namespace tsu::audio
