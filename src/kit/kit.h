// The platform layer the engine stands on: window and frame, input, pictures and
// drawing, movies, sounds, text, text-input fields, the window menu and files.
//
// Handles are 32-bit integers, -1 for none or failure; the kit owns what a handle names.
// Texts that the engine passes in (captions, menu items, paths) are Shift-JIS; the kit
// converts them where they meet the OS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/rect.h"
#include "kit/render/draw.h"
#include "kit/render/image.h"

namespace tsu {

class KitFont;
class MoviePlayer;

// True for an http or https address without spaces or control characters.
bool IsWebAddress(std::string_view url);

// The user's own temporary folder for extracted media ("tsumugi-<uid>" in the system's
// temporary folder, owner-only), created when missing; empty when it cannot be had safely.
std::filesystem::path PrivateTempFolder();

using Handle = int32_t;
constexpr Handle kNoHandle = -1;

// Mouse button bits.
constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 2;
constexpr int kButtonMiddle = 4;

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
};

enum class TextInputState { Typing = 0, Done = 1, Cancelled = 2 };

struct KitSetup {
  int width = 640;
  int height = 480;
  bool resizable = true;
  std::string caption;  // Shift-JIS
};

class Kit {
 public:
  virtual ~Kit();

  // --- Window and frame ----------------------------------------------------------
  virtual bool Start(const KitSetup& setup) = 0;
  virtual void Shutdown() = 0;
  // Handles pending window events; -1 once the window was closed.
  virtual int ProcessMessages() = 0;
  // Shows the back buffer, pacing to the display's refresh.
  virtual void Present() = 0;
  virtual void SetCaption(std::string_view sjis) = 0;
  virtual void SetResizable(bool resizable) = 0;
  // Window size relative to the game screen (1.0 = standard size).
  virtual double WindowScale() const = 0;
  virtual void SetWindowScale(double scale) = 0;
  virtual int WorkAreaHeight() const = 0;
  // Window mode (true) or full screen on the desktop (false).
  virtual void SetWindowed(bool windowed) = 0;
  virtual bool IsActive() const = 0;
  virtual int RefreshRate() const = 0;
  // Dots per inch of the display the window is on; 96 where the backend cannot tell.
  virtual int Dpi() const { return 96; }
  virtual std::vector<Rect> DisplayModes() const = 0;
  virtual uint32_t Tick() const = 0;
  virtual LocalTime Now() const = 0;
  virtual void ShowMessageBox(std::string_view title_sjis, std::string_view text_sjis) = 0;
  // Hands an http or https address to the desktop's browser (xdg-open, started with an
  // argument vector, never a shell). False for any other address or when it cannot start.
  virtual bool OpenUrl(std::string_view url);
  // Called after the drawable pictures were lost, to remake them from SoftImages.
  void SetRestoreCallback(std::function<void()> cb) { restore_callback_ = std::move(cb); }

  // --- Window menu (items by caption) --------------------------------------------
  virtual void AddMenuItem(std::string_view caption_sjis) = 0;
  virtual void RemoveMenuItem(std::string_view caption_sjis) = 0;
  virtual void EnableMenuItem(std::string_view caption_sjis, bool enabled) = 0;
  // True once for each time the item was chosen.
  virtual bool PollMenuItem(std::string_view caption_sjis) = 0;
  virtual std::vector<std::string> MenuItems() const = 0;

  // --- Dropped files ---------------------------------------------------------------
  virtual std::optional<std::string> DroppedFile() = 0;  // oldest dropped path (UTF-8)
  virtual void ClearDroppedFiles() = 0;

  // --- Input -------------------------------------------------------------------------
  virtual Point MousePosition() const = 0;  // client pixels of the game screen
  virtual int MouseButtons() const = 0;     // kButton* bits
  virtual int TakeWheel() = 0;              // notches since the last call, away from the player > 0
  virtual void ReadKeys(uint8_t (&keys)[256]) const = 0;  // DirectInput scan codes, non-zero = held

  // --- Text-input fields ---------------------------------------------------------
  virtual Handle CreateTextInput(int max_bytes) = 0;
  virtual void ActivateTextInput(Handle h) = 0;
  virtual TextInputState GetTextInputState(Handle h) const = 0;
  virtual std::string TextInputText(Handle h) const = 0;  // Shift-JIS
  virtual void SetTextInputText(Handle h, std::string_view sjis) = 0;
  virtual void DeleteTextInput(Handle h) = 0;

