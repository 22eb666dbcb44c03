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
// like the name, and the caller's own comparison decides. Every position of one hash shares one
// bucket, which keeps them in list order: the first position the caller accepts is the one a walk
// from the start would have found, whatever the list holds (duplicates, names that only look
// alike, records no name can match). A name repeated any number of times costs one slot, so
// building stays linear in the list and a look-up of another name never walks past the repeats.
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
    slots_.clear();
    next_.clear();
    buckets_ = 0;
    size_ = 0;
    for (size_t i = 0; i < count && i < kNone; ++i) {
      if (auto key = key_of(i)) Insert(Hash(*key), static_cast<uint32_t>(i), count);
    }
  }

  // The first position (in list order) whose key hashes like `key` and for which `accept(i)`
  // is true.
  template <class Key, class Accept>
  std::optional<size_t> Find(const Key& key, Accept accept) const {
    if (slots_.empty()) return std::nullopt;
    const uint64_t h = Hash(key);
    for (size_t at = h & mask_; slots_[at].first != kNone; at = (at + 1) & mask_) {
      if (slots_[at].hash != h) continue;
      for (uint32_t p = slots_[at].first; p != kNone; p = next_.empty() ? kNone : next_[p]) {
        if (accept(size_t{p})) return p;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  size_t size() const { return size_; }        // positions indexed
  size_t buckets() const { return buckets_; }  // distinct hashes among them
  size_t MemoryBytes() const { return slots_.capacity() * sizeof(Slot) + next_.capacity() * sizeof(uint32_t); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;  // an empty slot, the end of a bucket
  // One hash: its first and last position; the positions between are chained through next_.
  struct Slot {
    uint64_t hash;
    uint32_t first;
    uint32_t last;
  };

  void Insert(uint64_t hash, uint32_t position, size_t count) {
    if ((buckets_ + 1) * 2 > slots_.size()) Grow();
    size_t at = hash & mask_;
    for (; slots_[at].first != kNone; at = (at + 1) & mask_) {
      if (slots_[at].hash != hash) continue;
      // Made on the first repeat only: a list of distinct names needs no chain.
      if (next_.empty()) next_.assign(count < kNone ? count : kNone, kNone);
      next_[slots_[at].last] = position;
      slots_[at].last = position;
      ++size_;
      return;
    }
    slots_[at] = {hash, position, position};
    ++buckets_;
    ++size_;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, Slot{0, kNone, kNone});
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.first == kNone) continue;
      size_t at = slot.hash & mask_;
      while (slots_[at].first != kNone) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> next_;  // per position, the next position of its bucket
  size_t mask_ = 0;
  size_t buckets_ = 0;
  size_t size_ = 0;
};

}  // namespace tsu
