// Reads the viewer's "_view" definition lines: shared keys, pages, sub-page contents and
// the gallery and music lists taken from them.
#include "engine/screens/viewer/viewer_definitions.h"

#include <algorithm>
#include <cctype>

#include "base/sjis.h"
#include "engine/screens/seltree/seltree_definitions.h"
#include "engine/script/definition_text.h"

namespace tsu {

namespace {

// Pairs a fixed button key with the hit id stored for it. The numbered keys, M and P followed by
// digits, are not in the table because ReadButtonKey computes their ids.
struct ButtonKey {
  const char* key;
  int id;
};
constexpr std::array<ButtonKey, 12> kButtonKeys = {{{"NEXT", viewer_id::kNext},
                                                    {"PREV", viewer_id::kPrev},
                                                    {"EXIT", viewer_id::kExit},
                                                    {"PAUSE", viewer_id::kPause},
                                                    {"PLAY", viewer_id::kPlay},
                                                    {"HIDE", viewer_id::kHide},
                                                    {"BTN_SP1", viewer_id::kSpecial1},
                                                    {"BTN_SP2", viewer_id::kSpecial2},
                                                    {"TR_PREV", viewer_id::kTrackPrev},
                                                    {"TR_NEXT", viewer_id::kTrackNext},
                                                    {"STOP", viewer_id::kStop},
                                                    {"HELP", viewer_id::kHelp}}};

// An empty string counts as not numeric, so callers can pass an accepted key straight to ParseInt.
// The cast matters because Shift-JIS bytes can be negative as char, which std::isdigit does not
// accept.
bool AllDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A rectangle given as left, top, right, bottom (right and bottom exclusive).
Rect RectFields(std::string_view line, int first, std::vector<std::string>* problems) {
  const int l = NumericField(line, first, problems), t = NumericField(line, first + 1, problems);
  return CornersRect(l, t, NumericField(line, first + 2, problems), NumericField(line, first + 3, problems));
}

// Collects names from field `first` up to the end-of-line marker. Empty fields are skipped and do
// not count towards `limit`: the fields A, empty, B with a limit of 2 give A and B.
std::vector<std::string> NameFields(std::string_view line, int first, size_t limit) {
  std::vector<std::string> names;
  for (int i = first; names.size() < limit; ++i) {
    std::string name = FieldOrEol(line, i);
    if (name == kEndOfLine) break;
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// A key every page may carry: the buttons; true when the line was one.
bool ReadButtonKey(const std::string& key, std::string_view line, std::vector<ViewerButton>& buttons,
                   std::vector<std::string>* problems) {
  int id = 0;
  for (const ButtonKey& b : kButtonKeys) {
    if (key == b.key) id = b.id;
  }
  // One digit only: M0 gives 70 and M3 gives 73.
  if (id == 0 && key.size() == 2 && key[0] == 'M' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    id = viewer_id::kPageSwitch + (key[1] - '0');
  }
  // PAUSE, PLAY and PREV were matched by the table, and PLATE or PER_POS fail the digit test, so
  // only P with a number gets here.
  if (id == 0 && key.size() >= 2 && key[0] == 'P' && AllDigits(key.substr(1))) {
    const int n = ParseInt(key.substr(1));
    // P1 to P40 become 80 to 119, just below kCharacterFirst at 120. P0 or P41 leaves the id at 0,
    // and the line is then reported as not being a button.
    if (n >= 1 && n <= 40) id = viewer_id::kSubPage + n;
  }
  if (id == 0) return false;
  // Field 0 is the key, so the rectangle starts at field 1. A repeated key adds a second button
  // and does not replace the first.
  buttons.push_back({id, RectFields(line, 1, problems)});
  return true;
}

// Handles one line of a page's first block. Buttons are tried first, and a key that matches
// nothing is ignored without an entry in `problems`. Most keys overwrite the earlier value when
// repeated, while TR_LIMITED and CHARA append.
void ReadPageKey(ViewerPage& page, ViewerData& data, const std::string& key, std::string_view line,
                 std::vector<std::string>* problems) {
  if (ReadButtonKey(key, line, page.buttons, problems)) return;
  if (key == "TYPE") {
    // The clamp keeps the cast within the enumerators: 7 becomes 4, and a missing value reads as
    // 0, a gallery.
    page.type = static_cast<ViewerType>(std::clamp(NumericField(line, 1, problems), 0, 4));
  } else if (key == "GRA") {
    page.background = Field(line, 1);
    // Depends on the type read so far, so TYPE has to come before GRA on any page that is not a
    // gallery.
    page.thumbnail_first = page.type == ViewerType::kGallery && !Field(line, 2).empty();
  } else if (key == "SET") {
    // A missing or zero count becomes 1, so a page has at least one sub-page. The upper bound
    // matches the P1 to P40 buttons.
    page.sets = std::clamp(NumericField(line, 1, problems), 1, 40);
  } else if (key == "MUSIC") {
    page.music = NumericField(line, 1, problems);
  } else if (key == "THM_SIZE") {
    page.thumbnail = {NumericCoordinate(line, 1, problems), NumericCoordinate(line, 2, problems)};
  } else if (key == "CAPTION") {
    page.caption = RectFields(line, 1, problems);
  } else if (key == "CAP_FONTSIZE") {
    page.caption_size = NumericCoordinate(line, 1, problems);
  } else if (key == "PLATE") {
    page.plate_locked = Field(line, 1);
  } else if (key == "PLATE2") {
    page.plate_open = Field(line, 1);
  } else if (key == "PER_POS") {
    page.percent_at = NumericPoint(line, 1, problems);
  } else if (key == "SABUN_POS") {
    page.count_offset = NumericPoint(line, 1, problems);
  } else if (key == "LOOP") {
    page.loop = NumericField(line, 1, problems) != 0;
  } else if (key == "SCROLL") {
    page.scroll = NumericField(line, 1, problems) != 0;
  } else if (key == "TRACKS") {
    data.has_tracks = true;
  } else if (key == "TR_LIMITED") {
    page.limited_tracks.emplace_back(NumericField(line, 1, problems), NumericField(line, 2, problems));
  } else if (key == "CHARA") {
    // Fields come in pairs, name then picture: 1 and 2, 3 and 4, and so on. The order matters,
    // since the page's later blocks are matched to these characters by position.
    for (int i = 1; static_cast<int>(page.characters.size()) < kViewerCharacters; i += 2) {
      ViewerCharacter c;
      c.name = FieldOrEol(line, i);
      if (c.name == kEndOfLine) break;
      c.picture = Field(line, i + 1);
      page.characters.push_back(std::move(c));
    }
  } else if (key == "CHR_FIX") {
    page.character_at = NumericPoint(line, 1, problems);
  } else if (key == "TEXTWIN") {
    page.text_window = RectFields(line, 1, problems);
  } else if (key == "SEL_X") {
    for (int i = 0; i < 2; ++i) page.select_x[static_cast<size_t>(i)] = NumericCoordinate(line, 1 + i, problems);
  } else if (key == "SEL_Y") {
    for (int i = 0; i < 3; ++i) page.select_y[static_cast<size_t>(i)] = NumericCoordinate(line, 1 + i, problems);
  } else if (AllDigits(key)) {
    // A purely numeric key places that entry, with key 1 stored at index 0. Entries without such a
    // line keep an empty optional.
    const int n = ParseInt(key);
    if (n >= 1 && n <= kViewerEntries) {
      page.positions[static_cast<size_t>(n - 1)] = NumericPoint(line, 1, problems);
    }
  }
  // The other layout keys (panels, darkening, axis buttons, digit sheets, fade types) keep
  // their built-in look.
}

// Fills one entry of a sub-page; what the fields mean depends on the page's type, which must
// already be known.
void ReadEntryLine(ViewerPage& page, std::array<ViewerEntry, kViewerEntries>& entries, const std::string& key,
                   std::string_view line, std::vector<std::string>* problems) {
  if (!AllDigits(key)) return;
  const int n = ParseInt(key);
  if (n < 1 || n > kViewerEntries) return;
  ViewerEntry& e = entries[static_cast<size_t>(n - 1)];
  // Clearing first makes a repeated entry number replace the earlier line completely.
  e = {};
  e.used = true;
  switch (page.type) {
    case ViewerType::kGallery:
      e.pictures = NameFields(line, 1, 100);
      // A gallery entry with no names counts as unused, so a used one has at least one picture.
      if (e.pictures.empty()) e.used = false;
      break;
    case ViewerType::kReplay:
      e.flag = NumericField(line, 1, problems);
      e.script = Field(line, 2);
      e.caption = Field(line, 3);
      e.thumbnail = Field(line, 4);
      break;
    case ViewerType::kList:
      e.name = Field(line, 1);
      break;
    case ViewerType::kMusic:
      e.track = NumericField(line, 1, problems);
      e.name = Field(line, 2);
      break;
    case ViewerType::kCharacters:
      break;
  }
}

void ReadCharacterLine(ViewerCharacter& c, const std::string& key, std::string_view line,
                       std::vector<std::string>* problems) {
  if (key == "CONDITION") {
    c.condition = NumericField(line, 1, problems);
  } else if (key == "BODY") {
    c.bodies = NameFields(line, 1, 30);
  } else if (key == "FACE") {
    c.faces = NameFields(line, 1, 30);
  }
}

}  // namespace

// Returns null for an undefined number. The pointer refers into `pages`, so it must not be kept
// once that vector grows or is replaced.
const ViewerPage* ViewerData::Page(int number) const {
  for (const ViewerPage& p : pages) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

// Walks whole Shift-JIS characters, not bytes, so half of a double-byte character is never taken
// for a mark. Marks are dropped wherever they stand in the name.
std::string StripPictureMarks(std::string_view name) {
  static const std::array<std::string, 7> marks = {Sjis("↑"), Sjis("↓"), Sjis("→"), Sjis("←"),
                                                   Sjis("○"), Sjis("◎"), Sjis("□")};
  std::string out;
  size_t pos = 0;
  while (pos < name.size()) {
    const SjisChar c = NextSjisChar(name, pos);
    if (std::find(marks.begin(), marks.end(), c.bytes) == marks.end()) out += c.bytes;
  }
  return out;
}

// Makes one pass, tracking the current section and block. In a page section block 0 holds the page
// keys, and block n holds sub-page n or character n. Lines before the first section header belong
// to the shared keys.
ViewerData ReadViewerDefinitions(std::span<const std::string> lines, std::vector<std::string>* problems) {
  ViewerData data;
  ViewerPage* page = nullptr;  // null: the shared keys
  int block = -1;              // blocks of the current section seen so far, minus one
  bool in_block = false;
  for (const std::string& raw : lines) {
    // The whole line is converted before keys are compared, so names and captions are stored in
    // converted form too.
    const std::string line = SjisUpper(raw);
    if (line.empty()) continue;
    if (line.compare(0, 6, ":VIEW_") == 0) {
      const int number = ParseInt(std::string_view(line).substr(6));
      if (number < 0 || number > 99 || data.Page(number)) {
        page = nullptr;
        // The first section with a given number wins. The huge block number keeps later blocks
        // from looking like block 0, so their buttons do not join the shared ones.
        block = 1 << 20;  // a repeated or odd section is passed over
        continue;
      }
      data.pages.push_back({});
      // Taken again after each push_back, which may move the earlier pages.
      page = &data.pages.back();
      page->number = number;
      block = -1;
      in_block = false;
      continue;
    }
    if (line == "{") {
      in_block = true;
      ++block;
      // Relies on SET and TYPE from block 0. With SET 3 and five content blocks, blocks 1 to 3
      // create sub-pages, and the lines of the other two fail the size check below.
      if (page && block >= 1 && page->type != ViewerType::kCharacters &&
          static_cast<int>(page->subpages.size()) < page->sets) {
        page->subpages.emplace_back();
      }
      continue;
    }
    if (line == "}") {
      in_block = false;
      continue;
    }
    if (!in_block) continue;
    const std::string key = Field(line, 0);
    if (!page) {
      if (block == 0) ReadButtonKey(key, line, data.shared_buttons, problems);
      if (key == "TRACKS") data.has_tracks = true;
      continue;
    }
    if (block == 0) {
      ReadPageKey(*page, data, key, line, problems);
    } else if (page->type == ViewerType::kCharacters) {
      // Blocks beyond the characters named by CHARA are ignored.
      if (block - 1 < static_cast<int>(page->characters.size())) {
        ReadCharacterLine(page->characters[static_cast<size_t>(block - 1)], key, line, problems);
      }
    } else if (block - 1 < static_cast<int>(page->subpages.size())) {
      ReadEntryLine(*page, page->subpages[static_cast<size_t>(block - 1)], key, line, problems);
    }
  }
  for (ViewerPage& p : data.pages) {
    // Pads with empty sub-pages, so `subpages` has exactly `sets` elements even when fewer blocks
    // were given.
    p.subpages.resize(static_cast<size_t>(p.sets));
    for (const auto& entries : p.subpages) {
      for (const ViewerEntry& e : entries) {
        if (!e.used) continue;
        if (p.type == ViewerType::kGallery) {
          // Names are added in page, sub-page, entry and set order, with duplicates kept.
          // Inserting a picture in the definitions therefore shifts the place of every later one.
          for (const std::string& name : e.pictures) data.gallery.push_back(StripPictureMarks(name));
        } else if (p.type == ViewerType::kMusic && static_cast<int>(data.music.size()) < kViewerMusicLimit) {
          data.music.push_back({e.track, e.name});
        }
      }
    }
  }
  return data;
}

}  // namespace tsu
