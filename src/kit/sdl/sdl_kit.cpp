// The SDL2 kit: window and menu bar, events and input state, text-input fields,
// presentation of the back buffer and pacing to the display's refresh, and the audio
// device the mixer plays on.
#include "kit/sdl/sdl_kit.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "base/sjis.h"
#include "kit/font/kit_font.h"
#include "kit/input_latch.h"
#include "kit/pad_pointer.h"
#include "kit/sdl/blit.h"
#include "kit/sdl/keymap.h"
#include "kit/sdl/menu_bar.h"
#include "kit/sdl/message_box.h"
#include "kit/window_fit.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// Each frame as it ends, with the time it kept the player busy: the page counts them and
// shows the first (tests/web/ measures with them).
EM_JS(void, TellPageFrame, (double busy_ms), {
  if (Module["onFrame"]) Module["onFrame"](busy_ms);
});
#endif

namespace tsu {
namespace {

constexpr int kDefaultRefreshHz = 60;
constexpr double kMinScale = 1.0 / kMinScaleDivisor;
constexpr double kMaxScale = 16.0;
constexpr uint32_t kOwnResizeMs = 500;
constexpr int kCompositionFontPixels = 16;
constexpr render::Pixel kBlack = render::MakePixel(0, 0, 0);

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct ControllerDeleter {
  void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Where things sit in the window, in window pixels.
struct Layout {
  int bar_height = 0;
  Rect picture;
};

// The back buffer's layout (0xAARRGGBB words) matches an XRGB8888 window surface, so
// rows can be copied as they are.
bool IsXrgb8888(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu;
}

// The browser canvas's order: red and blue the other way round.
bool IsXbgr8888(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Rmask == 0x000000FFu && f->Gmask == 0x0000FF00u && f->Bmask == 0x00FF0000u;
}

// A composed XRGB picture into a surface of the other order, opaque.
void CopySwappingRedBlue(render::ConstSurface from, SDL_Surface* to) {
  for (int y = 0; y < from.height && y < to->h; ++y) {
    const render::Pixel* src = from.Row(y);
    auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to->pixels) + static_cast<ptrdiff_t>(y) * to->pitch);
    const int n = std::min(from.width, to->w);
    for (int x = 0; x < n; ++x) {
      const uint32_t p = src[x];
      dst[x] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
  }
}

std::optional<PadButton> PadButtonOf(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return PadButton::kA;
    case SDL_CONTROLLER_BUTTON_B:
      return PadButton::kB;
    case SDL_CONTROLLER_BUTTON_X:
      return PadButton::kX;
    case SDL_CONTROLLER_BUTTON_Y:
      return PadButton::kY;
    case SDL_CONTROLLER_BUTTON_BACK:
      return PadButton::kBack;
    case SDL_CONTROLLER_BUTTON_START:
      return PadButton::kStart;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadButton::kLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return PadButton::kRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return PadButton::kUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return PadButton::kDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return PadButton::kLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return PadButton::kRight;
    default:
      return std::nullopt;
  }
}

// The kit's own window-menu entry, one caption per filter (Shift-JIS).
std::string ScalingCaption(ScaleFilter filter) {
  switch (filter) {
    case ScaleFilter::kSmooth:
      return Sjis("拡大:なめらか");
    case ScaleFilter::kInteger:
      return Sjis("拡大:整数倍");
    case ScaleFilter::kAuto:
      break;
  }
  return Sjis("拡大:自動");
}

// The desktop's own scale for a toolkit that does not report logical pixels (X11): the
// whole factor GDK_SCALE asks of every application, 1 when unset.
double DesktopScale() {
  const char* v = std::getenv("GDK_SCALE");
  if (v == nullptr) return 1.0;
  const int n = std::atoi(v);
  return n >= 1 && n <= 4 ? n : 1.0;
}

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// UTF-8 to Shift-JIS one character at a time; characters without a Shift-JIS form
// cannot reach the engine and are dropped. Stops before exceeding max_bytes.
std::string Utf8ToSjisDroppingOthers(std::string_view utf8, size_t max_bytes) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const size_t len = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::optional<std::string> sjis = Utf8ToSjis(utf8.substr(i, len));
    i += len;
    if (!sjis) continue;
    if (out.size() + sjis->size() > max_bytes) break;
    out += *sjis;
  }
  return out;
}

class SdlKit final : public Kit {
 public:
  SdlKit(SdlPresentPath path, bool pace, SdlWindowOptions options)
      : path_(path), pace_(pace), options_(std::move(options)) {}
  ~SdlKit() override { Shutdown(); }

  // Everything; sound only while an audio device is open.
  bool Has(KitFeature feature) const override { return feature != KitFeature::kSound || audio_device_ != 0; }

  // --- Window and frame --------------------------------------------------------------
  bool Start(const KitSetup& setup) override;
  void Shutdown() override;
  int ProcessMessages() override;
  void Present() override;
  void SetCaption(std::string_view sjis) override;
  void SetResizable(bool resizable) override;
  double WindowScale() const override { return scale_; }
  void SetWindowScale(double scale) override;
  int WorkAreaHeight() const override;
  int Dpi() const override;
  void SetWindowed(bool windowed) override;
  bool IsActive() const override;
  int RefreshRate() const override { return refresh_hz_; }
  std::vector<Rect> DisplayModes() const override;
  uint32_t Tick() const override { return SDL_GetTicks(); }
  LocalTime Now() const override;
  void ShowMessageBox(std::string_view title_sjis, std::string_view text_sjis) override;
  bool CopyToClipboard(std::string_view utf8) override {
    return video_started_ && SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
  }

