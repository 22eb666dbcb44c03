// The values of the engine configuration that place sprites and the face and pace the
// movies and picture-frame animations.
#pragma once

#include <cstdint>

#include "engine/config/engine_config.h"

namespace tsu {

struct GraphicsConfig {
  int baseline_mode = 0;           // 0x228: 0 feet on the bottom edge, 1 top edge, 2 baseline
  int face_horizontal = 0;         // 0x229: 0 left, 1 centre, 2 right at the base X
  int face_vertical = 0;           // 0x22A: 0 bottom, 1 middle, 2 top
  int height_percent = 100;        // 0x22B: baseline mode 2, 0 gives 100
  int baseline = 0;                // 0x22C × 4 pixels: baseline mode 2
  int face_base_x = 0;             // 0x22D, signed
  int face_base_y = 0;             // 0x22E, signed
  bool face_indents_text = false;  // 0x22F
  int movie_wait = 0;              // 0x24C: frames (×5, ×3) of the movie animation's pauses
  int frame_fps = 15;              // 0x24E: picture-frame animation, 0 gives 15
  int frame_digits = 3;            // ANIM_SAFE: 1-5 digits in frame file names, else 3
};

inline GraphicsConfig GraphicsConfigOf(const EngineConfiguration& c) {
  GraphicsConfig g;
  g.baseline_mode = c.picture_switches[0];
  g.face_horizontal = c.picture_switches[1];
  g.face_vertical = c.picture_switches[2];
  g.height_percent = c.picture_values[0] == 0 ? 100 : c.picture_values[0];
  g.baseline = c.picture_values[1] * 4;
  g.face_base_x = static_cast<int8_t>(c.picture_values[2]);
  g.face_base_y = static_cast<int8_t>(c.picture_values[3]);
  g.face_indents_text = c.picture_values[4] != 0;
  g.movie_wait = c.composition_switches[0];
  g.frame_fps = c.composition_switches[2] == 0 ? 15 : c.composition_switches[2];
  g.frame_digits = c.anim_safe >= 1 && c.anim_safe <= 5 ? c.anim_safe : 3;
  return g;
}

}  // namespace tsu
