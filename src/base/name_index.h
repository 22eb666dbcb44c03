// A hash table of positions in a list of names, built once over the list, so that a look-up
// costs a probe or two instead of a walk of the whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tsu {

// The index only narrows the search: a look-up hands the caller the positions whose key hashes
// like the name, and the caller's own comparison decides. Positions are inserted in list order
// with linear probing and never removed, so positions of equal keys are met in list order: the
// first position the caller accepts is the one a walk from the start would have found, whatever
// the list holds (duplicates, names that only look alike, records no name can match).
class NameIndex {
 public:
  static uint64_t Hash(std::span<const uint8_t> key) {
    uint64_t h = 1469598103934665603ull;  // 64-bit FNV-1a, then a final mix for the low bits
    for (uint8_t b : key) h = (h ^ b) * 1099511628211ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }
  static uint64_t Hash(std::string_view key) {
    return Hash(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  }

  // `key_of(i)` for i in [0, count) gives the key of position i, or nullopt for a position that
  // no look-up can match (it is left out of the table).
  template <class KeyOf>
  void Build(size_t count, KeyOf key_of) {
    std::vector<Slot> items;
    items.reserve(count);
    for (size_t i = 0; i < count && i < kEmpty; ++i) {
      if (auto key = key_of(i)) items.push_back({Hash(*key), static_cast<uint32_t>(i)});
    }
    size_t capacity = 4;
    while (capacity < items.size() * 2) capacity *= 2;
    slots_.assign(items.empty() ? 0 : capacity, Slot{0, kEmpty});
    mask_ = capacity - 1;
    for (const Slot& item : items) {
      size_t at = item.hash & mask_;
      while (slots_[at].position != kEmpty) at = (at + 1) & mask_;
      slots_[at] = item;
    }
    size_ = items.size();
  }

  // The first position (in list order) whose key hashes like `key` and for which `accept(i)`
  // is true.
  template <class Key, class Accept>
  std::optional<size_t> Find(const Key& key, Accept accept) const {
    if (slots_.empty()) return std::nullopt;
    const uint64_t h = Hash(key);
    for (size_t at = h & mask_; slots_[at].position != kEmpty; at = (at + 1) & mask_) {
      if (slots_[at].hash == h && accept(size_t{slots_[at].position})) return slots_[at].position;
    }
    return std::nullopt;
  }

  size_t size() const { return size_; }
  size_t MemoryBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint64_t hash;
    uint32_t position;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace tsu
