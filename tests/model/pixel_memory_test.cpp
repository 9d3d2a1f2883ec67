// Pixel memory: small blocks from the C allocator and large ones mapped on
// their own must both be zeroed, 64-byte aligned, and free without their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "model/pixel_memory.h"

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
    FreeZeroedBlock(block);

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
  FreeZeroedBlock(one);
  EXPECT_EQ(AllocateZeroedBlock(0), nullptr);
  FreeZeroedBlock(nullptr);
}

}  // namespace
}  // namespace zd
