// Reads and writes the kit's archives: header, key, table block, LZ stream and look-up.
#include "formats/kit_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "base/sjis.h"

namespace tsu {
namespace {

// Reads and writes an archive made of a scrambled header, a data area and a table block holding
// names, file entries and directory records. KitArchive::Open settles the key and version, loads
// the table block into memory and builds per-directory name indexes; Find then walks a path to an
// entry, and Read fetches, unscrambles and, where needed, decompresses its bytes. Offsets taken
// from the table are checked against its size before use, since they come from the file.
// WriteKitArchive produces the same layout, so its field order and key positions must stay in step
// with the reading code.
constexpr uint16_t kSignature = 0x5844;  // "DX"
// All ones marks an absent value: the parent of the root directory, or the stored size of an
// uncompressed file.
constexpr uint64_t kNone64 = ~uint64_t{0};
constexpr uint32_t kNone32 = ~uint32_t{0};
// Stands in for the key characters when the key text is empty.
constexpr uint8_t kKeyFill = 0xAA;
// Per-position rule of the key: complement on even positions, nibble swap on 1, 5, 9,
// then a left rotation and an exclusive-or. Chosen together with our packing tool.
constexpr std::array<uint8_t, kKitKeySize> kKeyRotate{1, 3, 5, 7, 2, 4, 6, 1, 3, 5, 7, 2};
constexpr std::array<uint8_t, kKitKeySize> kKeyXor{0x5A, 0xC3, 0x17, 0x8E, 0x69, 0xB4,
                                                   0x2D, 0xF0, 0x3B, 0xA6, 0x71, 0xDC};
// Output size and stream size of four bytes each, then the marker byte.
constexpr size_t kStreamHeader = 9;
// Worst-case expansion of one token (4 input bytes to 8195 output bytes), used to refuse
// a declared size that the stream could never produce.
constexpr uint64_t kMaxExpansion = 2049;
// Limits the recursion of ListDir, so directory records that refer back to each other cannot
// exhaust the stack.
constexpr int kMaxDepth = 64;

// The shift happens in int, and the cast drops the bits that left the byte: 0x81 rotated by 1 is
// 0x102 | 0x01, cut to 0x03.
uint8_t RotateLeft(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

// Code page 0, which archives before version 4 get, falls to the default and has no lead bytes.
bool IsLead(uint8_t b, uint32_t code_page) {
  switch (code_page) {
    case 932:
      return IsSjisLead(b);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

// Wraps modulo 65536. Reader and writer both compute it over the padded search form; the zero
// padding does not change it.
uint16_t Sum(ByteSpan s) {
  uint16_t sum = 0;
  for (uint8_t b : s) sum = static_cast<uint16_t>(sum + b);
  return sum;
}

// Splits on "\" and "/" without cutting a double-byte character whose second byte is "\".
std::vector<std::string> SplitPath(std::string_view path, uint32_t code_page, bool single_byte) {
  // Starts with one empty part, and separators add further ones, so "a\b" gives two parts, a
  // leading separator gives an empty first part and a trailing one an empty last part. Callers
  // decide what empty parts mean.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < path.size(); ++i) {
    auto b = static_cast<uint8_t>(path[i]);
    // A lead byte at the very end of the path has no partner and is handled as an ordinary byte.
    if (!single_byte && IsLead(b, code_page) && i + 1 < path.size()) {
      parts.back() += path.substr(i, 2);
      ++i;
      continue;
    }
    if (b == '\\' || b == '/') {
      parts.emplace_back();
      continue;
    }
    parts.back() += static_cast<char>(b);
  }
  return parts;
}

// Returns true and leaves `out` untouched when the sum would not fit in 64 bits.
bool AddOverflows(uint64_t a, uint64_t b, uint64_t& out) {
  if (a > kNone64 - b) return true;
  out = a + b;
  return false;
}

}  // namespace

// Repeats the key text to kKitKeySize bytes and mixes each by its position; text beyond that
// length has no effect. For "AB", byte 0 is 0x41, complemented to 0xBE, rotated by 1 to 0x7D, and
// 0x7D ^ 0x5A gives 0x27. Byte 1 is 0x42, swapped to 0x24, rotated by 3 to 0x21, and 0x21 ^ 0xC3
// gives 0xE2.
KitKey MakeKitKey(std::string_view key_text) {
  KitKey key;
  for (size_t i = 0; i < kKitKeySize; ++i) {
    uint8_t b = key_text.empty() ? kKeyFill : static_cast<uint8_t>(key_text[i % key_text.size()]);
    if (i % 2 == 0) b = static_cast<uint8_t>(~b);
    if (i % 4 == 1) b = RotateLeft(b, 4);
    key[i] = static_cast<uint8_t>(RotateLeft(b, kKeyRotate[i]) ^ kKeyXor[i]);
  }
  return key;
}

// Exclusive-or undoes itself, so the writer calls this same function to scramble. `position`
// selects the key byte for the first data byte; both sides must pass the same one.
void KitUnscramble(std::span<uint8_t> data, const KitKey& key, uint64_t position) {
  size_t k = static_cast<size_t>(position % kKitKeySize);
  for (uint8_t& b : data) {
    b ^= key[k];
    if (++k == kKitKeySize) k = 0;
  }
}

// Upper-cases ASCII letters and pads with zeros. Double-byte characters are copied whole, because
// their second byte can fall in the range 'a' to 'z' and must not change.
Bytes KitSearchForm(std::string_view name, uint32_t code_page, bool single_byte) {
  Bytes out;
  out.reserve(name.size() + 4);
  for (size_t i = 0; i < name.size(); ++i) {
    auto b = static_cast<uint8_t>(name[i]);
    if (!single_byte && IsLead(b, code_page) && i + 1 < name.size()) {
      out.push_back(b);
      out.push_back(static_cast<uint8_t>(name[++i]));
      continue;
    }
    out.push_back(b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b);
  }
  // Adds at least one zero byte: three bytes become 4, but four become 8. NameMatches relies on
  // the length being a multiple of 4.
  out.resize((out.size() / 4 + 1) * 4, 0);
  return out;
}

// --- LZ stream ------------------------------------------------------------------------

std::optional<Bytes> KitDecompress(ByteSpan stream) {
  // The stream mixes literal bytes with tokens introduced by a marker byte; a token copies earlier
  // output. Malformed input ends in nullopt, and each read and copy is bounded by the stream and
  // output sizes first.
  if (stream.size() < kStreamHeader) return std::nullopt;
  const uint32_t out_size = LoadU32(stream.data());
  const uint32_t stream_size = LoadU32(stream.data() + 4);
  const uint8_t marker = stream[8];
  // The stated size includes the nine header bytes; input beyond it is ignored.
  if (stream_size < kStreamHeader || stream_size > stream.size()) return std::nullopt;
  // Runs before the output is allocated, so a short stream cannot demand a huge buffer.
  if (out_size > (uint64_t{stream_size} - kStreamHeader) * kMaxExpansion) return std::nullopt;
  const uint8_t* in = stream.data();
  size_t ip = kStreamHeader;
  const size_t end = stream_size;
  Bytes out(out_size);
  size_t op = 0;
  while (ip < end) {
    if (in[ip] != marker) {
      // A run of literals up to the next marker, copied at once.
      const void* hit = std::memchr(in + ip, marker, end - ip);
      size_t run = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - (in + ip)) : end - ip;
      if (run > out_size - op) return std::nullopt;
      std::memcpy(out.data() + op, in + ip, run);
      op += run;
      ip += run;
      continue;
    }
    if (ip + 1 >= end) return std::nullopt;
    uint8_t code = in[ip + 1];
    ip += 2;
    // A doubled marker stands for one literal byte of that value.
    if (code == marker) {
      if (op >= out_size) return std::nullopt;
      out[op++] = marker;
      continue;
    }
    // The writer raises codes at or above the marker by one so that a code cannot look like a
    // doubled marker. With marker 0x10, code 0x10 is stored as 0x11 and lowered again here.
    if (code > marker) --code;
    // The code holds the low five length bits at the top, then a flag for one more length byte,
    // then two bits giving the number of extra distance bytes.
    size_t length = code >> 3;
    if (code & 4) {
      if (ip >= end) return std::nullopt;
      length |= static_cast<size_t>(in[ip++]) << 5;
    }
    // Lengths are stored less 4, the shortest match. The largest is 31 | (255 << 5) = 8191, plus 4
    // = 8195.
    length += 4;
    const int field = code & 3;
    // Field value 3 has no meaning; for the others, field + 1 distance bytes must still be
    // present.
    if (field == 3 || ip + static_cast<size_t>(field) + 1 > end) return std::nullopt;
    size_t distance = in[ip];
    if (field >= 1) distance |= static_cast<size_t>(in[ip + 1]) << 8;
    if (field == 2) distance |= static_cast<size_t>(in[ip + 2]) << 16;
    ip += static_cast<size_t>(field) + 1;
    // Distance is stored less 1, since 0 would refer to the byte being written.
    distance += 1;
    if (distance > op || length > out_size - op) return std::nullopt;
    uint8_t* dst = out.data() + op;
    const uint8_t* src = dst - distance;
    // memcpy needs separate ranges. When the distance is shorter than the length, the source runs
    // into bytes just written, so the copy must go forward byte by byte: distance 1 and length 5
    // repeat the last byte five times.
    if (distance >= length) {
      std::memcpy(dst, src, length);
    } else {
      for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    op += length;
  }
  // The loop stops when input runs out, so an output that was not filled completely is caught
  // here.
  if (op != out_size) return std::nullopt;
  return out;
}

// Greedy matching over hash chains of four-byte sequences, producing the stream KitDecompress
// reads. Empty input gives a bare nine-byte header.
Bytes KitCompress(ByteSpan data) {
  std::array<size_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  // The least frequent byte costs the fewest doubled literals; on a tie the lowest value is taken.
  const auto marker = static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());

  ByteWriter w;
  w.U32(static_cast<uint32_t>(data.size()));
  w.U32(0);  // stream size, patched below
  w.U8(marker);

  constexpr int kHashBits = 17;
  constexpr size_t kMaxDistance = size_t{1} << 24;
  constexpr size_t kMaxLength = 8191 + 4;
  constexpr int kChainDepth = 16;
  // `head` holds the newest position per hash and `prev` links to the one before it, with -1
  // ending a chain.
  std::vector<int32_t> head(size_t{1} << kHashBits, -1);
  std::vector<int32_t> prev(data.size(), -1);
  auto hash = [&](size_t i) { return static_cast<size_t>((LoadU32(&data[i]) * 2654435761u) >> (32 - kHashBits)); };
  auto insert = [&](size_t i) {
    // The hash reads four bytes, so the last three positions cannot be entered.
    if (i + 4 > data.size()) return;
    size_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int32_t>(i);
  };
  auto literal = [&](uint8_t b) {
    w.U8(b);
    if (b == marker) w.U8(b);
  };

  size_t i = 0;
  while (i < data.size()) {
    size_t best_len = 0;
    size_t best_dist = 0;
    if (i + 4 <= data.size()) {
      const size_t limit = std::min(kMaxLength, data.size() - i);
      int32_t cand = head[hash(i)];
      for (int depth = 0; cand >= 0 && depth < kChainDepth; ++depth, cand = prev[static_cast<size_t>(cand)]) {
        const size_t c = static_cast<size_t>(cand);
        // Chains run from newest to oldest, so distances grow along them and later candidates
        // would be too far as well.
        if (i - c > kMaxDistance) break;
        size_t len = 0;
        while (len < limit && data[c + len] == data[i + len]) ++len;
        // Strictly greater keeps the nearest of equally long matches, which may need fewer
        // distance bytes. A match may extend past `i` itself, which the decoder's bytewise copy
        // reproduces.
        if (len > best_len) {
          best_len = len;
          best_dist = i - c;
          if (len == limit) break;
        }
      }
    }
    const size_t field = best_dist <= 0x100 ? 0 : best_dist <= 0x10000 ? 1 : 2;
    // The extra length byte starts at length 36. A token takes 3 + extra + field bytes, so a match
    // of 4 at distance 300 costs 4 bytes, saves nothing and is written as literals.
    const size_t extra = best_len >= 4 && best_len - 4 > 31 ? 1 : 0;
    // A token costs the marker, the code, its length byte and the distance field.
    if (best_len < 4 || best_len <= 3 + extra + field) {
      literal(data[i]);
      insert(i);
      ++i;
      continue;
    }
    const size_t n = best_len - 4;
    // Length 40 at distance 300: n is 36, so the code is (4 << 3) | 4 | 1 = 0x25, the length byte
    // is 1, and distance 299 follows as 0x2B, 0x01.
    auto code = static_cast<uint8_t>(((n & 31) << 3) | (extra ? 4 : 0) | field);
    w.U8(marker);
    // The largest code is (31 << 3) | 4 | 2 = 254, so adding one still fits a byte.
    w.U8(code < marker ? code : static_cast<uint8_t>(code + 1));
    if (extra) w.U8(static_cast<uint8_t>(n >> 5));
    const size_t d = best_dist - 1;
    w.U8(static_cast<uint8_t>(d));
    if (field >= 1) w.U8(static_cast<uint8_t>(d >> 8));
    if (field == 2) w.U8(static_cast<uint8_t>(d >> 16));
    // Positions inside the match are entered too, so later matches can start there.
    for (size_t k = 0; k < best_len; ++k) insert(i + k);
    i += best_len;
  }
  w.PatchU32(4, static_cast<uint32_t>(w.size()));
  return std::move(w.bytes());
}

// --- Sources --------------------------------------------------------------------------

bool SpanSource::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  // Comparing against the remaining length avoids an overflow in offset + size. A read either
  // succeeds in full or leaves `out` unchanged.
  if (offset > data_.size() || out.size() > data_.size() - offset) return false;
  std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

bool BytesSource::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  return SpanSource(data_).ReadAt(offset, out);
}

// --- Reader ---------------------------------------------------------------------------

std::unique_ptr<KitArchive> KitArchive::Open(std::unique_ptr<KitArchiveSource> source, std::string_view key_text) {
  if (!source) return nullptr;
  const uint64_t file_size = source->Size();
  std::array<uint8_t, 48> header{};
  // Four bytes are enough for signature and version, and the version decides how long the header
  // is.
  if (!source->ReadAt(0, std::span(header).first(4))) return nullptr;

  KitKey key = MakeKitKey(key_text);
  auto reads_signature = [&](const KitKey& k) {
    return static_cast<uint16_t>((header[0] ^ k[0]) | ((header[1] ^ k[1]) << 8)) == kSignature;
  };
  // Tries the key made from the caller's text first, then the fixed second key. Whichever reveals
  // the signature is used for the rest of the archive.
  if (!reads_signature(key)) {
    if (!reads_signature(kKitSecondKey)) return nullptr;
    key = kKitSecondKey;
  }
  const int version = (header[2] ^ key[2]) | ((header[3] ^ key[3]) << 8);
  if (version < 1 || version > kKitMaxVersion) return nullptr;

  const size_t header_size = version >= 6 ? 48 : version >= 4 ? 28 : 24;
  // Rereads the header from the start, so the four bytes already fetched are still scrambled and
  // get unscrambled once together with the rest.
  if (!source->ReadAt(0, std::span(header).first(header_size))) return nullptr;
  KitUnscramble(std::span(header).first(header_size), key, 0);

  auto archive = std::unique_ptr<KitArchive>(new KitArchive());
  archive->version_ = version;
  archive->key_ = key;
  const uint8_t* h = header.data();
  // The table size is 32-bit in both header layouts; the offsets after it widen from version 6 on.
  const uint64_t table_size = LoadU32(h + 4);
  uint64_t table_offset = 0;
  if (version >= 6) {
    archive->data_area_ = LoadU64(h + 8);
    table_offset = LoadU64(h + 16);
    archive->file_table_ = LoadU64(h + 24);
    archive->dir_table_ = LoadU64(h + 32);
    archive->code_page_ = LoadU32(h + 40);
    archive->single_byte_ = LoadU32(h + 44) != 0;
  } else {
    archive->data_area_ = LoadU32(h + 8);
    table_offset = LoadU32(h + 12);
    archive->file_table_ = LoadU32(h + 16);
    archive->dir_table_ = LoadU32(h + 20);
    // Headers before version 4 end ahead of the code page, and their names are treated as
    // single-byte.
    archive->code_page_ = version >= 4 ? LoadU32(h + 24) : 0;
    archive->single_byte_ = version < 4;
  }
  // The table block must lie inside the file before anything is allocated for it.
  if (table_size > file_size || table_offset > file_size - table_size) return nullptr;
  if (archive->file_table_ > table_size || archive->dir_table_ > table_size) return nullptr;
  archive->table_.resize(static_cast<size_t>(table_size));
  if (!source->ReadAt(table_offset, archive->table_)) return nullptr;
  // From version 5 on the key starts at 0 for this block; earlier it follows the block's offset in
  // the file.
  KitUnscramble(archive->table_, key, version >= 5 ? 0 : table_offset);
  // Find and List both start at directory record 0, so an archive without a readable one is
  // refused.
  if (!archive->Dir(0)) return nullptr;
  archive->source_ = std::move(source);
  // Has to come after the table is unscrambled and the version and table offsets are set, since it
  // walks the directories through Dir and EntryAt.
  archive->BuildIndexes();
  return archive;
}

// Versions 2 to 5 use five 32-bit fields plus 24 bytes of times, 44 in all. Version 1 lacks the
// stored size and has 40; version 6 widens the fields to 64 bits.
size_t KitArchive::EntrySize() const {
  if (version_ >= 6) return 64;
  return version_ >= 2 ? 44 : 40;
}

// `offset` is relative to the directory table. A record that would reach past the table block
// gives nullopt.
std::optional<KitArchive::DirRecord> KitArchive::Dir(uint64_t offset) const {
  uint64_t at = 0;
  if (AddOverflows(dir_table_, offset, at) || at > table_.size() || DirRecordSize() > table_.size() - at)
    return std::nullopt;
  const uint8_t* p = table_.data() + at;
  if (Wide()) return DirRecord{LoadU64(p), LoadU64(p + 8), LoadU64(p + 16), LoadU64(p + 24)};
  // Just the parent can be absent, so it alone is widened; callers can then compare with kNone64
  // for either layout.
  auto widen = [](uint32_t v) { return v == kNone32 ? kNone64 : uint64_t{v}; };
  return DirRecord{LoadU32(p), widen(LoadU32(p + 4)), LoadU32(p + 8), LoadU32(p + 12)};
}

std::optional<KitEntry> KitArchive::EntryAt(uint64_t offset) const {
  uint64_t at = 0;
  if (AddOverflows(file_table_, offset, at) || at > table_.size() || EntrySize() > table_.size() - at)
    return std::nullopt;
  const uint8_t* p = table_.data() + at;
  KitEntry e;
  if (Wide()) {
    e.name_offset = LoadU64(p);
    e.attributes = LoadU64(p + 8);
    // Bytes 16 to 39 hold the three times, which are skipped.
    e.data_offset = LoadU64(p + 40);
    e.data_size = LoadU64(p + 48);
    e.stored_size = LoadU64(p + 56);
    e.compressed = e.stored_size != kNone64;
  } else {
    e.name_offset = LoadU32(p);
    e.attributes = LoadU32(p + 4);
    e.data_offset = LoadU32(p + 32);
    e.data_size = LoadU32(p + 36);
    e.stored_size = version_ >= 2 ? LoadU32(p + 40) : kNone32;
    e.compressed = version_ >= 2 && e.stored_size != kNone32;
  }
  return e;
}

// A name record is a length in four-byte words, a checksum, the search form and then the name as
// written, both of the same width. Length and checksum are compared first, so most mismatches end
// before the bytes are compared.
bool KitArchive::NameMatches(uint64_t name_offset, ByteSpan search, uint16_t sum) const {
  if (name_offset > table_.size() || table_.size() - name_offset < 4) return false;
  const uint8_t* p = table_.data() + name_offset;
  const size_t words = LoadU16(p);
  if (words * 4 != search.size() || LoadU16(p + 2) != sum) return false;
  if (table_.size() - name_offset - 4 < search.size()) return false;
  return std::equal(search.begin(), search.end(), p + 4);
}

std::string KitArchive::WrittenName(uint64_t name_offset) const {
  if (name_offset > table_.size() || table_.size() - name_offset < 4) return {};
  const uint8_t* p = table_.data() + name_offset;
  const size_t width = size_t{LoadU16(p)} * 4;
  // The written name lies after the search form, so twice the width must fit.
  if (table_.size() - name_offset - 4 < 2 * width) return {};
  std::string name(reinterpret_cast<const char*>(p + 4 + width), width);
  if (auto z = name.find('\0'); z != std::string::npos) name.resize(z);
  return name;
}

// Number of entries a walk can really reach, which may be less than the directory record claims.
uint64_t KitArchive::ScannedCount(const DirRecord& dir) const {
  const uint64_t entry_size = EntrySize();
  uint64_t i = 0;
  for (; i < dir.count; ++i) {
    // The bound on `i` comes before the multiplication and ends the walk for an absurd count.
    if (i > table_.size() / entry_size || !EntryAt(dir.first + i * entry_size)) break;
  }
  return i;
}

std::optional<KitEntry> KitArchive::FindIn(const DirRecord& dir, ByteSpan search, uint16_t sum, bool directory) const {
  const uint64_t entry_size = EntrySize();
  auto accept = [&](uint64_t i) -> std::optional<KitEntry> {
    // The checks run against the entry itself, so a file and a directory of the same name are told
    // apart by `directory`.
    auto e = EntryAt(dir.first + i * entry_size);
    if (e && e->IsDirectory() == directory && NameMatches(e->name_offset, search, sum)) return e;
    return std::nullopt;
  };
  if (auto index = dir_indexes_.find({dir.first, dir.count}); index != dir_indexes_.end()) {
    // The index holds the positions a walk reaches, by their stored search form; a name that
    // matches has that form, so the candidates include every match, in walk order.
    auto first = index->second.Find(search, [&](size_t i) { return accept(i).has_value(); });
    return first ? accept(*first) : std::nullopt;
  }
  // Used for directories that BuildIndexes left out when its budget ran short; it stops at the
  // same points as ScannedCount, so both routes see the same entries.
  for (uint64_t i = 0; i < dir.count; ++i) {
    if (i > table_.size() / entry_size) break;
    if (!EntryAt(dir.first + i * entry_size)) break;
    if (auto e = accept(i)) return e;
  }
  return std::nullopt;
}

void KitArchive::BuildIndexes() {
  const uint64_t entry_size = EntrySize();
  // Each directory is indexed once, and all of them together index at most this many entries,
  // whatever a damaged table claims; the rest are walked as before.
  uint64_t budget = table_.size() / entry_size * 4 + 16;
  std::vector<DirRecord> queue;
  if (auto root = Dir(0)) queue.push_back(*root);
  for (size_t q = 0; q < queue.size(); ++q) {
    // Copied, not referenced: the callback below appends to `queue`, which may reallocate and
    // leave a reference dangling.
    const DirRecord dir = queue[q];
    // Also ends cycles, since a directory reached a second time has the same first entry and
    // count.
    if (dir_indexes_.count({dir.first, dir.count})) continue;
    const uint64_t count = ScannedCount(dir);
    if (count > budget) break;
    budget -= count;
    NameIndex& index = dir_indexes_[{dir.first, dir.count}];
    index.Build(static_cast<size_t>(count), [&](size_t i) -> std::optional<ByteSpan> {
      auto e = EntryAt(dir.first + i * entry_size);
      if (!e) return std::nullopt;
      if (e->IsDirectory()) {
        // Queued before the name is checked, so a directory whose name is unreadable still has its
        // contents indexed.
        if (auto sub = Dir(e->data_offset)) queue.push_back(*sub);
      }
      const uint64_t at = e->name_offset;
      if (at > table_.size() || table_.size() - at < 4) return std::nullopt;
      const size_t width = size_t{LoadU16(table_.data() + at)} * 4;
      if (table_.size() - at - 4 < width) return std::nullopt;
      return ByteSpan(table_.data() + at + 4, width);
    });
  }
}

// Follows the path from the root and returns files only; a path that ends at a directory gives
// nullopt.
std::optional<KitEntry> KitArchive::Find(std::string_view path) const {
  auto parts = SplitPath(path, code_page_, single_byte_);
  auto dir = Dir(0);
  for (size_t i = 0; i < parts.size() && dir; ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part.empty() && i == 0 && !last) continue;  // leading separator: the root
    if (last) {
      // The final part must be a real name, so a trailing separator finds nothing.
      if (part.empty() || part == "." || part == "..") return std::nullopt;
      Bytes search = KitSearchForm(part, code_page_, single_byte_);
      return FindIn(*dir, search, Sum(search), false);
    }
    // Doubled separators and "." stay in the current directory.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The root has no parent, so a path cannot climb above it.
      if (dir->parent == kNone64) return std::nullopt;
      dir = Dir(dir->parent);
      continue;
    }
    Bytes search = KitSearchForm(part, code_page_, single_byte_);
    auto e = FindIn(*dir, search, Sum(search), true);
    if (!e) return std::nullopt;
    // For a directory entry, the data offset is the position of its record in the directory table.
    dir = Dir(e->data_offset);
  }
  return std::nullopt;
}

