// Fuzzes the font-set file reader: any file is either rejected or read whole,
// and a read atlas draws text from its cells without leaving the pictures.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/text/glyph_atlas.h"

namespace {

namespace fs = std::filesystem;

// One folder per process for the file under test, removed at exit.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("tsumugi-font-set-fuzz-" + std::to_string(getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

// Input: a mode byte, then the file. Mode bit 0 set: the input's first 128
// bytes become the header and its rest is repeated into cells of a full-length
// file, so the read succeeds whenever the header names the font under test. The
// font is as small as the cell width byte allows (sizes 1-4), which keeps files
// of that mode below 8 MB.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  const fs::path file = folder.path / tsu::GlyphAtlas::kFileName;
  const bool full = size > 0 && (data[0] & 1) != 0;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!body.empty()) body.remove_prefix(1);

  tsu::GlyphFont font;
  font.size = body.empty() ? 1 : 1 + (static_cast<unsigned char>(body[0]) + 3) % 4;  // cell width 13-16 matches
  if (body.size() > 2) {
    const std::string_view name = body.substr(2, tsu::GlyphAtlas::kNameBytes);
    font.face_name = std::string(name.substr(0, name.find('\0')));
  }
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!full) {
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
    } else {
      std::string header(body.substr(0, tsu::GlyphAtlas::kHeaderBytes));
      header.resize(tsu::GlyphAtlas::kHeaderBytes, '\0');
      out.write(header.data(), static_cast<std::streamsize>(header.size()));
      const std::string_view cells = body.size() > header.size() ? body.substr(header.size()) : "\x40";
      const size_t cell_bytes = static_cast<size_t>(font.size + 12) * (font.size + 22) * 2;
      std::string chunk;
      while (chunk.size() < 65536) chunk.append(cells);
      for (size_t left = tsu::GlyphAtlas::kCellCount * cell_bytes; left > 0;) {
        const size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
  }

  tsu::GlyphAtlas atlas;
  const bool loaded = atlas.Load(folder.path, font);
  if (loaded != atlas.built()) std::abort();
  if (loaded &&
      (atlas.cell_width() != font.size + 12 || atlas.GlyphPlane(tsu::GlyphAtlas::kCellCount - 1).size() !=
                                                   static_cast<size_t>(atlas.cell_width()) * atlas.cell_height())) {
    std::abort();
  }
  // The input's tail as text, drawn into pictures narrower and shorter than a
  // cell.
  const std::string_view text = body.size() > 130 ? body.substr(130, 256) : body;
  for (int width : {0, 7, 40}) {
    tsu::render::Image image(width, 9, true, 0);
    atlas.DrawTextToImage(text, -3, -2, image, 13, 0xFFFFFFFFu);
    atlas.DrawCenteredText(text, 4, image, 7, 0xFF808080u);
    atlas.DrawSizedText(text, 1, 1, image, 0xFFFFFFFFu, 8,
                        10);  // no face: nothing rendered
  }
  if (tsu::PlainTextLength(text) > static_cast<int>(text.size())) std::abort();
  for (size_t i = 0; i + 1 < text.size() && i < 16; i += 2) {
    const auto code =
        static_cast<uint16_t>(static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]));
    const tsu::render::Image image = atlas.GlyphImage(code);
    if (loaded && (image.width != atlas.cell_width() || image.height != atlas.cell_height())) std::abort();
  }
  return 0;
}
