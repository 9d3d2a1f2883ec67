// Pixel memory: small blocks from the C allocator and large ones mapped on
// their own must both be zeroed, 64-byte aligned, and free without their size.
// Large blocks that are freed are kept and handed out again, still holding
// their old bytes: whatever asks for zeroed memory must get zeros all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "model/iebitmap.h"
#include "model/pixel_memory.h"
#include "model/tbitmap.h"

namespace zd {
namespace {

TEST(PixelMemory, BlocksOnBothSidesOfTheLargeSizeAreZeroedAlignedAndCopyByValue) {
  const size_t large = size_t{4} << 20;
  for (size_t size : {size_t{2}, size_t{4095}, large - 1, large, size_t{36} << 20}) {
    SCOPED_TRACE(size);
    uint8_t* block = AllocateZeroedBlock(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_TRUE(std::all_of(block, block + size, [](uint8_t b) { return b == 0; }));
    std::memset(block, 0x5A, size);  // the whole block is writable
    FreeBlock(block);

    TPixelBuffer a(size);
    a.data()[0] = 1;
    a.data()[size - 1] = 2;
    TPixelBuffer b = a;  // a copy with its own bytes
    ASSERT_NE(b.data(), a.data());
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), size), 0);
    b.data()[0] = 9;
    EXPECT_EQ(a.data()[0], 1);
    TPixelBuffer c = std::move(a);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(c.data()[size - 1], 2);
    c = b;
    EXPECT_EQ(c.data()[0], 9);
  }
  uint8_t* one = AllocateZeroedBlock(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(*one, 0);
  FreeBlock(one);
  EXPECT_EQ(AllocateZeroedBlock(0), nullptr);
  FreeBlock(nullptr);
}

// Leaves kept blocks of about `size` bytes (and bigger) full of 0xA5.
void KeepDirtyBlocks(std::initializer_list<size_t> sizes) {
  std::vector<uint8_t*> blocks;
  for (size_t size : sizes) {
    uint8_t* b = AllocateUninitialisedBlock(size);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0xA5, size);
    blocks.push_back(b);
  }
  for (uint8_t* b : blocks) FreeBlock(b);
}

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST(KeptBlocks, AFreedLargeBlockIsHandedOutAgainAndClearedWhenAskedZeroed) {
  ReleaseKeptBlocks();
  const size_t size = size_t{36} << 20;
  uint8_t* first = AllocateUninitialisedBlock(size);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xA5, size);
  FreeBlock(first);
  EXPECT_GE(KeptBlockBytes(), size);

  // The same block comes back, cleared, also for a somewhat smaller request.
  uint8_t* again = AllocateZeroedBlock(size - 1000);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(AllZero(again, size - 1000));
  EXPECT_EQ(KeptBlockBytes(), 0u);
  std::memset(again, 0xA5, size - 1000);
  FreeBlock(again);

  // Taken as it is, it keeps its bytes: only callers that write everything do that.
  uint8_t* raw = AllocateUninitialisedBlock(size);
  EXPECT_EQ(raw, first);
  FreeBlock(raw);

  ReleaseKeptBlocks();
  EXPECT_EQ(KeptBlockBytes(), 0u);

  // Small blocks go straight back to the C allocator.
  FreeBlock(AllocateZeroedBlock(4096));
  EXPECT_EQ(KeptBlockBytes(), 0u);
}

TEST(KeptBlocks, ARequestTakesTheSmallestBlockThatHoldsIt) {
  ReleaseKeptBlocks();
  const size_t mib = size_t{1} << 20;
  uint8_t* small = AllocateUninitialisedBlock(6 * mib);
  uint8_t* middle = AllocateUninitialisedBlock(20 * mib);
  uint8_t* large = AllocateUninitialisedBlock(40 * mib);
  FreeBlock(large);
  FreeBlock(small);
  FreeBlock(middle);
  EXPECT_EQ(AllocateUninitialisedBlock(10 * mib), middle);
  // None holds 60 MiB: fresh memory, and the kept ones stay for later requests.
  uint8_t* fresh = AllocateZeroedBlock(60 * mib);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(AllZero(fresh, 60 * mib));
  EXPECT_EQ(AllocateUninitialisedBlock(5 * mib), small);
  EXPECT_EQ(AllocateUninitialisedBlock(30 * mib), large);
  for (uint8_t* b : {middle, fresh, small, large}) FreeBlock(b);
  ReleaseKeptBlocks();
  EXPECT_EQ(KeptBlockBytes(), 0u);
}