  // --- SoftImages (CPU pictures) ---------------------------------------------------
  Handle CreateSoftImage(int w, int h, bool alpha);
  Handle CreatePalettedSoftImage(int w, int h);
  Handle LoadSoftImage(ByteSpan file_bytes);  // PNG, JPEG or BMP
  Handle AdoptSoftImage(render::Image image);
  Size SoftImageSize(Handle h) const;
  render::Image* SoftImage(Handle h);  // nullptr when h names none
  render::PalettedImage* PalettedSoftImage(Handle h);
  void DeleteSoftImage(Handle h);
  void DeleteAllSoftImages();

  // --- GraphImages (drawable pictures) and drawing --------------------------------
  Handle MakeGraph(Handle soft);
  Handle MakeGraph(render::Image image);
  Handle MakeRuleMask(Handle soft);  // from the soft image's blue channel (grey pictures)
  Handle MakeCaptureTarget(int w, int h);
  Handle LoadGraph(ByteSpan file_bytes);
  Size GraphSize(Handle h) const;
  render::Image* Graph(Handle h);
  void DeleteGraph(Handle h);
  void DeleteAllGraphs();

  // Drawing state: alpha blend parameter and draw brightness.
  void SetBlend(int blend) { params_.blend = blend < 0 ? 0 : blend > 255 ? 255 : blend; }
  void SetBrightness(int r, int g, int b);
  const render::DrawParams& DrawState() const { return params_; }
  // Draws into the back buffer (target -1) or into a capture target.
  void SetDrawTarget(Handle target);
  void ClearScreen(render::Pixel colour = render::MakePixel(0, 0, 0));
  void DrawGraph(int x, int y, Handle g, bool use_alpha = true);
  void DrawPartGraph(int x, int y, Rect part, Handle g, bool use_alpha = true);
  void DrawStretchGraph(Rect dest, Handle g, bool use_alpha = true);
  void DrawRotaGraph(double cx, double cy, double scale, double angle, Handle g, bool use_alpha = true);
  void DrawRuleGraph(int x, int y, Handle g, Handle mask, int border, int range, bool use_alpha = true);
  void DrawBox(Rect r, render::Pixel colour);
  void CaptureScreen(Rect r, Handle into);
  render::Image& Screen() { return screen_; }
  const render::Image& Screen() const { return screen_; }

  // --- Movies: GraphImages that play ----------------------------------------------
  // A movie runs on the kit's tick. Its picture is brought up to date whenever it is drawn
  // (or read through Graph) and whenever its state is asked, so frames the clock passed
  // are skipped. Closing it, or deleting its GraphImage, frees it. The movie's sound is
  // read and dropped until the kit mixes sound; the volume (0..255) is kept for then.
  Handle OpenMovie(std::string_view path_utf8);  // -1 when the file cannot be played
  void PlayMovie(Handle h);
  void PauseMovie(Handle h);  // the position stays where it is
  void SeekMovie(Handle h, int ms);
  int MovieState(Handle h);  // 1 while playing; 0 when paused, ended or never played
  void SetMovieVolume(Handle h, int volume);
  int MovieVolume(Handle h) const;
  void CloseMovie(Handle h);

  // --- Sounds ----------------------------------------------------------------------
  virtual Handle LoadSound(std::string_view path_sjis) = 0;  // through kit archives
  virtual void PlaySound(Handle h, bool loop) = 0;
  virtual void StopSound(Handle h) = 0;
  virtual bool IsSoundPlaying(Handle h) const = 0;
  virtual void SetSoundVolume(Handle h, int volume) = 0;  // 0..255
  virtual void SetLoopStart(Handle h, int ms) = 0;
  virtual void DeleteSound(Handle h) = 0;

  // --- Text in the kit's own font -------------------------------------------------
  int KitTextHeight() const;
  int KitTextWidth(std::string_view sjis) const;
  void DrawKitText(int x, int y, std::string_view sjis, render::Pixel colour);

  // --- Files: paths that run through the kit's archives ------------------------------
  // Backends need not override these: the shared file layer serves both. The root is
  // the title folder that relative paths start from.
  virtual void SetFileRoot(const std::string& root_utf8);
  virtual void SetArchiveExtension(std::string_view ext);
  virtual std::optional<Bytes> ReadKitFile(std::string_view path_sjis);

 protected:
  Kit();
  void ResizeScreen(int w, int h);
  void NotifyRestored() {
    if (restore_callback_) restore_callback_();
  }

 private:
  struct Tables;
  struct Files;
  render::Surface Target();
  Rect TargetClip() const;
  MoviePlayer* Movie(Handle h);

  std::function<void()> restore_callback_;
  render::Image screen_;
  render::DrawParams params_;
  Handle draw_target_ = kNoHandle;
  std::unique_ptr<Tables> tables_;
  std::unique_ptr<Files> files_;
  mutable std::unique_ptr<KitFont> font_;
};

}  // namespace tsu
