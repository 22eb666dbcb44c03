// The system data and slot file codecs, the checksum and the thumbnail's nearest sampling.
#include "engine/saves/save_format.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace tsu {

namespace {

// Writes NUL-terminated strings into the block; a string that would pass the end is cut so
// that its terminator is the block's last byte, and later strings are dropped.
class BlockWriter {
 public:
  explicit BlockWriter(Bytes& block, size_t at) : block_(block), at_(at) {}
  size_t at() const { return at_; }
  void String(const std::string& s) {
    if (at_ >= block_.size()) return;
    // The guard above keeps at_ below the block's size, so this subtraction cannot wrap and one
    // byte is left for the terminator. With at_ on the last byte the length is 0 and only the
    // terminator is written.
    size_t length = std::min(CutAtNul(s), block_.size() - 1 - at_);
    std::memcpy(block_.data() + at_, s.data(), length);
    at_ += length;
    block_[at_++] = 0;
  }
  // The size a string takes, terminator included.
  static size_t Cost(const std::string& s) { return CutAtNul(s) + 1; }

 private:
  // find gives npos when the string holds no NUL, and min turns that into the full length. A NUL
  // inside a string would otherwise read back as two strings and shift the fields after it.
  static size_t CutAtNul(const std::string& s) { return std::min(s.find('\0'), s.size()); }
  Bytes& block_;
  size_t at_;
};

// Reads back what BlockWriter lays down. Once the block is used up, String() keeps returning empty
// strings, so callers can read a fixed list of fields without checking after each one.
class BlockReader {
 public:
  explicit BlockReader(ByteSpan block) : block_(block) {}
  bool at_end() const { return at_ >= block_.size(); }
  std::string String() {
    if (at_end()) return {};
    const auto* begin = block_.data() + at_;
    const auto* end = static_cast<const uint8_t*>(std::memchr(begin, 0, block_.size() - at_));
    // A string without a terminator runs to the end of the block. The step below then leaves at_
    // one past the size, which at_end() still counts as the end.
    const size_t length = end ? static_cast<size_t>(end - begin) : block_.size() - at_;
    at_ += length + 1;
    return {reinterpret_cast<const char*>(begin), length};
  }
  template <size_t N>
  void Strings(std::array<std::string, N>& out) {
    for (auto& s : out) s = String();
  }

 private:
  ByteSpan block_;
  // The first two bytes hold the backlog record count; the strings start after them.
  size_t at_ = 2;
};

}  // namespace

// Zero bytes leave a register of 0 unchanged, so an all-zero input gives 0 whatever its length.
uint32_t SaveChecksum(ByteSpan data) {
  // The CRC-32 register run from 0 with nothing inverted: zlib's (many bytes a step)
  // inverts the register on the way in and out, so it is handed the inverse of 0 and its
  // answer is inverted back.
  if (data.empty()) return 0;  // zlib answers 0 for no buffer, whatever it was handed
  return ~static_cast<uint32_t>(crc32_z(0xFFFFFFFFul, data.data(), data.size()));
}

// Only a wrong size is refused here. A checksum that does not match still yields the data, with
// the stored and computed sums side by side for the caller to compare.
std::optional<SystemData> ParseSystemData(ByteSpan file) {
  using namespace save_layout;
  if (file.size() != kSystemDataSize) return std::nullopt;
  SystemData d;
  auto copy = [&](size_t at, size_t n, uint8_t* into) { std::memcpy(into, file.data() + at, n); };
  copy(0, 4, d.head.data());
  copy(kReadMarksAt, kReadMarksSize, d.read_marks.data());
  copy(kSeenAt, kSeenSize, d.seen.data());
  copy(kExtraFlagsAt, kExtraFlagsSize, d.extra_flags.data());
  copy(kEFlagsAt, kEFlagsSize, d.e_flags.data());
  for (size_t i = 0; i < kGlobalCount; ++i)
    d.globals[i] = static_cast<int32_t>(LoadU32(file.data() + kGlobalsAt + 4 * i));
  copy(kGlobalBytesAt, kGlobalBytesSize, d.global_bytes.data());
  d.stored_checksum = LoadU32(file.data() + kChecksumAt);
  d.computed_checksum = SaveChecksum(file.subspan(0, kChecksumAt));
  return d;
}

