// The picture cache (ring of 50 entries under a KiB budget, filters) and the part caches.
#include "engine/graphics/image_cache.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"

namespace tsu {

namespace {
// Turns picture names into handles in two stages: decoded pictures are tinted and kept under a
// size budget, and small caches above them hold drawable pictures whose entries expire by age. A
// part load asks the graphics for the decoded picture and makes its own drawable from it. The
// filter variables govern both stages: the first picture load after a change empties the picture
// cache and has the graphics clear the part caches before anything is looked up. Entries own their
// handles, so an entry must not be dropped without deleting its handle.
int BudgetKib(EngineContext& engine) {
  return engine.vars().G(GlobalValue::kLowMemory) != 0 ? kImageCacheLowMemoryKib : kImageCacheBudgetKib;
}
}  // namespace

// Mode 0 averages the colours to grey before tinting; the other modes tint them as they are. With
// 0x00FF8000 the pixel (90, 120, 30) becomes grey 80 and then (79, 40, 0): even a factor of 255
// loses a little, because the division is by 256.
void ApplyPictureFilters(render::Image& image, int32_t colour_filter, int32_t negative_filter) {
  if (colour_filter != 0) {
    const int mode = (colour_filter >> 24) & 7;
    const uint32_t fr = (colour_filter >> 16) & 0xFF, fg = (colour_filter >> 8) & 0xFF, fb = colour_filter & 0xFF;
    for (render::Pixel& p : image.pixels) {
      uint32_t b = render::PixelB(p), g = render::PixelG(p), r = render::PixelR(p);
      if (mode == 0) b = g = r = (b + g + r) / 3;
      p = render::MakePixel(static_cast<uint8_t>(r * fr / 256), static_cast<uint8_t>(g * fg / 256),
                            static_cast<uint8_t>(b * fb / 256), render::PixelA(p));
    }
  }
  // Inverting comes after the tint, so (79, 40, 0) becomes (176, 215, 255); the alpha byte is left
  // alone.
  if ((negative_filter & 1) != 0) {
    for (render::Pixel& p : image.pixels) p ^= 0x00FFFFFFu;
  }
}

bool ImageCache::FiltersChanged(EngineContext& engine) const {
  return engine.vars().S(SystemValue::kColourFilter) != seen_colour_ ||
         engine.vars().S(SystemValue::kNegativeFilter) != seen_negative_;
}

void ImageCache::Clear(Kit& kit) {
  for (Entry& e : entries_) kit.DeleteSoftImage(e.soft);
  entries_.clear();
  ring_ = 0;
  total_kib_ = 0;
}

// Needs at least one entry. It leaves ring_ no higher than the entry count, which keeps the
// insertion in Load valid.
void ImageCache::Evict(Kit& kit) {
  if (ring_ >= static_cast<int>(entries_.size())) ring_ = 0;
  auto at = entries_.begin() + ring_;
  kit.DeleteSoftImage(at->soft);
  total_kib_ -= at->kib;
  entries_.erase(at);
  ring_ = std::min(ring_, static_cast<int>(entries_.size()));
}

Handle ImageCache::Load(EngineContext& engine, std::string_view name, Size* size) {
  Kit& kit = engine.kit();
  Variables& v = engine.vars();
  const int32_t colour = v.S(SystemValue::kColourFilter), negative = v.S(SystemValue::kNegativeFilter);
  if (colour != seen_colour_ || negative != seen_negative_) {
    Clear(kit);
    engine.graphics().ClearPartCaches(engine);
    seen_colour_ = colour;
    seen_negative_ = negative;
  }
  if (name.empty()) {
    Clear(kit);
    return kNoHandle;
  }
  const bool filtered = colour != 0 || (negative & 1) != 0;
  if (!(colour != 0 && (negative & 1) == 0)) {
    for (const Entry& e : entries_) {
      if (e.name != name) continue;
      if (size) *size = {e.width, e.height};
      return e.soft;
    }
  }
  // The picture is read before room is made, so that a missing one evicts nothing and
  // the budget holds after the new picture is added.
  std::optional<render::Image> image;
  if (engine.archives()) image = engine.archives()->LoadPictureFromArchives(name);
  if (!image) {
    engine.reporter().Report(ErrorKind::kRuntime, Sjis("GRA:") + std::string(name) + Sjis(" がない"));
    return kNoHandle;
  }
  ApplyPictureFilters(*image, colour, negative);
  Entry entry;
  entry.name = filtered ? std::string(kFilteredName) : std::string(name);
  entry.width = image->width;
  entry.height = image->height;
  // The product is 64-bit so that a large picture cannot overflow it. An 800 x 600 picture counts
  // 1875 KiB, so 21 fit the normal budget and 10 the low-memory one.
  entry.kib = static_cast<int>(static_cast<int64_t>(image->width) * image->height * 4 / 1024);
  const int budget = BudgetKib(engine);
  // A picture larger than the whole budget empties the cache and is still added, since the loop
  // stops when nothing is left.
  while (!entries_.empty() &&
         (total_kib_ + entry.kib > budget || static_cast<int>(entries_.size()) >= kImageCacheEntries)) {
    Evict(kit);
  }
  entry.soft = kit.AdoptSoftImage(std::move(*image));
  if (entry.soft == kNoHandle) return kNoHandle;
  // The new picture goes in at the ring position, just before the oldest one.
  entries_.insert(entries_.begin() + ring_, entry);
  total_kib_ += entry.kib;
  ring_ = ring_ + 1 >= kImageCacheEntries ? 0 : ring_ + 1;
  if (size) *size = {entry.width, entry.height};
  return entry.soft;
}

// --- Part caches --------------------------------------------------------------------

void PartCache::Release(Kit& kit, PartEntry& e) {
  kit.DeleteGraph(e.graph);
  e = PartEntry{};
}

void PartCache::Clear(Kit& kit) {
  for (PartEntry& e : entries_) Release(kit, e);
}

// An index from Load may since have been given to another picture, so the name is compared too.
const PartEntry* PartCache::Holding(int index, const std::string& name) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  const PartEntry& e = entries_[static_cast<size_t>(index)];
  return !e.name.empty() && e.name == name && e.graph != kNoHandle ? &e : nullptr;
}

