// Byte buffers of tens of megabytes (the glyph atlas) on huge pages where the system offers
// them, so that filling one for the first time costs a few page faults instead of thousands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsu {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // `size` bytes whose contents are undefined.
  explicit LargeBuffer(size_t size);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tsu
