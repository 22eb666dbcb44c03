// The headless kit: scripted input applied frame by frame, a virtual clock, and the mix
// run 16 ms a presented frame.
#include "kit/headless/headless_kit.h"

#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "kit/pad_pointer.h"

namespace tsu {

HeadlessKit::HeadlessKit() = default;
HeadlessKit::~HeadlessKit() = default;

// Replaces all earlier input. Events with an anchor wait in anchored_ until ReachAnchor names it;
// the others are queued by frame.
void HeadlessKit::SetInput(std::vector<InputEvent> events) {
  pending_.clear();
  anchored_.clear();
  for (auto& ev : events) {
    if (ev.anchor.empty()) {
      pending_.push_back(std::move(ev));
    } else {
      anchored_[ev.anchor].push_back(std::move(ev));
    }
  }
  // The stable sort keeps events of one frame in their given order, so a press and release in the
  // same frame are not swapped.
  std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
}

void HeadlessKit::QueueEvent(InputEvent ev) {
  // upper_bound places the event after those already queued for its frame, which keeps pending_
  // sorted as ApplyEvents needs.
  auto pos = std::upper_bound(pending_.begin(), pending_.end(), ev.frame,
                              [](int f, const InputEvent& e) { return f < e.frame; });
  pending_.insert(pos, std::move(ev));
  // An event due by the coming frame takes effect at once and does not wait for the next Present.
  ApplyEvents(presented_ + 1);
}

void HeadlessKit::ReachAnchor(const std::string& script) {
  auto it = anchored_.find(script);
  if (it == anchored_.end()) return;
  for (auto& ev : it->second) {
    // Anchored frames count from the moment the anchor is reached: frame 3 at 100 presented frames
    // becomes 103. The entry is erased afterwards, so reaching the same anchor again replays
    // nothing.
    ev.frame += presented_;
    QueueEvent(std::move(ev));
  }
  anchored_.erase(it);
}

bool HeadlessKit::Start(const KitSetup& setup) {
  ResizeScreen(setup.width, setup.height);
  resizable_ = setup.resizable;
  caption_ = setup.caption;
  // Present applies the input for the frame after it, so the input of frame 1 has to be applied
  // here.
  ApplyEvents(1);
  return true;
}

// Takes events from the front until one lies beyond `frame`, so late events are applied too, in
// queue order.
void HeadlessKit::ApplyEvents(int frame) {
  while (!pending_.empty() && pending_.front().frame <= frame) {
    InputEvent ev = std::move(pending_.front());
    pending_.pop_front();
    switch (ev.kind) {
      case InputEvent::Kind::Move:
        mouse_ = {ev.x, ev.y};
        break;
      case InputEvent::Kind::Down:
        mouse_ = {ev.x, ev.y};
        latch_.Button(ev.buttons, true);
        break;
      case InputEvent::Kind::Up:
        mouse_ = {ev.x, ev.y};
        latch_.Button(ev.buttons, false);
        break;
      case InputEvent::Kind::Wheel:
        wheel_ += ev.amount;
        break;
      case InputEvent::Kind::Key:
        latch_.Key(static_cast<uint8_t>(ev.key & 0xFF), ev.on);
        break;
      case InputEvent::Kind::Drop:
        dropped_.push_back(ev.text);
        break;
      case InputEvent::Kind::Menu: {
        // Menu captions are held in Shift-JIS, so the event's text is converted before the
        // comparison. A choice of a missing or disabled item is dropped.
        std::string caption = Sjis(ev.text);
        for (auto& item : menu_) {
          if (item.caption == caption && item.enabled) ++item.chosen;
        }
        break;
      }
      case InputEvent::Kind::Text:
        // The player typed the whole text and pressed Enter.
        if (TextField* field = ActiveTextInput()) {
          // Clearing first makes the typed text replace what the field held. With no active field
          // the event does nothing.
          field->text.clear();
          TypeIntoTextInput(Sjis(ev.text));
          EndTextInput(TextInputState::Done);
        }
        break;
      case InputEvent::Kind::Focus:
        active_ = ev.on;
        break;
      case InputEvent::Kind::Close:
        closed_ = true;
        break;
      case InputEvent::Kind::Shot:
        // Only the name is noted here; Present hands over the picture once the frame is finished.
        shots_.push_back(std::move(ev.text));
        break;
      case InputEvent::Kind::Pad:
        Pad().Press(static_cast<PadButton>(ev.key), ev.on);
        break;
    }
  }
}

// Each call moves the virtual clock on by work_ms_, whether or not a frame is presented. After a
// Close event it returns -1 on every call.
int HeadlessKit::ProcessMessages() {
  tick_ += work_ms_;
  if (auto p = Pad().Step(mouse_)) mouse_ = *p;
  return closed_ ? -1 : 0;
}

// Closes the current frame before opening the next: the latch ends its frame, sound and picture
// are finished, observers look, and only then do the clock step and the next frame's input come.
// Applying input earlier would let it leak into the frame being shown.
void HeadlessKit::Present() {
  ++presented_;
  ticks_this_frame_ = 0;
  latch_.EndFrame();
  // 44100 frames a second at 16 ms a frame is 705.6 frames: whole frames, the remainder
  // carried, so that no frame is lost or doubled over a long run.
  auto mixed_by = [](int64_t n) { return n * 7056 / 10; };
  // Taking the difference of two running totals carries the remainder: frames 1, 2 and 3 mix 705,
  // 706 and 705, and five frames make exactly 3528.
  AdvanceSound(static_cast<size_t>(mixed_by(presented_) - mixed_by(presented_ - 1)));
  FinishFrame();
  // What an observer sees: text kept for an output resolution painted in (no output shows
  // it over the picture here).
  auto shown = [this]() -> const render::Image& { return SharpText() ? Screen() : BackBuffer(); };
  if (on_present_) on_present_(presented_, shown());
  for (const auto& name : shots_) {
    if (on_shot_) on_shot_(name, shown());
  }
  // Cleared even without an on_shot_ callback, so a request does not carry over to a later frame.
  shots_.clear();
  tick_ += frame_step_ms_;
  ApplyEvents(presented_ + 1);
}

// Asks about the frame not yet presented, whose shots are already queued because its events were
// applied early. An observer without a watched_ filter counts as watching every frame.
bool HeadlessKit::FrameWatched() const {
  const int frame = presented_ + 1;
  return !shots_.empty() || (on_present_ && (!watched_ || watched_(frame)));
}

int HeadlessKit::MouseButtons() const { return latch_.buttons() | Pad().Buttons(); }

// Reading empties the count, so each wheel movement is reported once.
int HeadlessKit::TakeWheel() { return std::exchange(wheel_, 0) + Pad().TakeWheel(); }

std::vector<Rect> HeadlessKit::DisplayModes() const {
  return {{0, 0, 640, 480}, {0, 0, 800, 600}, {0, 0, 1024, 768}, {0, 0, 1280, 720}, {0, 0, 1920, 1080}};
}

LocalTime HeadlessKit::Now() const {
  // A fixed day so that dated output (save slots) is reproducible.
  uint32_t s = tick_ / 1000;
  // The clock starts at 12:00:00, and 3725 seconds give 13:02:05. The hour wraps from 23 back to
  // 12, so a long run stays within the fixed day.
  return {2026, 1, 1, static_cast<int>(12 + s / 3600 % 12), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), 4};
}