// Builds the file image in memory. With merge_flags the flag areas become the union of the
// existing file and memory, provided the existing file has the right size and a matching checksum;
// otherwise they come from memory alone.
Bytes BuildSystemData(const SystemData& memory, const std::optional<Bytes>& existing, bool merge_flags) {
  using namespace save_layout;
  Bytes out(kSystemDataSize, 0);
  // The four head bytes are carried over even from a file that fails the check below; without an
  // existing file they stay zero.
  if (existing && existing->size() >= 4) std::memcpy(out.data(), existing->data(), 4);
  const bool base =
      existing && existing->size() == kSystemDataSize &&
      LoadU32(existing->data() + kChecksumAt) == SaveChecksum(ByteSpan(*existing).subspan(0, kChecksumAt));
  // Copies the whole stretch from the read marks up to the globals, so bytes that the memory
  // arrays do not reach also survive the merge.
  if (base && merge_flags)
    std::memcpy(out.data() + kReadMarksAt, existing->data() + kReadMarksAt, kGlobalsAt - kReadMarksAt);
  auto flags = [&](size_t at, const uint8_t* from, size_t n) {
    uint8_t* to = out.data() + at;  // a plain pointer, so that the loop runs a vector at a time
    // Merging ORs, so a flag set on either side stays set: 0x05 in the file and 0x02 in memory
    // give 0x07. Without merging the result is 0x02.
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>((merge_flags ? to[i] : 0) | from[i]);
  };
  flags(kReadMarksAt, memory.read_marks.data(), std::min(memory.read_marks.size(), kReadMarksSize));
  flags(kSeenAt, memory.seen.data(), std::min(memory.seen.size(), kSeenSize));
  flags(kExtraFlagsAt, memory.extra_flags.data(), std::min(memory.extra_flags.size(), kExtraFlagsSize));
  flags(kEFlagsAt, memory.e_flags.data(), kEFlagsSize);
  // Globals are not merged: memory's values replace the file's in both modes. The cast keeps the
  // bit pattern, so -1 is stored as 0xFFFFFFFF and ParseSystemData casts it back.
  for (size_t i = 0; i < kGlobalCount; ++i)
    StoreU32(out.data() + kGlobalsAt + 4 * i, static_cast<uint32_t>(memory.globals[i]));
  // The flags and globals must be in place before this sum is taken. The global bytes are copied
  // in afterwards and take no part in it.
  StoreU32(out.data() + kChecksumAt, SaveChecksum(ByteSpan(out).subspan(0, kChecksumAt)));
  std::memcpy(out.data() + kGlobalBytesAt, memory.global_bytes.data(),
              std::min(memory.global_bytes.size(), kGlobalBytesSize));
  return out;
}

