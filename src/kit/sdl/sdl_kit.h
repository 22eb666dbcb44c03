// The SDL2 backend of the kit: a real window, input, presentation and frame pacing.
#pragma once

#include <functional>
#include <memory>

#include "kit/kit.h"
#include "kit/window_fit.h"

namespace tsu {

// How frames reach the window. The window surface is the default: without a GPU it is
// several times cheaper than a streaming texture through the software renderer.
enum class SdlPresentPath { WindowSurface, StreamingTexture };

// The player's choices for the window (its settings file).
struct SdlWindowOptions {
  ScaleFilter scaling = ScaleFilter::kAuto;
  // A window of the game size in logical pixels on a high-density display.
  bool hidpi = true;
  // A window-menu entry of the kit's own that switches `scaling`; told to
  // `on_scaling_changed` so the choice can be kept.
  bool scaling_menu = false;
  std::function<void(ScaleFilter)> on_scaling_changed;
  // At a scale that is not whole, text pictures are drawn at the window's resolution
  // over the scaled picture (see kit/text_overlay.h).
  bool sharp_text = true;
  // Game controllers drive the pointer (see kit/pad_pointer.h).
  bool gamepad = true;
};

// `pace` false presents as soon as asked, for measuring the presentation's own cost.
std::unique_ptr<Kit> CreateSdlKit(SdlPresentPath path = SdlPresentPath::WindowSurface, bool pace = true,
                                  SdlWindowOptions options = {});

}  // namespace tsu
