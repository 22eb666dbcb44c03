// The compiled-script envelope: the image file the compiler writes and the entry a script
// archive holds (header, code, label offsets, strings, label names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace tsu {

constexpr size_t kScriptHeaderSize = 16;
constexpr size_t kScriptCodeCapacity = 60000;
constexpr size_t kScriptLabelCapacity = 256;

// The pieces a script slot takes from one entry.
struct ScriptImage {
  Bytes code;
  std::vector<uint16_t> label_offsets;   // label k's target inside the code
  std::vector<std::string> strings;      // Shift-JIS, in index order
  std::vector<std::string> label_names;  // in label order, so a name's index is its label number
  uint16_t line_count = 0;               // lines of the source file
};

// Unpacks an entry. Bytes the header promises but the entry lacks read as zeros (so missing
// strings are empty), as an entry is read into a zero-padded buffer. nullopt when the
// header is incomplete or the code or label table would not fit a slot.
std::optional<ScriptImage> ParseScriptEnvelope(ByteSpan entry);

// Builds the image of a compiled script. nullopt (with `error` set) when the code or the
// label table is too large for a slot, the label offsets and names differ in number, there
// are more than 65535 strings, or a text holds a NUL byte.
std::optional<Bytes> BuildScriptImage(const ScriptImage& image, std::string* error = nullptr);

// What the packer reads from an image's header.
struct ScriptImageInfo {
  uint64_t entry_size = 0;  // the uint32 at 0 plus the 16-byte header
  uint16_t line_count = 0;
};
std::optional<ScriptImageInfo> ReadScriptImageInfo(ByteSpan image);

struct ScriptArchiveInput {
  std::string name;  // Shift-JIS entry name
  ByteSpan image;    // a whole compiled file
};

// Packs compiled images, in the given order, into a script archive whose records carry the
// running sum of the line counts before each entry as its line base. nullopt (with `error`
// set) when an image's length is not what its header says.
std::optional<Bytes> PackScriptArchive(std::span<const ScriptArchiveInput> inputs, std::string* error = nullptr);

}  // namespace tsu
