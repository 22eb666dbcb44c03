// Fuzzes the PO reader: any bytes are a catalogue or refused with a message that names the
// file, never a crash; what is read counts and checks against a message without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/lib/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto catalogue =
      tsu::tool::ParseCatalogue(std::string_view(reinterpret_cast<const char*>(data), size), "f.po", &error);
  if (!catalogue) {
    if (!error.starts_with("f.po")) std::abort();  // every refusal names the file
    return 0;
  }
  const tsu::tool::CatalogueCounts c = tsu::tool::CountCatalogue(*catalogue);
  if (c.translated + c.fuzzy + c.untranslated != catalogue->entries.size()) std::abort();
  tsu::tool::TextEntry entry{"scripts/a.S", 1, tsu::tool::TextKind::kMessage, "[W 100]text", "", 1, 0};
  for (const tsu::tool::CatalogueEntry& e : catalogue->entries) (void)tsu::tool::RefuseTranslation(entry, e.msgstr);
  return 0;
}
