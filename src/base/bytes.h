// Bounded little-endian readers and writers over byte spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsu {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

// The first byte is the low one: 34 12 in memory gives 0x1234. Building the value from bytes works
// on any host byte order and alignment; the caller guarantees two readable bytes.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  // Each byte is widened before its shift, because a plain int would overflow when p[3] is 0x80 or
  // more.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t LoadU64(const uint8_t* p) {
  // The high half is widened first, as shifting a 32-bit value by 32 is undefined.
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}

// Reads fields in order; a read past the end sets the failed flag and yields zeros, so a
// decoder checks `ok()` once after a group of reads.
class ByteReader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the reader and the spans Take returns.
  explicit ByteReader(ByteSpan data) : data_(data) {}

  ByteSpan data() const { return data_; }
  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  bool ok() const { return ok_; }
  void Seek(size_t pos) {
    // The position just past the last byte is valid. Anything beyond is clamped there and clears
    // `ok_`, which no later Seek sets again.
    if (pos > data_.size()) ok_ = false;
    pos_ = pos > data_.size() ? data_.size() : pos;
  }
  // Compares with what is left before adding, so a huge `n` cannot wrap around; size + 1 is a
  // deliberately bad position that makes Seek fail.
  void Skip(size_t n) { Seek(n > remaining() ? data_.size() + 1 : pos_ + n); }

  uint8_t U8() { return Has(1) ? data_[pos_++] : 0; }
  // The value is loaded at the old position before Advance moves it.
  uint16_t U16() { return Has(2) ? Advance(LoadU16(&data_[pos_]), 2) : 0; }
  uint32_t U32() { return Has(4) ? Advance(LoadU32(&data_[pos_]), 4) : 0; }
  uint64_t U64() { return Has(8) ? Advance(LoadU64(&data_[pos_]), 8) : 0; }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  ByteSpan Take(size_t n) {
    // A failed Take and Take(0) both return an empty span; only `ok()` tells them apart.
    if (!Has(n)) return {};
    ByteSpan s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A fixed-width text field, cut at its first NUL.
  std::string FixedString(size_t n) {
    // All `n` bytes are consumed even when the text ends earlier, so the next field starts in the
    // right place.
    ByteSpan s = Take(n);
    std::string out(reinterpret_cast<const char*>(s.data()), s.size());
    if (auto z = out.find('\0'); z != std::string::npos) out.resize(z);
    return out;
  }

 private:
  bool Has(size_t n) {
    if (n > remaining()) {
      ok_ = false;
      // Jumping to the end makes later reads fail as well: with 3 bytes left, U32 yields 0, and so
      // does a U8 after it.
      pos_ = data_.size();
      return false;
    }
    return true;
  }
  template <typename T>
  T Advance(T v, size_t n) {
    pos_ += n;
    return v;
  }

  ByteSpan data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends little-endian fields to a byte vector.
class ByteWriter {
 public:
  Bytes& bytes() { return out_; }
  size_t size() const { return out_.size(); }
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Append(ByteSpan s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Append(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // A fixed-width text field, NUL-padded (and cut when too long).
  void FixedString(std::string_view s, size_t n) {
    // Text of `n` or more characters fills the field and leaves no terminating NUL.
    for (size_t i = 0; i < n; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  // Overwrites bytes already appended, so `at + 2` must not exceed size(); the index is not
  // checked and the vector does not grow.
  void PatchU16(size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }

 private:
  Bytes out_;
};

}  // namespace tsu
