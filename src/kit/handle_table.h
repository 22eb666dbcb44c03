// The table behind every family of kit handles: owned objects addressed by small numbers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tsu {

using Handle = int32_t;
constexpr Handle kNoHandle = -1;

// Freed numbers are reused lowest first, so handle numbers stay small and the same run
// gives the same numbers. A pointer from Get stays valid until the next Add or Clear.
template <typename T>
class HandleTable {
 public:
  Handle Add(T value) {
    auto free = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return !s.has_value(); });
    if (free != slots_.end()) {
      *free = std::move(value);
      return static_cast<Handle>(free - slots_.begin());
    }
    slots_.push_back(std::move(value));
    return static_cast<Handle>(slots_.size() - 1);
  }
  // nullptr for kNoHandle, a number never given and a removed one.
  T* Get(Handle h) {
    if (h < 0 || static_cast<size_t>(h) >= slots_.size() || !slots_[h]) return nullptr;
    return &*slots_[h];
  }
  const T* Get(Handle h) const { return const_cast<HandleTable*>(this)->Get(h); }
  // Removing a handle that names nothing does nothing.
  void Remove(Handle h) {
    if (Get(h)) slots_[h].reset();
  }
  void Clear() { slots_.clear(); }

 private:
  std::vector<std::optional<T>> slots_;
};

}  // namespace tsu
