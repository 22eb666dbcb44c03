// Fuzzes the kit archive reader: open, list, look up and read every entry.
#include <cstddef>
#include <cstdint>

#include "formats/kit_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan input(data, size);
  // The LZ stream on its own as well, since an archive rarely reaches its corners.
  (void)tsu::KitDecompress(input);
  for (std::string_view key : {std::string_view(), std::string_view("key")}) {
    auto archive = tsu::KitArchive::Open(std::make_unique<tsu::SpanSource>(input), key);
    if (!archive) continue;
    for (const auto& item : archive->List()) {
      (void)archive->Read(item.entry);
      (void)archive->Find(item.path);
    }
    (void)archive->Find("a\\..\\..\\b");
    (void)archive->Find("\\x\\.\\y");
  }
  return 0;
}
