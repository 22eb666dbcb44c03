// The deterministic backend: an in-memory screen, a virtual clock and scripted input.
// The same title, input and seed give the same pixels.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/headless/input_script.h"
#include "kit/input_latch.h"
#include "kit/kit.h"

namespace tsu {

class HeadlessKit final : public Kit {
 public:
  HeadlessKit();
  ~HeadlessKit() override;

  // --- Test and player controls ----------------------------------------------
  void SetInput(std::vector<InputEvent> events);
  void QueueEvent(InputEvent ev);  // applies before the frame ev.frame is run
  // Virtual time that passes at each present (the display's frame) and inside each
  // frame's work (measured between the frame start and the present).
  void SetFrameStep(uint32_t ms) { frame_step_ms_ = ms; }
  void SetWorkTime(uint32_t ms) { work_ms_ = ms; }
  void AdvanceClock(uint32_t ms) { tick_ += ms; }
  // Called with each presented frame (numbered from 1) and the picture shown. `watched`
  // names the frames whose picture the callback looks at (every one when not given); a
  // frame that neither it nor a `shot` line looks at is not watched (FrameWatched).
  void OnPresent(std::function<void(int frame, const render::Image&)> cb, std::function<bool(int frame)> watched = {}) {
    on_present_ = std::move(cb);
    watched_ = std::move(watched);
  }
  int PresentedFrames() const { return presented_; }
  // Called with the name and picture of each `shot` line of the input.
  void OnShot(std::function<void(const std::string& name, const render::Image&)> cb) { on_shot_ = std::move(cb); }
  // The story runs SCRIPT (upper case): the input lines anchored to it, the first time,
  // are scheduled from the next frame on.
  void ReachAnchor(const std::string& script);
  // True when no scripted event is left for a later frame (lines anchored to a script the
  // story has not reached do not count: only the story can bring them on).
  // No scripted event is left (nor a press or release waiting for its frame), and no
  // screenshot asked for waits for its frame.
  bool InputExhausted() const { return pending_.empty() && latch_.pending() == 0 && shots_.empty(); }
  void SetWorkAreaHeight(int h) { work_area_height_ = h; }
  // Simulates the user resizing the window.
  void UserResize(double scale) { scale_ = scale; }
  const std::vector<std::string>& MessageBoxes() const { return message_boxes_; }
  bool Windowed() const { return windowed_; }
  bool Resizable() const { return resizable_; }
  const std::string& Caption() const { return caption_; }

  // --- Kit ----------------------------------------------------------------------
  // Full screen, display modes and DPI are only recorded or fixed; typed text arrives
  // whole from the input script; the mixer runs 16 ms of sound at each present (frame n
  // mixes the frames from floor((n - 1) × 705.6) to floor(n × 705.6)), whatever the clock's
  // step, so sound lengths, loops and fades are exact.
  bool Has(KitFeature feature) const override { return feature == KitFeature::kSound; }
  bool FrameWatched() const override;
  bool Start(const KitSetup& setup) override;
  void Shutdown() override {}
  int ProcessMessages() override;
  void Present() override;
  void SetCaption(std::string_view sjis) override { caption_ = std::string(sjis); }
  void SetResizable(bool resizable) override { resizable_ = resizable; }
  double WindowScale() const override { return scale_; }
  void SetWindowScale(double scale) override { scale_ = scale; }
  int WorkAreaHeight() const override { return work_area_height_; }
  void SetWindowed(bool windowed) override { windowed_ = windowed; }
  bool IsActive() const override { return active_; }
  int RefreshRate() const override { return 60; }
  std::vector<Rect> DisplayModes() const override;
  // The virtual clock stands still within a frame; a frame that asks it more often than
  // any story step loop does (a script that jumps in a circle without waiting) sees it run
  // on, a millisecond a call, so that the frame's step budget ends as it would in a window.
  uint32_t Tick() const override {
    if (++ticks_this_frame_ > kTicksBeforeTheClockRuns) ++tick_;
    return tick_;
  }
  LocalTime Now() const override;
  void ShowMessageBox(std::string_view title_sjis, std::string_view text_sjis) override;
  // Records the address instead of starting a browser.
  bool OpenUrl(std::string_view url) override {
    if (!IsWebAddress(url)) return false;
    opened_urls_.emplace_back(url);
    return true;
  }
  const std::vector<std::string>& OpenedUrls() const { return opened_urls_; }

  void AddMenuItem(std::string_view caption_sjis) override;
  void RemoveMenuItem(std::string_view caption_sjis) override;
  void EnableMenuItem(std::string_view caption_sjis, bool enabled) override;
  bool PollMenuItem(std::string_view caption_sjis) override;
  std::vector<std::string> MenuItems() const override;

  std::optional<std::string> DroppedFile() override;
  void ClearDroppedFiles() override { dropped_.clear(); }

  Point MousePosition() const override { return mouse_; }
  void SetMousePosition(Point game_position) override { mouse_ = game_position; }
  int MouseButtons() const override;
  int TakeWheel() override;
  void ReadKeys(uint8_t (&keys)[256]) const override;

 private:
  struct MenuItem {
    std::string caption;
    bool enabled = true;
    int chosen = 0;
  };
  void ApplyEvents(int frame);

  mutable uint32_t tick_ = 0;
  uint32_t frame_step_ms_ = 16;
  uint32_t work_ms_ = 0;
  static constexpr uint32_t kTicksBeforeTheClockRuns = 100'000;
  mutable uint32_t ticks_this_frame_ = 0;
  int presented_ = 0;
  bool closed_ = false;
  bool active_ = true;
  bool windowed_ = true;
  bool resizable_ = true;
  double scale_ = 1.0;
  int work_area_height_ = 1040;
  std::string caption_;
  std::function<void(int, const render::Image&)> on_present_;
  std::function<bool(int)> watched_;
  std::deque<InputEvent> pending_;
  std::function<void(const std::string&, const render::Image&)> on_shot_;
  std::vector<std::string> shots_;  // taken at the next present
  std::map<std::string, std::vector<InputEvent>, std::less<>> anchored_;
  std::vector<MenuItem> menu_;
  std::deque<std::string> dropped_;
  Point mouse_;
  // Buttons and keys as the frames see them: a press and release in one frame are two frames.
  mutable InputLatch latch_;
  int wheel_ = 0;
  std::vector<std::string> message_boxes_;
  std::vector<std::string> opened_urls_;
};

}  // namespace tsu
