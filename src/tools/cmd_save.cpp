// tsumugi-tool save dump: a slot file or the system data "save00.sav" as JSON.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/saves/save_format.h"
#include "tools/command.h"

namespace tsu::tool {
namespace {

// Dump tells the two kinds of file apart by size and passes the bytes to DumpSystemData or
// DumpSlot. Each parses the file, builds one JSON text in memory and prints it at the end, so a
// file that does not parse leaves standard output empty. Json, Bank and Names are the building
// blocks: they quote Shift-JIS text as UTF-8 and write numbered values as sparse objects keyed by
// index.
std::string Json(const std::string& sjis) {
  std::string out = "\"";
  // The conversion has to come before the escaping: the second byte of a Shift-JIS character can
  // be 0x5C, the backslash, while in UTF-8 that byte is always a real backslash.
  for (char c : SjisToUtf8(sjis)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// `"name": {"index": value, ...}` of the non-zero entries.
template <typename Get>
std::string Bank(const char* name, int count, Get get) {
  std::string out = std::string("\"") + name + "\": {";
  bool first = true;
  for (int i = 0; i < count; ++i) {
    // 64 bits hold the signed and unsigned values of every bank without change.
    const int64_t v = get(i);
    // Zeros are left out, so an index missing from the output means 0. With only entry 3 set to 7,
    // bank G becomes "G": {"3": 7}.
    if (v == 0) continue;
    out += (first ? "" : ", ") + ("\"" + std::to_string(i) + "\": " + std::to_string(v));
    first = false;
  }
  return out + "}";
}

// Empty names are skipped but the others keep their own index, so gaps stay visible: a name in
// slot 2 alone is written under "2".
template <size_t N>
std::string Names(const std::array<std::string, N>& names) {
  std::string out = "{";
  bool first = true;
  for (size_t i = 0; i < N; ++i) {
    if (names[i].empty()) continue;
    out += (first ? "" : ", ") + ("\"" + std::to_string(i) + "\": " + Json(names[i]));
    first = false;
  }
  return out + "}";
}

// The marks are reported as a count of set bits, not one by one: the bytes 0x03 and 0x80 give 3.
int BitsSet(const std::vector<uint8_t>& bits) {
  int n = 0;
  for (uint8_t b : bits) n += __builtin_popcount(b);
  return n;
}

// A wrong checksum does not stop the dump. Both sums are printed along with the contents, and only
// the exit status of 1 tells a script of the mismatch.
int DumpSystemData(const Bytes& bytes) {
  auto data = ParseSystemData(bytes);
  if (!data) return Fail("not a system data file");
  std::string out = "{\"kind\": \"system data\", \"checksum_valid\": ";
  out += data->checksum_ok() ? "true" : "false";
  char sums[80];
  std::snprintf(sums, sizeof sums, ", \"checksum\": \"%08X\", \"computed\": \"%08X\"", data->stored_checksum,
                data->computed_checksum);
  out += sums;
  out += ", \"read_marks\": " + std::to_string(BitsSet(data->read_marks));
  out += ", \"seen_marks\": " + std::to_string(BitsSet(data->seen));
  out += ", \"extra_flags\": " + std::to_string(BitsSet(data->extra_flags));
  // Flags are packed eight to a byte, lowest bit first: flag 10 is bit 2 of byte 1.
  out += ", \"vars\": {" +
         Bank("E", 1000, [&](int i) { return (data->e_flags[static_cast<size_t>(i / 8)] >> (i % 8)) & 1; });
  out += ", " + Bank("G", 100, [&](int i) { return data->globals[static_cast<size_t>(i)]; });
  // The system data holds B only from 20000 up, stored from offset 0. Lower indexes give 0 and so
  // are left out; a slot file carries those.
  out += ", " +
         Bank("B", 30000, [&](int i) { return i < 20000 ? 0 : data->global_bytes[static_cast<size_t>(i - 20000)]; });
  out += "}}\n";
  std::fputs(out.c_str(), stdout);
  return data->checksum_ok() ? 0 : 1;
}

int DumpSlot(const Bytes& bytes, std::optional<std::pair<int, int>> thumbnail) {
  using namespace save_layout;
  // A slot file is a fixed part followed by four bytes for each thumbnail pixel. The size test
  // comes first because the subtraction is unsigned and would wrap round for a shorter file.
  if (bytes.size() < kSlotFixedSize || (bytes.size() - kSlotFixedSize) % 4 != 0) {
    return Fail("not a slot file: " + std::to_string(bytes.size()) + " bytes");
  }
  // Without the configuration the thumbnail is one row of the pixels there are.
  const int pixels = static_cast<int>((bytes.size() - kSlotFixedSize) / 4);
  // With 12 bytes after the fixed part the fallback is 3 x 1, and with none it is 0 x 0, so the
  // size always agrees with the file.
  const auto [w, h] = thumbnail.value_or(std::pair{pixels, pixels > 0 ? 1 : 0});
  auto file = ParseSlotFile(bytes, w, h);
  if (!file) {
    return Fail("the slot file has " + std::to_string(bytes.size()) + " bytes; a thumbnail of " + std::to_string(w) +
                " x " + std::to_string(h) + " needs " + std::to_string(SlotFileSize(w, h)));
  }
  const SlotHeader& hd = file->header;
  // The pointer leads into `file`, which must stay alive and unchanged while the banks below read
  // through it.
  const uint8_t* v = file->variables.bytes.data();
  std::string out = "{\"kind\": \"slot\", \"description\": " + Json(hd.description);
  out += ", \"script\": " + Json(hd.script) + ", \"call_stack\": [";
  // The call stack ends at its first empty name, so it is a plain list without indexes, unlike the
  // banks of names below.
  for (size_t i = 0; i < hd.call_stack.size() && !hd.call_stack[i].empty(); ++i)
    out += (i ? ", " : "") + Json(hd.call_stack[i]);
  out += "], \"pictures\": {\"background\": " + Json(hd.background) + ", \"overlay\": " + Json(hd.overlay) +
         ", \"mask\": " + Json(hd.mask) + ", \"face\": " + Json(hd.face) +
         ", \"background_movie\": " + Json(hd.background_movie) + ", \"sprites\": " + Names(hd.sprites) +
         ", \"objects\": " + Names(hd.objects) + ", \"manga\": " + Names(hd.manga) +
         ", \"thumbnail_name\": " + Json(hd.thumbnail_name) + "}";
  out += ", \"page\": " + Json(hd.page_text) + ", \"name_plate\": " + Json(hd.name_plate) +
         ", \"window\": " + Json(hd.window_picture) + ", \"speaker\": " + Json(hd.speaker) +
         ", \"voices\": " + Json(hd.voices);
  out += ", \"sound\": {\"last_voice\": " + Json(hd.last_voice) + ", \"loop_effect\": " + Json(hd.loop_effect) +
         ", \"background_voice\": " + Json(hd.background_voice) + "}";
  out += ", \"names\": " + Names(hd.names);
  out += ", \"thumbnail\": {\"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) + "}";
  out += ", \"backlog_records\": " + std::to_string(file->stored_records) + ", \"backlog\": [";
  for (size_t i = 0; i < hd.backlog.size(); ++i) {
    const SavedBacklogRecord& r = hd.backlog[i];
    out += (i ? ", " : "") + ("{\"sprites\": " + Json(r.sprites) + ", \"screen\": " + Json(r.screen) +
                              ", \"speaker\": " + Json(r.speaker) + ", \"text\": " + Json(r.text) + "}");
  }
  out += "], \"vars\": {";
  // V holds signed 16-bit values, two bytes apart: entry 3 is at offset 6 of its block, and a
  // stored 0xFFFF is shown as -1.
  out += Bank("V", 10000, [&](int i) { return static_cast<int16_t>(LoadU16(v + slot_blocks::kV + 2 * i)); });
  out += ", " + Bank("B", 20000, [&](int i) { return v[slot_blocks::kB + static_cast<size_t>(i)]; });
  out +=
      ", " + Bank("F", 10000, [&](int i) { return (v[slot_blocks::kF + static_cast<size_t>(i / 8)] >> (i % 8)) & 1; });
  // D, like R and S, has signed 32-bit values, so its entries are four bytes apart.
  out += ", " + Bank("D", 1000, [&](int i) { return static_cast<int32_t>(LoadU32(v + slot_blocks::kD + 4 * i)); });
  out += ", " + Bank("R", 1000, [&](int i) { return static_cast<int32_t>(LoadU32(v + slot_blocks::kR + 4 * i)); });
  // L is read as 16-bit values from the start of its block, while S has an offset of its own and
  // is 32 bits wide.
  out += ", " + Bank("L", 1000, [&](int i) { return static_cast<int16_t>(LoadU16(v + slot_blocks::kLAndS + 2 * i)); });
  out += ", " + Bank("S", 1000, [&](int i) { return static_cast<int32_t>(LoadU32(v + slot_blocks::kS + 4 * i)); });
  out += "}}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int Dump(const std::string& path, const std::string& config_path) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) return Fail("cannot read " + path);
  // The exact size decides, whatever the file is called. For system data a --config path is
  // accepted but never read.
  if (bytes->size() == save_layout::kSystemDataSize) return DumpSystemData(*bytes);
  std::optional<std::pair<int, int>> thumbnail;
  if (!config_path.empty()) {
    auto record = ReadFileBytes(config_path);
    if (!record) return Fail("cannot read " + config_path);
    const EngineConfiguration config = ParseEngineConfiguration(*record);
    // Negative sizes in the configuration count as 0, which stands for no thumbnail pixels.
    thumbnail = std::pair{std::max(0, config.thumbnail_width), std::max(0, config.thumbnail_height)};
  }
  return DumpSlot(*bytes, thumbnail);
}

int Run(Args args) {
  // The argument counts are exact, so --config is recognised only after the file name and with its
  // path given.
  if (args.size() == 2 && args[0] == "dump") return Dump(args[1], {});
  if (args.size() == 4 && args[0] == "dump" && args[2] == "--config") return Dump(args[1], args[3]);
  return Usage("save");
}

const Register reg{
    {"save", "tsumugi-tool save dump FILE [--config _CONFIG.TAL]   a slot file or save00.sav as JSON", &Run}};

}  // namespace
}  // namespace tsu::tool
