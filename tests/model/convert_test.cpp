// Pixel-format conversions: the table of pairs against a per-pixel reference,
// 1-bit rows whose width is not a multiple of 8, the grey level, the bit
// expansion table, and what conversion does to the alpha channel per location.
#include <gtest/gtest.h>

#include "model/model_fixtures.h"

namespace zd {
namespace {

using test::Store;

// Straightforward per-pixel reference of each conversion: output pixel bytes.
std::vector<uint8_t> Reference(TIEPixelFormat from, TIEPixelFormat to, std::vector<uint8_t> in, TIEBitmap& src) {
  // Only 1-bit sources read `bit`: any nonzero first byte counts as a set pixel, and an empty byte
  // vector counts as clear.
  const bool bit = !in.empty() && in[0] != 0;
  switch (from) {
    case ie1g:
      // A 1-bit pixel becomes black or white, and the 8-bit palette form uses index 0 or 1; the
      // test checks that those two palette entries are black and white.
      if (to == ie24RGB) return std::vector<uint8_t>(3, bit ? 255 : 0);
      if (to == ie8g) return {uint8_t(bit ? 255 : 0)};
      if (to == ie8p) return {uint8_t(bit ? 1 : 0)};
      if (to == ie32RGB) return {uint8_t(bit ? 255 : 0), uint8_t(bit ? 255 : 0), uint8_t(bit ? 255 : 0), 255};
      break;
    // The `to` format is ignored here because kPairs lists grey only towards 24-bit colour, so
    // grey is copied into all three bytes.
    case ie8g: return {in[0], in[0], in[0]};
    case ie8p: {
      // The entry is read from the unconverted copy's palette and returned in stored byte order:
      // blue, green, red.
      const TRGB e = src.Palette(in[0]);
      return {e.b, e.g, e.r};
    }
    case ie24RGB:
      // Grey uses weights of 21/71/8 percent on red, green and blue, with integer division. For
      // example, blue 40, green 20 and red 10 give (210 + 1420 + 320) / 100 = 19.
      if (to == ie8g) return {uint8_t((21 * in[2] + 71 * in[1] + 8 * in[0]) / 100)};
      // Going from 24 to 32 bits keeps the three colour bytes and appends 255 as the fourth.
      return {in[0], in[1], in[2], 255};
    // Going from 32 to 24 bits drops the fourth byte.
    case ie32RGB: return {in[0], in[1], in[2]};
    default: break;
  }
  // An empty result can never equal a real pixel, so a pair the reference does not handle makes
  // the comparison fail.
  return {};
}

struct Pair {
  TIEPixelFormat from, to;
};
// These are the conversions the reference models. Any pair outside this table is expected to leave
// the bitmap as it was (see ChangeWithoutConversionKeepsFormatPixelsAndAlpha).
const Pair kPairs[] = {{ie1g, ie24RGB}, {ie1g, ie8g},    {ie1g, ie8p},      {ie1g, ie32RGB}, {ie8g, ie24RGB},
                       {ie8p, ie24RGB}, {ie24RGB, ie8g}, {ie24RGB, ie32RGB}, {ie32RGB, ie24RGB}};

TEST(PixelFormat, EveryPairMatchesThePerPixelReferenceInEveryStore) {
  const Store stores[] = {Store::Memory, Store::Fragments, Store::File, Store::Surface};
  for (Store store : stores) {
    for (const Pair& p : kPairs) {
      // Width 13 leaves a 1-bit row with a partly used last byte, 8 fills exactly one byte, and 1
      // gives a single pixel.
      for (int width : {13, 8, 1}) {
        test::SettingsGuard guard;
        TIEBitmap b;
        test::AllocateIn(store, b, width, 5, p.from);
        if (store == Store::Surface && p.from == ie8p) b.SetPalette(1, TRGB{1, 1, 1});
        test::FillPattern(b, width);
        // The palette is written after the pattern, and every entry differs from its neighbours,
        // so a wrong index shows up as a wrong colour.
        if (p.from == ie8p)
          for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        TIEBitmap original;
        // The copy is taken before conversion because the reference needs the unconverted pixels
        // and palette.
        original.Assign(b);
        b.SetPixelFormat(p.to);
        SCOPED_TRACE(std::string(test::StoreName(store)) + " " + std::to_string(p.from) + " -> " +
                     std::to_string(p.to) + " width " + std::to_string(width));
        ASSERT_EQ(b.PixelFormat(), p.to);
        ASSERT_EQ(b.Width(), width);
        ASSERT_EQ(b.Height(), 5);
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < width; ++x)
            ASSERT_EQ(test::PixelBytes(b, x, y), Reference(p.from, p.to, test::PixelBytes(original, x, y), original))
                << "pixel " << x << "," << y;
        // A 1-bit to palette conversion must leave index 0 black and index 1 white.
        if (p.to == ie8p) {
          EXPECT_EQ(b.Palette(0), (TRGB{0, 0, 0}));
          EXPECT_EQ(b.Palette(1), (TRGB{255, 255, 255}));
        }
      }
    }
  }
}

TEST(PixelFormat, GreyLevelUsesTheFixedWeights) {
  // The arguments are red, green, blue: (21*10 + 71*20 + 8*40) / 100 = 19, and pure red gives
  // 21*255/100 = 53.
  EXPECT_EQ(GreyLevel(10, 20, 40), 19);
  EXPECT_EQ(GreyLevel(255, 255, 255), 255);
  EXPECT_EQ(GreyLevel(255, 0, 0), 53);
  TIEBitmap b(1, 1, ie24RGB);
  test::SetPixelBytes(b, 0, 0, {40, 20, 10});  // blue 40, green 20, red 10
  b.SetPixelFormat(ie8g);
  // The 24-bit path uses the same weights as GreyLevel, so the stored bytes {40, 20, 10} give 19
  // again.
  EXPECT_EQ(b.Scanline(0)[0], 19);
}

TEST(PixelFormat, MemoryConversionDropsTheAlphaChannel) {
  TIEBitmap b(3, 3, ie24RGB);
  b.AlphaChannel()->Fill(9);
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST(PixelFormat, SurfaceConversionKeepsTheAlphaChannel) {
  for (TIEPixelFormat to : {ie24RGB, ie8g}) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    b.Allocate(13, 2, ie1g);
    // 0x81 sets the most significant and least significant bits, which are pixels 0 and 7 of row
    // 0; the checks below read them back as 255 and 0.
    b.Scanline(0)[0] = 0x81;
    b.AlphaChannel()->Fill(9);
    b.SetPixelFormat(to);
    SCOPED_TRACE(int(to));
    EXPECT_EQ(b.PixelFormat(), to);
    // The platform bitmap's depth follows the new format: 24 bits for colour, 8 for grey.
    EXPECT_EQ(b.PlatformBitmap()->BitsPerPixel(), to == ie24RGB ? 24 : 8);
    ASSERT_TRUE(b.HasAlphaChannel());
    // The last column of the last row shows that the whole alpha channel, of 13 x 2 pixels,
    // survived.
    EXPECT_EQ(b.AlphaChannel()->Scanline(1)[12], 9);
    EXPECT_EQ(test::PixelBytes(b, 0, 0)[0], 255);
    EXPECT_EQ(test::PixelBytes(b, 1, 0)[0], 0);
    EXPECT_EQ(test::PixelBytes(b, 7, 0)[0], 255);
  }
}

TEST(PixelFormat, SurfaceTwentyFourToGreyGetsTheGreyTable) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.Allocate(2, 2, ie24RGB);
  test::SetPixelBytes(b, 1, 1, {40, 20, 10});
  b.SetPixelFormat(ie8g);
  // Grey on the surface needs a 256-entry table, where entry i is (i, i, i, 0). Entry 19 is the
  // grey produced by the pixel set above.
  EXPECT_EQ(b.PlatformBitmap()->ColorTable().size(), 256u);
  EXPECT_EQ(b.PlatformBitmap()->ColorTable()[19], (TRGBQuad{19, 19, 19, 0}));
  EXPECT_EQ(b.Scanline(1)[1], 19);
}

