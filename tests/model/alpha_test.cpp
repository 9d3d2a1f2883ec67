// The alpha channel: creation on first request, removal with merging onto a
// background colour (exact integer blend), SyncFull, and an alpha channel of
// another size than its image.
#include <gtest/gtest.h>

#include <cmath>

#include "model/model_fixtures.h"
#include "support/mismatched_alpha.h"

namespace zd {
namespace {

// The first AlphaChannel call creates an 8-bit grey channel of the image's size with all 6 * 3 =
// 18 bytes at 255. Later calls return the same pointer.
TEST(AlphaChannel, CreatedOpaqueAndFullOnFirstRequest) {
  TIEBitmap b(6, 3, ie24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  TIEBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(a->Width(), 6);
  EXPECT_EQ(a->Height(), 3);
  EXPECT_EQ(test::Pixels(*a), std::vector<uint8_t>(18, 255));
  EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha channel has none
  EXPECT_EQ(b.AlphaChannel(), a);
}

// The image is a surface bitmap, yet its alpha channel is kept in memory.
TEST(AlphaChannel, OfASurfaceBitmapLivesInMemory) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  b.Allocate(4, 4, ie24RGB);
  EXPECT_EQ(b.AlphaChannel()->Location(), ieMemory);
}

TEST(AlphaChannel, SetMarksTheBitmapAsAlpha) {
  TIEBitmap b(2, 2, ie24RGB);
  auto a = std::make_unique<TIEBitmap>(2, 2, ie8g);
  a->Fill(7);
  // SetAlphaChannel takes ownership of the bitmap and keeps its pixel values.
  b.SetAlphaChannel(std::move(a));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(b.AlphaChannel()->IsAlpha());
  EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 7);
}

TEST(RemoveAlphaChannel, MergesExactlyOntoTheBackground) {
  // background + ((value - background) * alpha * 1024 >> 18), i.e. a floor division by 256
  struct Case {
    uint8_t value, alpha;
    TColor background;
    uint8_t expected;
  } cases[] = {
      {200, 255, clBlack, 199}, {200, 0, clBlack, 0},   {200, 255, clWhite, 200}, {200, 0, clWhite, 255},
      {200, 128, clBlack, 100}, {0, 255, clWhite, 0},   {0, 1, clWhite, 254},     {100, 128, clWhite, 177},
      {255, 255, clBlack, 254}, {10, 77, clGray, 92},
  };
  for (const Case& c : cases) {
    TIEBitmap b(3, 2, ie24RGB);
    b.Fill(MakeColor(c.value, c.value, c.value));
    b.AlphaChannel()->Fill(c.alpha);
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_FALSE(b.HasAlphaChannel());
    // Reference: floor((value - bg) * alpha / 256) with the low byte kept.
    const int bg = ColorRed(c.background);
    const int d = c.value - bg;
    // Checks that the table entry agrees with a floating-point floor. The & 0xFF keeps only the
    // low byte, as an 8-bit channel would.
    const int ref = (bg + static_cast<int>(std::floor(d * c.alpha / 256.0))) & 0xFF;
    EXPECT_EQ(ref, c.expected) << "table entry " << int(c.value) << "/" << int(c.alpha);
    // Checks the last pixel (2, 1), all three bytes.
    EXPECT_EQ(test::PixelBytes(b, 2, 1), (std::vector<uint8_t>{c.expected, c.expected, c.expected}))
        << int(c.value) << " alpha " << int(c.alpha) << " on " << std::hex << c.background;
  }
}

TEST(RemoveAlphaChannel, ChannelsBlendWithTheirOwnBackgroundByte) {
  TIEBitmap b(1, 1, ie24RGB);
  test::SetPixelBytes(b, 0, 0, {10, 20, 30});  // blue, green, red
  b.AlphaChannel()->Fill(0);
  // Stored bytes run blue, green, red. With alpha 0 each byte becomes its own channel of the
  // background, so the pixel turns into 3, 2, 1.
  b.RemoveAlphaChannel(true, MakeColor(1, 2, 3));  // red 1, green 2, blue 3
  EXPECT_EQ(test::PixelBytes(b, 0, 0), (std::vector<uint8_t>{3, 2, 1}));
}

TEST(RemoveAlphaChannel, WithoutMergeOrOnOtherFormatsOnlyDrops) {
  // On a grey image, merging only drops the channel; the 100 survives under alpha 0.
  TIEBitmap b(2, 2, ie8g);
  b.Fill(100);
  b.AlphaChannel()->Fill(0);
  b.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.Scanline(1)[1], 100);
  TIEBitmap c(2, 2, ie24RGB);
  c.Fill(0x404040);
  c.AlphaChannel()->Fill(0);
  // With merge false the 24-bit pixels stay 0x40 although alpha was 0.
  c.RemoveAlphaChannel(false, clWhite);
  EXPECT_EQ(c.Scanline(0)[0], 0x40);
}

