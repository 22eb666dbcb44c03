// Expansion of the set definitions into named sets, the look-ups of the layer code and variant substitution.
#include "engine/sets/sets.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/script/definition_text.h"

namespace tsu {
namespace {

struct Piece {
  std::string name;
  std::string picture;
  int32_t x = 0;
  int32_t y = 0;
};

struct Block {
  std::vector<Piece> bodies;
  std::vector<Piece> faces;
  std::vector<Piece> parts;
  std::vector<Piece> parts2;

  void Clear() {
    bodies.clear();
    faces.clear();
    parts.clear();
    parts2.clear();
  }
};

bool Contains(std::string_view line, std::string_view key) { return line.find(key) != std::string_view::npos; }

std::string PictureLine(const std::string& base, const Piece& piece) {
  std::string line = base + piece.picture;
  if (piece.x != 0 || piece.y != 0) line += "," + std::to_string(piece.x) + "," + std::to_string(piece.y);
  return line;
}

// Appends the sets of one closed block to `out`; false when the line bound stopped it.
class Expander {
 public:
  Expander(std::vector<std::string>& out, size_t limit) : out_(out), limit_(limit) {}

  bool Expand(const Block& block, const std::string& prefix, const std::string& base) {
    for (const Piece& body : block.bodies) {
      std::string name = "#" + prefix + body.name;
      std::string body_line = PictureLine(base, body);
      if (!block.faces.empty()) {
        for (const Piece& face : block.faces) {
          std::string face_line = PictureLine(base, face);
          if (block.parts.empty()) {
            if (!Add(name + face.name, {&body_line, &face_line})) return false;
            continue;
          }
          for (const Piece& part : block.parts) {
            const std::string part_line = PictureLine(base, part);
            const std::string* part_ptr = part.picture.empty() ? nullptr : &part_line;
            if (block.parts2.empty()) {
              if (!Add(name + face.name + part.name, {&body_line, &face_line, part_ptr})) return false;
              continue;
            }
            for (const Piece& part2 : block.parts2) {
              const std::string part2_line = PictureLine(base, part2);
              const std::string* part2_ptr = part2.picture.empty() ? nullptr : &part2_line;
              if (!Add(name + face.name + part.name + part2.name, {&body_line, &face_line, part_ptr, part2_ptr})) {
                return false;
              }
            }
          }
        }
      } else {
        // Without faces the part line stays even when its picture is empty: it then names the base alone.
        for (const Piece& part : block.parts) {
          std::string part_line = PictureLine(base, part);
          if (!Add(name + part.name, {&body_line, &part_line})) return false;
        }
      }
    }
    return true;
  }

 private:
  // Adds a set: its name line and each picture line given (a null one is a part without picture).
  // Body and face lines stay even when empty; the readers skip empty lines.
  // The name is upper-cased once more as a whole: pieces are upper-cased on their own, and
  // a piece ending in half a two-byte character shifts what follows it, so that only the
  // whole name is in the form a look-up asks for.
  bool Add(const std::string& name, std::initializer_list<const std::string*> lines) {
    if (out_.size() + 1 + lines.size() > limit_) return false;
    out_.push_back(SjisUpper(name));
    for (const std::string* line : lines) {
      if (line != nullptr) out_.push_back(*line);
    }
    return true;
  }

