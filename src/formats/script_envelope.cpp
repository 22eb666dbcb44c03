// Compiled-script envelope: unpacking into slot pieces, building, and packing an archive.
#include "formats/script_envelope.h"

#include <algorithm>

#include "formats/engine_archive.h"

namespace tsu {
namespace {

// Reads NUL-terminated texts; past the end of the entry every text is empty.
class TextCursor {
 public:
  // Clamping turns a position past the end into the size itself, so Next() has nothing to scan
  // there and returns empty texts.
  TextCursor(ByteSpan data, uint64_t pos) : data_(data), pos_(std::min<uint64_t>(pos, data.size())) {}
  std::string Next() {
    size_t start = static_cast<size_t>(pos_);
    size_t end = start;
    while (end < data_.size() && data_[end] != 0) ++end;
    // Steps over the NUL. A last text without one ends with the entry, and the clamp keeps the
    // cursor at the end.
    pos_ = std::min(end + 1, data_.size());
    return std::string(reinterpret_cast<const char*>(data_.data()) + start, end - start);
  }

 private:
  ByteSpan data_;
  uint64_t pos_;
};

// Zero past the end, so a label table that is cut short can still be read in full.
uint8_t ByteAt(ByteSpan data, uint64_t pos) { return pos < data.size() ? data[static_cast<size_t>(pos)] : 0; }

}  // namespace

std::optional<ScriptImage> ParseScriptEnvelope(ByteSpan entry) {
  if (entry.size() < kScriptHeaderSize) return std::nullopt;
  ByteReader r(entry);
  r.U32();  // length of what follows; the index's entry size is what counts
  uint32_t code_length = r.U32();
  uint16_t string_count = r.U16();
  uint16_t label_count = r.U16();
  ScriptImage image;
  image.line_count = r.U16();
  // Both numbers come from the entry, so they are checked before any buffer is sized from them.
  if (code_length > kScriptCodeCapacity || label_count > kScriptLabelCapacity) return std::nullopt;

  uint64_t pos = kScriptHeaderSize;
  image.code.resize(code_length);
  if (pos < entry.size()) {
    // Copies as much of the code as the entry has; the rest keeps the zeros that resize put there.
    size_t have = std::min<size_t>(code_length, entry.size() - kScriptHeaderSize);
    std::copy_n(entry.begin() + kScriptHeaderSize, have, image.code.begin());
  }
  // Advances by the promised length, not the copied one, so the tables are looked for where the
  // header places them. With a code length of 100 in a 50-byte entry, pos becomes 116: labels then
  // read as 0 and texts as empty.
  pos += code_length;
  image.label_offsets.resize(label_count);
  for (auto& offset : image.label_offsets) {
    offset = static_cast<uint16_t>(ByteAt(entry, pos) | (ByteAt(entry, pos + 1) << 8));
    pos += 2;
  }
  TextCursor texts(entry, pos);
  image.strings.reserve(string_count);
  // Texts have no stored offsets, so they must be read in the order they were written: all
  // strings, then all label names.
  for (size_t i = 0; i < string_count; ++i) image.strings.push_back(texts.Next());
  image.label_names.reserve(label_count);
  for (size_t i = 0; i < label_count; ++i) image.label_names.push_back(texts.Next());
  return image;
}

std::optional<Bytes> BuildScriptImage(const ScriptImage& image, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Bytes> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (image.code.size() > kScriptCodeCapacity) return fail("the code is longer than 60000 bytes");
  // The header has a single label count for both tables, so a difference would put a reader out of
  // step.
  if (image.label_offsets.size() != image.label_names.size()) return fail("label offsets and names differ in number");
  if (image.label_names.size() > kScriptLabelCapacity) return fail("more than 256 labels");
  if (image.strings.size() > 0xFFFF) return fail("more than 65535 strings");
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  // A NUL ends a text in the image, so one inside a text would split it in two and shift the index
  // of every text after it.
  if (std::any_of(image.strings.begin(), image.strings.end(), has_nul) ||
      std::any_of(image.label_names.begin(), image.label_names.end(), has_nul)) {
    return fail("a string holds a NUL byte");
  }
  ByteWriter w;
  w.U32(0);  // patched below
  w.U32(static_cast<uint32_t>(image.code.size()));
  w.U16(static_cast<uint16_t>(image.strings.size()));
  w.U16(static_cast<uint16_t>(image.label_names.size()));
  w.U16(image.line_count);
  w.U16(0);
  w.Append(image.code);
  for (uint16_t offset : image.label_offsets) w.U16(offset);
  for (const auto& s : image.strings) {
    w.Append(std::string_view(s));
    w.U8(0);
  }
  for (const auto& s : image.label_names) {
    w.Append(std::string_view(s));
    w.U8(0);
  }
  if (w.size() - kScriptHeaderSize > 0xFFFFFFFFu) return fail("the image is too large");
  // The stored length leaves out the header: 20 code bytes with no labels or strings make a
  // 36-byte image that stores 20.
  w.PatchU32(0, static_cast<uint32_t>(w.size() - kScriptHeaderSize));
  return std::move(w.bytes());
}

std::optional<ScriptImageInfo> ReadScriptImageInfo(ByteSpan image) {
  if (image.size() < kScriptHeaderSize) return std::nullopt;
  // Offset 12 comes after two 32-bit and two 16-bit fields. The sum is taken in 64 bits so that a
  // length near 4 GiB cannot wrap.
  return ScriptImageInfo{uint64_t{LoadU32(image.data())} + kScriptHeaderSize, LoadU16(image.data() + 12)};
}

std::optional<Bytes> PackScriptArchive(std::span<const ScriptArchiveInput> inputs, std::string* error) {
  std::vector<ArchivePackEntry> entries;
  entries.reserve(inputs.size());
  uint32_t line_base = 0;
  for (const auto& in : inputs) {
    auto info = ReadScriptImageInfo(in.image);
    if (!info || info->entry_size != in.image.size()) {
      if (error) *error = "compiled image of " + in.name + " does not have the length its header gives";
      return std::nullopt;
    }
    // The entry takes the base before its own lines are added: counts of 10, 20 and 5 give bases
    // 0, 10 and 30.
    entries.push_back({in.name, in.image, line_base});
    line_base += info->line_count;
  }
  return PackEngineArchive(ArchiveKind::Scripts, entries, error);
}

}  // namespace tsu