  // --- Window menu ---------------------------------------------------------------------
  void AddMenuItem(std::string_view caption_sjis) override {
    ChangeMenu([&] { menu_.Add(caption_sjis); });
  }
  void RemoveMenuItem(std::string_view caption_sjis) override {
    ChangeMenu([&] { menu_.Remove(caption_sjis); });
  }
  void EnableMenuItem(std::string_view caption_sjis, bool enabled) override { menu_.Enable(caption_sjis, enabled); }
  bool PollMenuItem(std::string_view caption_sjis) override { return menu_.Poll(caption_sjis); }
  std::vector<std::string> MenuItems() const override;

  // --- Dropped files -------------------------------------------------------------------
  std::optional<std::string> DroppedFile() override;
  void ClearDroppedFiles() override { dropped_.clear(); }

  // --- Input -----------------------------------------------------------------------------
  Point MousePosition() const override;
  void SetMousePosition(Point game_position) override;
  int MouseButtons() const override;
  int TakeWheel() override { return std::exchange(wheel_, 0) + Pad().TakeWheel(); }
  void ReadKeys(uint8_t (&keys)[256]) const override;

 private:
  template <typename F>
  void ChangeMenu(F change);
  Layout CurrentLayout() const;
  // Drawable pixels per window unit (above 1 where the system scales the window itself).
  double PixelRatio() const;
  // Puts the kit's own menu entry last, while the engine shows a menu at all.
  void PlaceOwnMenuItem();
  void PollOwnMenuItem();
  bool InMenuBar(int window_y) const;
  void ApplyWindowSize();
  void OnSizeChanged(int w, int h);
  void OnMouseButton(const SDL_MouseButtonEvent& e);
  void OnController(const SDL_Event& e);
  void StepPad();
  void OnKeyDown(const SDL_KeyboardEvent& e);
  void OnTextInput(const char* utf8);
  void TextInputStarted() override;
  void TextInputEnded() override;
#ifdef __EMSCRIPTEN__
  void WaitInBrowser();
#endif
  void ComposeToSurface(const Layout& layout);
  void ComposeToSurfaceGeneric(SDL_Surface* surface, const Layout& layout);
  void ComposeToTexture(const Layout& layout);
  void DrawMenuBar(int width, int height);
  Rect CompositionBox(const Layout& layout, int text_width);
  void DrawComposition(render::Surface dst, const Layout& layout);
  void WaitForDeadline();
  // Presents only what changed when the window shows the last frame otherwise; false when
  // the frame must be presented whole.
  bool PresentChanged(const Layout& layout, Rect changed);
  void NoteFirstPresent();
  void WriteStartReport();
  void ReadRefreshRate();
  void OpenAudio();
  void CloseAudio();
  void MixWithoutDevice();
  static void AudioCallback(void* kit, Uint8* stream, int len);

  const SdlPresentPath path_;
  const bool pace_;
  SdlWindowOptions options_;
  // Window units per game pixel at the standard size: the desktop's scale when the
  // system leaves high-density displays to the application.
  double density_ = 1.0;
  std::string own_item_;  // the kit's menu entry as shown, empty while absent
  bool video_started_ = false;
  bool presented_ = false;  // the first frame went out (NoteFirstPresent)
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  std::unique_ptr<SDL_Texture, TextureDeleter> bar_texture_;
  int screen_w_ = 0;
  int screen_h_ = 0;
  double scale_ = 1.0;
  Size requested_;                        // the window size we last asked for
  std::optional<uint32_t> requested_at_;  // tick of that request, when it was ours
  bool windowed_ = true;
  bool closed_ = false;
  std::string caption_utf8_;

  MenuBar menu_;
  render::Image bar_image_;
  uint64_t bar_version_ = ~uint64_t{0};  // the menu's version bar_image_ shows
  int menu_buttons_ = 0;                 // buttons pressed on the menu bar, hidden from the game until released
  // Buttons and keys as the frames see them, from the events in their order.
  mutable InputLatch latch_;
  // What the window shows, for presenting only what changed: the layout and the menu bar's
  // version it was presented with, and whether it must be presented whole (a window event,
  // typing with the input method's text over the picture).
  Layout shown_layout_;
  uint64_t shown_menu_ = ~uint64_t{0};
  bool present_whole_ = true;

  std::deque<std::string> dropped_;
  int wheel_ = 0;

  std::string composition_;                    // the input method's unfinished text, UTF-8
  std::unique_ptr<KitFont> composition_font_;  // made when first needed

  int refresh_hz_ = kDefaultRefreshHz;
  uint64_t deadline_ = 0;  // performance-counter time of the next present
  render::Image staging_;  // the composition for a window surface of the other channel order
#ifdef __EMSCRIPTEN__
  uint64_t woke_ = 0;  // when the last wait for the browser ended
#endif
  std::vector<int> column_map_;

  bool pad_started_ = false;
  // Every controller plugged in, by joystick instance id; any of them drives the pointer.
  std::map<SDL_JoystickID, std::unique_ptr<SDL_GameController, ControllerDeleter>> controllers_;

