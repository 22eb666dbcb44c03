// Reads the selection tree's "seltree" definition lines into its layout and entries.
#include "engine/screens/seltree/seltree_definitions.h"

#include <cctype>

#include "base/sjis.h"
#include "engine/script/definition_text.h"

namespace tsu {

namespace {

// Turns the definition lines into a layout and an ordered list of entries. Each line is
// upper-cased and tried first as EXIT, PAGE or DESC, then against the four marks that begin an
// entry; a line that fits none is passed over. The entries keep the order of the lines, which the
// tree relies on to tell which chapter or route a scene belongs to. The numeric helpers note a bad
// field in `problems` and reading goes on.
struct Mark {
  const char* utf8;
  TreeEntryKind kind;
};
// Written in UTF-8 and converted before comparing, as the lines are Shift-JIS. ReadTreeDefinitions
// pairs its converted marks with these kinds by index, so both arrays need the same order and
// length.
constexpr std::array<Mark, 4> kMarks = {{{"●", TreeEntryKind::kChapter},
                                         {"▲", TreeEntryKind::kPageBreak},
                                         {"○", TreeEntryKind::kRoute},
                                         {"・", TreeEntryKind::kScene}}};

// Checks only how the field begins: "-12", "$1F" and "12AB" pass, while "", "-" and "$G" do not.
bool LooksNumeric(std::string_view field) {
  size_t i = 0;
  if (i < field.size() && field[i] == '-') ++i;
  if (i < field.size() && field[i] == '$')
    return i + 1 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 1]));
  return i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]));
}

// "A\N\NB" gives "A", an empty line and "B"; an empty text gives one empty line.
std::vector<std::string> SplitDescription(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "\N" separates the lines; the walk steps by characters so a trail byte is never a "\".
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t here = pos;
    NextSjisChar(text, pos);
    if (text[here] == '\\' && here + 1 < text.size() && (text[here + 1] == 'N' || text[here + 1] == 'n')) {
      lines.push_back(text.substr(start, here - start));
      // Steps over both characters of the separator, so the next line begins after the "N".
      pos = here + 2;
      start = pos;
    }
  }
  lines.push_back(text.substr(start));
  // Lines past the fifth are dropped, not joined to the last one.
  if (lines.size() > static_cast<size_t>(kTreeDescLines)) lines.resize(kTreeDescLines);
  return lines;
}

}  // namespace

// The number is returned whether or not the field passed the check. A null `problems` turns the
// notes off, and a note quotes at most the first 60 bytes of the line.
int NumericField(std::string_view line, int n, std::vector<std::string>* problems) {
  const std::string field = Field(line, n);
  if (!LooksNumeric(field) && problems) {
    problems->push_back(std::string(line.substr(0, std::min<size_t>(line.size(), 60))) + Sjis(" の数値がない(") +
                        std::to_string(n) + ")");
  }
  return ParseInt(field);
}

int NumericCoordinate(std::string_view line, int n, std::vector<std::string>* problems) {
  return ClampCoordinate(NumericField(line, n, problems));
}

Point NumericPoint(std::string_view line, int n, std::vector<std::string>* problems) {
  return {NumericCoordinate(line, n, problems), NumericCoordinate(line, n + 1, problems)};
}

TreeDefinitions ReadTreeDefinitions(std::span<const std::string> lines, std::vector<std::string>* problems) {
  TreeDefinitions defs;
  static const std::array<std::string, 4> marks = {Sjis(kMarks[0].utf8), Sjis(kMarks[1].utf8), Sjis(kMarks[2].utf8),
                                                   Sjis(kMarks[3].utf8)};
  for (const std::string& raw : lines) {
    const std::string line = SjisUpper(raw);
    const std::string key = Field(line, 0);
    if (key == "EXIT") {
      const int left = NumericField(line, 1, problems), top = NumericField(line, 2, problems);
      defs.exit = CornersRect(left, top, NumericField(line, 3, problems), NumericField(line, 4, problems));
      continue;
    }
    if (key == "PAGE") {
      defs.previous_page = NumericPoint(line, 1, problems);
      defs.next_page = NumericPoint(line, 3, problems);
      // The buttons follow as pairs from field 5, so the tenth one takes fields 23 and 24.
      for (int i = 0; i < kTreePageButtons; ++i)
        defs.page_buttons[static_cast<size_t>(i)] = NumericPoint(line, 5 + 2 * i, problems);
      continue;
    }
    if (key.size() >= 4 && key.compare(0, 4, "DESC") == 0) {
      // "DESC1" to "DESC3" fill layouts 0 to 2, one for each level; a plain "DESC" or another
      // ending fills layout 0.
      const int d = key.size() == 5 && key[4] >= '1' && key[4] <= '3' ? key[4] - '1' : 0;
      for (int k = 0; k < kTreeDescLines; ++k) {
        TreeDescLine& desc = defs.desc[static_cast<size_t>(d)][static_cast<size_t>(k)];
        // Three fields per text line: x, y and size. The fifth line takes fields 13 to 15.
        desc.offset = NumericPoint(line, 1 + 3 * k, problems);
        desc.size = NumericCoordinate(line, 3 + 3 * k, problems);
      }
      continue;
    }
    for (size_t m = 0; m < marks.size(); ++m) {
      if (line.compare(0, marks[m].size(), marks[m]) != 0) continue;
      // Once the list is full, further entries are left out without a note in `problems`.
      if (static_cast<int>(defs.entries.size()) >= kTreeEntryLimit) break;
      // The mark and the separator after it.
      const std::string_view rest = std::string_view(line).substr(std::min(line.size(), marks[m].size() + 1));
      TreeEntry e;
      e.kind = kMarks[m].kind;
      // A page break is complete with its mark, so its fields are not read and cause no notes.
      if (e.kind != TreeEntryKind::kPageBreak) {
        e.flag = NumericField(rest, 0, problems);
        e.at = NumericPoint(rest, 1, problems);
        e.text = SplitDescription(Field(rest, 3));
        e.target = Field(rest, 4);
        e.picture = Field(rest, 5);
        // Read only when there is a picture, so an entry without one gets no notes about missing
        // coordinates.
        if (!e.picture.empty()) e.picture_at = NumericPoint(rest, 6, problems);
      }
      defs.entries.push_back(std::move(e));
      break;
    }
  }
  return defs;
}

}  // namespace tsu
