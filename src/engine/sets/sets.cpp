// Expansion of the set definitions into named sets, the look-ups of the layer code and variant substitution.
#include "engine/sets/sets.h"

#include <algorithm>
#include <array>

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

// The number of sets a closed block expands into, counted without expanding it.
uint64_t SetCount(const Block& block) {
  const uint64_t bodies = block.bodies.size(), faces = block.faces.size(), parts = block.parts.size();
  if (faces == 0) return bodies * parts;
  const uint64_t seconds = parts != 0 && !block.parts2.empty() ? block.parts2.size() : 1;
  return bodies * faces * std::max<uint64_t>(parts, 1) * seconds;
}

// Appends the sets of closed blocks to `out` until the line bound; past it, counts what it
// leaves out. Asks `stop` once every few thousand sets.
class Expander {
 public:
  Expander(std::vector<std::string>& out, size_t limit, const std::function<bool()>& stop)
      : out_(out), limit_(limit), stop_(stop) {}

  // False when `stop` asked to end.
  bool Expand(const Block& block, const std::string& prefix, const std::string& base) {
    const uint64_t total = SetCount(block);
    if (full_) {
      left_out_sets_ += total;
      return true;
    }
    uint64_t added = 0;
    const bool whole = ExpandSets(block, prefix, base, added);
    if (stopped_) return false;
    if (!whole) left_out_sets_ += total - added;
    return true;
  }

  // A hand-written line; false when the list is full.
  bool AddLine(std::string line) {
    if (!full_ && out_.size() < limit_) {
      out_.push_back(std::move(line));
      return true;
    }
    if (!full_) first_left_out_ = line;
    full_ = true;
    ++left_out_lines_;
    return false;
  }

  bool full() const { return full_; }
  // The bound's report, in words.
  std::string Problem() const {
    std::string what;
    if (left_out_sets_ != 0) what += std::to_string(left_out_sets_) + Sjis(" 組");
    if (left_out_sets_ != 0 && left_out_lines_ != 0) what += Sjis("と");
    if (left_out_lines_ != 0) what += Sjis("手書きの ") + std::to_string(left_out_lines_) + Sjis(" 行");
    return Sjis("組を展開した行が上限の ") + std::to_string(limit_) + Sjis(" 行に達したので、「") + first_left_out_ +
           Sjis("」から後の ") + what + Sjis("を読みません");
  }

 private:
  bool ExpandSets(const Block& block, const std::string& prefix, const std::string& base, uint64_t& added) {
    for (const Piece& body : block.bodies) {
      std::string name = "#" + prefix + body.name;
      std::string body_line = PictureLine(base, body);
      if (!block.faces.empty()) {
        for (const Piece& face : block.faces) {
          std::string face_line = PictureLine(base, face);
          if (block.parts.empty()) {
            if (!Add(name + face.name, {&body_line, &face_line}, added)) return false;
            continue;
          }
          for (const Piece& part : block.parts) {
            const std::string part_line = PictureLine(base, part);
            const std::string* part_ptr = part.picture.empty() ? nullptr : &part_line;
            if (block.parts2.empty()) {
              if (!Add(name + face.name + part.name, {&body_line, &face_line, part_ptr}, added)) return false;
              continue;
            }
            for (const Piece& part2 : block.parts2) {
              const std::string part2_line = PictureLine(base, part2);
              const std::string* part2_ptr = part2.picture.empty() ? nullptr : &part2_line;
              if (!Add(name + face.name + part.name + part2.name, {&body_line, &face_line, part_ptr, part2_ptr},
                       added)) {
                return false;
              }
            }
          }
        }
      } else {
        // Without faces the part line stays even when its picture is empty: it then names the base alone.
        for (const Piece& part : block.parts) {
          std::string part_line = PictureLine(base, part);
          if (!Add(name + part.name, {&body_line, &part_line}, added)) return false;
        }
      }
    }
    return true;
  }