TEST(KeptBlocks, BitmapsBuiltOnReusedMemoryStartZeroed) {
  const int w = 2000, h = 1500;  // 9 MB at 24 bits
  for (TIELocation location : {ieMemory, ieTBitmap}) {
    SCOPED_TRACE(location);
    ReleaseKeptBlocks();
    KeepDirtyBlocks({size_t{10} << 20, size_t{10} << 20, size_t{12} << 20});
    TIEBitmap bmp;
    bmp.SetLocation(location);
    ASSERT_TRUE(bmp.Allocate(w, h, ie24RGB));
    bool zero = true;
    for (int y = 0; y < h && zero; ++y) zero = AllZero(bmp.Scanline(y), static_cast<size_t>(w) * 3);
    EXPECT_TRUE(zero);
    EXPECT_LT(KeptBlockBytes(), size_t{32} << 20);  // a dirty block was used
  }
  // A surface that grows keeps its pixels and has zeros in the new part.
  ReleaseKeptBlocks();
  KeepDirtyBlocks({size_t{20} << 20});
  TBitmap surface;
  surface.SetSize(10, 10);
  surface.Scanline(0)[0] = 7;
  surface.SetSize(2500, 2500);
  EXPECT_EQ(surface.Scanline(0)[0], 7);
  EXPECT_TRUE(AllZero(surface.Scanline(0) + 30, static_cast<size_t>(surface.Stride()) - 30));
  bool zero = true;
  for (int y = 1; y < surface.Height() && zero; ++y) zero = AllZero(surface.Scanline(y), surface.Stride());
  EXPECT_TRUE(zero);
  EXPECT_EQ(KeptBlockBytes(), 0u);
  ReleaseKeptBlocks();
}

// A bitmap allocated for writing may start with old pixels, but never with
// old bytes past a row's last pixel, which nobody writes: those read as zero.
// Off the surface it is cleared as any allocation is.
TEST(KeptBlocks, AllocatedForWritingOnlyThePixelsKeepOldBytes) {
  struct Case {
    TIELocation location;
    int width;
    TIEPixelFormat format;
    bool pixelsMayBeOld;
  };
  const Case cases[] = {{ieTBitmap, 2000, ie24RGB, true},  {ieTBitmap, 2001, ie24RGB, false},
                        {ieTBitmap, 2003, ie24RGB, false}, {ieTBitmap, 8000, ie8g, true},
                        {ieTBitmap, 7999, ie8g, false},    {ieMemory, 2000, ie24RGB, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "location " << static_cast<int>(c.location) << ", width " << c.width);
    ReleaseKeptBlocks();
    KeepDirtyBlocks({size_t{10} << 20});
    TIEBitmap bmp;
    bmp.SetLocation(c.location);
    ASSERT_TRUE(bmp.AllocateForWriting(c.width, 1500, c.format));
    const size_t pixelBytes = static_cast<size_t>(c.width) * (c.format == ie24RGB ? 3 : 1);
    bool restZero = true, pixelsZero = true;
    for (int y = 0; y < bmp.Height(); ++y) {
      pixelsZero = pixelsZero && AllZero(bmp.Scanline(y), pixelBytes);
      restZero = restZero && AllZero(bmp.Scanline(y) + pixelBytes, bmp.Rowlen() - pixelBytes);
    }
    EXPECT_TRUE(restZero);
    if (!c.pixelsMayBeOld) {
      EXPECT_TRUE(pixelsZero);
    }
  }
  ReleaseKeptBlocks();
}

}  // namespace
}  // namespace zd