  SDL_AudioDeviceID audio_device_ = 0;
  bool audio_started_ = false;
  bool sound_warned_ = false;
  // Without a device the mix runs on the tick: frames mixed since `mix_start_`.
  uint32_t mix_start_ = 0;
  uint64_t mixed_frames_ = 0;
};

bool SdlKit::Start(const KitSetup& setup) {
  Shutdown();
  // A GPU-less machine presents fastest through the plain X framebuffer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // fontconfig reads its configuration and caches (the window menu's font and the font
  // list need them) on a helper thread while the video system starts and the window
  // opens, which mostly wait on the display server. It has ended when Start returns. The
  // browser build has no threads: there it is read first.
#ifdef __EMSCRIPTEN__
  SharedFontConfig();
#else
  std::jthread fonts([] { SharedFontConfig(); });
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "tsumugi: cannot start the video system: %s\n", SDL_GetError());
    return false;
  }
  video_started_ = true;
  screen_w_ = std::max(1, setup.width);
  screen_h_ = std::max(1, setup.height);
  scale_ = 1.0;
  windowed_ = true;
  closed_ = false;
  caption_utf8_ = SjisToUtf8(setup.caption);
  density_ = options_.hidpi ? DesktopScale() : 1.0;
  requested_ = {static_cast<int>(std::lround(screen_w_ * density_)),
                static_cast<int>(std::lround(screen_h_ * density_)) + menu_.Height()};
  requested_at_.reset();
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (setup.resizable) flags |= SDL_WINDOW_RESIZABLE;
  // Where the system scales windows itself (Wayland), the window stays the game's size
  // in logical units and the picture fills its real pixels.
  if (options_.hidpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  window_.reset(SDL_CreateWindow(caption_utf8_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, requested_.w,
                                 requested_.h, flags));
  if (!window_) {
    std::fprintf(stderr, "tsumugi: cannot open the window: %s\n", SDL_GetError());
    Shutdown();
    return false;
  }
  if (path_ == SdlPresentPath::StreamingTexture) {
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (renderer_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       screen_w_, screen_h_));
    }
    if (!texture_) {
      std::fprintf(stderr, "tsumugi: cannot make the presentation texture: %s\n", SDL_GetError());
      Shutdown();
      return false;
    }
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
  }
  // The picture never shrinks below a quarter; neither does the window.
  SDL_SetWindowMinimumSize(window_.get(), std::max(1, static_cast<int>(screen_w_ * density_) / kMinScaleDivisor),
                           std::max(1, static_cast<int>(screen_h_ * density_) / kMinScaleDivisor));
  // Without a window manager (a bare X server) nobody gives the new window the focus.
  SDL_RaiseWindow(window_.get());
  SDL_SetWindowInputFocus(window_.get());
  // Desktop SDL starts with text input on; it belongs to the text-input fields only.
  SDL_StopTextInput();
  // The controllers' subsystem starts after the first frame is on screen (NoteFirstPresent).
  presented_ = false;
  ReadRefreshRate();
  deadline_ = 0;
  ResizeScreen(screen_w_, screen_h_);
  OpenAudio();
  return true;
}

// After the first frame of a start: controllers, which nothing on the first frame needs,
// start now; those plugged in arrive as "added" events, at start as later. For the start-up
// measurements (bench/startup_bench.cpp), when TSUMUGI_START_REPORT names a file, the
// monotonic clock and the CPU time the process has used so far are written to it, both in
// nanoseconds, before the controllers start.
void SdlKit::NoteFirstPresent() {
  presented_ = true;
  WriteStartReport();
  if (options_.gamepad && !pad_started_) pad_started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void SdlKit::WriteStartReport() {
  const char* path = std::getenv("TSUMUGI_START_REPORT");
  if (!path || !*path) return;
  timespec now{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "tsumugi: cannot write the start report '%s'\n", path);
    return;
  }
  std::fprintf(f, "first_present_ns %lld\ncpu_ns %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec,
               cpu.tv_sec * 1000000000LL + cpu.tv_nsec);
  std::fclose(f);
}

// The device is asked for the mixer's own format and SDL converts when the hardware wants
// another, so the mixer never sees a different rate or layout.
void SdlKit::OpenAudio() {
  mix_start_ = Tick();
  mixed_frames_ = 0;
  const char* why = nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
  } else {
    audio_started_ = true;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;  // the latency bound the kit promises
    want.callback = AudioCallback;
    want.userdata = this;
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio_device_ == 0) why = SDL_GetError();
  }
  if (audio_device_ != 0) {
    SDL_PauseAudioDevice(audio_device_, 0);
    return;
  }
  if (!sound_warned_) {
    std::fprintf(stderr, "tsumugi: no sound: cannot open the audio device: %s\n", why ? why : "unknown reason");
    sound_warned_ = true;
  }
}

void SdlKit::CloseAudio() {
  if (audio_device_ != 0) {
    SDL_PauseAudioDevice(audio_device_, 1);
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
  }
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started_ = false;
}

void SdlKit::AudioCallback(void* kit, Uint8* stream, int len) {
  static_cast<SdlKit*>(kit)->MixSound(std::span(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 2));
}

