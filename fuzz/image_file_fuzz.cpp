// Fuzz target: picture file decoding (PNG, JPEG, BMP) must take any bytes safely.
#include <cstddef>
#include <cstdint>

#include "kit/render/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller size limit than the player's keeps each run within the fuzzer's memory.
  const tsu::render::DecodeLimits limits{2048, 2048 * 2048};
  const auto image = tsu::render::DecodeImageFile(tsu::ByteSpan(data, size), limits);
  if (image && image->pixels.size() != static_cast<size_t>(image->width) * image->height) __builtin_trap();
  return 0;
}
