// Picture codec: header, LZ stage, run-length stage and delta filter, both directions.
#include "formats/picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tsu {

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");

namespace {

// The run-length data of a real picture is never much longer than its raw bytes; a header
// claiming more is not allocated for.
uint64_t IntermediateCap(uint64_t raw) { return raw * 2 + 65536; }

// ---- LZ decoding ---------------------------------------------------------------------

// Copies a back-reference. `op + len + 15` stays inside the margin behind the target, so
// whole 16-byte chunks may be written.
inline void CopyMatch(uint8_t* op, size_t dist, size_t len) {
  const uint8_t* src = op - dist;
  if (dist >= 16) {
    std::memcpy(op, src, 16);
    std::memcpy(op + 16, src + 16, 16);
    for (size_t i = 32; i < len; i += 32) {
      std::memcpy(op + i, src + i, 16);
      std::memcpy(op + i + 16, src + i + 16, 16);
    }
    return;
  }
  if (dist == 1) {
    std::memset(op, src[0], len);
    return;
  }
  if (dist >= 8) {
    for (size_t i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
    return;
  }
  if (dist >= 4) {
    for (size_t i = 0; i < len; i += 4) std::memcpy(op + i, src + i, 4);
    return;
  }
  // Repeat the short pattern byte by byte until it spans 16 bytes, then copy chunks from a
  // whole number of periods back.
  size_t step = dist * ((16 + dist - 1) / dist);
  size_t first = std::min(len, step);
  for (size_t i = 0; i < first; ++i) op[i] = src[i];
  for (size_t i = first; i < len; i += 16) std::memcpy(op + i, op + i - step, 16);
}

// Length of a three-byte token by its last byte.
constexpr std::array<uint16_t, 256> kLongLength = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<uint16_t>(v + 3);
  t[0xFD] = 256;
  t[0xFE] = 1024;
  t[0xFF] = 4096;
  return t;
}();

// The control byte sits in the top bits of a word with a marker bit below it; when only the
// marker is left, all eight flags are used.
constexpr uint32_t kCtrlEmpty = 0x80000000u;
inline uint32_t LoadCtrl(uint8_t byte) { return (static_cast<uint32_t>(byte) << 24) | 0x00800000u; }

// The unchecked pass runs while at least kFastInput bytes of input remain, so no single
// step can read past the end; the checked pass finishes the tail.
constexpr ptrdiff_t kFastInput = 64;

struct LzState {
  const uint8_t* ip;
  const uint8_t* ie;
  uint8_t* ob;
  uint8_t* op;
  uint8_t* ot;
  uint32_t ctrl = kCtrlEmpty;
  bool broken = false;
};

void LzRunFast(LzState& s) {
  const uint8_t* ip = s.ip;
  const uint8_t* const ie = s.ie;
  uint8_t* const ob = s.ob;
  uint8_t* op = s.op;
  uint8_t* const ot = s.ot;
  uint32_t ctrl = s.ctrl;
  while (op < ot && ie - ip >= kFastInput) {
    if (ctrl == kCtrlEmpty) ctrl = LoadCtrl(*ip++);
    {
      // The literal flags before the next token flag (or the marker), copied together and
      // without a branch; often there are none. Bytes written past them are rewritten by
      // the next item before anything reads them.
      int n = std::countl_zero(ctrl);
      std::memcpy(op, ip, 8);
      op += n;
      ip += n;
      ctrl <<= n;
      if (ctrl == kCtrlEmpty) continue;
    }
    ctrl <<= 1;
    unsigned t = *ip++;
    size_t dist;
    size_t len;
    if (t >= 0x80) {
      // Two- and three-byte tokens are mixed about evenly; choosing between them without a
      // branch saves a misprediction per token.
      const unsigned three = (t >> 6) & 1;
      const unsigned u = ip[0];
      dist = (((t & 0x3F) << (4 + 4 * three)) | (u >> (4 - 4 * three))) + 1;
      const size_t mask = 0 - static_cast<size_t>(three);
      len = (kLongLength[ip[1]] & mask) | (((u & 0x0F) + 3) & ~mask);
      ip += 1 + three;
    } else if ((t & 3) == 3) {
      size_t n = (t >> 2) + 9;
      std::memcpy(op, ip, 16);
      std::memcpy(op + 16, ip + 16, 16);
      std::memcpy(op + 32, ip + 32, 16);
      op += n;
      ip += n;
      continue;
    } else {
      dist = (t >> 2) + 1;
      len = (t & 3) + 2;
    }
    if (dist > static_cast<size_t>(op - ob)) {
      s.broken = true;  // a reference before the first byte: the data is damaged
      break;
    }
    CopyMatch(op, dist, len);
    op += len;
  }
  s.ip = ip;
  s.op = op;
  s.ctrl = ctrl;
}

void LzRunChecked(LzState& s) {
  const uint8_t* ip = s.ip;
  const uint8_t* const ie = s.ie;
  uint8_t* const ob = s.ob;
  uint8_t* op = s.op;
  uint8_t* const ot = s.ot;
  uint32_t ctrl = s.ctrl;
  auto left = [&] { return static_cast<size_t>(ie - ip); };
  while (op < ot) {
    if (ctrl == kCtrlEmpty) {
      if (left() < 1) break;
      ctrl = LoadCtrl(*ip++);
    }
    bool token = (ctrl & 0x80000000u) != 0;
    ctrl <<= 1;
    if (left() < 1) break;
    if (!token) {
      *op++ = *ip++;
      continue;
    }
    unsigned t = *ip++;
    size_t dist;
    size_t len;
    if (t >= 0xC0) {
      if (left() < 2) break;
      dist = (((t & 0x3F) << 8) | ip[0]) + 1;
      len = kLongLength[ip[1]];
      ip += 2;
    } else if (t >= 0x80) {
      if (left() < 1) break;
      unsigned u = *ip++;
      dist = (((t & 0x3F) << 4) | (u >> 4)) + 1;
      len = (u & 0x0F) + 3;
    } else if ((t & 3) == 3) {
      size_t n = std::min<size_t>((t >> 2) + 9, left());
      std::memcpy(op, ip, n);
      op += n;
      ip += n;
      continue;
    } else {
      dist = (t >> 2) + 1;
      len = (t & 3) + 2;
    }
    if (dist > static_cast<size_t>(op - ob)) break;
    CopyMatch(op, dist, len);
    op += len;
  }
  s.ip = ip;
  s.op = op;
  s.ctrl = ctrl;
}

}  // namespace