// An age of 1 or less makes the next Load of a name release the entry before it searches.
void PartCache::SetAge(int index, int age) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  PartEntry& e = entries_[static_cast<size_t>(index)];
  if (!e.name.empty()) e.age = age;
}

int PartCache::Load(EngineContext& engine, const std::string& name) {
  Kit& kit = engine.kit();
  if (name.empty()) {
    Clear(kit);
    return -1;
  }
  // Ageing runs before the search, so an entry of age 1 is released even when it is the one asked
  // for, and is then loaded again. With a fresh age of 3, an entry outlives two loads of other
  // names and goes on the third.
  for (PartEntry& e : entries_) {
    if (e.name.empty()) continue;
    if (--e.age <= 0) Release(kit, e);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name && entries_[i].graph != kNoHandle) {
      entries_[i].age = fresh_age_;
      return static_cast<int>(i);
    }
  }
  int target = -1;
  // After the ageing above, used entries have an age of at least 1 and unused ones 0, so free
  // entries are taken first; ties go to the lowest index.
  if (policy_ == Policy::kLowestAge) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (target < 0 || entries_[i].age < entries_[static_cast<size_t>(target)].age) target = static_cast<int>(i);
    }
  } else {
    for (size_t i = 0; i < entries_.size() && target < 0; ++i) {
      if (entries_[i].name.empty()) target = static_cast<int>(i);
    }
    if (target < 0) {
      engine.reporter().Report(ErrorKind::kRuntime, Sjis("エンジンの設計ミス"));
      return -1;
    }
  }
  Size size;
  // The target is released only after the picture has loaded, so a missing picture replaces
  // nothing.
  Handle soft = engine.graphics().LoadPicture(engine, name, &size);
  if (soft == kNoHandle || target < 0) return -1;
  PartEntry& e = entries_[static_cast<size_t>(target)];
  Release(kit, e);
  e.name = name;
  e.graph = kit.MakeGraph(soft);
  e.width = size.w;
  e.height = size.h;
  e.age = fresh_age_;
  return target;
}

}  // namespace tsu
