// The small titles benchmarks play: their scripts compiled and packed, and their pictures
// encoded into the picture archive, in the benchmark's temporary title folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "engine/script/compiler.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "formats/script_envelope.h"
#include "kit/render/image.h"

namespace tsu {

// Every script of the table but "_DEF" (which the compiler reads while compiling the
// others) into DIR/tl_scr.tal; a script that does not compile ends the benchmark.
inline void WriteBenchScripts(const std::filesystem::path& dir, const SourceTable& table) {
  ErrorReporter reporter;
  std::vector<Bytes> images;
  std::vector<std::string> names;
  for (const auto& [name, text] : table) {
    if (name == "_DEF") continue;
    CompileResult result = CompileScript(name, table, {}, reporter);
    if (!result.ok()) std::abort();
    images.push_back(*result.ImageBytes());
    names.push_back(name);
  }
  std::vector<ScriptArchiveInput> inputs;
  for (size_t i = 0; i < images.size(); ++i) inputs.push_back({names[i], images[i]});
  WriteFileAtomic(dir / "tl_scr.tal", *PackScriptArchive(inputs));
}

// Named pictures into DIR/tl_gra.tal.
inline void WriteBenchPictures(const std::filesystem::path& dir,
                               const std::vector<std::pair<std::string, render::Image>>& pictures) {
  std::vector<Bytes> encoded;
  for (const auto& [name, image] : pictures) encoded.push_back(*EncodePicture(image.width, image.height, image.pixels));
  std::vector<ArchivePackEntry> entries;
  for (size_t i = 0; i < pictures.size(); ++i) entries.push_back({pictures[i].first, encoded[i]});
  WriteFileAtomic(dir / "tl_gra.tal", *PackEngineArchive(ArchiveKind::Pictures, entries));
}

}  // namespace tsu
