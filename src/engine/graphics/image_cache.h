// The picture cache: pictures decoded once into SoftImages and kept by name under a KiB
// budget, tinted by the colour and negative filters; and the small part caches with ages
// that hold the drawable pictures of background parts, sprite bodies and sprite parts.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "kit/kit.h"

namespace tsu {

class EngineContext;

inline constexpr int kImageCacheEntries = 50;
inline constexpr int kImageCacheBudgetKib = 40000;
inline constexpr int kImageCacheLowMemoryKib = 20000;

// The name of a filtered picture: it is never found again by name.
inline constexpr std::string_view kFilteredName = "$$$$$";

class ImageCache {
 public:
  struct Entry {
    std::string name;
    Handle soft = kNoHandle;  // owned
    int width = 0;
    int height = 0;
    int kib = 0;
  };

  ImageCache() = default;
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // LoadPicture: the SoftImage of a picture name (the cache keeps it; callers borrow it
  // until their next load), or -1 after reporting "GRA:" + name + " がない". An empty name
  // empties the cache. `size` receives the picture's size when given.
  Handle Load(EngineContext& engine, std::string_view name, Size* size = nullptr);
  // Frees every entry.
  void Clear(Kit& kit);
  // True when the filters differ from those the cache saw at its last load.
  bool FiltersChanged(EngineContext& engine) const;

  const std::vector<Entry>& entries() const { return entries_; }
  int ring() const { return ring_; }
  int total_kib() const { return total_kib_; }

 private:
  void Evict(Kit& kit);
  std::vector<Entry> entries_;  // count = size()
  int ring_ = 0;
  int total_kib_ = 0;
  int32_t seen_colour_ = 0;
  int32_t seen_negative_ = 0;
};

// Tints a picture by the colour filter word (bits 24-26 mode, 16-23 red, 8-15 green,
// 0-7 blue) and inverts it when the negative filter's bit 0 is set.
void ApplyPictureFilters(render::Image& image, int32_t colour_filter, int32_t negative_filter);

// One drawable picture of a part cache.
struct PartEntry {
  std::string name;  // empty = unused
  Handle graph = kNoHandle;
  int width = 0;
  int height = 0;
  int age = 0;
};

// A part cache: entries age on every load and are emptied when their age runs out; a hit
// makes an entry young again. Bodies and background parts replace the youngest-aged
// entry, sprite parts only a free one.
class PartCache {
 public:
  enum class Policy { kLowestAge, kFreeOnly };
  PartCache(size_t size, int fresh_age, Policy policy) : entries_(size), fresh_age_(fresh_age), policy_(policy) {}
  PartCache(const PartCache&) = delete;
  PartCache& operator=(const PartCache&) = delete;

  // The entry index holding the picture, or -1 (missing picture, or no free entry).
  // An empty name empties the cache.
  int Load(EngineContext& engine, const std::string& name);
  void Clear(Kit& kit);
  // Empties every entry without deleting its picture (the kit dropped them all).
  void Forget() { std::fill(entries_.begin(), entries_.end(), PartEntry{}); }
  // The entry when it still holds `name` and a drawable picture.
  const PartEntry* Holding(int index, const std::string& name) const;
  void SetAge(int index, int age);
  const PartEntry& at(int index) const { return entries_.at(static_cast<size_t>(index)); }
  size_t size() const { return entries_.size(); }

 private:
  void Release(Kit& kit, PartEntry& e);
  std::vector<PartEntry> entries_;
  int fresh_age_;
  Policy policy_;
};

}  // namespace tsu
