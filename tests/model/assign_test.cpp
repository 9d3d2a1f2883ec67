// Whole-bitmap copies and rebuilds: Assign and AssignImage with their alpha and
// palette rules, Location, Width, Height and BitAlignment writes.
#include <gtest/gtest.h>

#include <cstring>

#include "model/model_fixtures.h"

namespace zd {
namespace {

using test::Store;

// The 2 x 2, 24-bit target is replaced entirely by the 5 x 3 paletted source. Checked are pixels,
// palette entry 7, PaletteUsed, the alpha channel with its IsAlpha mark, and the dither method.
TEST(Assign, CopiesRowsPaletteAlphaAndSettings) {
  TIEBitmap src(5, 3, ie8p);
  test::FillPattern(src, 2);
  src.SetPalette(7, TRGB{1, 2, 3});
  src.SetPaletteUsed(17);
  src.AlphaChannel()->Fill(90);
  src.SetDefaultDitherMethod(ieOrdered);
  TIEBitmap dst(2, 2, ie24RGB);
  dst.Assign(src);
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(dst.PixelFormat(), ie8p);
  EXPECT_EQ(test::Pixels(dst), test::Pixels(src));
  EXPECT_EQ(dst.Palette(7), (TRGB{1, 2, 3}));
  EXPECT_EQ(dst.PaletteUsed(), 17);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(test::Pixels(*dst.AlphaChannel()), test::Pixels(*src.AlphaChannel()));
  EXPECT_TRUE(dst.AlphaChannel()->IsAlpha());
  EXPECT_EQ(dst.DefaultDitherMethod(), ieOrdered);
  // The copy is independent of the source.
  src.Scanline(0)[0] ^= 0xFF;
  EXPECT_NE(dst.Scanline(0)[0], src.Scanline(0)[0]);
}

TEST(Assign, AlphaRulesOfAssignAndAssignImage) {
  TIEBitmap small(10, 10, ie24RGB);
  TIEBitmap target(20, 20, ie24RGB);
  target.AlphaChannel()->Fill(33);

  // AssignImage takes the 10 x 10 size and pixels but leaves the 20 x 20 alpha channel, still at
  // 33, which no longer matches the image.
  target.AssignImage(small);  // the 20x20 alpha channel is left alone
  EXPECT_EQ(target.Width(), 10);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.AlphaChannel()->Width(), 20);
  EXPECT_EQ(target.AlphaChannel()->Scanline(19)[19], 33);