// The strings carry no tags or lengths, so their order is the format: ParseSlotHeader must read
// the same fields in the same order. An empty field still takes one byte for its terminator. The
// record count at the front is filled in last, once it is known how many records fitted.
Bytes BuildSlotHeader(const SlotHeader& h, int* stored) {
  using namespace save_layout;
  Bytes block(kHeaderSize, 0);
  BlockWriter w(block, 2);
  w.String(h.description);
  w.String(h.script);
  for (const auto& s : h.call_stack) w.String(s);
  w.String(h.background);
  w.String(h.overlay);
  w.String(h.mask);
  for (const auto& s : h.sprites) w.String(s);
  w.String(h.name_plate);
  w.String(h.last_voice);
  w.String(h.thumbnail_name);
  w.String(h.page_text);
  for (const auto& s : h.names) w.String(s);
  w.String(h.loop_effect);
  for (const auto& s : h.objects) w.String(s);
  for (const auto* s : {&h.face, &h.window_picture, &h.speaker, &h.voices, &h.background_movie, &h.background_voice}) {
    w.String(*s);
  }
  for (const auto& s : h.manga) w.String(s);
  for (int i = 0; i < kPageCopies; ++i) w.String(h.page_text);
  // Whole records only: the last string of a record ends at or before offset 32767.
  int count = 0;
  for (const SavedBacklogRecord& r : h.backlog) {
    // Strings of 3, 0, 4 and 10 bytes cost 4 + 1 + 5 + 11 = 21 bytes.
    const size_t cost = BlockWriter::Cost(r.sprites) + BlockWriter::Cost(r.screen) + BlockWriter::Cost(r.speaker) +
                        BlockWriter::Cost(r.text);
    // A record may end exactly at the block's end. The first one that does not fit stops the loop,
    // so what is stored is an unbroken run from the front of the backlog. The count is read back
    // as a signed 16-bit number, hence the INT16_MAX limit.
    if (w.at() + cost > kHeaderSize || count == INT16_MAX) break;
    w.String(r.sprites);
    w.String(r.screen);
    w.String(r.speaker);
    w.String(r.text);
    ++count;
  }
  StoreU16(block.data(), static_cast<uint16_t>(count));
  if (stored) *stored = count;
  return block;
}

SlotHeader ParseSlotHeader(ByteSpan given) {
  using namespace save_layout;
  // Any length: a short block reads as if zero-filled to its full size.
  Bytes padded;
  // Bytes beyond the header size are ignored. The padded copy is made only for a short block, and
  // it is declared outside the branch because block goes on viewing it.
  ByteSpan block = given.subspan(0, std::min(given.size(), kHeaderSize));
  if (block.size() < kHeaderSize) {
    padded.assign(block.begin(), block.end());
    padded.resize(kHeaderSize, 0);
    block = padded;
  }
  SlotHeader h;
  BlockReader r(block);
  h.description = r.String();
  h.script = r.String();
  r.Strings(h.call_stack);
  h.background = r.String();
  h.overlay = r.String();
  h.mask = r.String();
  r.Strings(h.sprites);
  h.name_plate = r.String();
  h.last_voice = r.String();
  h.thumbnail_name = r.String();
  h.page_text = r.String();
  r.Strings(h.names);
  h.loop_effect = r.String();
  r.Strings(h.objects);
  for (auto* s : {&h.face, &h.window_picture, &h.speaker, &h.voices, &h.background_movie, &h.background_voice}) {
    *s = r.String();
  }
  r.Strings(h.manga);
  // The page text copies are read only to move past them to the backlog records.
  for (int i = 0; i < kPageCopies; ++i) r.String();
  // The count is signed: a stored 0xFFFF becomes -1 and no records are read.
  const int count = static_cast<int16_t>(LoadU16(block.data()));
  for (int i = 0; i < count && !r.at_end(); ++i) {
    SavedBacklogRecord record;
    record.sprites = r.String();
    record.screen = r.String();
    record.speaker = r.String();
    // The block ended before this record's text, so the incomplete record is dropped.
    if (r.at_end()) break;
    record.text = r.String();
    // A page without text never becomes a record: past the real records is the zero fill.
    if (record.text.empty()) break;
    h.backlog.push_back(std::move(record));
  }
  return h;
}

// Needs only the start of a slot file. At most 256 bytes are looked at, two of them the record
// count, so a description without a terminator in that range comes back as its first 254 bytes.
std::string ParseSlotDescription(ByteSpan prefix) {
  BlockReader r(prefix.subspan(0, std::min<size_t>(prefix.size(), 256)));
  return prefix.size() > 2 ? r.String() : std::string();
}