TEST(PixelFormat, UnlistedPairOnTheSurfaceLeavesPixelsAndFormat) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.Allocate(2, 2, ie8g);
  b.Fill(50);
  b.SetPixelFormat(ie1g);  // 8-bit grey to 1-bit is not a conversion of this program
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.Scanline(1)[1], 50);
}

TEST(PixelFormat, ChangeWithoutConversionKeepsFormatPixelsAndAlpha) {
  // Pairs this program has no conversion for: the image stays as it was, so a
  // filter whose format check falls back to such a format leaves it alone
  // instead of blackening it.
  const Pair pairs[] = {{ie24RGB, ie1g}, {ie8g, ie1g},      {ie24RGB, ie16g}, {ie24RGB, ieCMYK},
                        {ie1g, ie16g},   {ie32RGB, ie8g},   {ie8p, ie8g},     {ie24RGB, ienull}};
  // The surface store is not included here; an unlisted pair on the surface is covered separately
  // above, without alpha.
  for (Store store : {Store::Memory, Store::Fragments, Store::File}) {
    for (const Pair& p : pairs) {
      test::SettingsGuard guard;
      TIEBitmap b;
      test::AllocateIn(store, b, 13, 5, p.from);
      test::FillPattern(b, 4);
      // The alpha channel has to survive as well, unlike a real conversion in memory, which drops
      // it.
      b.AlphaChannel()->Fill(9);
      TIEBitmap original;
      original.Assign(b);
      b.SetPixelFormat(p.to);
      SCOPED_TRACE(std::string(test::StoreName(store)) + " " + std::to_string(p.from) + " -> " +
                   std::to_string(p.to));
      EXPECT_EQ(b.PixelFormat(), p.from);
      EXPECT_TRUE(test::SamePixels(b, original));
      ASSERT_TRUE(b.HasAlphaChannel());
      // 13 x 5 = 65 alpha bytes, all still 9.
      EXPECT_EQ(test::Pixels(*b.AlphaChannel()), std::vector<uint8_t>(13 * 5, 9));
    }
  }
}