// Without a device, sounds still end on time (and waits for them end): the mix runs as far
// as the tick has gone and its samples are dropped.
void SdlKit::MixWithoutDevice() {
  const uint64_t due = uint64_t{Tick() - mix_start_} * 44100 / 1000;
  // A long stall (a debugger, a suspended machine) is not made up all at once.
  if (due > mixed_frames_ + 44100) mixed_frames_ = due - 44100;
  while (mixed_frames_ < due) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(due - mixed_frames_, 2048));
    AdvanceSound(n);
    mixed_frames_ += n;
  }
}

void SdlKit::Shutdown() {
  CloseAudio();
  controllers_.clear();
  if (pad_started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  pad_started_ = false;
  bar_texture_.reset();
  texture_.reset();
  renderer_.reset();
  window_.reset();
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

int SdlKit::ProcessMessages() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        present_whole_ = true;  // exposed, resized, shown again: the window's pixels may be gone
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) OnSizeChanged(e.window.data1, e.window.data2);
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) menu_.Hover(-1);
        break;
      case SDL_DROPFILE:
        if (e.drop.file != nullptr) {
          dropped_.emplace_back(e.drop.file);
          SDL_free(e.drop.file);
        }
        break;
      case SDL_MOUSEWHEEL: {
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        wheel_ += notches;
        break;
      }
      case SDL_MOUSEMOTION:
        menu_.Hover(InMenuBar(e.motion.y) ? e.motion.x : -1);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        OnMouseButton(e.button);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Auto-repeat is not a new press; keys without a scan code of ours are not kept.
        if (const uint8_t code = DirectInputCode(e.key.keysym.scancode); code != 0 && e.key.repeat == 0) {
          latch_.Key(code, e.type == SDL_KEYDOWN);
        }
        if (e.type == SDL_KEYDOWN) OnKeyDown(e.key);
        break;
      case SDL_TEXTINPUT:
        OnTextInput(e.text.text);
        break;
      case SDL_TEXTEDITING:
        composition_ = e.edit.text;
        break;
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
      case SDL_CONTROLLERAXISMOTION:
        OnController(e);
        break;
      default:
        break;
    }
  }
  PollOwnMenuItem();
  StepPad();
  return closed_ ? -1 : 0;
}

void SdlKit::Present() {
  latch_.EndFrame();
  const Rect changed = FinishFrame();
  if (!window_) return;
  if (audio_device_ == 0) MixWithoutDevice();
  const Layout layout = CurrentLayout();
  if (PresentChanged(layout, changed)) return;
  if (path_ == SdlPresentPath::StreamingTexture) {
    ComposeToTexture(layout);
    SDL_RenderPresent(renderer_.get());
    if (!presented_) NoteFirstPresent();
    WaitForDeadline();
    return;
  }
  ComposeToSurface(layout);
  // The window surface has no retrace to wait for, and handing the frame over waits for
  // the X server; doing that before the pacing wait hides the server's delays inside the
  // wait, so the engine's frames keep a steady rhythm.
  SDL_UpdateWindowSurface(window_.get());
  if (!presented_) NoteFirstPresent();
  WaitForDeadline();
}

bool SdlKit::PresentChanged(const Layout& layout, Rect changed) {
  const bool same_window = presented_ && !present_whole_ && ActiveTextInput() == nullptr &&
                           layout.bar_height == shown_layout_.bar_height && layout.picture == shown_layout_.picture &&
                           menu_.version() == shown_menu_;
  shown_layout_ = layout;
  shown_menu_ = menu_.version();
  present_whole_ = false;
  if (!same_window) return false;
  // The same picture: nothing to hand over, only the frame's period to wait out.
  if (changed.empty()) {
    WaitForDeadline();
    return true;
  }
  // A changed part at the picture's own size goes out alone; a scaled picture is
  // presented whole.
  const render::Image& screen = BackBuffer();
  if (layout.picture.w != screen.width || layout.picture.h != screen.height) return false;
  if (changed == Rect{0, 0, screen.width, screen.height}) return false;
  const render::Pixel* from = screen.pixels.data() + static_cast<size_t>(changed.y) * screen.width + changed.x;
  if (path_ == SdlPresentPath::StreamingTexture) {
    const SDL_Rect part{changed.x, changed.y, changed.w, changed.h};
    SDL_UpdateTexture(texture_.get(), &part, from, screen.width * 4);
    SDL_Renderer* r = renderer_.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const SDL_Rect to{layout.picture.x, layout.picture.y, layout.picture.w, layout.picture.h};
    SDL_RenderCopy(r, texture_.get(), nullptr, &to);
    if (layout.bar_height > 0 && bar_texture_) {
      const SDL_Rect bar_rect{0, 0, bar_image_.width, bar_image_.height};
      SDL_RenderCopy(r, bar_texture_.get(), nullptr, &bar_rect);
    }
    SDL_RenderPresent(r);
    WaitForDeadline();
    return true;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (surface == nullptr || !IsXrgb8888(surface->format)) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const Rect to{layout.picture.x + changed.x, layout.picture.y + changed.y, changed.w, changed.h};
  if (to.Intersect({0, 0, surface->w, surface->h}) != to) {
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return false;
  }
  for (int y = 0; y < changed.h; ++y) {
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(to.y + y) * surface->pitch +
                    static_cast<size_t>(to.x) * sizeof(render::Pixel),
                from + static_cast<size_t>(y) * screen.width, static_cast<size_t>(changed.w) * sizeof(render::Pixel));
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const SDL_Rect rect{to.x, to.y, to.w, to.h};
  SDL_UpdateWindowSurfaceRects(window_.get(), &rect, 1);
  WaitForDeadline();
  return true;
}

void SdlKit::SetCaption(std::string_view sjis) {
  caption_utf8_ = SjisToUtf8(sjis);
  if (window_) SDL_SetWindowTitle(window_.get(), caption_utf8_.c_str());
}

void SdlKit::SetResizable(bool resizable) {
  if (window_) SDL_SetWindowResizable(window_.get(), resizable ? SDL_TRUE : SDL_FALSE);
}

void SdlKit::SetWindowScale(double scale) {
  if (!std::isfinite(scale)) return;
  scale_ = std::clamp(scale, kMinScale, kMaxScale);
  ApplyWindowSize();
}

int SdlKit::WorkAreaHeight() const {
  if (!video_started_) return 0;
  const int display = window_ ? std::max(0, SDL_GetWindowDisplayIndex(window_.get())) : 0;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(display, &r) == 0) return r.h;
  if (SDL_GetDisplayBounds(display, &r) == 0) return r.h;
  return 0;
}

