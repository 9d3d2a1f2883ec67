// The platform-surface location: re-reading size and format from the surface,
// the grey colour table, wrapping foreign surfaces and memory, taking a surface
// in with CopyFromTBitmap, and the TBitmap surface itself.
#include <gtest/gtest.h>

#include "model/model_fixtures.h"

namespace zd {
namespace {

// The tests below fill each surface's rows and colour table themselves.
TBitmap MakeSurface(int w, int h, int bpp) {
  TBitmap s;
  s.SetBitsPerPixel(bpp);
  s.SetSize(w, h);
  return s;
}

TEST(Surface, EightBitFormatFollowsTheColourTable) {
  struct Case {
    const char* name;
    std::vector<TRGBQuad> table;
    bool isAlpha;
    TIEPixelFormat expected;
  };
  std::vector<TRGBQuad> grey(256), nearlyGrey(256);
  for (int i = 0; i < 256; ++i) grey[i] = nearlyGrey[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  // The tables differ in one entry, the red of 77; TRGB lists red last, so it reads back as {77,
  // 77, 78}.
  nearlyGrey[77].r = 78;
  const std::vector<TRGBQuad> shortGrey(grey.begin(), grey.begin() + 16);
  const Case cases[] = {
      {"grey table", grey, false, ie8g},
      {"first 16 grey entries", shortGrey, false, ie8g},
      {"one entry off", nearlyGrey, false, ie8p},
      {"colour table on an alpha channel", nearlyGrey, true, ie8g},
  };
  // The 8-bit format follows the table: an all-grey table, even one of only 16 entries, gives
  // ie8g, and one non-grey entry gives ie8p with 256 entries. An alpha channel is ie8g whatever
  // its table holds.
  for (const Case& c : cases) {
    TBitmap s = MakeSurface(3, 2, 8);
    s.ColorTable() = c.table;
    TIEBitmap owner(3, 2, ie24RGB), plain;
    TIEBitmap* target = c.isAlpha ? owner.AlphaChannel() : &plain;
    target->EncapsulateTBitmap(&s, true);
    EXPECT_EQ(target->PixelFormat(), c.expected) << c.name;
    if (c.expected == ie8p) {
      EXPECT_EQ(target->PaletteLength(), 256);
      EXPECT_EQ(target->Palette(77), (TRGB{77, 77, 78}));
    }
  }
}

TEST(Surface, ReadsBackSizeChangesMadeThroughThePlatform) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.Allocate(4, 3, ie24RGB);
  b.AlphaChannel()->Fill(10);
  TBitmap* s = b.PlatformBitmap();
  // A size change made through the surface is read back: 7 × 3 = 21 bytes pad to 24.
  s->SetSize(7, 5);
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.Rowlen(), 24);
  // The alpha channel follows the new size.
  EXPECT_EQ(b.AlphaChannel()->Width(), 7);
  EXPECT_EQ(b.AlphaChannel()->Height(), 5);
  // A depth change is read back too, and 32 bits maps to ie32RGB.
  s->SetBitsPerPixel(32);
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(b.BitCount(), 32);
  EXPECT_EQ(b.Scanline(4), s->Scanline(4));
}

TEST(Surface, DepthsWithoutAFormatOfOursAreWidened) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.Allocate(5, 2, ie24RGB);
  // The model has no 16-bit colour format, so the surface goes back to 24 bits; 5 × 3 = 15 bytes
  // pad to 16.
  b.PlatformBitmap()->SetBitsPerPixel(16);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.PlatformBitmap()->BitsPerPixel(), 24);
  EXPECT_EQ(b.Rowlen(), 16);
}

TEST(Surface, AllocatedGreyGetsTheGreyTable) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(3, 3, ie8g));
  const auto& table = b.PlatformBitmap()->ColorTable();
  ASSERT_EQ(table.size(), 256u);
  // An 8-bit grey allocation fills all 256 table entries with i, i, i.
  EXPECT_EQ(table[200], (TRGBQuad{200, 200, 200, 0}));
  EXPECT_EQ(b.PixelFormat(), ie8g);
}

