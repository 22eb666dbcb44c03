// Sound files decoded as they play: Ogg Vorbis, MP3 and PCM WAV, all from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/bytes.h"

namespace tsu::audio {

// One playing file's decoder. It gives 16-bit samples at the file's own rate and channel
// count, interleaved; the mixer converts them. A decoder is used by one thread at a time.
class SoundDecoder {
 public:
  virtual ~SoundDecoder() = default;
  virtual int Rate() const = 0;
  virtual int Channels() const = 0;  // 1 or 2
  // Fills `out` with whole frames (out.size() / Channels() of them at most) and returns
  // how many frames it wrote: all it was asked for except at the end of the file, where
  // it gives what is left and then 0. Damaged data ends the sound early.
  virtual size_t Read(std::span<int16_t> out) = 0;
  // The next Read starts at `frame` (from 0, in the file's own rate). Past the end, the
  // next Read gives 0. False when the decoder cannot get there.
  virtual bool Seek(int64_t frame) = 0;
  // The file's length in frames where its headers tell it before decoding, else -1.
  virtual int64_t Frames() const { return -1; }
};

// Each gives nullptr when the bytes are not a file of that kind that decodes. The
// decoder keeps the bytes.
std::unique_ptr<SoundDecoder> OpenWavDecoder(Bytes file);
std::unique_ptr<SoundDecoder> OpenVorbisDecoder(Bytes file);
std::unique_ptr<SoundDecoder> OpenMp3Decoder(Bytes file);
// Tells the kind by the file's first bytes ("RIFF…WAVE", "OggS", an ID3 tag or an MPEG
// audio frame header), never by a name.
std::unique_ptr<SoundDecoder> OpenSoundDecoder(Bytes file);

}  // namespace tsu::audio