  std::vector<std::string>& out_;
  size_t limit_;
};

}  // namespace

SetPicture ParseSetLine(std::string_view line) { return {Field(line, 0), FieldInt(line, 1), FieldInt(line, 2)}; }

SetsReport SpriteSets::ReadSets(std::span<const std::string> lines, bool background) {
  SetsReport report;
  std::vector<std::string> out;
  if (!background) {
    keys_.clear();
    bodies_.clear();
  }
  Block block;
  std::string prefix;
  std::string base;
  bool in_block = false;

  auto add_piece = [&](std::vector<Piece>& pieces, size_t limit, std::string_view line) {
    if (pieces.size() >= limit) {
      ++report.rejected_pieces;
      return;
    }
    pieces.push_back({Field(line, 1), Field(line, 2), FieldInt(line, 3), FieldInt(line, 4)});
  };

  for (size_t i = 1; i < lines.size() && !report.truncated; ++i) {
    std::string line = SjisUpper(lines[i]);
    if (line.empty() || Contains(line, "//") || line[0] == ';') continue;
    if (line[0] == '{') {
      block.Clear();
      in_block = true;
    } else if (line[0] == '}') {
      // The body names go to the last key, which in a background pass before its own first prefix is
      // the last sprite prefix; without any key they go nowhere.
      if (!bodies_.empty()) {
        for (const Piece& body : block.bodies) bodies_.back().push_back(body.name);
      }
      report.truncated = !Expander(out, line_limit_).Expand(block, prefix, base);
      in_block = false;
    } else if (Contains(line, "PREFIX:")) {
      prefix = Field(line, 1);
      base = Field(line, 2);
      keys_.push_back(prefix);
      bodies_.emplace_back();
    } else if (Contains(line, "BODY:")) {
      add_piece(block.bodies, kSetBodyLimit, line);
    } else if (Contains(line, "FACE:")) {
      add_piece(block.faces, kSetPieceLimit, line);
    } else if (Contains(line, "PARTS:")) {
      add_piece(block.parts, kSetPieceLimit, line);
    } else if (Contains(line, "PARTS2:")) {
      add_piece(block.parts2, kSetPieceLimit, line);
    } else if (!in_block) {
      if (out.size() >= line_limit_) {
        report.truncated = true;
      } else {
        out.push_back(std::move(line));
      }
    }
  }
  std::vector<std::string>& list = background ? background_ : sprites_;
  list = std::move(out);
  (background ? background_index_ : sprite_index_).Build(list.size(), [&](size_t i) {
    return std::optional<std::string_view>(list[i]);
  });
  return report;
}

std::optional<std::vector<std::string>> SpriteSets::FindSet(std::string_view name, bool background) const {
  const std::vector<std::string>& list = List(background);
  auto at = FindLine(SjisUpper(name), background);
  if (!at) return std::nullopt;
  auto it = list.begin() + static_cast<std::ptrdiff_t>(*at);
  std::vector<std::string> lines;
  for (++it; it != list.end() && !(!it->empty() && (*it)[0] == '#'); ++it) {
    if (!it->empty()) lines.push_back(*it);
  }
  return lines;
}

std::optional<std::vector<SetPicture>> SpriteSets::SetPictures(std::string_view name, bool background,
                                                               size_t max_lines) const {
  auto lines = FindSet(name, background);
  if (!lines) return std::nullopt;
  std::vector<SetPicture> pictures;
  for (size_t i = 0; i < lines->size() && i < max_lines; ++i) pictures.push_back(ParseSetLine((*lines)[i]));
  return pictures;
}

bool SpriteSets::HasLine(std::string_view name) const {
  std::string key = SjisUpper(name);
  return FindLine(key, false) || FindLine(key, true);
}

std::optional<size_t> SpriteSets::FindLine(const std::string& upper, bool background) const {
  const std::vector<std::string>& list = List(background);
  return (background ? background_index_ : sprite_index_).Find(std::string_view(upper), [&](size_t i) {
    return list[i] == upper;
  });
}

std::string SpriteSets::ApplyVariant(std::string_view name, std::span<const int32_t> variants) const {
  std::string result = SjisUpper(name);
  for (size_t n = 0; n < keys_.size(); ++n) {
    int32_t v = n < variants.size() ? variants[n] : 0;
    if (v == 0 || !Contains(result, keys_[n])) continue;
    const std::vector<std::string>& bodies = bodies_[n];
    for (const std::string& body : bodies) {
      size_t at = result.find(body);
      if (at == std::string::npos) continue;
      // A variant number past the key's bodies has no replacement; the name stays as it is.
      if (v > 0 && static_cast<size_t>(v) <= bodies.size()) {
        result.replace(at, body.size(), bodies[static_cast<size_t>(v - 1)]);
      }
      return result;
    }
    return result;
  }
  return result;
}

}  // namespace tsu