// ---- public: LZ decoding -------------------------------------------------------------

size_t LzDecode(ByteSpan in, std::span<uint8_t> out, size_t target) {
  if (out.size() < kLzMargin) return 0;
  target = std::min(target, out.size() - kLzMargin);
  LzState s{in.data(), in.data() + in.size(), out.data(), out.data(), out.data() + target};
  LzRunFast(s);
  if (s.op < s.ot && !s.broken) LzRunChecked(s);
  return std::min(static_cast<size_t>(s.op - s.ob), target);
}

namespace {

// ---- run-length fill -----------------------------------------------------------------

void FillPattern(uint8_t* op, const uint8_t* value, size_t unit, size_t total) {
  if (total == 0) return;
  if (unit == 1) {
    std::memset(op, value[0], total);
    return;
  }
  size_t filled = std::min(unit, total);
  std::memcpy(op, value, filled);
  while (filled < total) {
    size_t n = std::min(filled, total - filled);
    std::memcpy(op + filled, op, n);
    filled += n;
  }
}

// ---- delta filter --------------------------------------------------------------------

// The running sums of the four byte lanes, and which lane the next byte belongs to.
struct DeltaState {
  std::array<uint8_t, 4> sums{};
  size_t phase = 0;
};

void UndoDeltaBytes(const uint8_t* in, uint8_t* out, size_t n, DeltaState& st) {
  size_t i = 0;
  auto scalar = [&](size_t end) {
    for (; i < end; ++i) {
      uint8_t& s = st.sums[st.phase];
      s = static_cast<uint8_t>(s + in[i]);
      out[i] = s;
      st.phase = (st.phase + 1) & 3;
    }
  };
  scalar(std::min(n, (4 - st.phase) & 3));
#if defined(__SSE2__)
  if (n - i >= 64) {
    uint32_t packed;
    std::memcpy(&packed, st.sums.data(), 4);
    __m128i carry = _mm_set1_epi32(static_cast<int>(packed));
    auto local = [](__m128i v) {
      v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
      return _mm_add_epi8(v, _mm_slli_si128(v, 8));
    };
    auto last = [](__m128i v) { return _mm_shuffle_epi32(v, 0xFF); };
    // Four vectors at a time: their own prefix sums do not wait for the carry, which then
    // costs one add and one shuffle per 64 bytes.
    for (; i + 64 <= n; i += 64) {
      __m128i v0 = local(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
      __m128i v1 = local(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16)));
      __m128i v2 = local(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32)));
      __m128i v3 = local(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48)));
      __m128i t0 = last(v0);
      __m128i t01 = _mm_add_epi8(t0, last(v1));
      __m128i t012 = _mm_add_epi8(t01, last(v2));
      v0 = _mm_add_epi8(v0, carry);
      v1 = _mm_add_epi8(v1, _mm_add_epi8(carry, t0));
      v2 = _mm_add_epi8(v2, _mm_add_epi8(carry, t01));
      v3 = _mm_add_epi8(_mm_add_epi8(v3, t012), carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), v1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 32), v2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 48), v3);
      carry = last(v3);
    }
    packed = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
    std::memcpy(st.sums.data(), &packed, 4);
  }
