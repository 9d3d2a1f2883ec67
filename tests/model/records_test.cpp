// The two clipboard forms: the packed device-independent bitmap and the RAW
// record, checked field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "model/model_fixtures.h"

namespace zd {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
double F64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// 2 x 2 colour image: top row (1,2,3) (4,5,6), bottom row (7,8,9) (10,11,12).
void TwoByTwo(TIEBitmap& b) {
  b.Allocate(2, 2, ie24RGB);
  test::SetPixelBytes(b, 0, 0, {1, 2, 3});
  test::SetPixelBytes(b, 1, 0, {4, 5, 6});
  test::SetPixelBytes(b, 0, 1, {7, 8, 9});
  test::SetPixelBytes(b, 1, 1, {10, 11, 12});
}

TEST(CreateDIB, TwoByTwoColourImageByteForByte) {
  TIEBitmap b;
  TwoByTwo(b);
  const Bytes dib = b.CreateDIB();
  ASSERT_EQ(dib.size(), 60u);
  EXPECT_EQ(U32(dib, 0), 40u);   // header size
  EXPECT_EQ(U32(dib, 4), 2u);    // width
  EXPECT_EQ(U32(dib, 8), 2u);    // height, positive: bottom-up
  EXPECT_EQ(U16(dib, 12), 1u);   // planes
  EXPECT_EQ(U16(dib, 14), 24u);  // bits per pixel
  EXPECT_EQ(U32(dib, 16), 0u);   // no compression
  EXPECT_EQ(U32(dib, 20), 0u);   // image size
  EXPECT_EQ(U32(dib, 24), 11811u);
  EXPECT_EQ(U32(dib, 28), 11811u);
  EXPECT_EQ(U32(dib, 32), 0u);
  EXPECT_EQ(U32(dib, 36), 0u);
  const Bytes rows(dib.begin() + 40, dib.end());
  EXPECT_EQ(rows, (Bytes{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
}

TEST(CreateDIB, ColourTablesPerFormat) {
  struct Case {
    TIEPixelFormat format;
    size_t size;  // 44 + table + rows for a 13 x 2 image
    uint16_t bits;
  } cases[] = {{ie1g, 44 + 8 + 4 * 2, 1}, {ie8g, 44 + 1024 + 16 * 2, 8}, {ie8p, 44 + 1024 + 16 * 2, 8}};
  for (const Case& c : cases) {
    TIEBitmap b(13, 2, c.format);
    if (c.format == ie8p) b.SetPalette(9, TRGB{1, 2, 3});
    const Bytes dib = b.CreateDIB();
    ASSERT_EQ(dib.size(), c.size) << int(c.format);
    EXPECT_EQ(U16(dib, 14), c.bits);
    if (c.format == ie1g) {
      EXPECT_EQ(U32(dib, 40), 0u);           // black
      EXPECT_EQ(U32(dib, 44), 0xFFFFFFFFu);  // white, reserved byte set
    } else if (c.format == ie8g) {
      EXPECT_EQ(U32(dib, 40 + 4 * 77), 0x004D4D4Du);
    } else {
      EXPECT_EQ(U32(dib, 40 + 4 * 9), 0x00030201u);  // blue, green, red, 0
    }
  }
}

TEST(CreateDIB, RectangleAndResolution) {
  TIEBitmap b(20, 5, ie1g);
  for (int x = 0; x < 20; ++x) test::SetPixelBytes(b, x, 3, {uint8_t(x % 3 == 0)});
  // Columns 5..17 of rows 2..3, at 96 dpi.
  const Bytes dib = b.CreateDIB(5, 2, 18, 4, 96, 72);
  ASSERT_EQ(dib.size(), 44u + 8 + 4 * 2);
  EXPECT_EQ(U32(dib, 4), 13u);
  EXPECT_EQ(U32(dib, 8), 2u);
  EXPECT_EQ(U32(dib, 24), 3779u);
  EXPECT_EQ(U32(dib, 28), 2834u);
  // First stored row is image row 3, bit-copied from column 5: 6, 9, 12, 15 set.
  const size_t rows = 48;
  uint32_t bits = (dib[rows] << 8) | dib[rows + 1];
  EXPECT_EQ(bits, 0b0100100100100000u);
  EXPECT_EQ(dib[rows + 4], 0);  // row 2 is black
  EXPECT_TRUE(b.CreateDIB(5, 2, 5, 4).empty());  // nothing inside
}

TEST(CreateDIB, OtherFormatsGoThroughColour) {
  TIEBitmap b(2, 1, ie32RGB);
  test::SetPixelBytes(b, 1, 0, {1, 2, 3, 4});
  const Bytes dib = b.CreateDIB();
  ASSERT_EQ(dib.size(), 44u + 8);
  EXPECT_EQ(U16(dib, 14), 24u);
  EXPECT_EQ(Bytes(dib.begin() + 43, dib.begin() + 46), (Bytes{1, 2, 3}));
  TIEBitmap empty;
  EXPECT_TRUE(empty.CreateDIB().empty());
}

TEST(CreateDIB, FormatWithoutColourConversionBuildsNoBlock) {
  // No block rather than a black picture: the copy command then fails.
  for (TIEPixelFormat format : {ie16g, ie32f, ieCMYK, ie48RGB, ieCIELab}) {
    TIEBitmap b(3, 2, format);
    test::FillPattern(b, 1);
    EXPECT_TRUE(b.CreateDIB().empty()) << int(format);
    EXPECT_EQ(b.PixelFormat(), format);
  }
}

TEST(RawRecord, TwoByTwoColourImageFieldByField) {
  for (bool withAlpha : {false, true}) {
    TIEBitmap b;
    TwoByTwo(b);
    b.SetBlackValue(1.5);
    b.SetWhiteValue(-2.25);
    b.SetChannelOffset(2, -7);
    b.SetEnableChannelOffset(true);
    b.SetContrast(12);
    if (withAlpha) {
      b.AlphaChannel()->Fill(255);
      b.AlphaChannel()->Scanline(1)[1] = 9;
    }
    const size_t size = withAlpha ? 101 : 92;
    ASSERT_EQ(b.CalcRAWSize(), static_cast<int64_t>(size));
    Bytes raw(size + 4, 0xCD);
    b.SaveRAWToBufferOrStream(raw.data(), nullptr);
    EXPECT_EQ(raw[size], 0xCD) << "written past the record";
    raw.resize(size);
    std::ostringstream stream;
    b.SaveRAWToBufferOrStream(nullptr, &stream);
    EXPECT_EQ(stream.str(), std::string(raw.begin(), raw.end()));

    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 12), "TIEBITMAPRAW");
    EXPECT_EQ(U32(raw, 12), 0u);   // version
    EXPECT_EQ(U32(raw, 16), 0u);   // no palette
    EXPECT_EQ(U32(raw, 20), 2u);   // width
    EXPECT_EQ(U32(raw, 24), 2u);   // height
    EXPECT_EQ(raw[28], ie24RGB);
    EXPECT_EQ(raw[29], 0);         // full
    EXPECT_EQ(U32(raw, 30), 256u);  // palette used
    EXPECT_EQ(F64(raw, 34), 1.5);
    EXPECT_EQ(F64(raw, 42), -2.25);
    EXPECT_EQ(U32(raw, 50), 0u);
    EXPECT_EQ(U32(raw, 58), static_cast<uint32_t>(-7));
    EXPECT_EQ(raw[66], 1);          // channel offsets on
    EXPECT_EQ(U32(raw, 67), 12u);   // contrast
    EXPECT_EQ(U32(raw, 71), 32u);   // bit alignment
    EXPECT_EQ(Bytes(raw.begin() + 75, raw.begin() + 91),
              (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));  // top row first
    EXPECT_EQ(raw[91], withAlpha ? 1 : 0);
    if (withAlpha) {
      EXPECT_EQ(Bytes(raw.begin() + 92, raw.begin() + 100), (Bytes{255, 255, 255, 255, 255, 9, 255, 255}));  // the fill covered the padding
      EXPECT_EQ(raw[100], 1);  // Full as it stands: a cached flag, not recomputed here
    }
  }
}

TEST(RawRecord, PaletteEntriesAndFileLocation) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  b.Allocate(3, 1, ie8p);
  ASSERT_EQ(b.Location(), ieFile);
  b.SetPaletteLength(2);
  b.SetPalette(1, TRGB{7, 8, 9});
  b.Scanline(0)[2] = 1;
  const int64_t size = b.CalcRAWSize();
  EXPECT_EQ(size, 3 * 2 + 4 + 76);
  Bytes raw(static_cast<size_t>(size));
  b.SaveRAWToBufferOrStream(raw.data(), nullptr);
  EXPECT_EQ(U32(raw, 16), 2u);
  EXPECT_EQ(Bytes(raw.begin() + 20, raw.begin() + 26), (Bytes{0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(raw[26 + 8], ie8p);
  EXPECT_EQ(Bytes(raw.begin() + 81, raw.begin() + 85), (Bytes{0, 0, 1, 0}));
}

}  // namespace
}  // namespace zd
