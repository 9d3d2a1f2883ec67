// Readers take their pictures and working buffers from pixel memory that may
// hold the bytes of earlier work. Pixels a file leaves undefined must still
// read as zero: here the runs of a run-length BMP end after five pixels, and
// every other pixel must take palette entry 0 (red), not whatever index the
// reused memory held.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fileio/codec.h"
#include "model/pixel_memory.h"

namespace zd {
namespace {

std::vector<uint8_t> ShortRunBmp(uint32_t w, uint32_t h) {
  fileio::ByteWriter b;
  const uint32_t offBits = 54 + 8;
  b.U8('B'); b.U8('M'); b.U32(offBits + 6); b.U32(0); b.U32(offBits);
  b.U32(40); b.U32(w); b.U32(h); b.U16(1); b.U16(8);
  b.U32(1); b.U32(0); b.U32(2835); b.U32(2835); b.U32(2); b.U32(0);
  b.U32(0x00FF0000);  // index 0: red
  b.U32(0x00FFFFFF);  // index 1: white
  b.U8(5); b.U8(1);   // five white pixels at the start of the bottom row
  b.U8(0); b.U8(1);   // end of the bitmap
  return {b.out.begin(), b.out.end()};
}

TEST(ReusedMemory, PixelsAFileLeavesUndefinedReadAsZeroOnDirtyKeptBlocks) {
  const uint32_t w = 2048, h = 2048;  // a 4 MB index buffer and a 12 MB picture
  ReleaseKeptBlocks();
  std::vector<uint8_t*> dirty;
  for (size_t size : {size_t{4} << 20, size_t{4} << 20, size_t{12} << 20, size_t{12} << 20}) {
    dirty.push_back(AllocateUninitialisedBlock(size));
    ASSERT_NE(dirty.back(), nullptr);
    std::memset(dirty.back(), 0xA5, size);
  }
  for (uint8_t* b : dirty) FreeBlock(b);
  const size_t keptBefore = KeptBlockBytes();
  ASSERT_GE(keptBefore, size_t{32} << 20);

  const std::vector<uint8_t> file = ShortRunBmp(w, h);
  fileio::RawImage img = fileio::DecodeMemory(ioBMP, file.data(), file.size(), "short.bmp", false);
  EXPECT_LT(KeptBlockBytes(), keptBefore);  // the reader did take kept blocks
  ASSERT_EQ(img.width, static_cast<int>(w));
  ASSERT_EQ(img.height, static_cast<int>(h));
  long wrong = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = img.Row(static_cast<int>(y));
    for (uint32_t x = 0; x < w; ++x) {
      const bool white = y == h - 1 && x < 5;
      const uint8_t b = white ? 255 : 0, g = white ? 255 : 0, r = 255;
      wrong += row[3 * x] != b || row[3 * x + 1] != g || row[3 * x + 2] != r;
    }
  }
  EXPECT_EQ(wrong, 0);
  ReleaseKeptBlocks();
}

}  // namespace
}  // namespace zd