// The display's horizontal DPI, rounded; 96 when SDL cannot tell (many X servers report
// nothing useful, and some report 0).
int SdlKit::Dpi() const {
  if (!video_started_) return 96;
  const int display = window_ ? std::max(0, SDL_GetWindowDisplayIndex(window_.get())) : 0;
  float hdpi = 0;
  if (SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0 || !(hdpi >= 48 && hdpi <= 480)) return 96;
  return static_cast<int>(hdpi + 0.5f);
}

void SdlKit::SetWindowed(bool windowed) {
  if (windowed == windowed_) return;
  windowed_ = windowed;
  if (!window_) return;
  if (!windowed) {
    SDL_SetWindowFullscreen(window_.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  SDL_SetWindowFullscreen(window_.get(), 0);
  ApplyWindowSize();
}

bool SdlKit::IsActive() const { return window_ && (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0; }

std::vector<Rect> SdlKit::DisplayModes() const {
  std::vector<Rect> modes;
  if (!video_started_) return modes;
  const int display = window_ ? std::max(0, SDL_GetWindowDisplayIndex(window_.get())) : 0;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    const Rect r{0, 0, mode.w, mode.h};
    // SDL lists a size once per refresh rate and pixel format.
    if (std::find(modes.begin(), modes.end(), r) == modes.end()) modes.push_back(r);
  }
  return modes;
}

LocalTime SdlKit::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) return {};
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

void SdlKit::ShowMessageBox(std::string_view title_sjis, std::string_view text_sjis) {
  const std::string title = SjisToUtf8(title_sjis);
  const std::string text = SjisToUtf8(text_sjis);
#ifdef __EMSCRIPTEN__
  // In the browser the page shows it (a window of our own would take the page's canvas).
  std::fprintf(stderr, "tsumugi: %s: %s\n", title.c_str(), text.c_str());
  return;
#endif
  // Our own box first: the toolkit's shows Japanese only where it has the fonts for it.
  if (ShowOwnMessageBox(title, text)) return;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), window_.get()) == 0) return;
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

std::optional<std::string> SdlKit::DroppedFile() {
  if (dropped_.empty()) return std::nullopt;
  std::string path = std::move(dropped_.front());
  dropped_.pop_front();
  return path;
}

Point SdlKit::MousePosition() const {
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  const double ratio = PixelRatio();
  const Point pixel{static_cast<int>(std::floor(x * ratio)), static_cast<int>(std::floor(y * ratio))};
  return WindowToGame(pixel, CurrentLayout().picture, Size{screen_w_, screen_h_});
}

void SdlKit::SetMousePosition(Point p) {
  const Layout layout = CurrentLayout();
  if (layout.picture.empty()) return;
  const Point pixel = GameToWindow(p, layout.picture, Size{screen_w_, screen_h_});
  const double ratio = PixelRatio();
  SDL_WarpMouseInWindow(window_.get(), static_cast<int>(pixel.x / ratio), static_cast<int>(pixel.y / ratio));
}

std::vector<std::string> SdlKit::MenuItems() const {
  std::vector<std::string> items = menu_.Captions();
  if (!own_item_.empty()) std::erase(items, own_item_);
  return items;
}

void SdlKit::PlaceOwnMenuItem() {
  if (!own_item_.empty()) menu_.Remove(own_item_);
  own_item_.clear();
  if (!options_.scaling_menu || !menu_.Visible()) return;
  own_item_ = ScalingCaption(options_.scaling);
  menu_.Add(own_item_);
}

void SdlKit::PollOwnMenuItem() {
  if (own_item_.empty() || !menu_.Poll(own_item_)) return;
  options_.scaling = NextScaleFilter(options_.scaling);
  ChangeMenu([] {});
  if (options_.on_scaling_changed) options_.on_scaling_changed(options_.scaling);
}

int SdlKit::MouseButtons() const { return latch_.buttons() | Pad().Buttons(); }

void SdlKit::ReadKeys(uint8_t (&keys)[256]) const {
  for (int code = 0; code < 256; ++code) keys[code] = latch_.key(static_cast<uint8_t>(code)) ? 0x80 : 0;
  if (Pad().SkipHeld()) keys[kPadSkipKey] = 0x80;
}

