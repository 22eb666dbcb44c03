// Sprite and background sets: the pieces of "_sprset" and "_bgset" expanded into named sets, and the variant tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/name_index.h"

namespace tsu {

// Pieces one block may hold; more are format errors and their lines are dropped.
inline constexpr size_t kSetBodyLimit = 100;
inline constexpr size_t kSetPieceLimit = 300;  // faces, parts and second parts each
// Bound of one expanded list, so that a hostile file cannot multiply its pieces into all memory:
// about 400,000 sets of five lines, some 110 MB. What lies past it is left out and reported.
inline constexpr size_t kSetLineLimit = size_t{1} << 21;

// One picture of a set: its name and its offset.
struct SetPicture {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const SetPicture&) const = default;
};

// What one pass of ReadSets left out.
struct SetsReport {
  int rejected_pieces = 0;  // piece lines past the limits of their block
  bool truncated = false;   // the expanded list reached the line bound
  bool stopped = false;     // the stop test asked to end before the file was read
  // What was left out and why, one text (Shift-JIS) each, for the error log.
  std::vector<std::string> problems;
};

// The expanded sprite and background lists and the shared variant tables.
class SpriteSets {
 public:
  explicit SpriteSets(size_t line_limit = kSetLineLimit) : line_limit_(line_limit) {}

  // Reads the stored lines of "_sprset" (`background` false) or "_bgset" (true) and replaces that list.
  // The first line is skipped as the file's marker line. A sprite pass starts the key list anew; a
  // background pass appends to whatever keys exist, so without a sprite pass it starts from none.
  // Past the line bound no line is added, but prefixes and bodies are still read for the variant
  // tables. `stop`, when given, is asked now and then during a long expansion; once it answers
  // true the pass ends at once (the program is quitting) and the list keeps what it had.
  SetsReport ReadSets(std::span<const std::string> lines, bool background, const std::function<bool()>& stop = {});

  const std::vector<std::string>& List(bool background) const { return background ? background_ : sprites_; }
  // Prefix names in order (sprite prefixes first), and per prefix its body names in order.
  const std::vector<std::string>& Keys() const { return keys_; }
  const std::vector<std::vector<std::string>>& Bodies() const { return bodies_; }

  // The lines after the line `name` (compared upper-cased) up to the next line beginning with "#",
  // empty lines left out; nullopt when no line of that list is `name`.
  std::optional<std::vector<std::string>> FindSet(std::string_view name, bool background) const;
  // The same lines split into picture name and offset, at most `max_lines` of them
  // (the layer code uses 7 for sprites and 10 for backgrounds).
  std::optional<std::vector<SetPicture>> SetPictures(std::string_view name, bool background, size_t max_lines) const;
  // True when `name` (upper-cased) is a line of either list: how a "#" picture name exists.
  bool HasLine(std::string_view name) const;

  // The picture name (upper-cased) after variant substitution; `variants[n]` is the variant number
  // of key n (system value 700 + n), keys past its end read 0.
  std::string ApplyVariant(std::string_view name, std::span<const int32_t> variants) const;

 private:
  // The position of the first line of that list equal to `upper`.
  std::optional<size_t> FindLine(const std::string& upper, bool background) const;

  size_t line_limit_;
  std::vector<std::string> sprites_;
  std::vector<std::string> background_;
  // Every line of each list by its text, made when the list is read: the first equal line is
  // the one a walk of the list would find.
  NameIndex sprite_index_;
  NameIndex background_index_;
  std::vector<std::string> keys_;
  std::vector<std::vector<std::string>> bodies_;
};

// "name,x,y" of a set line; a missing offset reads 0.
SetPicture ParseSetLine(std::string_view line);

}  // namespace tsu