std::optional<Bytes> KitArchive::Read(const KitEntry& entry) const {
  if (entry.IsDirectory()) return std::nullopt;
  uint64_t at = 0;
  if (AddOverflows(data_area_, entry.data_offset, at)) return std::nullopt;
  const uint64_t file_size = source_->Size();
  // Reads what is stored in the file, which is the compressed size for a compressed entry.
  const uint64_t stored = entry.compressed ? entry.stored_size : entry.data_size;
  if (at > file_size || stored > file_size - at) return std::nullopt;
  Bytes bytes(static_cast<size_t>(stored));
  if (!source_->ReadAt(at, bytes)) return std::nullopt;
  // From version 5 on the key position is the uncompressed size, before that the absolute file
  // offset. WriteKitArchive uses the same rule.
  KitUnscramble(bytes, key_, version_ >= 5 ? entry.data_size : at);
  if (!entry.compressed) return bytes;
  return KitDecompress(bytes);
}

void KitArchive::ListDir(const DirRecord& dir, const std::string& prefix, int depth, std::vector<Listed>& out,
                         size_t& budget) const {
  if (depth > kMaxDepth) return;
  const uint64_t entry_size = EntrySize();
  for (uint64_t i = 0; i < dir.count && budget > 0; ++i) {
    --budget;  // before the recursion, which spends from the same budget
    auto e = EntryAt(dir.first + i * entry_size);
    // An entry outside the table ends this directory, as the later ones would lie further out
    // still.
    if (!e) return;
    std::string name = prefix + WrittenName(e->name_offset);
    if (!e->IsDirectory()) {
      out.push_back({name, *e});
      continue;
    }
    // Subdirectories are expanded where they occur, and their own entries are not listed; the path
    // simply gains their name and a backslash.
    if (auto sub = Dir(e->data_offset)) ListDir(*sub, name + "\\", depth + 1, out, budget);
  }
}