#endif
  scalar(n);
}

// ---- LZ encoding ---------------------------------------------------------------------

constexpr size_t kMaxDistance = 16384;
constexpr size_t kMaxMatch = 65536;
constexpr int kChainDepth = 24;
constexpr int kHashBits = 16;

struct Match {
  size_t len = 0;
  size_t dist = 0;
};

// Bytes of output a match of this shape costs, in eighths (the control bit is one eighth).
size_t TokenCost(size_t len, size_t dist) {
  if (len <= 4 && dist <= 32) return 9;
  if (len <= 18 && dist <= 1024) return 17;
  return 25 * ((len + 4095) / 4096);
}

// Eighths of a byte saved against sending the bytes as literals.
long Gain(const Match& m) {
  if (m.len == 0) return 0;
  return static_cast<long>(m.len * 9) - static_cast<long>(TokenCost(m.len, m.dist));
}

// A back-reference is taken only when it saves this many bytes over literals: every token
// costs the decoder a hard-to-predict branch, and shorter matches (common in noisy areas)
// make decoding several times slower for a few percent of size.
constexpr long kMinMatchSaving = 4;

bool Encodable(size_t len, size_t dist) {
  if (len < 2 || (len == 2 && dist > 32)) return false;
  return static_cast<long>(len) - static_cast<long>(TokenCost(len, dist) / 8) >= kMinMatchSaving;
}

class LzWriter {
 public:
  Bytes& out() { return out_; }
  void Literal(uint8_t b) {
    Bit(false);
    out_.push_back(b);
  }
  void LiteralRun(ByteSpan run) {  // 9 to 40 bytes
    Bit(true);
    out_.push_back(static_cast<uint8_t>(((run.size() - 9) << 2) | 3));
    out_.insert(out_.end(), run.begin(), run.end());
  }
  void Token(size_t len, size_t dist) {
    Bit(true);
    size_t d = dist - 1;
    if (len <= 4 && dist <= 32) {
      out_.push_back(static_cast<uint8_t>((d << 2) | (len - 2)));
    } else if (len <= 18 && dist <= 1024) {
      out_.push_back(static_cast<uint8_t>(0x80 | (d >> 4)));
      out_.push_back(static_cast<uint8_t>(((d & 0x0F) << 4) | (len - 3)));
    } else {
      out_.push_back(static_cast<uint8_t>(0xC0 | (d >> 8)));
      out_.push_back(static_cast<uint8_t>(d & 0xFF));
      out_.push_back(static_cast<uint8_t>(len == 4096 ? 0xFF : len == 1024 ? 0xFE : len == 256 ? 0xFD : len - 3));
    }
  }

