// Fuzz target: picture decoding of arbitrary entries, and the encoder's round trip on
// arbitrary small pictures.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan bytes(data, size);
  // Bounded so that a lying size costs at most 256 KiB of pixels.
  auto picture = tsu::DecodePicture(bytes, size_t{1} << 16);
  if (picture && picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height) __builtin_trap();

  // The same bytes as pixels: the first byte picks the width.
  if (size >= 5 && size <= 1024) {
    int width = data[0] % 32 + 1;
    size_t count = (size - 1) / 4;
    int height = static_cast<int>(count / width);
    if (height > 0) {
      std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
      std::memcpy(pixels.data(), data + 1, pixels.size() * 4);
      auto entry = tsu::EncodePicture(width, height, pixels);
      if (!entry) __builtin_trap();
      auto back = tsu::DecodePicture(*entry);
      if (!back || back->pixels != pixels) __builtin_trap();
    }
  }
  return 0;
}
