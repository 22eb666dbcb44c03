// The browser build's CP932 table (generated into the build tree by scripts/cp932-table).
#include "base/cp932_table.h"

#ifdef __EMSCRIPTEN__
#include <algorithm>
#include <iterator>

namespace tsu {
namespace {

// Converts between double-byte CP932 codes and code points by binary search in two generated
// tables, one keyed by each side. Both share Find, whose lower_bound needs the entries sorted
// ascending by `a`.
struct Cp932Pair {
  uint16_t a, b;
};
#include "cp932_table.inc"

std::optional<uint16_t> Find(const Cp932Pair* begin, const Cp932Pair* end, uint32_t key) {
  const Cp932Pair* it = std::lower_bound(begin, end, key, [](const Cp932Pair& p, uint32_t k) { return p.a < k; });
  if (it == end || it->a != key) return std::nullopt;
  return it->b;
}

}  // namespace

std::optional<char32_t> Cp932ToCodePoint(uint16_t code) {
  auto point = Find(std::begin(kCp932Decode), std::end(kCp932Decode), code);
  return point ? std::optional<char32_t>(*point) : std::nullopt;
}

std::optional<uint16_t> CodePointToCp932(char32_t point) {
  // Table keys are 16 bits wide, so a larger point can have no entry.
  if (point > 0xFFFF) return std::nullopt;
  return Find(std::begin(kCp932Encode), std::end(kCp932Encode), point);
}

}  // namespace tsu
#endif
