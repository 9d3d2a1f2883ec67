// Zeroed memory for pixels. Large blocks are mapped from the system on their
// own, with huge pages where the system allows them: a 12-megapixel layer then
// costs a few dozen page faults instead of nine thousand, and goes back to the
// system at once when freed. Smaller blocks come from the C allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zd {

// A zeroed block of `size` bytes, or null when it cannot be had.
uint8_t* AllocateZeroedBlock(size_t size);
// Frees a block of AllocateZeroedBlock; null is allowed.
void FreeZeroedBlock(uint8_t* block) noexcept;

// An owned zeroed block of bytes that copies by value.
class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  explicit TPixelBuffer(size_t size);  // zeroed; throws std::bad_alloc
  TPixelBuffer(const TPixelBuffer& other);
  TPixelBuffer& operator=(const TPixelBuffer& other);
  TPixelBuffer(TPixelBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
  ~TPixelBuffer() { FreeZeroedBlock(data_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zd