template <typename F>
void SdlKit::ChangeMenu(F change) {
  const int before = menu_.Height();
  change();
  PlaceOwnMenuItem();
  // The picture keeps its size: the window grows or shrinks by the bar.
  if (menu_.Height() != before) ApplyWindowSize();
}

double SdlKit::PixelRatio() const {
  if (!window_) return 1.0;
  int lw = 0;
  int pw = 0;
  SDL_GetWindowSize(window_.get(), &lw, nullptr);
  SDL_GetWindowSizeInPixels(window_.get(), &pw, nullptr);
  return lw > 0 && pw > 0 ? static_cast<double>(pw) / lw : 1.0;
}

// In drawable pixels: the whole picture fits, keeping its shape; the rest stays black.
Layout SdlKit::CurrentLayout() const {
  Layout layout;
  if (!window_) return layout;
  int ww = 0;
  int wh = 0;
  SDL_GetWindowSizeInPixels(window_.get(), &ww, &wh);
  layout.bar_height = windowed_ ? std::clamp(menu_.Height(), 0, std::max(0, wh)) : 0;
  const Rect fit = FitPicture(Size{ww, wh - layout.bar_height}, Size{screen_w_, screen_h_}, options_.scaling);
  layout.picture = Rect{fit.x, fit.y + layout.bar_height, fit.w, fit.h};
  return layout;
}

bool SdlKit::InMenuBar(int window_y) const {
  return windowed_ && menu_.Visible() && window_y >= 0 && window_y < menu_.Height();
}

void SdlKit::ApplyWindowSize() {
  if (!window_ || !windowed_) return;
  requested_ = {static_cast<int>(std::lround(screen_w_ * scale_ * density_)),
                static_cast<int>(std::lround(screen_h_ * scale_ * density_)) + menu_.Height()};
  requested_at_ = SDL_GetTicks();
  SDL_SetWindowSize(window_.get(), requested_.w, requested_.h);
}

void SdlKit::OnSizeChanged(int w, int h) {
  // Our own resizes come back as events too, and a window manager may first report the
  // size from before the request (leaving full screen); only the user's change the scale.
  if (!windowed_ || (w == requested_.w && h == requested_.h)) return;
  if (requested_at_ && SDL_GetTicks() - *requested_at_ < kOwnResizeMs) return;
  requested_ = {w, h};
  const int avail_h = std::max(1, h - menu_.Height());
  scale_ =
      std::min(static_cast<double>(w) / (screen_w_ * density_), static_cast<double>(avail_h) / (screen_h_ * density_));
}

void SdlKit::OnMouseButton(const SDL_MouseButtonEvent& e) {
  int bit = 0;
  if (e.button == SDL_BUTTON_LEFT) bit = kButtonLeft;
  if (e.button == SDL_BUTTON_RIGHT) bit = kButtonRight;
  if (e.button == SDL_BUTTON_MIDDLE) bit = kButtonMiddle;
  if (bit == 0) return;
  // A press on the menu bar is the menu's, and so is its release.
  if (e.type == SDL_MOUSEBUTTONUP) {
    if (menu_buttons_ & bit) {
      menu_buttons_ &= ~bit;
    } else {
      latch_.Button(bit, false);
    }
    return;
  }
  if (!InMenuBar(e.y)) {
    latch_.Button(bit, true);
    return;
  }
  menu_buttons_ |= bit;
  if (bit == kButtonLeft) menu_.Click(e.x);
}

void SdlKit::OnController(const SDL_Event& e) {
  if (!pad_started_) return;
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
      if (c == nullptr) return;
      controllers_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))].reset(c);
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
      controllers_.erase(e.cdevice.which);
      // A pad pulled out mid-play lets go of everything it held; the mouse goes on.
      if (controllers_.empty()) Pad().Release();
      return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (auto b = PadButtonOf(e.cbutton.button)) Pad().Press(*b, e.type == SDL_CONTROLLERBUTTONDOWN);
      return;
    case SDL_CONTROLLERAXISMOTION: {
      if (e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX && e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) return;
      auto it = controllers_.find(e.caxis.which);
      if (it == controllers_.end()) return;
      SDL_GameController* c = it->second.get();
      Pad().SetStick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0,
                     SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0);
      return;
    }
    default:
      return;
  }
}

// The pad's pointer is the mouse cursor itself, so the player sees where it is and the
// mouse takes over from wherever the pad left it.
void SdlKit::StepPad() {
  if (controllers_.empty() || !IsActive()) return;
  if (auto p = Pad().Step(MousePosition())) SetMousePosition(*p);
}

void SdlKit::OnKeyDown(const SDL_KeyboardEvent& e) {
  TextField* field = ActiveTextInput();
  // While the input method composes, Enter, Esc and Backspace belong to it.
  if (field == nullptr || !composition_.empty()) return;
  switch (e.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      EndTextInput(TextInputState::Done);
      break;
    case SDL_SCANCODE_ESCAPE:
      EndTextInput(TextInputState::Cancelled);
      break;
    case SDL_SCANCODE_BACKSPACE:
      field->text.resize(SjisLastCharStart(field->text));
      break;
    default:
      break;
  }
}

