// The SDL2 backend of the kit: a real window, input, presentation and frame pacing.
#pragma once

#include <memory>

#include "kit/kit.h"

namespace tsu {

// How frames reach the window. The window surface is the default: without a GPU it is
// several times cheaper than a streaming texture through the software renderer.
enum class SdlPresentPath { WindowSurface, StreamingTexture };

// `pace` false presents as soon as asked, for measuring the presentation's own cost.
std::unique_ptr<Kit> CreateSdlKit(SdlPresentPath path = SdlPresentPath::WindowSurface, bool pace = true);

}  // namespace tsu
