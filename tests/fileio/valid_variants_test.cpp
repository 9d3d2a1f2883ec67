// Valid files of kinds the format suites lack, made here: a GIF with no colour
// table at all (the format lets the decoder use a default table), and TIFF fax
// strips in one-dimensional Group 3 coding written without end-of-line codes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "fileio/codec.h"
#include "fileio/fileio_support.h"

namespace zd {
namespace {

// A GIF89a of w x h without a global or local colour table. The LZW data sends
// a clear code before every second pixel, so that every code keeps the
// minimum width and the encoder needs no string table.
std::vector<uint8_t> GifWithoutTable(int w, int h, int minCode, const std::vector<int>& indices) {
  fileio::ByteWriter b;
  for (char c : std::string("GIF89a")) b.U8(static_cast<uint8_t>(c));
  b.U16(w); b.U16(h); b.U8(0); b.U8(0); b.U8(0);
  b.U8(0x2C); b.U16(0); b.U16(0); b.U16(w); b.U16(h); b.U8(0);
  b.U8(static_cast<uint8_t>(minCode));
  const int clear = 1 << minCode, width = minCode + 1;
  std::vector<uint8_t> data;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8) data.push_back(static_cast<uint8_t>(bits));
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 2 == 0) put(clear);
    put(indices[i]);
  }
  put(clear + 1);
  if (count > 0) data.push_back(static_cast<uint8_t>(bits));
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    b.U8(static_cast<uint8_t>(n));
    b.Bytes(data.data() + i, n);
  }
  b.U8(0); b.U8(0x3B);
  return {b.out.begin(), b.out.end()};
}

TEST(GifWithoutColourTable, OpensWithTheDefaultTable) {
  test::ScratchDir dir;
  // Four values a row: 0 black, 1 white, 2 and 3 black.
  std::vector<int> indices = {0, 1, 2, 3, 3, 2, 1, 0};
  test::WriteBytes(dir.File("plain.gif"), GifWithoutTable(4, 2, 2, indices));
  TIEBitmap bmp;
  ASSERT_TRUE(test::Load(dir.File("plain.gif"), bmp));
  ASSERT_EQ(bmp.Width(), 4);
  ASSERT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  for (int i = 0; i < 8; ++i) {
    uint8_t v = indices[static_cast<size_t>(i)] == 1 ? 255 : 0;
    EXPECT_EQ(test::PixelAt(bmp, i % 4, i / 4), (test::BGR{v, v, v})) << "pixel " << i;
  }
  // With one-bit codes the default table is black and white: a bilevel picture.
  test::WriteBytes(dir.File("bw.gif"), GifWithoutTable(3, 1, 1, {1, 0, 1}));
  ASSERT_TRUE(test::Load(dir.File("bw.gif"), bmp));
  EXPECT_EQ(bmp.PixelFormat(), ie1g);
  EXPECT_EQ(test::PixelAt(bmp, 0, 0), (test::BGR{255, 255, 255}));
  EXPECT_EQ(test::PixelAt(bmp, 1, 0), (test::BGR{0, 0, 0}));
  EXPECT_EQ(test::PixelAt(bmp, 2, 0), (test::BGR{255, 255, 255}));
}

// Bilevel rows with runs of many lengths; odd widths keep the rows off byte
// boundaries, which is what the unaligned coding must get right.
bool White(int x, int y) { return ((x / 3 + y / 2) % 3 == 0) || x == y || x > 50 + y; }

TEST(FaxWithoutEndOfLine, G3OneDimensionalStripsOpen) {
  test::ScratchDir dir;
  for (int width : {61, 64, 203}) {
    for (int photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
      SCOPED_TRACE(std::to_string(width) + " wide, photometric " + std::to_string(photometric));
      const int height = 23;
      size_t line = (static_cast<size_t>(width) + 7) / 8;
      std::vector<uint8_t> rows(line * height, 0);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          bool one = White(x, y) != (photometric == PHOTOMETRIC_MINISWHITE);
          if (one) test::SetRowBit(rows.data() + line * y, x, true);
        }
      test::TiffSpec spec{width, height, 1, 1, photometric, COMPRESSION_CCITTFAX3};
      spec.faxMode = FAXMODE_NORTC | FAXMODE_NOEOL;  // no end-of-line codes, no alignment
      std::string file = dir.File("noeol.tif");
      test::WriteTiff(file, spec, rows);
      TIEBitmap bmp;
      ASSERT_TRUE(test::Load(file, bmp));
      ASSERT_EQ(bmp.Width(), width);
      ASSERT_EQ(bmp.Height(), height);
      EXPECT_EQ(bmp.PixelFormat(), ie1g);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint8_t v = White(x, y) ? 255 : 0;
          ASSERT_EQ(test::PixelAt(bmp, x, y), (test::BGR{v, v, v})) << x << "," << y;
        }
    }
  }
}

TEST(FaxWithoutEndOfLine, DamagedG3StillFailsWithItsOwnReason) {
  // A G3 strip with end-of-line codes whose rows are garbage is not rescued by
  // the second reading.
  test::ScratchDir dir;
  std::string file = dir.File("damaged.tif");
  std::vector<uint8_t> rows(8 * 16, 0x5A);
  test::WriteTiff(file, test::TiffSpec{64, 16, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3}, rows);
  std::vector<uint8_t> bytes = test::ReadBytes(file);
  auto [offset, count] = test::TiffStrip(file, 0);
  for (uint64_t i = 2; i < count; ++i) bytes[offset + i] = static_cast<uint8_t>(i * 37);
  test::WriteBytes(file, bytes);
  TIEBitmap bmp;
  TIOParams p;
  try {
    ReadImageFile(file, bmp, p);
    ADD_FAILURE() << "opened";
  } catch (const EIEFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("damaged.tif: damaged TIFF file (", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace zd
