// tsumugi: the player. Plays the title in --game-dir (default: the current folder) in a
// window, or headless for tests and the demo run.
#include "app/player.h"
#include "app/player_args.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// The page learns that the player has ended, and with what status (its messages came on
// standard error before).
EM_JS(void, TellPageTheEnd, (int status), {
  if (Module["onPlayerEnd"]) Module["onPlayerEnd"](status);
});
#endif

int main(int argc, char** argv) {
  tsu::PlayerOptions options;
#ifdef __EMSCRIPTEN__
  int status = 0;
  if (auto end = tsu::ParsePlayerArgs(argc, argv, options)) {
    status = *end;
  } else {
    status = tsu::Player(std::move(options)).Run();
  }
  TellPageTheEnd(status);
  return status;
#else
  if (auto end = tsu::ParsePlayerArgs(argc, argv, options)) return *end;
  return tsu::Player(std::move(options)).Run();
#endif
}
