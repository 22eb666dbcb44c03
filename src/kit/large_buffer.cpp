// Large buffers: 2 MiB-aligned allocations advised to use transparent huge pages, or
// private read-only mappings of a file.
#include "kit/large_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace tsu {
namespace {

// Hands out memory from the heap or from a file mapping behind one data pointer and size. A
// non-null map_ marks the mapping, and Release goes by it to choose munmap or free. Moves empty
// their source, so one object owns the memory.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB, while size_ stays 3 MiB.
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  data_ = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
  if (!data_) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(data_, rounded, MADV_HUGEPAGE);  // only advice: without huge pages it still works
#endif
}

LargeBuffer LargeBuffer::MapFile(const std::filesystem::path& path, size_t offset, size_t size) {
  LargeBuffer buffer;
  if (size == 0) return buffer;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return buffer;
  struct stat st {};
  const size_t length = offset + size;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) >= length) {
    // Mapped from 0 because mmap takes only page-aligned offsets: offset 100 and size 50 map 150
    // bytes, with data_ at byte 100.
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      buffer.map_ = map;
      buffer.map_size_ = length;
      buffer.data_ = static_cast<uint8_t*>(map) + offset;
      buffer.size_ = size;
    }
  }
  ::close(fd);
  return buffer;
}

void LargeBuffer::Release() {
  // data_ may lie past the mapping's start, so munmap gets map_; an empty buffer reaches
  // free(nullptr), which does nothing.
  if (map_)
    ::munmap(map_, map_size_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = 0;
  map_ = nullptr;
  map_size_ = 0;
}

LargeBuffer::~LargeBuffer() { Release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      map_(std::exchange(other.map_, nullptr)),
      map_size_(std::exchange(other.map_size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  // Without this check a self-move would release its own memory and end up empty.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
  }
  return *this;
}

}  // namespace tsu