// The thumbnail's dimensions come from the caller, and the file must have exactly the size they
// imply; the reads below rely on that check. The order is header, thumbnail at 4 bytes a pixel,
// then variables: at 160 by 120 the variables start 76800 bytes after the header.
std::optional<SlotFile> ParseSlotFile(ByteSpan file, int w, int h) {
  using namespace save_layout;
  if (w < 0 || h < 0 || file.size() != SlotFileSize(w, h)) return std::nullopt;
  SlotFile f;
  f.header = ParseSlotHeader(file.subspan(0, kHeaderSize));
  // This is the raw count from the file. It can differ from the size of header.backlog, since
  // parsing stops early at an empty text or at the block's end.
  f.stored_records = static_cast<int16_t>(LoadU16(file.data()));
  f.width = w;
  f.height = h;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  f.thumbnail.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) f.thumbnail[i] = LoadU32(file.data() + kHeaderSize + 4 * i);
  std::memcpy(f.variables.bytes.data(), file.data() + kHeaderSize + 4 * pixels, kVariablesSize);
  return f;
}

// Steps through the source in fixed point with 8 fractional bits; stride counts pixels, not bytes.
// The step is rounded down, so a sample can land one pixel before the exact position: from 640 to
// 300 wide the step is 546, and column 15 takes 8190 >> 8 = 31, where exact division gives 32.
std::vector<uint32_t> SampleNearest88(const uint32_t* source, int sw, int sh, int stride, int w, int h) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || source == nullptr) return {};
  std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  const int64_t step_x = int64_t{sw} * 256 / w, step_y = int64_t{sh} * 256 / h;
  for (int j = 0; j < h; ++j) {
    const int64_t y = std::min<int64_t>((j * step_y) >> 8, sh - 1);
    const uint32_t* row = source + y * stride;
    for (int k = 0; k < w; ++k) {
      out[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(k)] =
          row[std::min<int64_t>((k * step_x) >> 8, sw - 1)];
    }
  }
  return out;
}

// Writes eleven fields separated by single spaces, the two heads in hexadecimal. ParseSwapJournal
// expects exactly this layout, so the two must change together.
std::string SwapJournalText(const SwapJournal& j) {
  char line[256];
  std::snprintf(line, sizeof line, "TSUMUGI-SWAP 1 %d %d %d %ju %jd %08X %ju %jd %08X\n", j.a, j.b, j.latest,
                j.mark_a.size, static_cast<intmax_t>(j.mark_a.mtime_ns), j.mark_a.head, j.mark_b.size,
                static_cast<intmax_t>(j.mark_b.mtime_ns), j.mark_b.head);
  return line;
}

std::optional<SwapJournal> ParseSwapJournal(ByteSpan bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The newline is written last, so a line cut short lacks it and is refused.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = text.find(' ', start);
    // Two spaces in a row give an empty field rather than being skipped, so damaged spacing fails
    // the count or the number checks below.
    fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() != 11 || fields[0] != "TSUMUGI-SWAP" || fields[1] != "1") return std::nullopt;
  // Each field whole, in range for its type.
  auto read = [&](size_t i, auto& out, int base = 10) {
    const std::string_view f = fields[i];
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), out, base);
    // from_chars stops at the first character it cannot use, so comparing end with the field's end
    // refuses "12x"; a number too large for its type sets ec.
    return !f.empty() && ec == std::errc() && end == f.data() + f.size();
  };
  SwapJournal j;
  if (!read(2, j.a) || !read(3, j.b) || !read(4, j.latest) || !read(5, j.mark_a.size) || !read(6, j.mark_a.mtime_ns) ||
      !read(7, j.mark_a.head, 16) || !read(8, j.mark_b.size) || !read(9, j.mark_b.mtime_ns) ||
      !read(10, j.mark_b.head, 16)) {
    return std::nullopt;
  }
  // Both slots must lie in 1 to kSlotCount and differ, since a swap needs two slots.
  auto slot = [](int n) { return n >= 1 && n <= save_layout::kSlotCount; };
  if (!slot(j.a) || !slot(j.b) || j.a == j.b) return std::nullopt;
  return j;
}

}  // namespace tsu