TEST(Surface, PaletteImageKeepsItsColoursInTheTable) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(3, 3, ie8p));
  // The palette write goes into the surface table, which stays non-grey, so the format re-read
  // from the table stays ie8p.
  b.SetPalette(1, TRGB{10, 20, 30});
  EXPECT_EQ(b.PixelFormat(), ie8p);  // re-reads the palette from the table
  EXPECT_EQ(b.Palette(1), (TRGB{10, 20, 30}));
}

TEST(Surface, PlatformBitmapMovesAGreyImageToAGreyTable) {
  TIEBitmap b(4, 2, ie8g);
  b.Fill(93);
  // Asking for the surface moves a memory image into the surface location with its pixels, and the
  // grey table keeps the format ie8g.
  TBitmap* s = b.PlatformBitmap();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(s->BitsPerPixel(), 8);
  EXPECT_EQ(s->Scanline(1)[3], 93);
  EXPECT_EQ(b.PixelFormat(), ie8g);
}

TEST(EncapsulateTBitmap, WrapsWithoutOwning) {
  auto s = std::make_unique<TBitmap>(MakeSurface(5, 4, 24));
  s->Scanline(2)[3] = 42;
  {
    TIEBitmap b;
    b.EncapsulateTBitmap(s.get(), true);
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    EXPECT_EQ(b.Location(), ieTBitmap);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.Scanline(2)[3], 42);
    b.EncapsulateTBitmap(s.get(), false);  // the same surface again: nothing changes
    EXPECT_EQ(b.PlatformBitmap(), s.get());
    // Allocate works on the wrapped surface itself, so its depth becomes 1 bit.
    EXPECT_TRUE(b.Allocate(2, 2, ie1g));  // reshapes the wrapped surface
    EXPECT_EQ(s->BitsPerPixel(), 1);
  }
  // The wrapper does not own the surface, so the surface outlives it and keeps the 2-pixel width
  // set through it.
  EXPECT_EQ(s->Width(), 2);  // still alive after the wrapper went
}

TEST(EncapsulateMemory, WrapsAForeignBlockWithPalette) {
  std::vector<uint8_t> block(4 * 2, 3);
  TIEBitmap b;
  // Three 8-bit pixels pad to 4-byte rows, so the foreign block is 2 × 4 bytes.
  b.EncapsulateMemory(block.data(), 3, 2, ie8p, true, ieboBOTTOMLEFT);
  EXPECT_TRUE(b.EncapsulatedFromMemory());
  EXPECT_EQ(b.PaletteLength(), 256);
  EXPECT_EQ(b.Rowlen(), 4);
  b.Scanline(0)[0] = 9;  // bottom-up: row 0 is the last row of the block
  EXPECT_EQ(block[4], 9);
  // Storage of its own is built, and the pixel written through the wrapper survives the copy.
  b.SetWidth(6);  // rebuilt in storage of its own
  EXPECT_FALSE(b.EncapsulatedFromMemory());
  EXPECT_EQ(b.Scanline(0)[0], 9);
}