void SdlKit::OnTextInput(const char* utf8) {
  composition_.clear();
  TextField* field = ActiveTextInput();
  if (field == nullptr || field->text.size() >= field->max_bytes) return;
  TypeIntoTextInput(Utf8ToSjisDroppingOthers(utf8, field->max_bytes - field->text.size()));
}

void SdlKit::TextInputStarted() {
  composition_.clear();
  // The input method shows its candidates beside where the unfinished text appears.
  const Rect box = CompositionBox(CurrentLayout(), 0);
  SDL_Rect ime{box.x, box.y, box.w, box.h};
  SDL_SetTextInputRect(&ime);
  SDL_StartTextInput();
}

void SdlKit::TextInputEnded() {
  composition_.clear();
  SDL_StopTextInput();
}

void SdlKit::ComposeToSurface(const Layout& layout) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (surface == nullptr) return;
  // A surface in the other channel order (the browser's canvas) gets the same composition,
  // made beside it and copied in.
  const bool swapped = IsXbgr8888(surface->format);
  if (!IsXrgb8888(surface->format) && !swapped) {
    ComposeToSurfaceGeneric(surface, layout);
    return;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (swapped && (staging_.width != surface->w || staging_.height != surface->h)) {
    staging_ = render::Image(surface->w, surface->h, false);
  }
  const render::Surface dst =
      swapped ? staging_.View()
              : render::Surface{static_cast<render::Pixel*>(surface->pixels), surface->w, surface->h,
                                surface->pitch / static_cast<int>(sizeof(render::Pixel))};
  if (layout.bar_height > 0) {
    const int bar_h = std::min(layout.bar_height, dst.height);
    DrawMenuBar(dst.width, bar_h);
    for (int y = 0; y < bar_h; ++y) {
      std::memcpy(dst.Row(y), bar_image_.pixels.data() + static_cast<size_t>(y) * bar_image_.width,
                  static_cast<size_t>(dst.width) * sizeof(render::Pixel));
    }
  }
  const Rect pic = layout.picture;
  const int below = layout.bar_height;
  // Letterbox bars around the picture.
  FillSolid(dst, Rect{0, below, dst.width, pic.y - below}, kBlack);
  FillSolid(dst, Rect{0, pic.bottom(), dst.width, dst.height - pic.bottom()}, kBlack);
  FillSolid(dst, Rect{0, pic.y, pic.x, pic.h}, kBlack);
  FillSolid(dst, Rect{pic.right(), pic.y, dst.width - pic.right(), pic.h}, kBlack);
  // Filtering keeps a shrunken picture readable; enlarged, the player's setting decides
  // between the original's sharp pixels and a smooth picture. At a scale that is not
  // whole, text comes over it at the window's resolution.
  const Size picture{pic.w, pic.h}, screen{screen_w_, screen_h_};
  const bool filtered = FilterPicture(picture, screen, options_.scaling);
  const bool sharp = options_.sharp_text && !WholeScale(picture, screen);
  SetSharpScale(sharp ? static_cast<double>(pic.h) / screen_h_ : 0, !filtered);
  if (filtered) {
    BlitFiltered(BackBuffer().View(), dst, pic, column_map_);
  } else {
    BlitScaled(BackBuffer().View(), dst, pic, column_map_);
  }
  if (sharp) ComposeSharpText(dst, pic, pic);
  DrawComposition(dst, layout);
  if (swapped) CopySwappingRedBlue(staging_.View(), surface);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void SdlKit::ComposeToSurfaceGeneric(SDL_Surface* surface, const Layout& layout) {
  SetSharpScale(0, true);  // the back buffer whole, text included
  const render::Image& screen = BackBuffer();
  SurfacePtr src(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<render::Pixel*>(screen.pixels.data()), screen.width,
                                                    screen.height, 32, screen.width * 4, SDL_PIXELFORMAT_ARGB8888));
  if (!src) return;
  SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_NONE);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_Rect to{layout.picture.x, layout.picture.y, layout.picture.w, layout.picture.h};
  SDL_BlitScaled(src.get(), nullptr, surface, &to);
  if (layout.bar_height <= 0) return;
  DrawMenuBar(surface->w, layout.bar_height);
  SurfacePtr bar(SDL_CreateRGBSurfaceWithFormatFrom(bar_image_.pixels.data(), bar_image_.width, bar_image_.height, 32,
                                                    bar_image_.width * 4, SDL_PIXELFORMAT_ARGB8888));
  if (!bar) return;
  SDL_SetSurfaceBlendMode(bar.get(), SDL_BLENDMODE_NONE);
  SDL_BlitSurface(bar.get(), nullptr, surface, nullptr);
}

void SdlKit::ComposeToTexture(const Layout& layout) {
  SDL_Renderer* r = renderer_.get();
  SetSharpScale(0, true);  // the back buffer whole, text included
  const render::Image& screen = BackBuffer();
  SDL_UpdateTexture(texture_.get(), nullptr, screen.pixels.data(), screen.width * 4);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  const SDL_Rect to{layout.picture.x, layout.picture.y, layout.picture.w, layout.picture.h};
  SDL_RenderCopy(r, texture_.get(), nullptr, &to);
  if (layout.bar_height <= 0) return;
  int ww = 0;
  int wh = 0;
  SDL_GetWindowSize(window_.get(), &ww, &wh);
  DrawMenuBar(ww, layout.bar_height);
  int tw = 0;
  int th = 0;
  if (bar_texture_) SDL_QueryTexture(bar_texture_.get(), nullptr, nullptr, &tw, &th);
  if (tw != bar_image_.width || th != bar_image_.height) {
    bar_texture_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, bar_image_.width,
                                         bar_image_.height));
  }
  if (!bar_texture_) return;
  SDL_UpdateTexture(bar_texture_.get(), nullptr, bar_image_.pixels.data(), bar_image_.width * 4);
  const SDL_Rect bar_rect{0, 0, bar_image_.width, bar_image_.height};
  SDL_RenderCopy(r, bar_texture_.get(), nullptr, &bar_rect);
}

