// A headless title for the display tests: script sources and solid-colour pictures in its
// picture archive, with probes of the composed frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/graphics/graphics.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "support/script_title.h"

namespace tsu::testing {

struct Picture {
  std::string name;
  int w = 0;
  int h = 0;
  render::Pixel fill = 0;
};

// Not booted: a test may still change the title's files first.
struct GraphicsRun : ScriptRun {
  GraphicsRun(const std::map<std::string, std::string>& sources, const std::vector<Picture>& pictures,
              const ConfigPatches& patches = {})
      : ScriptRun(sources, patches) {
    std::vector<Bytes> encoded;
    for (const Picture& p : pictures) {
      std::vector<uint32_t> pixels(static_cast<size_t>(p.w) * p.h, p.fill);
      encoded.push_back(*EncodePicture(p.w, p.h, pixels));
    }
    std::vector<ArchivePackEntry> entries;
    for (size_t i = 0; i < pictures.size(); ++i) entries.push_back({pictures[i].name, encoded[i]});
    WriteFileAtomic(dir.path() / "tl_gra.tal", *PackEngineArchive(ArchiveKind::Pictures, entries));
  }
  Graphics& g() { return engine->graphics(); }
  render::Pixel At(int x, int y) { return kit.Screen().At(x, y) | 0xFF000000u; }
  int32_t& S(int i) { return engine->vars().S(i); }
  bool Reported(const std::string& utf8) {
    for (const auto& line : engine->reporter().lines()) {
      if (SjisToUtf8(line).find(utf8) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace tsu::testing