// A 13-wide grey row is padded, as writing byte 13 of row 1 shows. Only the 13 pixel bytes of each
// row decide Full.
TEST(SyncFull, LooksAtThePackedBytesOnly) {
  TIEBitmap b(13, 2, ie8g);
  b.Fill(255);
  b.SetFull(false);
  b.SyncFull();
  EXPECT_TRUE(b.Full());
  b.Scanline(1)[12] = 254;
  b.SyncFull();
  EXPECT_FALSE(b.Full());
  b.Scanline(1)[12] = 255;
  b.Scanline(1)[13] = 0;  // padding does not count
  b.SyncFull();
  EXPECT_TRUE(b.Full());
}

// An alpha channel smaller, partly smaller or larger than its 6 x 4 image.
struct AlphaShape {
  const char* name;
  int width, height;
};
const AlphaShape kAlphaShapes[] = {{"smaller", 3, 2}, {"narrower but higher", 4, 6}, {"larger", 9, 7}};

// Each operation runs on both the mismatched and the meant bitmap. The results must match pixel
// for pixel, and any alpha channel left must have the image's size.
TEST(MismatchedAlpha, OperationsTreatItAsTheAlphaItStandsFor) {
  using Op = void (*)(TIEBitmap&);
  struct Case {
    const char* name;
    Op op;
  } cases[] = {
      {"FitAlphaChannel", [](TIEBitmap& b) { b.FitAlphaChannel(); }},
      {"Resize larger, top left", [](TIEBitmap& b) { b.Resize(9, 7, clWhite, 100, iehLeft, ievTop); }},
      {"Resize smaller, centred", [](TIEBitmap& b) { b.Resize(3, 3, clWhite, 100, iehCenter, ievCenter); }},
      {"Resize larger, bottom right", [](TIEBitmap& b) { b.Resize(8, 9, clWhite, 100, iehRight, ievBottom); }},
      {"Resize narrower and higher", [](TIEBitmap& b) { b.Resize(2, 6, clWhite, 100, iehRight, ievCenter); }},
      {"Width larger", [](TIEBitmap& b) { b.SetWidth(10); }},
      {"Height smaller", [](TIEBitmap& b) { b.SetHeight(3); }},
      {"merged onto a colour", [](TIEBitmap& b) { b.RemoveAlphaChannel(true, 0x102030); }},
  };
  const test::Store stores[] = {test::Store::Memory, test::Store::File, test::Store::Surface};
  for (const AlphaShape& shape : kAlphaShapes)
    for (TIEPixelFormat format : {ie24RGB, ie1g})
      for (test::Store store : stores)
        for (const Case& c : cases) {
          SCOPED_TRACE(std::string(c.name) + ", alpha channel " + shape.name + ", format " +
                       std::to_string(format) + " in " + test::StoreName(store));
          test::SettingsGuard guard;
          TIEBitmap mismatched, meant;
          // AllocateIn places each bitmap in the chosen store before the helpers shape it to 6 x
          // 4.
          test::AllocateIn(store, mismatched, 1, 1, format);
          test::AllocateIn(store, meant, 1, 1, format);
          test::MakeWithMismatchedAlpha(mismatched, 6, 4, format, shape.width, shape.height);
          test::MakeWithMeantAlpha(meant, 6, 4, format, shape.width, shape.height);
          // The test only means something if the helper really left the alpha channel at the other
          // size.
          ASSERT_EQ(mismatched.AlphaChannel()->Width(), shape.width);
          ASSERT_EQ(mismatched.AlphaChannel()->Height(), shape.height);
          c.op(mismatched);
          c.op(meant);
          EXPECT_TRUE(test::SamePixels(mismatched, meant));
          if (mismatched.HasAlphaChannel()) {
            EXPECT_EQ(mismatched.AlphaChannel()->Width(), mismatched.Width());
            EXPECT_EQ(mismatched.AlphaChannel()->Height(), mismatched.Height());
          }
        }
}

}  // namespace
}  // namespace zd