// The bar is drawn again only when it changed: its captions cost a font rendering each.
void SdlKit::DrawMenuBar(int width, int height) {
  if (bar_image_.width == width && bar_image_.height == height && bar_version_ == menu_.version()) return;
  if (bar_image_.width != width || bar_image_.height != height) bar_image_ = render::Image(width, height, false);
  menu_.Draw(bar_image_.View());
  bar_version_ = menu_.version();
}

// The unfinished text sits in a box over the picture's lower left corner, in window
// pixels, so it stays readable at any window scale.
Rect SdlKit::CompositionBox(const Layout& layout, int text_width) {
  if (!composition_font_) composition_font_ = std::make_unique<KitFont>(kCompositionFontPixels);
  const int text_h = composition_font_->available() ? composition_font_->Height() : kCompositionFontPixels;
  const int h = text_h + 8;
  const int w = std::clamp(text_width + 12, 24, std::max(24, layout.picture.w - 16));
  return Rect{layout.picture.x + 8, layout.picture.bottom() - h - 8, w, h};
}

void SdlKit::DrawComposition(render::Surface dst, const Layout& layout) {
  if (composition_.empty() || ActiveTextInput() == nullptr) return;
  const std::string sjis = Utf8ToSjisDroppingOthers(composition_, composition_.size());
  if (!composition_font_) composition_font_ = std::make_unique<KitFont>(kCompositionFontPixels);
  const int text_w = composition_font_->available() ? composition_font_->Width(sjis) : 0;
  const Rect box = CompositionBox(layout, text_w);
  FillSolid(dst, box, render::MakePixel(0x40, 0x40, 0x40));
  FillSolid(dst, Rect{box.x + 1, box.y + 1, box.w - 2, box.h - 2}, render::MakePixel(0xFF, 0xFF, 0xF4));
  if (!composition_font_->available()) return;
  const Rect inner{box.x + 6, box.y + 3, box.w - 12, box.h - 8};
  composition_font_->Draw(dst, inner, inner.x, inner.y, sjis, render::MakePixel(0x10, 0x10, 0x10));
  // Underlined like unfinished text in any input method.
  FillSolid(dst, Rect{inner.x, inner.bottom() + 1, std::min(text_w, inner.w), 1}, render::MakePixel(0x10, 0x10, 0x10));
}

void SdlKit::WaitForDeadline() {
#ifdef __EMSCRIPTEN__
  // In the browser the page is drawn, and its events come in, only while the program
  // gives the browser its turn: every frame does, for the rest of its period or at once.
  WaitInBrowser();
  return;
#endif
  if (!pace_) return;
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const uint64_t period = freq / static_cast<uint64_t>(refresh_hz_);
  uint64_t now = SDL_GetPerformanceCounter();
  // A frame later than a whole period starts a new schedule rather than rushing the
  // following frames out back to back.
  if (deadline_ == 0 || now > deadline_ + period) {
    deadline_ = now + period;
    return;
  }
  while (now < deadline_) {
    // Sleep to the deadline itself: the kernel's timers wake a thread within tens of
    // microseconds, so spinning the last millisecond (most of a waiting player's CPU)
    // buys nothing.
    const uint64_t remaining_ns = (deadline_ - now) * 1'000'000'000 / freq;
    std::this_thread::sleep_for(std::chrono::nanoseconds(remaining_ns));
    now = SDL_GetPerformanceCounter();
  }
  deadline_ += period;
}

#ifdef __EMSCRIPTEN__
void SdlKit::WaitInBrowser() {
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const uint64_t period = freq / static_cast<uint64_t>(refresh_hz_);
  const uint64_t now = SDL_GetPerformanceCounter();
  if (woke_ != 0) TellPageFrame(static_cast<double>(now - woke_) * 1000.0 / static_cast<double>(freq));
  if (deadline_ == 0 || now > deadline_ + period) deadline_ = now;
  const uint64_t wait_ms = deadline_ > now ? (deadline_ - now) * 1000 / freq : 0;
  emscripten_sleep(static_cast<unsigned>(wait_ms));
  woke_ = SDL_GetPerformanceCounter();
  deadline_ += period;
}
#endif

void SdlKit::ReadRefreshRate() {
  refresh_hz_ = kDefaultRefreshHz;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_.get()));
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return;
  // Some X servers report nonsense or nothing; keep the usual rate then.
  if (mode.refresh_rate >= 24 && mode.refresh_rate <= 480) refresh_hz_ = mode.refresh_rate;
}

}  // namespace

std::unique_ptr<Kit> CreateSdlKit(SdlPresentPath path, bool pace, SdlWindowOptions options) {
  return std::make_unique<SdlKit>(path, pace, std::move(options));
}

}  // namespace tsu