  target.Assign(small);  // a source without alpha removes the target's
  EXPECT_FALSE(target.HasAlphaChannel());
}

TEST(Assign, AssignImageClearsFullAndKeepsOwnAlignment) {
  TIEBitmap src(4, 4, ie8g);
  src.Fill(255);
  ASSERT_TRUE(src.Full());
  // a takes Full from its source through Assign. b through AssignImage ends not Full even though
  // every source byte is 255, and keeps its own dither method.
  TIEBitmap a, b;
  a.Assign(src);
  b.SetDefaultDitherMethod(ieOrdered);
  b.AssignImage(src);
  EXPECT_TRUE(a.Full());
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(b.DefaultDitherMethod(), ieOrdered);
  TIEBitmap empty;
  b.AssignImage(empty);  // nothing happens
  EXPECT_EQ(b.Width(), 4);
}

TEST(Assign, EmptySourceEmptiesMemoryButLeavesSurface) {
  TIEBitmap empty;
  TIEBitmap mem(3, 3, ie24RGB);
  // Assigning an empty bitmap empties a bitmap held in memory.
  mem.Assign(empty);
  EXPECT_TRUE(mem.IsEmpty());

  TIEBitmap surf;
  surf.SetLocation(ieTBitmap);
  surf.Allocate(3, 3, ie24RGB);
  surf.Fill(0x123456);
  // A surface bitmap keeps its 3 x 3 size and pixels when the source is empty.
  surf.Assign(empty);
  EXPECT_EQ(surf.Width(), 3);
  EXPECT_EQ(test::PixelBytes(surf, 2, 2), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
}

TEST(Assign, SelfAssignKeepsTheImage) {
  TIEBitmap b(3, 2, ie24RGB);
  test::FillPattern(b, 4);
  const auto before = test::Pixels(b);
  // Assigning to itself by either call must leave the pixels unchanged.
  b.Assign(b);
  b.AssignImage(b);
  EXPECT_EQ(test::Pixels(b), before);
}

TEST(Assign, BetweenEveryPairOfLocations) {
  // 4 stores times 4 stores times 3 formats gives 48 copies. Each time the destination keeps its
  // own location but takes the source's format, pixels and alpha, which is checked at the last
  // pixel (12, 6).
  const Store stores[] = {Store::Memory, Store::Fragments, Store::File, Store::Surface};
  for (TIEPixelFormat f : {ie24RGB, ie1g, ie8g}) {
    for (Store from : stores) {
      for (Store to : stores) {
        test::SettingsGuard guard;
        TIEBitmap src, dst;
        test::AllocateIn(from, src, 13, 7, f);
        test::FillPattern(src, 9);
        src.AlphaChannel()->Fill(128);
        test::AllocateIn(to, dst, 13, 7, ie24RGB);
        const TIELocation where = dst.Location();
        dst.Assign(src);
        SCOPED_TRACE(std::string(test::StoreName(from)) + " -> " + test::StoreName(to) + " format " +
                     std::to_string(f));
        EXPECT_EQ(dst.Location(), where);
        EXPECT_EQ(dst.PixelFormat(), f);
        EXPECT_EQ(test::Pixels(dst), test::Pixels(src));
        ASSERT_TRUE(dst.HasAlphaChannel());
        EXPECT_EQ(dst.AlphaChannel()->Scanline(6)[12], 128);
        // Both keep their normal access afterwards.
        EXPECT_EQ(src.Access(), iedRead | iedWrite);
        EXPECT_EQ(dst.Access(), iedRead | iedWrite);
      }
    }
  }
}

// A surface that already has the source's shape is reused: it must end up as a
// fresh one would, the row padding that the source lacks included.
TEST(Assign, OntoASurfaceOfTheSameShapeLeavesNoOldBytes) {
  for (TIEPixelFormat f : {ie24RGB, ie1g, ie8g}) {
    SCOPED_TRACE(f);
    TIEBitmap src;
    // Bit alignment 8 leaves no padding, so each source row is exactly Rowlen bytes long.
    src.SetBitAlignment(8);  // rows without padding
    src.Allocate(5, 3, f);
    test::FillPattern(src, 3);
    TIEBitmap dst;
    dst.SetLocation(ieTBitmap);
    dst.Allocate(5, 3, f);
    TBitmap* surface = dst.PlatformBitmap();
    ASSERT_NE(surface, nullptr);
    // Every byte of the surface, padding included, is set to 0xAA, so any byte Assign leaves
    // unwritten would show up.
    std::memset(surface->Bits(), 0xAA, static_cast<size_t>(surface->Stride()) * 3);
    dst.Assign(src);
    // The same surface object must be reused, not replaced.
    ASSERT_EQ(dst.PlatformBitmap(), surface);
    EXPECT_EQ(test::Pixels(dst), test::Pixels(src));
    for (int y = 0; y < 3; ++y) {
      const uint8_t* row = surface->Scanline(y);
      for (int i = src.Rowlen(); i < surface->Stride(); ++i) EXPECT_EQ(row[i], 0) << "row " << y << " byte " << i;
    }
  }
}

// SetLocation(ieFile) on this small bitmap leaves it in memory, with the same row pointer and the
// same pixels.
TEST(Location, SmallBitmapSentBackToMemoryKeepsItsPixels) {
  TIEBitmap b(8, 8, ie24RGB);
  ASSERT_EQ(b.Location(), ieMemory);
  test::FillPattern(b, 1);
  uint8_t* row = b.Scanline(0);
  const auto before = test::Pixels(b);
  b.SetLocation(ieFile);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.Scanline(0), row);  // the very same storage came back
  EXPECT_EQ(test::Pixels(b), before);
}

TEST(Location, MovesKeepPixelsPaletteAndAlpha) {
  const TIELocation chain[] = {ieFile, ieTBitmap, ieMemory, ieTBitmap, ieFile, ieMemory};
  TIEBitmap b;
  // A minimum file size of 0 lets Allocate, though asked for memory, place the 11 x 5 rows in a
  // file.
  b.SetMinFileSize(0);
  b.SetLocation(ieMemory);
  b.Allocate(11, 5, ie8p);  // larger than 0 bytes: goes to a file
  ASSERT_EQ(b.Location(), ieFile);
  test::FillPattern(b, 6);
  b.SetPalette(200, TRGB{9, 8, 7});
  b.AlphaChannel()->Fill(12);
  const auto before = test::Pixels(b);
  // The bitmap moves through file, surface and memory in turn. After each move, format, pixels,
  // palette entry 200 and alpha at (10, 4) must survive.
  for (TIELocation l : chain) {
    b.SetLocation(l);
    SCOPED_TRACE(int(l));
    if (l != ieMemory) {
      EXPECT_EQ(b.Location(), l);  // memory is over the threshold: file
    }
    EXPECT_EQ(b.PixelFormat(), ie8p);
    EXPECT_EQ(test::Pixels(b), before);
    EXPECT_EQ(b.Palette(200), (TRGB{9, 8, 7}));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Scanline(4)[10], 12);
  }
}

