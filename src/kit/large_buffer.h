// Byte buffers of tens of megabytes (the glyph atlas) on huge pages where the system offers
// them, so that filling one for the first time costs a few page faults instead of thousands;
// or a read-only view of part of a file, mapped rather than read, so that only the pages
// used are ever brought in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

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

  // The `size` bytes of `path` from `offset` on, mapped read-only; empty (no data) when the
  // file does not open or is shorter than `offset + size` bytes. The mapping is private:
  // the file replaced by a rename afterwards leaves these bytes as they were.
  static LargeBuffer MapFile(const std::filesystem::path& path, size_t offset, size_t size);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // True for a file's mapping, whose bytes must not be written.
  bool read_only() const { return map_ != nullptr; }

 private:
  void Release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;  // the whole mapping of a file's view, else null
  size_t map_size_ = 0;
};

}  // namespace tsu
