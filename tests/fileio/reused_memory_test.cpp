// Readers take their pictures and working buffers from pixel memory that may
// hold the bytes of earlier work. Pixels a file leaves undefined must still
// read as zero: here the runs of a run-length BMP end after five pixels, and
// every other pixel must take palette entry 0 (red), not whatever index the
// reused memory held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fileio/codec.h"
#include "fileio_support.h"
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

// An uncompressed BMP of w x h at `bpp` bits, every byte of it from a simple
// pattern (palette entries included).
std::vector<uint8_t> PlainBmp(uint32_t w, uint32_t h, uint16_t bpp) {
  const uint32_t colours = bpp <= 8 ? 1u << bpp : 0;
  const uint32_t stride = (w * bpp + 31) / 32 * 4;
  const uint32_t offBits = 54 + 4 * colours;
  fileio::ByteWriter b;
  b.U8('B'); b.U8('M'); b.U32(offBits + stride * h); b.U32(0); b.U32(offBits);
  b.U32(40); b.U32(w); b.U32(h); b.U16(1); b.U16(bpp);
  b.U32(0); b.U32(stride * h); b.U32(2835); b.U32(2835); b.U32(colours); b.U32(0);
  for (uint32_t i = 0; i < colours; ++i) b.U32(i * 0x010305u);
  uint32_t v = 1;
  for (uint64_t i = 0; i < uint64_t{stride} * h; ++i) {
    v = v * 1103515245u + 12345u;
    b.U8(static_cast<uint8_t>(v >> 16));
  }
  return {b.out.begin(), b.out.end()};
}

// Plain BMP rows fill every byte of the picture, so their reader takes memory
// as it comes: decoded on dirty kept blocks, every depth gives the bytes it
// gives on fresh memory, the alpha channel of a 32-bit file included.
TEST(ReusedMemory, PlainBmpRowsSetEveryByteOnDirtyKeptBlocks) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (uint16_t bpp : {1, 4, 8, 16, 24, 32})
    files.emplace_back(std::to_string(bpp) + " bits", PlainBmp(1501, 1100, bpp));
  {
    TIEBitmap picture;
    test::MakeColourPicture(picture, 1501, 1100);
    test::AddAlphaGradient(picture);
    fileio::RawImage raw;
    raw.width = 1501;
    raw.height = 1100;
    ASSERT_TRUE(raw.pixels.Allocate(raw.PixelBytes()));
    ASSERT_TRUE(raw.alpha.Allocate(size_t{1501} * 1100));
    for (int y = 0; y < raw.height; ++y) {
      std::memcpy(raw.Row(y), picture.Scanline(y), raw.Stride());
      std::memcpy(raw.AlphaRow(y), picture.AlphaChannel()->Scanline(y), 1501);
    }
    const fileio::EncodedBytes bytes = fileio::EncodeMemory(ioBMP, raw, TIOParams{}, "alpha.bmp");
    files.emplace_back("32 bits with alpha", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ReleaseKeptBlocks();
    const fileio::RawImage fresh = fileio::DecodeMemory(ioBMP, file.data(), file.size(), "fresh.bmp", false);
    ReleaseKeptBlocks();
    std::vector<uint8_t*> dirty;
    for (int i = 0; i < 4; ++i) {
      dirty.push_back(AllocateUninitialisedBlock(size_t{6} << 20));
      ASSERT_NE(dirty.back(), nullptr);
      std::memset(dirty.back(), 0xA5, size_t{6} << 20);
    }
    for (uint8_t* b : dirty) FreeBlock(b);
    const size_t keptBefore = KeptBlockBytes();
    const fileio::RawImage reused = fileio::DecodeMemory(ioBMP, file.data(), file.size(), "reused.bmp", false);
    EXPECT_LT(KeptBlockBytes(), keptBefore);
    ASSERT_EQ(reused.PixelBytes(), fresh.PixelBytes());
    EXPECT_EQ(std::memcmp(reused.pixels.data(), fresh.pixels.data(), fresh.PixelBytes()), 0);
    ASSERT_EQ(reused.alpha.size(), fresh.alpha.size());
    EXPECT_TRUE(std::equal(reused.alpha.begin(), reused.alpha.end(), fresh.alpha.begin()));
  }
  ReleaseKeptBlocks();
}

// A bitmap on a drawing surface takes a decoded colour picture's rows over
// instead of copying them, when they lie as its own would. Whatever the path
// (taken over or copied; on the surface or in memory; into an empty bitmap or
// over another picture), the pixels are the file's, and the bitmap owns them:
// changing it, loading into it again, or freeing what the reader left behind
// leaves the others alone.
TEST(ReusedMemory, ALoadedPictureIsTheFilesWhetherItsRowsAreTakenOrCopied) {
  test::ScratchDir dir;
  struct File {
    const char* name;
    int width;
    bool alpha;
  };
  const File files[] = {{"taken.bmp", 1200, false},   // rows of 3600 bytes: taken over
                        {"copied.bmp", 1201, false},  // rows of 3603 bytes: copied
                        {"alpha.png", 1200, true}};   // an alpha channel: copied
  for (const File& f : files) {
    TIEBitmap picture;
    test::MakeColourPicture(picture, f.width, 900);
    if (f.alpha) test::AddAlphaGradient(picture);
    WriteImageFile(dir.File(f.name), picture, TIOParams{});
  }
  for (const File& f : files)
    for (TIELocation location : {ieTBitmap, ieMemory})
      for (bool holdsAnother : {false, true}) {
        SCOPED_TRACE(testing::Message() << f.name << ", location " << static_cast<int>(location)
                                        << (holdsAnother ? ", over another picture" : ""));
        TIEBitmap expected;
        expected.SetLocation(ieMemory);
        ASSERT_TRUE(test::Load(dir.File(f.name), expected));

        TIEBitmap bmp;
        bmp.SetLocation(location);
        if (holdsAnother) test::MakeColourPicture(bmp, 300, 200);
        ASSERT_TRUE(test::Load(dir.File(f.name), bmp));
        EXPECT_EQ(bmp.Location(), location);
        ASSERT_EQ(bmp.Width(), f.width);
        ASSERT_EQ(bmp.Height(), 900);
        EXPECT_EQ(bmp.HasAlphaChannel(), f.alpha);
        const test::Difference d = test::Compare(bmp, expected);
        EXPECT_TRUE(d.sameSize && d.max == 0) << d.max;

        // Its own pixels: a change shows in it alone, and a second load
        // over it gives the file again.
        TIEBitmap second;
        second.SetLocation(location);
        ASSERT_TRUE(test::Load(dir.File(f.name), second));
        std::memset(bmp.Scanline(450), 0x5A, static_cast<size_t>(f.width) * 3);
        EXPECT_TRUE(test::Compare(second, expected).max == 0);
        ASSERT_TRUE(test::Load(dir.File(f.name), bmp));
        EXPECT_TRUE(test::Compare(bmp, expected).max == 0);
      }
}

}  // namespace
}  // namespace zd
