// Pixel memory: large blocks mapped from the system and kept for reuse when
// freed, small ones from the C allocator. Every block starts with a header
// holding the length of its own mapping, or 0 when the C allocator gave it, so
// that freeing needs nothing but the pointer.
//
// The kept blocks are a short list under a lock (blocks are taken and freed a
// few dozen times a conversion, from every thread that works on a layer). A
// request takes the smallest kept block that holds it. The list only holds
// memory that was in use a moment before and is soon asked for again (a
// conversion's layers, filters' working images and files all come in a few
// sizes); a request that no kept block holds maps fresh memory and leaves the
// list alone. At most 16 blocks and 1 GiB are kept; the window gives them all
// back whenever it goes idle.
#include "model/pixel_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace zd {

namespace {

constexpr size_t kLargeBlock = size_t{4} << 20;
// Large mappings are rounded up to 64 KiB, so that requests a few bytes apart
// (a layer, a decoded file, a picture with a row of its own alignment) fit the
// same kept block.
constexpr size_t kMapUnit = size_t{64} << 10;
constexpr size_t kHeader = 64;  // and the alignment of every block
constexpr int kMaxKept = 16;
constexpr size_t kMaxKeptBytes = size_t{1} << 30;

struct TKeptBlock {
  void* base;
  size_t length;
};

class TKeptBlocks {
 public:
  // The smallest kept mapping of at least `length` bytes, or null.
  void* Take(size_t length) {
    std::lock_guard lock(mutex_);
    int best = -1;
    for (int i = 0; i < count_; ++i)
      if (blocks_[i].length >= length && (best < 0 || blocks_[i].length < blocks_[best].length)) best = i;
    return best >= 0 ? Remove(best).base : nullptr;
  }

  // Keeps a mapping, or unmaps it when the list is full.
  void Give(void* base, size_t length) {
    {
      std::lock_guard lock(mutex_);
      if (count_ < kMaxKept && bytes_ + length <= kMaxKeptBytes) {
        blocks_[count_++] = TKeptBlock{base, length};
        bytes_ += length;
        return;
      }
    }
    ::munmap(base, length);
  }

  void ReleaseAll() {
    std::lock_guard lock(mutex_);
    while (count_ > 0) {
      const TKeptBlock b = Remove(count_ - 1);
      ::munmap(b.base, b.length);
    }
  }

  size_t Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  TKeptBlock Remove(int i) {
    const TKeptBlock b = blocks_[i];
    blocks_[i] = blocks_[--count_];
    bytes_ -= b.length;
    return b;
  }

  std::mutex mutex_;
  TKeptBlock blocks_[kMaxKept] = {};
  int count_ = 0;
  size_t bytes_ = 0;
};

TKeptBlocks& Kept() {
  // Never destroyed: blocks may still be freed while the program ends.
  static auto* kept = new TKeptBlocks;
  return *kept;
}

uint8_t* Allocate(size_t size, bool zeroed) {
  if (size == 0 || size > SIZE_MAX - kHeader) return nullptr;
  if (size >= kLargeBlock) {
    if (size > SIZE_MAX - kHeader - kMapUnit) return nullptr;
    const size_t length = (size + kHeader + kMapUnit - 1) / kMapUnit * kMapUnit;
    void* base = Kept().Take(length);
    if (base) {
      if (zeroed) std::memset(static_cast<uint8_t*>(base) + kHeader, 0, size);
    } else {
      // Fresh from the system, and so zeroed.
      base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base == MAP_FAILED) return nullptr;
#if defined(MADV_POPULATE_WRITE)
      // A block its caller fills at once is faulted in by the kernel rather
      // than by a trap for every page (advice only; older kernels refuse it).
      // A piece at a time: while one call works, the process's memory map is
      // held, and another thread mapping a block of its own (two photos
      // converted side by side) would wait for the whole block to be faulted
      // in; with 64 KiB pieces it gets in between.
      if (!zeroed)
        for (size_t at = 0; at < length; at += kMapUnit)
          if (::madvise(static_cast<uint8_t*>(base) + at, kMapUnit, MADV_POPULATE_WRITE) != 0) break;
#endif
      std::memcpy(base, &length, sizeof length);
    }
    return static_cast<uint8_t*>(base) + kHeader;
  }
  const size_t rounded = (size + kHeader + kHeader - 1) / kHeader * kHeader;
  auto* base = static_cast<uint8_t*>(std::aligned_alloc(kHeader, rounded));
  if (!base) return nullptr;
  if (zeroed)
    std::memset(base, 0, rounded);  // header 0: from the C allocator
  else
    std::memset(base, 0, kHeader);
  return base + kHeader;
}

}  // namespace

uint8_t* AllocateZeroedBlock(size_t size) { return Allocate(size, true); }
uint8_t* AllocateUninitialisedBlock(size_t size) { return Allocate(size, false); }

void FreeBlock(uint8_t* block) noexcept {
  if (!block) return;
  uint8_t* base = block - kHeader;
  size_t length;
  std::memcpy(&length, base, sizeof length);
  if (length)
    Kept().Give(base, length);
  else
    std::free(base);
}

void ReleaseKeptBlocks() noexcept { Kept().ReleaseAll(); }
size_t KeptBlockBytes() noexcept { return Kept().Bytes(); }

TPixelBuffer::TPixelBuffer(size_t size) {
  if (size == 0) return;
  data_ = AllocateZeroedBlock(size);
  if (!data_) throw std::bad_alloc();
  size_ = size;
}

TPixelBuffer::TPixelBuffer(size_t size, Uninitialised) {
  if (size == 0) return;
  data_ = AllocateUninitialisedBlock(size);
  if (!data_) throw std::bad_alloc();
  size_ = size;
}

TPixelBuffer::TPixelBuffer(const TPixelBuffer& other) : TPixelBuffer(other.size_, Uninitialised{}) {
  if (size_) std::memcpy(data_, other.data_, size_);
}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& other) {
  if (this != &other) *this = TPixelBuffer(other);
  return *this;
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept {
  if (this != &other) {
    FreeBlock(data_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

}  // namespace zd
