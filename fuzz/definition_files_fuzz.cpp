// Fuzzes the extras room's definition readers ("seltree" and "_view") and the configuration
// screen's "_system" keys: any lines read within the limits, rectangles within the
// coordinate bound, and the gallery and music lists consistent with the pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/screens/seltree/seltree_definitions.h"
#include "engine/screens/settings/settings_definitions.h"
#include "engine/screens/viewer/viewer_definitions.h"
#include "engine/script/definition_text.h"

namespace {

// A rectangle whose corners lie within twice the coordinate bound (its size is bounded too).
bool Bounded(const tsu::Rect& r) {
  const int64_t limit = 2 * int64_t{tsu::kDefinitionCoordinateLimit};
  for (int64_t v : {int64_t{r.x}, int64_t{r.y}, int64_t{r.right()}, int64_t{r.bottom()}}) {
    if (v < -limit || v > limit) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto lines = tsu::SplitSourceLines(input);
  std::vector<std::string> problems;
  const tsu::TreeDefinitions tree = tsu::ReadTreeDefinitions(lines, &problems);
  if (tree.entries.size() > static_cast<size_t>(tsu::kTreeEntryLimit) || !Bounded(tree.exit)) std::abort();
  for (const tsu::TreeEntry& e : tree.entries) {
    if (e.text.size() > static_cast<size_t>(tsu::kTreeDescLines)) std::abort();
  }
  const tsu::ViewerData view = tsu::ReadViewerDefinitions(lines, &problems);
  if (view.music.size() > static_cast<size_t>(tsu::kViewerMusicLimit)) std::abort();
  size_t pictures = 0;
  for (const tsu::ViewerPage& page : view.pages) {
    if (static_cast<int>(page.subpages.size()) != page.sets || page.sets < 1 || page.sets > 40) std::abort();
    if (!Bounded(page.caption) || !Bounded(page.text_window)) std::abort();
    for (const tsu::ViewerButton& b : page.buttons) {
      if (!Bounded(b.rect)) std::abort();
    }
    if (page.type != tsu::ViewerType::kGallery) continue;
    for (const auto& entries : page.subpages) {
      for (const tsu::ViewerEntry& e : entries) pictures += e.used ? e.pictures.size() : 0;
    }
  }
  if (pictures != view.gallery.size()) std::abort();
  const tsu::SettingsDefinitions settings = tsu::ReadSettingsDefinitions(lines);
  for (const tsu::Rect& r :
       {settings.filter_page, settings.filter_button, settings.filter_volume, settings.filter_test}) {
    if (!Bounded(r)) std::abort();
  }
  return 0;
}
