// Zeroed pixel memory: large blocks mapped from the system with huge pages
// advised, small ones from the C allocator. Every block starts with a header
// holding the length of its own mapping, or 0 when the C allocator gave it, so
// that freeing needs nothing but the pointer.
#include "model/pixel_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zd {

namespace {
constexpr size_t kLargeBlock = size_t{4} << 20;
constexpr size_t kHeader = 64;  // and the alignment of every block
}  // namespace

uint8_t* AllocateZeroedBlock(size_t size) {
  if (size == 0 || size > SIZE_MAX - kHeader) return nullptr;
  const size_t length = size + kHeader;
  if (size >= kLargeBlock) {
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    ::madvise(base, length, MADV_HUGEPAGE);  // advice only: the block works without it
#endif
    std::memcpy(base, &length, sizeof length);
    return static_cast<uint8_t*>(base) + kHeader;
  }
  const size_t rounded = (length + kHeader - 1) / kHeader * kHeader;
  auto* base = static_cast<uint8_t*>(std::aligned_alloc(kHeader, rounded));
  if (!base) return nullptr;
  std::memset(base, 0, rounded);  // header 0: from the C allocator
  return base + kHeader;
}

void FreeZeroedBlock(uint8_t* block) noexcept {
  if (!block) return;
  uint8_t* base = block - kHeader;
  size_t length;
  std::memcpy(&length, base, sizeof length);
  if (length)
    ::munmap(base, length);
  else
    std::free(base);
}

TPixelBuffer::TPixelBuffer(size_t size) {
  if (size == 0) return;
  data_ = AllocateZeroedBlock(size);
  if (!data_) throw std::bad_alloc();
  size_ = size;
}

TPixelBuffer::TPixelBuffer(const TPixelBuffer& other) : TPixelBuffer(other.size_) {
  if (size_) std::memcpy(data_, other.data_, size_);
}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& other) {
  if (this != &other) *this = TPixelBuffer(other);
  return *this;
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept {
  if (this != &other) {
    FreeZeroedBlock(data_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

}  // namespace zd
