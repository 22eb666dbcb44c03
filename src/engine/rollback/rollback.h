// Going back in the story (a player setting): each page the story comes to, and each
// choice it offers, is kept in memory as a save keeps it, and the wheel and the page keys
// step back and forward through the last hundred. Playing on from a page seen again
// drops the pages that came after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "base/bytes.h"

namespace tsu {

class EngineContext;

class Rollback {
 public:
  static constexpr size_t kMaxPages = 100;
  // What the kept pages may cost together; the oldest go first past it.
  static constexpr size_t kBudgetBytes = size_t{20} << 20;

  explicit Rollback(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }

  // After each frame: a page the story has newly come to is kept. Leaving the story or
  // loading a slot ends the history.
  void AfterFrame(EngineContext& ctx);
  // The wheel or a page key: `direction` > 0 back a page, < 0 forward again. True when
  // rollback took it; false leaves the input to what the title does with it. In a nested
  // frame (a slide, a transition: a command is still running) a step that would restore a
  // page is taken and does nothing.
  bool Step(EngineContext& ctx, int direction, bool nested);

  size_t pages() const { return pages_.size(); }
  // The kept page in front (0 = the oldest); meaningful when pages() > 0.
  size_t at() const { return at_; }
  size_t bytes() const { return bytes_; }

  // A snapshot packed as it is kept, and back (empty when the bytes do not unpack).
  static Bytes Pack(ByteSpan snapshot);
  static Bytes Unpack(ByteSpan packed);

 private:
  // Where the story waits: a choice is made and the next page ends in one frame's step, and
  // a skip ends a page a frame, so a new page is a new place (or a new page wait at the
  // same place), not only a new wait.
  struct Place {
    int mode = -1;
    std::string script;
    uint32_t pc = 0;
    uint32_t page_waits = 0;
    bool operator==(const Place&) const = default;
  };
  static bool AtPage(EngineContext& ctx);
  static Place PlaceOf(EngineContext& ctx);
  void Record(EngineContext& ctx);
  bool RestorePage(EngineContext& ctx, size_t index);
  void Clear();

  bool enabled_;
  std::deque<Bytes> pages_;  // packed, oldest first
  size_t at_ = 0;
  size_t bytes_ = 0;
  bool was_at_page_ = false;
  Place last_place_;
  // A kept page was restored and the story has not come back to its wait yet.
  bool restoring_ = false;
  int slot_loads_ = 0;
};

}  // namespace tsu