 private:
  void Bit(bool token) {
    if (bits_ == 0) {
      ctrl_pos_ = out_.size();
      out_.push_back(0);
      bits_ = 8;
    }
    --bits_;
    if (token) out_[ctrl_pos_] |= static_cast<uint8_t>(1u << bits_);
  }

  Bytes out_;
  size_t ctrl_pos_ = 0;
  int bits_ = 0;
};

// The longest piece of a match that one token can carry, leaving a rest that another
// token can carry too (0 or at least 3).
size_t MatchChunk(size_t len, size_t dist) {
  if (len <= 4 && dist <= 32) return len;
  if (len <= 255) return len;
  for (size_t c : {size_t{4096}, size_t{1024}, size_t{256}, size_t{255}}) {
    if (c <= len && (len - c == 0 || len - c >= 3)) return c;
  }
  return len - 3;
}

class MatchFinder {
 public:
  // Small inputs get a small table, so encoding a tiny picture stays cheap.
  explicit MatchFinder(ByteSpan data)
      : data_(data),
        hash_bits_(std::clamp(static_cast<int>(std::bit_width(data.size())), 10, kHashBits)),
        head_(size_t{1} << hash_bits_, -1),
        prev_(data.size(), -1) {}

  void Insert(size_t pos) {
    if (pos + 3 > data_.size()) return;
    uint32_t h = Hash(pos);
    prev_[pos] = head_[h];
    head_[h] = static_cast<int32_t>(pos);
  }

  Match Find(size_t pos) const {
    Match best;
    size_t limit = std::min(data_.size() - pos, kMaxMatch);
    if (limit < 2) return best;
    auto consider = [&](size_t cand) {
      size_t dist = pos - cand;
      size_t len = Extend(cand, pos, limit);
      if (!Encodable(len, dist)) return;
      Match m{len, dist};
      if (Gain(m) > Gain(best)) best = m;
    };
    for (size_t d = 1; d <= 4 && d <= pos; ++d) consider(pos - d);
    if (limit < 3) return best;
    int32_t cand = head_[Hash(pos)];
    for (int depth = 0; depth < kChainDepth && cand >= 0; ++depth) {
      size_t c = static_cast<size_t>(cand);
      if (pos - c > kMaxDistance || best.len >= limit) break;
      // Only a candidate that matches one byte further than the best so far can beat it.
      if (pos - c > 4 && data_[c + best.len] == data_[pos + best.len]) consider(c);
      cand = prev_[c];
    }
    return best;
  }

 private:
  uint32_t Hash(size_t pos) const {
    uint32_t v = data_[pos] | (data_[pos + 1] << 8) | (data_[pos + 2] << 16);
    return (v * 2654435761u) >> (32 - hash_bits_);
  }
  size_t Extend(size_t a, size_t b, size_t limit) const {
    size_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, &data_[a + n], 8);
      std::memcpy(&y, &data_[b + n], 8);
      if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
      n += 8;
    }
    while (n < limit && data_[a + n] == data_[b + n]) ++n;
    return n;
  }

  ByteSpan data_;
  int hash_bits_;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
};

}  // namespace

// ---- public: stages ------------------------------------------------------------------

