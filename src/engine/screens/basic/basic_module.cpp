// The basic screens' module: the hidden window, and the movie and the animation in front
// of the story.
#include "engine/core/module.h"
#include "engine/screens/basic/basic_screens.h"

namespace tsu {

void InstallBasicScreensModule(ModuleHost& host) {
  host.screens().Register(Layer::kSubScreen, SubScreen::WindowHidden, std::make_unique<HiddenWindowScreen>());
  host.screens().Register(Layer::kPlayback, 1, std::make_unique<MoviePlaybackScreen>());
  host.screens().Register(Layer::kPlayback, 2, std::make_unique<AnimationPlaybackScreen>());
}

}  // namespace tsu
