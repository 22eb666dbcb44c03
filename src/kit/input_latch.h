// Button and key transitions kept in the order they came and handed to the frames one
// frame at a time: every press is seen for at least one frame and its release on a later
// one, so a click whose press and release both fall between two frames is still a click,
// and two such clicks are two (the second on the following frames).
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>

namespace tsu {

class InputLatch {
 public:
  // More waiting transitions than this (a flood of events) are settled at once: the state
  // jumps to where they lead, so a frame never has more to work through.
  static constexpr size_t kMaxPending = 256;

  // A mouse button (a kButton* bit) or a key (scan code) went down or up.
  void Button(int bit, bool down);
  void Key(uint8_t code, bool down);
  // The frame ends: the next read takes the waiting transitions for the next frame.
  void EndFrame() { latched_ = false; }
  // Everything up at once (the window lost the keyboard, the backend restarts).
  void Clear();

  // The state this frame sees. The first read of a frame takes the waiting transitions in
  // order up to the first that would undo one taken for this frame; it and everything
  // after it wait for the next frame. A frame that reads nothing takes nothing.
  int buttons() {
    Latch();
    return buttons_;
  }
  bool key(uint8_t code) {
    Latch();
    return keys_[code];
  }
  size_t pending() const { return pending_.size(); }

 private:
  // Keys are 0-255; the mouse buttons follow them, one id per bit.
  static constexpr int kButtonIds = 8;
  struct Transition {
    uint16_t id;
    bool down;
  };
  void Latch();
  void Push(Transition t);
  bool Held(uint16_t id) const;
  void Apply(Transition t);

  std::deque<Transition> pending_;
  std::bitset<256> keys_;
  int buttons_ = 0;
  bool latched_ = false;
};

}  // namespace tsu
