// The reference of the start-up benchmark: a bare SDL program that opens a window of the
// demo's size and presents one black frame, the least any SDL player does before its
// first frame. With TSUMUGI_START_REPORT set it writes the same report as the player.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_window_reference: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600, SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "sdl_window_reference: %s\n", SDL_GetError());
    return 1;
  }
  SDL_FillRect(surface, nullptr, 0);
  SDL_UpdateWindowSurface(window);
  if (const char* path = std::getenv("TSUMUGI_START_REPORT")) {
    timespec now{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    if (FILE* f = std::fopen(path, "w")) {
      std::fprintf(f, "first_present_ns %lld\ncpu_ns %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec,
                   cpu.tv_sec * 1000000000LL + cpu.tv_nsec);
      std::fclose(f);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