std::vector<KitArchive::Listed> KitArchive::List() const {
  std::vector<Listed> out;
  // Each entry is visited at most this many times in all, whatever the table says.
  size_t budget = table_.size() / EntrySize() * 4 + 16;
  if (auto root = Dir(0)) ListDir(*root, "", 0, out, budget);
  return out;
}

// --- Writer ---------------------------------------------------------------------------

namespace {

// One file or directory of the tree being packed. Nodes refer to each other by index because the
// vector holding them grows, which would invalidate pointers.
struct Node {
  std::string name;
  bool directory = false;
  // Points into the caller's files, which must stay alive during packing; null for directories.
  const Bytes* data = nullptr;
  std::map<Bytes, size_t> children;  // by search form, so the order is fixed
  size_t parent = 0;
};

}  // namespace

// Builds a tree from the paths, numbers the entries, lays out the data area, then writes the
// tables that refer to it. Versions other than 1, 4, 5 and 6 are refused.
std::optional<Bytes> WriteKitArchive(std::span<const KitPackFile> files, const KitWriteOptions& options) {
  const int version = options.version;
  if (version != 6 && version != 5 && version != 4 && version != 1) return std::nullopt;
  const uint32_t code_page = version >= 4 ? 932 : 0;
  const bool single_byte = version < 4;

  std::vector<Node> nodes(1);
  nodes[0].directory = true;
  for (const auto& file : files) {
    auto parts = SplitPath(file.path, 932, single_byte);
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return std::nullopt;
      Bytes key = KitSearchForm(parts[i], code_page, single_byte);
      // Looked up by search form, so "a.txt" and "A.TXT" in one directory count as duplicates.
      auto found = nodes[at].children.find(key);
      if (found != nodes[at].children.end()) {
        Node& existing = nodes[found->second];
        if (last || !existing.directory) return std::nullopt;  // duplicate or clash
        at = found->second;
        continue;
      }
      Node node;
      node.name = parts[i];
      node.directory = !last;
      node.data = last ? &file.data : nullptr;
      node.parent = at;
      nodes.push_back(std::move(node));
      // Indexes `nodes` afresh, since push_back may have moved its elements.
      nodes[at].children.emplace(std::move(key), nodes.size() - 1);
      at = nodes.size() - 1;
    }
  }

  const bool wide = version >= 6;
  const size_t entry_size = wide ? 64 : version >= 2 ? 44 : 40;
  const size_t dir_size = wide ? 32 : 16;
  const size_t header_size = wide ? 48 : version >= 4 ? 28 : 24;

  // Directories in breadth-first order; each one's entries lie together in the file table.
  std::vector<size_t> dirs{0};
  std::vector<size_t> entry_of(nodes.size(), 0);
  std::vector<size_t> dir_index(nodes.size(), 0);
  std::vector<size_t> first_entry(nodes.size(), 0);
  size_t next_entry = 1;  // entry 0 is the root's own
  // `dirs` grows while it is walked. With a directory "a" holding "c" beside a file "b", the
  // root's entries are a = 1 and b = 2, and c gets 3, so siblings stay together.
  for (size_t d = 0; d < dirs.size(); ++d) {
    const Node& dir = nodes[dirs[d]];
    first_entry[dirs[d]] = next_entry;
    for (const auto& [key, child] : dir.children) {
      entry_of[child] = next_entry++;
      if (nodes[child].directory) {
        dir_index[child] = dirs.size();
        dirs.push_back(child);
      }
    }
  }
  const size_t entry_count = next_entry;

  // Data area right after the header, files in entry order.
  Bytes data_area;
  std::vector<uint64_t> data_offset(nodes.size(), 0);
  // Files keep the absent value unless compression pays off below.
  std::vector<uint64_t> stored_size(nodes.size(), wide ? kNone64 : kNone32);
  std::vector<size_t> by_entry(entry_count, 0);
  // Inverts entry_of, so the loops below can run in entry order.
  for (size_t n = 1; n < nodes.size(); ++n) by_entry[entry_of[n]] = n;
  const KitKey key = MakeKitKey(options.key_text);
  for (size_t e = 1; e < entry_count; ++e) {
    const size_t n = by_entry[e];
    if (nodes[n].directory) continue;
    const Bytes& content = *nodes[n].data;
    Bytes stored = content;
    if (options.compress && version >= 2 && !content.empty()) {
      Bytes packed = KitCompress(content);
      // A compressed form that is not smaller is dropped and the file is stored as it is.
      if (packed.size() < content.size()) {
        stored_size[n] = packed.size();
        stored = std::move(packed);
      }
    }
    // Relative to the data area, as Read adds the area's offset itself.
    data_offset[n] = data_area.size();
    const uint64_t absolute = header_size + data_area.size();
    KitUnscramble(stored, key, version >= 5 ? content.size() : absolute);
    data_area.insert(data_area.end(), stored.begin(), stored.end());
  }

  // Name table, then the file table, then the directory table.
  ByteWriter names;
  std::vector<uint64_t> name_offset(nodes.size(), 0);
  for (size_t n = 0; n < nodes.size(); ++n) {
    name_offset[n] = names.size();
    Bytes search = KitSearchForm(nodes[n].name, code_page, single_byte);
    names.U16(static_cast<uint16_t>(search.size() / 4));
    names.U16(Sum(search));
    names.Append(search);
    // Padded to the width of the search form, because a name record states one length for both.
    names.FixedString(nodes[n].name, search.size());
  }
  const uint64_t file_table = names.size();
  const uint64_t dir_table = file_table + entry_count * entry_size;
  ByteWriter table;
  table.Append(names.bytes());
  // The narrow layout truncates here; the size checks after the tables refuse an archive where
  // that would lose bits.
  auto field = [&](uint64_t v) { wide ? table.U64(v) : table.U32(static_cast<uint32_t>(v)); };
  for (size_t e = 0; e < entry_count; ++e) {
    const size_t n = e == 0 ? 0 : by_entry[e];
    const Node& node = nodes[n];
    field(name_offset[n]);
    field(node.directory ? 0x10 : 0x20);
    for (int t = 0; t < 3; ++t) table.U64(0);  // file times, not used
    if (node.directory) {
      // A directory entry carries its record's offset in the directory table where a file has its
      // data offset.
      field(dir_index[n] * dir_size);
      field(0);
    } else {
      field(data_offset[n]);
      field(node.data->size());
    }
    if (version >= 2) field(node.directory ? (wide ? kNone64 : kNone32) : stored_size[n]);
  }
  for (size_t d = 0; d < dirs.size(); ++d) {
    const size_t n = dirs[d];
    const Node& node = nodes[n];
    // Same field order as Dir reads: own entry, parent, entry count, first entry. Entry and
    // directory references are byte offsets within their tables.
    field(n == 0 ? 0 : entry_of[n] * entry_size);
    field(n == 0 ? (wide ? kNone64 : kNone32) : dir_index[node.parent] * dir_size);
    field(node.children.size());
    field(first_entry[n] * entry_size);
  }

  const uint64_t data_area_offset = header_size;
  const uint64_t table_offset = header_size + data_area.size();
  const uint64_t total = table_offset + table.size();
  // The table size field is 32-bit even in the wide layout, so it is checked for both.
  if (table.size() > kNone32 || (!wide && total > kNone32)) return std::nullopt;
  for (size_t n = 1; n < nodes.size(); ++n) {
    // The total counts stored bytes, so a file that compresses well could pass it while its full
    // size does not fit the 32-bit field.
    if (!wide && nodes[n].data && nodes[n].data->size() >= kNone32) return std::nullopt;
  }

  ByteWriter out;
  out.U16(kSignature);
  out.U16(static_cast<uint16_t>(version));
  out.U32(static_cast<uint32_t>(table.size()));
  if (wide) {
    out.U64(data_area_offset);
    out.U64(table_offset);
    out.U64(file_table);
    out.U64(dir_table);
    out.U32(code_page);
    out.U32(0);
  } else {
    out.U32(static_cast<uint32_t>(data_area_offset));
    out.U32(static_cast<uint32_t>(table_offset));
    out.U32(static_cast<uint32_t>(file_table));
    out.U32(static_cast<uint32_t>(dir_table));
    if (version >= 4) out.U32(code_page);
  }
  Bytes result = std::move(out.bytes());
  // The header is scrambled alone from position 0, before the data area, which is already
  // scrambled, is appended.
  KitUnscramble(result, key, 0);
  result.insert(result.end(), data_area.begin(), data_area.end());
  Bytes table_bytes = std::move(table.bytes());
  // Uses the same starting position as Open, and the block must follow the data directly because
  // `table_offset` was computed that way.
  KitUnscramble(table_bytes, key, version >= 5 ? 0 : table_offset);
  result.insert(result.end(), table_bytes.begin(), table_bytes.end());
  return result;
}

}  // namespace tsu