TEST(CopyFromTBitmap, DepthDecidesTheFormat) {
  struct Case {
    int bpp;
    std::vector<uint8_t> row;  // one row of the 3x1 surface
    std::vector<TRGBQuad> table;
    TIEPixelFormat format;
    std::vector<uint8_t> pixels;  // packed result
    int paletteLength;
  } cases[] = {
      {1, {0xA0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}, ie1g, {0xA0}, 0},
      {1, {0xA0}, {{1, 2, 3, 0}, {4, 5, 6, 0}}, ie8p, {1, 0, 1}, 2},
      {4, {0x1F, 0x20}, std::vector<TRGBQuad>(16), ie8p, {1, 15, 2}, 16},
      {8, {7, 8, 9}, std::vector<TRGBQuad>(256), ie8p, {7, 8, 9}, 256},
      // 5-5-5: 0x7C00 is full red, 0x03E0 full green, 0x001F full blue
      {15, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {}, ie24RGB, {0, 0, 248, 0, 248, 0, 248, 0, 0}, 0},
      // 5-6-5: 0xF800 red, 0x07E0 green, 0x001F blue
      {16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {}, ie24RGB, {0, 0, 248, 0, 252, 0, 248, 0, 0}, 0},
      {24, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, ie24RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
      {32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, ie32RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
  };
  // For each depth the format follows: 1 bit with a black and white table stays ie1g, while any
  // other table unpacks to ie8p indexes (0xA0 is bits 1,0,1). The 5-bit fields of 15- and 16-bit
  // pixels widen to 248 and the 6-bit green to 252, stored blue, green, red.
  for (const Case& c : cases) {
    TBitmap s = MakeSurface(3, 1, c.bpp);
    std::copy(c.row.begin(), c.row.end(), s.Scanline(0));
    s.ColorTable() = c.table;
    TIEBitmap b(1, 1, ie8g);
    b.SetFull(true);
    b.Assign(s);
    SCOPED_TRACE(c.bpp);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(test::Pixels(b), c.pixels);
    EXPECT_EQ(b.PaletteLength(), c.paletteLength);
    // Assigning from a surface clears the Full flag set just before.
    EXPECT_FALSE(b.Full());
  }
  TBitmap s = MakeSurface(2, 1, 1);
  s.ColorTable() = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  TIEBitmap b;
  b.Assign(s);
  // The 1-bit table is copied as a 2-entry palette.
  EXPECT_EQ(b.Palette(1), (TRGB{4, 5, 6}));
}

TEST(CopyFromTBitmap, IntoTheSurfaceLocationCopiesTheSurface) {
  TBitmap s = MakeSurface(3, 2, 8);
  s.ColorTable().assign(256, TRGBQuad{});
  s.ColorTable()[5] = TRGBQuad{50, 60, 70, 0};
  s.Scanline(1)[2] = 5;
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.CopyFromTBitmap(s);
  // A palette surface copied into the surface location is expanded through its table, so index 5
  // becomes 50, 60, 70.
  EXPECT_EQ(b.PlatformBitmap()->BitsPerPixel(), 24);  // other than 1, 24 or 32 bits: made 24
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(test::PixelBytes(b, 2, 1), (std::vector<uint8_t>{50, 60, 70}));
  EXPECT_EQ(s.BitsPerPixel(), 8);  // the source is untouched
}

TEST(TBitmapSurface, SizeChangesKeepExactlyTheOldPixels) {
  TBitmap s = MakeSurface(13, 2, 1);
  // The whole stride is filled, padding bits included.
  for (int y = 0; y < 2; ++y) std::fill(s.Scanline(y), s.Scanline(y) + s.Stride(), 0xFF);
  s.SetSize(20, 3);
  // 20 one-bit pixels need 3 bytes, padded to a 4-byte stride.
  EXPECT_EQ(s.Stride(), 4);
  EXPECT_EQ(s.Scanline(0)[0], 0xFF);
  // 0xF8 keeps columns 8..12 and clears the padding columns 13..15; the new third row starts
  // black.
  EXPECT_EQ(s.Scanline(0)[1], 0xF8);  // columns 13..15 were padding: they come back black
  EXPECT_EQ(s.Scanline(0)[2], 0x00);
  EXPECT_EQ(s.Scanline(2)[0], 0x00);
  EXPECT_TRUE(s.Monochrome());
}

TEST(TBitmapSurface, DepthChangesConvertThroughTheTable) {
  TBitmap s = MakeSurface(9, 1, 1);
  s.Scanline(0)[0] = 0x80;
  s.Scanline(0)[1] = 0x80;
  // 1 → 24 bits goes through the table: a set bit becomes 255 here and a clear one 0. Nine pixels
  // take 27 bytes, so the stride is 28, and pixel 8 (the top bit of byte 1) starts at offset 24.
  s.SetBitsPerPixel(24);
  EXPECT_EQ(s.Stride(), 28);
  EXPECT_EQ(s.Scanline(0)[0], 255);
  EXPECT_EQ(s.Scanline(0)[3], 0);
  EXPECT_EQ(s.Scanline(0)[24], 255);
  // An unsupported depth or a negative size throws std::invalid_argument.
  EXPECT_THROW(s.SetBitsPerPixel(7), std::invalid_argument);
  EXPECT_THROW(s.SetSize(-1, 2), std::invalid_argument);
}

}  // namespace
}  // namespace zd