size_t RunLengthDecode(ByteSpan in, std::span<uint8_t> out, uint64_t raw_length) {
  const uint8_t* ip = in.data();
  const uint8_t* const ie = ip + in.size();
  uint8_t* const ob = out.data();
  const size_t cap = out.size();
  uint64_t written = 0;  // against the promised length, which decides where runs are cut
  while (written < raw_length && written < cap && ip < ie) {
    unsigned r = *ip++;
    if (r < 0x80) {
      size_t n = std::min<uint64_t>({r + 1u, raw_length - written, cap - written, static_cast<uint64_t>(ie - ip)});
      std::memcpy(ob + written, ip, n);
      ip += n;
      written += n;
      continue;
    }
    if (ie - ip < 1) break;
    uint64_t count = ((static_cast<uint64_t>(r & 0x1F) << 8) | *ip++) + 1;
    size_t unit = ((r >> 5) & 3) + 1;
    if (static_cast<size_t>(ie - ip) < unit) break;
    const uint8_t* value = ip;
    ip += unit;
    count = std::min(count, (raw_length - written) / unit);
    size_t total = static_cast<size_t>(std::min<uint64_t>(count * unit, cap - written));
    FillPattern(ob + written, value, unit, total);
    written += total;
  }
  return static_cast<size_t>(std::min<uint64_t>(written, cap));
}

void UndoDeltaFilter(ByteSpan in, std::span<uint8_t> out) {
  DeltaState st;
  UndoDeltaBytes(in.data(), out.data(), std::min(in.size(), out.size()), st);
}

Bytes ApplyDeltaFilter(ByteSpan raw) {
  Bytes out(raw.begin(), raw.end());
  for (size_t i = 4; i < raw.size(); ++i) out[i] = static_cast<uint8_t>(raw[i] - raw[i - 4]);
  return out;
}

Bytes LzEncode(ByteSpan raw) {
  LzWriter w;
  MatchFinder finder(raw);
  size_t lit_start = 0;
  auto flush_literals = [&](size_t end) {
    while (end - lit_start >= 9) {
      size_t n = std::min<size_t>(end - lit_start, 40);
      w.LiteralRun(raw.subspan(lit_start, n));
      lit_start += n;
    }
    for (; lit_start < end; ++lit_start) w.Literal(raw[lit_start]);
  };
  size_t pos = 0;
  while (pos < raw.size()) {
    Match m = finder.Find(pos);
    if (m.len > 0 && m.len < 64 && pos + 1 < raw.size()) {
      // One step of lazy matching: a clearly better match one byte on wins.
      finder.Insert(pos);
      Match next = finder.Find(pos + 1);
      if (Gain(next) > Gain(m) + 9) {
        ++pos;
        continue;
      }
      flush_literals(pos);
    } else if (m.len == 0) {
      finder.Insert(pos);
      ++pos;
      continue;
    } else {
      flush_literals(pos);
      finder.Insert(pos);
    }
    size_t left = m.len;
    while (left > 0) {
      size_t c = MatchChunk(left, m.dist);
      w.Token(c, m.dist);
      left -= c;
    }
    size_t end = pos + m.len;
    // Long runs need only their tail in the chains; the rest would crowd out variety.
    size_t from = m.len > 64 ? end - 16 : pos + 1;
    for (size_t p = from; p < end; ++p) finder.Insert(p);
    pos = end;
    lit_start = pos;
  }
  flush_literals(raw.size());
  return std::move(w.out());
}

