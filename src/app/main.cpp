// tsumugi: the player. Plays the title in --game-dir (default: the current folder) in a
// window, or headless for tests and the demo run.
#include "app/player.h"
#include "app/player_args.h"

int main(int argc, char** argv) {
  tsu::PlayerOptions options;
  if (auto end = tsu::ParsePlayerArgs(argc, argv, options)) return *end;
  return tsu::Player(std::move(options)).Run();
}