// Nothing waits for an answer: the text goes to stderr and is kept in message_boxes_.
void HeadlessKit::ShowMessageBox(std::string_view title_sjis, std::string_view text_sjis) {
  std::string text = SjisToUtf8(title_sjis) + ": " + SjisToUtf8(text_sjis);
  std::fprintf(stderr, "tsumugi: %s\n", text.c_str());
  message_boxes_.push_back(std::move(text));
}

void HeadlessKit::AddMenuItem(std::string_view caption_sjis) {
  for (const auto& item : menu_) {
    // A repeated caption leaves the existing item alone, with its enabled state and its pending
    // choices.
    if (item.caption == caption_sjis) return;
  }
  menu_.push_back({std::string(caption_sjis), true, 0});
}

void HeadlessKit::RemoveMenuItem(std::string_view caption_sjis) {
  std::erase_if(menu_, [&](const MenuItem& item) { return item.caption == caption_sjis; });
}

void HeadlessKit::EnableMenuItem(std::string_view caption_sjis, bool enabled) {
  for (auto& item : menu_) {
    if (item.caption == caption_sjis) item.enabled = enabled;
  }
}

bool HeadlessKit::PollMenuItem(std::string_view caption_sjis) {
  for (auto& item : menu_) {
    if (item.caption == caption_sjis && item.chosen > 0) {
      // Each call uses up one choice, so an item chosen twice answers true twice. Disabling an
      // item does not drop the choices already counted.
      --item.chosen;
      return true;
    }
  }
  return false;
}

std::vector<std::string> HeadlessKit::MenuItems() const {
  std::vector<std::string> out;
  for (const auto& item : menu_) out.push_back(item.caption);
  return out;
}

// Hands out one path a call, oldest first, and nullopt once the queue is empty.
std::optional<std::string> HeadlessKit::DroppedFile() {
  if (dropped_.empty()) return std::nullopt;
  std::string path = std::move(dropped_.front());
  dropped_.pop_front();
  return path;
}

void HeadlessKit::ReadKeys(uint8_t (&keys)[256]) const {
  for (int code = 0; code < 256; ++code) keys[code] = latch_.key(static_cast<uint8_t>(code)) ? 0x80 : 0;
  // Has to follow the loop, which writes all 256 entries and would otherwise wipe out the pad's
  // skip key.
  if (Pad().SkipHeld()) keys[kPadSkipKey] = 0x80;
}

}  // namespace tsu
