// Sound encoders shared by the single tools and the title build: Ogg Vorbis for the kit's
// voices and effects, WADY with the best of several scales for the numbered music.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "formats/wady.h"
#include "formats/wave_file.h"

namespace tsu::tool {

// Vorbis at `quality` (-1 to 10), variable bit rate; the same input always gives the same
// bytes. nullopt with `error` for a channel count or rate the encoder refuses or no sound.
std::optional<Bytes> EncodeOgg(const WaveSound& sound, float quality, std::string* error);

struct WadyChoice {
  Bytes stream;
  uint8_t scale = 0;
  double snr_db = 0;
};

// WADY at `scale`, or when it is 0 at the scale of 1, 2, 3, 4, 6 and 8 with the best SNR.
std::optional<WadyChoice> EncodeWadyBest(const WaveSound& sound, uint8_t scale, WadyEncodeOptions options,
                                         std::string* error);

}  // namespace tsu::tool