Bytes RunLengthEncode(ByteSpan raw) {
  ByteWriter w;
  size_t lit_start = 0;
  auto flush_literals = [&](size_t end) {
    while (lit_start < end) {
      size_t n = std::min<size_t>(end - lit_start, 128);
      w.U8(static_cast<uint8_t>(n - 1));
      w.Append(raw.subspan(lit_start, n));
      lit_start += n;
    }
  };
  size_t pos = 0;
  const size_t n = raw.size();
  while (pos < n) {
    size_t best_unit = 0;
    size_t best_count = 0;
    long best_gain = 1;  // a run must save at least two bytes to break a literal stretch
    for (size_t unit = 1; unit <= 4; ++unit) {
      if (pos + 2 * unit > n) break;
      size_t count = 1;
      while (count < 8192 && pos + (count + 1) * unit <= n &&
             std::memcmp(&raw[pos], &raw[pos + count * unit], unit) == 0) {
        ++count;
      }
      long gain = static_cast<long>(count * unit) - static_cast<long>(2 + unit);
      if (count >= 2 && gain > best_gain) {
        best_gain = gain;
        best_unit = unit;
        best_count = count;
      }
    }
    if (best_unit == 0) {
      ++pos;
      continue;
    }
    flush_literals(pos);
    size_t c = best_count - 1;
    w.U8(static_cast<uint8_t>(0x80 | ((best_unit - 1) << 5) | (c >> 8)));
    w.U8(static_cast<uint8_t>(c & 0xFF));
    w.Append(raw.subspan(pos, best_unit));
    pos += best_count * best_unit;
    lit_start = pos;
  }
  flush_literals(n);
  return std::move(w.bytes());
}

namespace {

// LZ decoding followed by the delta filter, a block at a time: the LZ output lives in a
// small buffer that stays in cache (the last 16 KiB are all a back-reference can reach),
// and the picture itself is written once. Returns the bytes written to `out`.
size_t LzDecodeWithDelta(ByteSpan in, std::span<uint8_t> out) {
  constexpr size_t kHistory = kMaxDistance;
  constexpr size_t kBlock = 64 * 1024;
  const size_t target = out.size();
  auto work = std::unique_ptr<uint8_t[]>(new uint8_t[kHistory + kBlock + kLzMargin]);  // not cleared
  LzState s{in.data(), in.data() + in.size(), work.get(), work.get(), nullptr};
  DeltaState delta;
  size_t emitted = 0;
  while (emitted < target) {
    uint8_t* start = s.op;
    s.ot = start + std::min(kBlock, target - emitted);
    LzRunFast(s);
    if (s.op < s.ot && !s.broken) LzRunChecked(s);
    // A token may end past the block; those bytes are output all the same.
    size_t got = std::min(static_cast<size_t>(s.op - start), target - emitted);
    UndoDeltaBytes(start, out.data() + emitted, got, delta);
    emitted += got;
    if (s.op < s.ot || s.broken) break;  // the input ended or is damaged
    size_t keep = std::min(static_cast<size_t>(s.op - work.get()), kHistory);
    std::memmove(work.get(), s.op - keep, keep);
    s.op = work.get() + keep;
  }
  return emitted;
}

}  // namespace

// ---- public: whole pictures ----------------------------------------------------------

std::optional<PictureHeader> ParsePictureHeader(ByteSpan entry) {
  if (entry.size() < kPictureHeaderSize) return std::nullopt;
  ByteReader r(entry);
  r.Skip(2);
  PictureHeader h;
  h.flags = r.U8();
  h.bytes_per_pixel = r.U8();
  h.packed_length = r.U32();
  h.intermediate_length = r.U32();
  h.width = r.U16();
  h.height = r.U16();
  return h;
}