  // Adds a set: its name line and each picture line given (a null one is a part without picture).
  // Body and face lines stay even when empty; the readers skip empty lines.
  // The name is upper-cased once more as a whole: pieces are upper-cased on their own, and
  // a piece ending in half a two-byte character shifts what follows it, so that only the
  // whole name is in the form a look-up asks for.
  bool Add(const std::string& name, std::initializer_list<const std::string*> lines, uint64_t& added) {
    if (out_.size() + 1 + lines.size() > limit_) {
      full_ = true;
      first_left_out_ = SjisUpper(name);
      return false;
    }
    if (++sets_ % kStopTestSets == 0 && stop_ && stop_()) {
      stopped_ = true;
      return false;
    }
    out_.push_back(SjisUpper(name));
    for (const std::string* line : lines) {
      if (line != nullptr) out_.push_back(*line);
    }
    ++added;
    return true;
  }

  static constexpr uint64_t kStopTestSets = 4096;
  std::vector<std::string>& out_;
  size_t limit_;
  const std::function<bool()>& stop_;
  uint64_t sets_ = 0;
  bool full_ = false;
  bool stopped_ = false;
  std::string first_left_out_;
  uint64_t left_out_sets_ = 0;
  uint64_t left_out_lines_ = 0;
};

// The report of piece lines a block had no room for.
std::string RejectedProblem(const std::string& prefix, const char* key, size_t limit, const std::string& first,
                            int count) {
  return Sjis("PREFIX 「") + prefix + Sjis("」のブロックの ") + key + Sjis(" は ") + std::to_string(limit) +
         Sjis(" 個までなので、「") + first + Sjis("」から ") + std::to_string(count) + Sjis(" 行を読みません");
}

}  // namespace

SetPicture ParseSetLine(std::string_view line) { return {Field(line, 0), FieldInt(line, 1), FieldInt(line, 2)}; }

SetsReport SpriteSets::ReadSets(std::span<const std::string> lines, bool background,
                                const std::function<bool()>& stop) {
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
  Expander expander(out, line_limit_, stop);

  // Per piece kind of the open block: how many lines were turned away, and the first of them.
  struct Rejected {
    const char* key;
    size_t limit;
    int count = 0;
    std::string first;
  };
  std::array<Rejected, 4> rejected = {Rejected{"BODY", kSetBodyLimit}, Rejected{"FACE", kSetPieceLimit},
                                      Rejected{"PARTS", kSetPieceLimit}, Rejected{"PARTS2", kSetPieceLimit}};
  auto report_rejected = [&] {
    for (Rejected& r : rejected) {
      if (r.count != 0) report.problems.push_back(RejectedProblem(prefix, r.key, r.limit, r.first, r.count));
      report.rejected_pieces += r.count;
      r.count = 0;
    }
  };
  auto add_piece = [&](std::vector<Piece>& pieces, Rejected& r, const std::string& line) {
    if (pieces.size() >= r.limit) {
      if (r.count++ == 0) r.first = line;
      return;
    }
    pieces.push_back({Field(line, 1), Field(line, 2), FieldInt(line, 3), FieldInt(line, 4)});
  };

  for (size_t i = 1; i < lines.size(); ++i) {
    std::string line = SjisUpper(lines[i]);
    if (line.empty() || Contains(line, "//") || line[0] == ';') continue;
    if (line[0] == '{') {
      report_rejected();
      block.Clear();
      in_block = true;
    } else if (line[0] == '}') {
      // The body names go to the last key, which in a background pass before its own first prefix is
      // the last sprite prefix; without any key they go nowhere.
      if (!bodies_.empty()) {
        for (const Piece& body : block.bodies) bodies_.back().push_back(body.name);
      }
      report_rejected();
      if (!expander.Expand(block, prefix, base)) {
        report.stopped = true;
        break;
      }
      in_block = false;
    } else if (Contains(line, "PREFIX:")) {
      prefix = Field(line, 1);
      base = Field(line, 2);
      keys_.push_back(prefix);
      bodies_.emplace_back();
    } else if (Contains(line, "BODY:")) {
      add_piece(block.bodies, rejected[0], line);
    } else if (Contains(line, "FACE:")) {
      add_piece(block.faces, rejected[1], line);
    } else if (Contains(line, "PARTS:")) {
      add_piece(block.parts, rejected[2], line);
    } else if (Contains(line, "PARTS2:")) {
      add_piece(block.parts2, rejected[3], line);
    } else if (!in_block) {
      expander.AddLine(std::move(line));
    }
  }
  if (!report.stopped) report_rejected();  // a block the file never closed
  report.truncated = expander.full();
  if (report.truncated) report.problems.push_back(expander.Problem());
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