TEST(Location, FormatTheSurfaceCannotHoldStaysWhereItWas) {
  TIEBitmap b(3, 3, ie48RGB);
  test::FillPattern(b, 2);
  const auto before = test::Pixels(b);
  // A 48-bit image yields no platform bitmap and stays in memory with its pixels.
  EXPECT_EQ(b.PlatformBitmap(), nullptr);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(test::Pixels(b), before);
}

TEST(Dimensions, WidthAndHeightKeepTheTopLeftInEveryLocation) {
  const Store stores[] = {Store::Memory, Store::Fragments, Store::File, Store::Surface};
  for (Store s : stores) {
    test::SettingsGuard guard;
    TIEBitmap b;
    test::AllocateIn(s, b, 10, 6, ie24RGB);
    test::FillPattern(b, 8);
    b.AlphaChannel()->Fill(70);
    TIEBitmap original;
    original.Assign(b);
    SCOPED_TRACE(test::StoreName(s));
    // Widening to 20 and cutting to 4 rows keeps the top-left 10 x 4 pixels, clears Full, and
    // resizes the alpha channel to 20 x 4 with the old alpha at (9, 3).
    b.SetWidth(20);
    b.SetHeight(4);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 4);
    EXPECT_FALSE(b.Full());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(test::PixelBytes(b, x, y), test::PixelBytes(original, x, y));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Width(), 20);
    EXPECT_EQ(b.AlphaChannel()->Height(), 4);
    EXPECT_EQ(b.AlphaChannel()->Scanline(3)[9], 70);
  }
}

TEST(Dimensions, NewColumnsNeverShowOldPadding) {
  // A white 1-bit image 13 wide has set padding bits; widening must not turn
  // them into white pixels, in any location.
  const Store stores[] = {Store::Memory, Store::File, Store::Surface};
  for (Store s : stores) {
    test::SettingsGuard guard;
    TIEBitmap b;
    test::AllocateIn(s, b, 13, 2, ie1g);
    b.Fill(1);
    b.SetWidth(20);
    SCOPED_TRACE(test::StoreName(s));
    // Only the original 13 columns are white; columns 13 to 19 are 0.
    for (int x = 0; x < 20; ++x) EXPECT_EQ(test::PixelBytes(b, x, 1)[0], x < 13 ? 1 : 0) << x;
    b.SetWidth(5);  // shrinking leaves clean padding
    // Five white pixels set the top five bits of byte 0 and leave the three padding bits clear.
    // Byte 3 of row 1 lies past the 5-pixel row and is 0.
    EXPECT_EQ(b.Scanline(0)[0], 0xF8);
    EXPECT_EQ(b.Scanline(1)[3], 0);
  }
}

TEST(Dimensions, PaletteSurvivesAWidthChange) {
  TIEBitmap b(4, 4, ie8p);
  b.SetPalette(5, TRGB{50, 60, 70});
  b.SetWidth(9);
  EXPECT_EQ(b.Palette(5), (TRGB{50, 60, 70}));
}

// Setting the width of an empty bitmap only stores the value and allocates nothing; the height
// stays 0.
TEST(Dimensions, EmptyBitmapOnlyRecordsTheValue) {
  TIEBitmap b;
  b.SetWidth(10);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 0);
}

TEST(BitAlignment, MemoryRebuildKeepsPixels) {
  TIEBitmap b(13, 3, ie24RGB);
  test::FillPattern(b, 2);
  const auto before = test::Pixels(b);
  b.SetBitAlignment(8);
  // 13 pixels times 3 bytes = 39 with 8-bit alignment, so no padding is added and the pixel bytes
  // stay the same.
  EXPECT_EQ(b.Rowlen(), 39);
  EXPECT_EQ(test::Pixels(b), before);
}

}  // namespace
}  // namespace zd
