// The platform layer the engine stands on: window and frame, input, pictures and
// drawing, movies, sounds, text, text-input fields, the window menu and files.
//
// Who provides what. A pure virtual call is the backend's (kit/sdl for the player,
// kit/headless for tests and the demo run); a plain member is the shared half's
// (kit/kit.cpp), the same in every backend: the picture tables, all drawing (one software
// renderer, so a headless frame is the frame a player sees), movies, the sound mixer, the
// kit's text, the text-input fields' contents and the files. A virtual call with a body has a shared
// answer a backend may replace (Dpi, OpenUrl, the file layer).
//
// Units. Positions and sizes are pixels of the game screen, origin top left, x right, y
// down; the window may show that picture scaled (WindowScale) but the engine never sees
// window pixels. Times are milliseconds on the kit's clock (Tick, wrapping after 49 days;
// headless: virtual, 16 ms a presented frame). Volumes, the blend parameter and the draw
// brightness run 0..255 and are clamped there. Angles are radians, clockwise on screen.
// Colours are 0xAARRGGBB words (render::Pixel).
//
// Handles are 32-bit integers, kNoHandle (-1) for none or failure. Each family (SoftImages;
// GraphImages with the movies, capture targets and rule masks among them; text-input
// fields; sounds) numbers its own handles from 0 and reuses a freed number lowest first,
// so a run repeats its numbers. The kit owns what a handle names until it is deleted;
// deleting or asking about -1, a stale or an unknown handle is harmless (nothing happens,
// or the answer is empty, 0, nullptr or Cancelled). A pointer the kit hands out
// (SoftImage, Graph) stays valid until that handle is deleted or the next call that makes
// a handle of the same family.
//
// Texts the engine passes in and gets back (captions, menu items, kit paths, typed text)
// are Shift-JIS; the kit converts them where they meet the OS. Paths of real files
// (dropped files, movie files, the file root) are UTF-8.
//
// Abilities not every backend has are asked with Has(KitFeature) rather than guessed from
// the backend's type. Without one, its calls still work and do what the feature says.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/rect.h"
#include "kit/frame_record.h"
#include "kit/handle_table.h"
#include "kit/render/draw.h"
#include "kit/render/image.h"
#include "kit/text_overlay.h"

namespace tsu {

class KitFont;
class MoviePlayer;
class PadPointer;

// True for an http or https address without spaces or control characters.
bool IsWebAddress(std::string_view url);

// The user's own temporary folder for extracted media ("tsumugi-<uid>" in the system's
// temporary folder, owner-only), created when missing; empty when it cannot be had safely.
std::filesystem::path PrivateTempFolder();

// Mouse button bits.
constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 2;
constexpr int kButtonMiddle = 4;

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
};

enum class TextInputState { Typing = 0, Done = 1, Cancelled = 2 };

// What a backend may lack. Each says what the engine gets without it.
enum class KitFeature {
  // SetWindowed(false) fills a real display, and DisplayModes lists that display's sizes.
  // Without: the window mode is only recorded and the modes are a fixed list.
  kFullScreen,
  // Text-input fields are typed into through the desktop's input method, which shows
  // its unfinished text over the picture. Without: typed text arrives whole (headless).
  kInputMethod,
  // Sounds are heard: an audio device plays the mix (or, headless, the mix is the
  // output). Without: sounds still load, play and end on time on the kit's clock, but
  // nobody hears them.
  kSound,
  // Dpi() asks the display the window is on (96 when it does not say). Without: always 96.
  kDisplayDpi,
};

struct KitSetup {
  int width = 640;
  int height = 480;
  bool resizable = true;
  std::string caption;  // Shift-JIS
};

class Kit {
 public:
  virtual ~Kit();

  // Whether this backend has the ability (see KitFeature).
  virtual bool Has(KitFeature feature) const = 0;

