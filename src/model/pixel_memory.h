// Memory for pixels. Large blocks are mapped from the system on their own;
// smaller ones come from the C allocator.
//
// A large block that is freed is kept for the next request that it can serve
// instead of going back to the system at once: fresh memory from the system
// has to be found, mapped and zeroed by the kernel, page by page, and a
// conversion frees and asks for blocks of a layer's size again and again. A
// kept block still holds its old bytes, so a block asked for zeroed is cleared
// before it is handed out; only callers that write every byte themselves take
// one as it is.
//
// Huge pages are not asked for: on a virtual machine the free 2 MiB blocks
// they need are often ones the host has taken back, so that each costs the
// host a fault for every 4 KiB of it when first touched, while small pages
// come from memory in use a moment before. Measured here, a conversion took
// 0.44-0.61 s with huge pages advised and 0.28-0.37 s without, each run just
// after another program had freed its memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zd {

// A zeroed block of `size` bytes, or null when it cannot be had.
uint8_t* AllocateZeroedBlock(size_t size);
// A block of `size` bytes whose contents are unspecified (the caller writes
// every byte before reading any), or null.
uint8_t* AllocateUninitialisedBlock(size_t size);
// Frees a block of either allocation; null is allowed.
void FreeBlock(uint8_t* block) noexcept;

// Gives every kept block back to the system (for a program that goes idle).
void ReleaseKeptBlocks() noexcept;
// The bytes of the blocks kept for reuse.
size_t KeptBlockBytes() noexcept;

// An owned block of bytes that copies by value.
class TPixelBuffer {
 public:
  struct Uninitialised {};

  TPixelBuffer() = default;
  explicit TPixelBuffer(size_t size);  // zeroed; throws std::bad_alloc
  TPixelBuffer(size_t size, Uninitialised);  // for a caller that writes every byte; throws std::bad_alloc
  // Takes over a block of `size` bytes from AllocateZeroedBlock or
  // AllocateUninitialisedBlock, which this buffer then frees.
  static TPixelBuffer Adopt(uint8_t* block, size_t size) noexcept {
    TPixelBuffer b;
    b.data_ = block;
    b.size_ = block ? size : 0;
    return b;
  }
  TPixelBuffer(const TPixelBuffer& other);
  TPixelBuffer& operator=(const TPixelBuffer& other);
  TPixelBuffer(TPixelBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
  ~TPixelBuffer() { FreeBlock(data_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Keeps the first `size` bytes only (never grows); the block stays as it is.
  void Shrink(size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zd
