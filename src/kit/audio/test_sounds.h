// Sound files made in memory for tests, benchmarks and fuzz seeds: tones encoded as Ogg
// Vorbis (libvorbisenc) and MP3 (FFmpeg's LAME encoder, where the library has it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"

namespace tsu::audio {

// A sine tone of `frames` frames, interleaved when stereo (the same on both sides).
std::vector<int16_t> Tone(int rate, int channels, int frames, double hz, int amplitude);
// `quality` is libvorbisenc's, -0.1 to 1. nullopt when the encoder refuses the layout.
std::optional<Bytes> EncodeTestOgg(std::span<const int16_t> samples, int rate, int channels, float quality = 0.4f);
// A raw MP3 stream (frames one after another, no tag). nullopt when FFmpeg was built
// without an MP3 encoder.
std::optional<Bytes> EncodeTestMp3(std::span<const int16_t> samples, int rate, int channels);

}  // namespace tsu::audio