std::optional<DecodedPicture> DecodePicture(ByteSpan entry, size_t max_pixels) {
  auto header = ParsePictureHeader(entry);
  if (!header || header->width == 0 || header->height == 0) return std::nullopt;
  const size_t pixel_count = size_t{header->width} * header->height;
  if (pixel_count > max_pixels) return std::nullopt;

  ByteSpan packed = entry.subspan(kPictureHeaderSize);
  packed = packed.first(std::min<size_t>(packed.size(), header->packed_length));

  // Only the first width × height × 4 raw bytes reach the picture, whatever B says.
  const uint64_t raw_length = uint64_t{pixel_count} * header->bytes_per_pixel;
  const size_t image_bytes = pixel_count * 4;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(raw_length, image_bytes));

  DecodedPicture picture;
  picture.width = header->width;
  picture.height = header->height;
  const uint8_t stages = header->flags & (kPictureFlagRunLength | kPictureFlagDelta);
  size_t produced;
  if (stages == kPictureFlagDelta) {
    picture.pixels.resize(pixel_count);
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(picture.pixels.data()), image_bytes);
    produced = LzDecodeWithDelta(packed, bytes.first(wanted));
  } else {
    // The pixel vector doubles as the output buffer; its tail is the LZ copy margin.
    picture.pixels.resize(pixel_count + kLzMargin / 4);
    std::span<uint8_t> buffer(reinterpret_cast<uint8_t*>(picture.pixels.data()), picture.pixels.size() * 4);
    if (stages & kPictureFlagRunLength) {
      size_t inter_target =
          static_cast<size_t>(std::min<uint64_t>(header->intermediate_length, IntermediateCap(wanted)));
      auto inter = std::unique_ptr<uint8_t[]>(new uint8_t[inter_target + kLzMargin]);  // not cleared
      size_t inter_len = LzDecode(packed, std::span<uint8_t>(inter.get(), inter_target + kLzMargin), inter_target);
      produced = RunLengthDecode(ByteSpan(inter.get(), inter_len), buffer.first(wanted), raw_length);
    } else {
      produced = LzDecode(packed, buffer, wanted);
    }
    if (stages & kPictureFlagDelta) UndoDeltaFilter(buffer.first(produced), buffer);
    picture.pixels.resize(pixel_count);
  }
  // Whatever a damaged entry left unwritten reads as zero (this also clears the margin's
  // leftovers inside the picture).
  std::memset(reinterpret_cast<uint8_t*>(picture.pixels.data()) + produced, 0, image_bytes - produced);
  return picture;
}

std::optional<Bytes> EncodePicture(int width, int height, std::span<const uint32_t> pixels,
                                   const PictureEncodeOptions& options) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return std::nullopt;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (pixels.size() < count) return std::nullopt;
  ByteSpan raw(reinterpret_cast<const uint8_t*>(pixels.data()), count * 4);

  struct Candidate {
    uint8_t flags;
    uint32_t intermediate;
    Bytes packed;
  };
  std::optional<Candidate> best;
  auto consider = [&](uint8_t flags, ByteSpan stage) {
    Candidate c{flags, 0, {}};
    if (flags & kPictureFlagRunLength) {
      Bytes rle = RunLengthEncode(stage);
      c.intermediate = static_cast<uint32_t>(rle.size());
      c.packed = LzEncode(rle);
    } else {
      c.packed = LzEncode(stage);
    }
    // The run-length stage costs a whole extra pass when decoding, so it must make the
    // entry at least an eighth smaller to be chosen. On a tie the earlier candidate stays.
    auto weight = [](const Candidate& k) {
      return (k.flags & kPictureFlagRunLength) ? k.packed.size() * 8 : k.packed.size() * 7;
    };
    if (!best || weight(c) < weight(*best)) best = std::move(c);
  };
  Bytes delta;
  for (uint8_t flags : options.candidates) {
    if (!(flags & kPictureFlagDelta)) {
      consider(flags & kPictureFlagRunLength, raw);
      continue;
    }
    if (delta.empty()) delta = ApplyDeltaFilter(raw);
    consider(flags & (kPictureFlagDelta | kPictureFlagRunLength), delta);
  }
  if (!best) return std::nullopt;
  if (best->packed.size() > 0xFFFFFFFFu) return std::nullopt;

  ByteWriter w;
  w.U8('T');
  w.U8('P');
  w.U8(best->flags);
  w.U8(4);
  w.U32(static_cast<uint32_t>(best->packed.size()));
  w.U32(best->intermediate);
  w.U16(static_cast<uint16_t>(width));
  w.U16(static_cast<uint16_t>(height));
  w.Append(best->packed);
  return std::move(w.bytes());
}

}  // namespace tsu