  // --- Window and frame ----------------------------------------------------------
  virtual bool Start(const KitSetup& setup) = 0;
  virtual void Shutdown() = 0;
  // Handles pending window events; -1 once the window was closed.
  virtual int ProcessMessages() = 0;
  // Shows the back buffer, pacing to the display's refresh.
  virtual void Present() = 0;
  virtual void SetCaption(std::string_view sjis) = 0;
  virtual void SetResizable(bool resizable) = 0;
  // Window size relative to the game screen (1.0 = standard size); the user's resizing
  // shows up here.
  virtual double WindowScale() const = 0;
  virtual void SetWindowScale(double scale) = 0;
  virtual int WorkAreaHeight() const = 0;  // the desktop's usable height, window pixels
  // Window mode (true) or full screen on the desktop (false).
  virtual void SetWindowed(bool windowed) = 0;
  virtual bool IsActive() const = 0;
  virtual int RefreshRate() const = 0;  // Hz; 60 where the display does not say
  // Dots per inch of the display the window is on; 96 without KitFeature::kDisplayDpi.
  virtual int Dpi() const { return 96; }
  virtual std::vector<Rect> DisplayModes() const = 0;  // full-screen sizes (x, y are 0)
  virtual uint32_t Tick() const = 0;                   // milliseconds since the kit started
  virtual LocalTime Now() const = 0;
  virtual void ShowMessageBox(std::string_view title_sjis, std::string_view text_sjis) = 0;
  // Hands an http or https address to the desktop's browser (xdg-open, started with an
  // argument vector, never a shell). False for any other address or when it cannot start.
  virtual bool OpenUrl(std::string_view url);
  // Puts UTF-8 text on the desktop's clipboard; false where there is none (headless).
  virtual bool CopyToClipboard(std::string_view /*utf8*/) { return false; }
  // Called after the drawable pictures were lost, to remake them from SoftImages.
  void SetRestoreCallback(std::function<void()> cb) { restore_callback_ = std::move(cb); }

  // --- Window menu (items by caption; headless: chosen by the input script) -------
  virtual void AddMenuItem(std::string_view caption_sjis) = 0;
  virtual void RemoveMenuItem(std::string_view caption_sjis) = 0;
  virtual void EnableMenuItem(std::string_view caption_sjis, bool enabled) = 0;
  // True once for each time the item was chosen.
  virtual bool PollMenuItem(std::string_view caption_sjis) = 0;
  virtual std::vector<std::string> MenuItems() const = 0;

  // --- Dropped files ---------------------------------------------------------------
  // The oldest dropped path not taken yet (UTF-8), taken off the list.
  virtual std::optional<std::string> DroppedFile() = 0;
  virtual void ClearDroppedFiles() = 0;

  // --- Input -------------------------------------------------------------------------
  virtual Point MousePosition() const = 0;                // game-screen pixels; outside it when the mouse is
  virtual int MouseButtons() const = 0;                   // kButton* bits
  virtual int TakeWheel() = 0;                            // notches since the last call, away from the player > 0
  virtual void ReadKeys(uint8_t (&keys)[256]) const = 0;  // DirectInput scan codes, non-zero = held
  // Puts the mouse cursor on a game-screen pixel (a screen that offers a default button).
  virtual void SetMousePosition(Point game_position) = 0;
  // The controls of the screen in front (game pixels), which a gamepad's pointer settles
  // on; given every frame before the input is read.
  void SetControlRects(std::vector<Rect> rects);

  // --- Text-input fields ---------------------------------------------------------
  // The shared half keeps the fields; the backend delivers typing to the active one.
  // Texts are Shift-JIS and never longer than the field's byte limit; they are cut
  // between characters, never inside a two-byte one.
  Handle CreateTextInput(int max_bytes);
  // Typing goes to this field from now on (its state becomes Typing, its text stays); a
  // field typed into before is cancelled. An unknown handle only cancels that one.
  void ActivateTextInput(Handle h);
  TextInputState GetTextInputState(Handle h) const;  // Cancelled for an unknown handle
  std::string TextInputText(Handle h) const;
  void SetTextInputText(Handle h, std::string_view sjis);
  void DeleteTextInput(Handle h);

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
  // A capture target holding a copy of the back buffer's rectangle r (black where r leaves
  // the screen): MakeCaptureTarget and CaptureScreen in one, without clearing it first.
  Handle MakeScreenCapture(Rect r);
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
  Handle DrawTarget() const { return draw_target_; }
  void ClearScreen(render::Pixel colour = render::MakePixel(0, 0, 0));
  void DrawGraph(int x, int y, Handle g, bool use_alpha = true);
  void DrawPartGraph(int x, int y, Rect part, Handle g, bool use_alpha = true);
  void DrawStretchGraph(Rect dest, Handle g, bool use_alpha = true);
  void DrawRotaGraph(double cx, double cy, double scale, double angle, Handle g, bool use_alpha = true);
  void DrawRuleGraph(int x, int y, Handle g, Handle mask, int border, int range, bool use_alpha = true);
  void DrawBox(Rect r, render::Pixel colour);
  void CaptureScreen(Rect r, Handle into);
  // The back buffer with the frame's drawing on it, text recorded for the output's
  // resolution included (it is painted in first; see the text section below). Writing into
  // it by hand makes the next frame paint the whole picture again.
  render::Image& Screen();
  Size ScreenSize() const { return {screen_.width, screen_.height}; }
  // Retained frames: drawing into the back buffer is kept as a list and painted when the
  // frame ends (or when something reads the back buffer first), and only where the list
  // differs from the last frame's; a frame that draws what the last one drew paints and
  // presents nothing. The pixels are the same either way. Off by default.
  void SetRetainedFrames(bool on);
  bool RetainedFrames() const { return retained_; }
  // Frames that changed the picture, out of the frames finished (both since the start).
  int ChangedFrames() const { return changed_frames_; }
  int FinishedFrames() const { return finished_frames_; }
  // Whether the frame being made will be looked at. A window shows every frame; the
  // headless backend only the frames its observers ask for.
  virtual bool FrameWatched() const { return true; }
  // Without painting the overlay's text in: the back buffer as it stands.
  const render::Image& Screen() const { return screen_; }

