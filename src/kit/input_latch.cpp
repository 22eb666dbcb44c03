/*
 * Queues button and key changes and folds them into the held state when a frame first reads it.
 * Button and Key both go through Push; Latch applies the queue from the front until one id would
 * change twice. After that, latched_ keeps Latch from taking more until EndFrame or Clear resets
 * it.
 */
#include "kit/input_latch.h"

namespace tsu {

void InputLatch::Button(int bit, bool down) {
  for (int i = 0; i < kButtonIds; ++i) {
    if (bit & (1 << i)) Push({static_cast<uint16_t>(256 + i), down});
  }
}

void InputLatch::Key(uint8_t code, bool down) { Push({code, down}); }

void InputLatch::Push(Transition t) {
  if (pending_.size() >= kMaxPending) {
    for (const Transition& p : pending_) Apply(p);
    pending_.clear();
  }
  pending_.push_back(t);
}

bool InputLatch::Held(uint16_t id) const { return id < 256 ? keys_[id] : (buttons_ >> (id - 256)) & 1; }

void InputLatch::Apply(Transition t) {
  if (t.id < 256) {
    keys_[t.id] = t.down;
  } else if (t.down) {
    buttons_ |= 1 << (t.id - 256);
  } else {
    buttons_ &= ~(1 << (t.id - 256));
  }
}

void InputLatch::Latch() {
  if (latched_) return;
  latched_ = true;
  std::bitset<256 + kButtonIds> changed;
  while (!pending_.empty()) {
    const Transition t = pending_.front();
    if (Held(t.id) == t.down) {  // a repeat of the state it already has
      pending_.pop_front();
      continue;
    }
    // Down, up, down of one key is thus spread over three frames.
    if (changed[t.id]) break;
    Apply(t);
    changed[t.id] = true;
    pending_.pop_front();
  }
}

void InputLatch::Clear() {
  pending_.clear();
  latched_ = false;
  keys_.reset();
  buttons_ = 0;
}

}  // namespace tsu