TEST(PixelFormat, EmptyBitmapRecordsTheFormatForItsNextAllocation) {
  TIEBitmap b;
  b.SetPixelFormat(ie16g);
  EXPECT_EQ(b.PixelFormat(), ie16g);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(PixelFormat, EmptySurfaceTakesTheDepth) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  // The platform bitmap is requested before any pixels exist; the depth checks then show each
  // SetPixelFormat reaching it.
  b.PlatformBitmap();
  b.SetPixelFormat(ie1g);
  EXPECT_EQ(b.PlatformBitmap()->BitsPerPixel(), 1);
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(b.PlatformBitmap()->BitsPerPixel(), 24);
}

TEST(CopyAndConvertFormat, DifferentSizesDoNothing) {
  TIEBitmap src(3, 3, ie1g), dst(4, 3, ie24RGB);
  src.Fill(1);
  dst.Fill(0x010203);
  dst.CopyAndConvertFormat(src);
  EXPECT_EQ(dst.Scanline(0)[0], 1);  // blue of 0x010203, untouched
}

TEST(BitExpansion, TableAndPartialLastByte) {
  // 0xA0 has its two highest bits at 1 and 0, then 1 and 0 again, then zeros, so the entry holds
  // white for pixels 0 and 2 and black for the rest. That is 8 pixels of 3 bytes, 24 bytes in all.
  const uint8_t* e = BitExpansionEntry(0xA0);
  const uint8_t expect[24] = {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(e, e + 24, expect));
  // 13 pixels: one whole entry and the first 5 pixels (15 bytes) of the next.
  const uint8_t row[2] = {0xFF, 0x88};
  // 13 pixels need 39 bytes. The 0x55 fill shows whether anything was written past them.
  std::vector<uint8_t> out(48, 0x55);
  ExpandBitsTo24(row, out.data(), 13);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], 255);
  // 0x88 has pixels 8 and 12 set among the five used bits, and pixels 9, 10 and 11 clear.
  const uint8_t tail[15] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255};
  EXPECT_TRUE(std::equal(out.begin() + 24, out.begin() + 39, tail));
  EXPECT_EQ(out[39], 0x55);  // nothing written past the 13th pixel
}

TEST(RoundHalfEven, TiesGoToEven) {
  // Exact halves go to the even neighbour (2.5 gives 2, -1.5 gives -2); other values round to the
  // nearest.
  const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4, 2}, {2.6, 3}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

}  // namespace
}  // namespace zd