  // --- Text at the output's resolution (kit/text_overlay.h) ------------------------
  // A GraphImage that shows text says how to draw itself at another scale; an empty
  // source takes that back. The source is asked only while the picture is drawn sharp;
  // the picture must not be changed in place afterwards (make a new one).
  void SetSharpSource(Handle g, SharpSource source);
  // True while the backend shows the picture at a scale that is not whole and draws text
  // pictures at its own resolution: drawing them one by one (rather than merged into a
  // picture of their own) lets each be drawn sharp.
  bool SharpText() const { return overlay_.on(); }
  // For backends (and their tests). The overlay follows the output's scale: 0 turns it off,
  // and any change first paints what is recorded into the back buffer.
  void SetSharpScale(double scale, bool sampled);
  // Draws the recorded text over the scaled picture in `out` (see TextOverlay::Compose).
  void ComposeSharpText(render::Surface out, Rect picture, Rect clip);
  // The back buffer without what the overlay still holds, as the last FinishFrame left it,
  // for the presenter to scale.
  const render::Image& BackBuffer() const { return screen_; }

  // --- Movies: GraphImages that play ----------------------------------------------
  // A movie runs on the kit's tick. Its picture is brought up to date whenever it is drawn
  // (or read through Graph) and whenever its state is asked, so frames the clock passed
  // are skipped. Closing it, or deleting its GraphImage, frees it. The movie's sound plays
  // through the mixer in step with its picture, at the movie's volume (0..255).
  Handle OpenMovie(std::string_view path_utf8);  // -1 when the file cannot be played
  void PlayMovie(Handle h);
  void PauseMovie(Handle h);  // the position stays where it is
  void SeekMovie(Handle h, int ms);
  int MovieState(Handle h);  // 1 while playing; 0 when paused, ended or never played
  void SetMovieVolume(Handle h, int volume);
  int MovieVolume(Handle h) const;
  void CloseMovie(Handle h);

  // --- Sounds ------------------------------------------------------------------------
  // One mixer of the shared half plays every sound at 44100 Hz, 16-bit stereo: files
  // (Ogg Vorbis, MP3, WAV) are decoded as they play and resampled when their rate or
  // channels differ. The SDL backend feeds the mixer to the audio device (buffers of at
  // most 1024 frames); the headless backend, and the SDL backend without a device, run it
  // on the kit's clock (16 ms of sound per presented frame), so lengths, loops and waits
  // are the same everywhere. Volumes are linear gains volume / 255.
  // KitFeature::kSound says whether the sound is heard (a device, or the headless mix).
  // Latency: a call made between two device buffers reaches the device with the next one,
  // within 1024 frames (23 ms).
  Handle LoadSound(std::string_view path_sjis);  // through kit archives; -1 missing or undecodable
  Handle LoadSoundData(Bytes file_bytes);        // a whole sound file in memory; -1 undecodable
  void PlaySound(Handle h, bool loop);           // from the start (a stream's too)
  void StopSound(Handle h);                      // silent at once; IsSoundPlaying turns false
  bool IsSoundPlaying(Handle h) const;
  void SetSoundVolume(Handle h, int volume);  // 0..255
  int SoundVolume(Handle h) const;            // as last set; 0 for an unknown handle
  void SetLoopStart(Handle h, int ms);        // where a loop comes back to (0 = the start)
  void DeleteSound(Handle h);
  // Ramps the sound from its volume to silence over `ms`, then deletes it. The handle is
  // gone at once for the caller (a click-free stop that does not block).
  void FadeOutAndDeleteSound(Handle h, int ms);

  // A sound stream: a ring of 16-bit PCM samples (interleaved when stereo) that the caller
  // fills while the mixer plays it. The mixer reads at the play position, wrapping at the
  // ring's end when looped, and ends at the end otherwise. Rates and channel counts other
  // than the mixer's are resampled. StopSound pauses it (the position stays), DeleteSound
  // frees it; IsSoundPlaying and SetSoundVolume work on it too.
  Handle CreateSoundStream(int rate, int channels, size_t ring_bytes);
  // Copies samples into the ring at a byte offset (cut at the ring's end).
  void WriteSoundStream(Handle h, size_t offset_bytes, std::span<const int16_t> samples);
  void PlaySoundStream(Handle h, bool loop);   // from the current position
  size_t SoundStreamPosition(Handle h) const;  // bytes into the ring of the next sample played
  void SetSoundStreamPosition(Handle h, size_t offset_bytes);
  // Extra attenuation on top of the volume, in hundredths of a decibel (0 = none; 9999 and
  // above = silence).
  void SetSoundAttenuation(Handle h, int hundredths_db);

