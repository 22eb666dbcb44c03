// Fuzzes the extras room's definition readers ("seltree" and "_view"): any lines read
// within the limits, and the gallery and music lists stay consistent with the pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/screens/seltree/seltree_definitions.h"
#include "engine/screens/viewer/viewer_definitions.h"
#include "engine/script/definition_text.h"

// Splits the input into lines once and gives the same lines to both readers, so one input
// exercises the tree and the viewer. Reported problems are collected but do not fail the run; only
// a broken limit or count aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto lines = tsu::SplitSourceLines(input);
  std::vector<std::string> problems;
  const tsu::TreeDefinitions tree = tsu::ReadTreeDefinitions(lines, &problems);
  if (tree.entries.size() > static_cast<size_t>(tsu::kTreeEntryLimit)) std::abort();
  for (const tsu::TreeEntry& e : tree.entries) {
    if (e.text.size() > static_cast<size_t>(tsu::kTreeDescLines)) std::abort();
  }
  const tsu::ViewerData view = tsu::ReadViewerDefinitions(lines, &problems);
  if (view.music.size() > static_cast<size_t>(tsu::kViewerMusicLimit)) std::abort();
  size_t pictures = 0;
  for (const tsu::ViewerPage& page : view.pages) {
    // The declared set count must equal the subpages really held, from 1 to 40.
    if (static_cast<int>(page.subpages.size()) != page.sets || page.sets < 1 || page.sets > 40) std::abort();
    if (page.type != tsu::ViewerType::kGallery) continue;
    for (const auto& entries : page.subpages) {
      // Unused entries add nothing: used entries with 3 and 2 pictures beside an unused one add 5.
      for (const tsu::ViewerEntry& e : entries) pictures += e.used ? e.pictures.size() : 0;
    }
  }
  // The flat gallery list must hold as many pictures as the gallery pages together.
  if (pictures != view.gallery.size()) std::abort();
  return 0;
}