  // Everything the mixer produced since recording was asked for (tests); interleaved
  // stereo at 44100 Hz. With an audio device the device's thread
  // adds to it, so read it only where nothing mixes meanwhile (headless, tests).
  void RecordMix(bool on);
  const std::vector<int16_t>& RecordedMix() const;
  // Called with each block of the mix as it is produced (interleaved stereo at 44100 Hz),
  // on the thread that produces it; for writing the mix out as it goes (--audio-dump).
  void OnMix(std::function<void(std::span<const int16_t>)> cb);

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
  struct TextField {
    size_t max_bytes = 0;
    std::string text;  // Shift-JIS
    TextInputState state = TextInputState::Typing;
  };

  Kit();
  void ResizeScreen(int w, int h);
  // Ends the frame's drawing for presenting it: the back buffer made whole, and the part
  // of it that differs from the frame finished before (empty: the same picture; the whole
  // screen whenever that cannot be told, and always without retained frames).
  Rect FinishFrame();

  // The gamepad's pointer, which a backend feeds with its controller's events and merges
  // into the mouse, the wheel and the keys.
  PadPointer& Pad() { return *pad_; }
  const PadPointer& Pad() const { return *pad_; }
  // For a backend whose drawable pictures can be lost (none so far: both keep them in
  // memory); the engine then remakes them.
  void NotifyRestored() {
    if (restore_callback_) restore_callback_();
  }

  // The field being typed into, nullptr when none is.
  TextField* ActiveTextInput();
  // Appends the characters that still fit in the active field.
  void TypeIntoTextInput(std::string_view sjis);
  // Ends typing into the active field with `state`.
  void EndTextInput(TextInputState state);
  // The output's side of the mixer. MixSound fills `out` (interleaved stereo) from every
  // playing sound, on any thread; AdvanceSound runs the mix for `frames` frames whose
  // samples have nowhere to go but the recording (headless, or no audio device).
  void MixSound(std::span<int16_t> out);
  void AdvanceSound(size_t frames);

  // Told when typing starts (each activation) and when it ends.
  virtual void TextInputStarted() {}
  virtual void TextInputEnded() {}

 private:
  struct Tables;
  struct Files;
  struct Sound;
  struct Frame;
  render::Surface Target();
  // A draw into the back buffer is kept for the frame's list (retained frames) or made at
  // once; into a capture target it is made at once.
  void Issue(DrawCommand c, Size picture);
  // A draw of picture g (nothing when g names none) with the drawing state.
  void IssuePicture(DrawCommand c, Handle g, bool use_alpha);
  void Execute(const DrawCommand& c, render::Surface dst, Rect clip);
  bool Sharpen(const DrawCommand& c);
  void PaintKept(const DrawCommand& c, Rect clip);
  // Paints the frame's kept draws now; the rest of the frame draws at once.
  void FlushFrame();
  // Before a picture's pixels change or it goes: paints kept draws that use it; then its
  // version moves on.
  void Touch(Handle h);
  const render::Image* Source(Handle h);  // for drawing from: brings a movie up to date
  void UpdateMovie(Handle h);
  Rect TargetClip() const;
  // The overlay's side of drawing into the back buffer. Recording: the overlay is on and
  // the frame is painted into the back buffer. RecordPicture records a picture's draw of
  // `area` (clipped) when it is text or goes over recorded text, and says whether it did;
  // Settle makes the back buffer ready for a draw over `area` that is not recorded.
  bool Recording() const;
  bool RecordPicture(Handle g, Point origin, Rect area, const render::DrawParams& p);
  void Settle(Rect area, bool opaque);
  void Paint(const TextOverlay::Draw& d);
  void PaintAll();
  MoviePlayer* Movie(Handle h);

  // First, so that it outlives the movies, which play through it.
  std::unique_ptr<Sound> sound_;
  std::function<void()> restore_callback_;
  render::Image screen_;
  render::DrawParams params_;
  Handle draw_target_ = kNoHandle;
  bool retained_ = false;
  int changed_frames_ = 0;
  int finished_frames_ = 0;
  Handle active_field_ = kNoHandle;
  std::unique_ptr<Tables> tables_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<PadPointer> pad_;
  std::unique_ptr<Frame> frame_;
  mutable std::unique_ptr<KitFont> font_;
  TextOverlay overlay_;
};

}  // namespace tsu
