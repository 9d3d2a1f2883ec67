// Rotate and Flip: exact quarter turns and mirrors in every format the layers
// use, sizes and background of free angles, and the alpha channel turning along,
// also when it has another size than the image.
#include <gtest/gtest.h>

#include <cmath>

#include "processing/ieimageproc.h"
#include "support/mismatched_alpha.h"
#include "support/pixels.h"
#include "test_images.h"

namespace zd::test {
namespace {

// Distinct pixels: pixel (x, y) of a w x h image.
RgbImage Numbered(int w, int h) {
  // Pixel (x, y) stores x, y and 100 + x + y * w in its three components; for example, pixel (3,
  // 1) of a 5-wide image is 3, 1, 108. The values stay distinct while 100 + w * h fits in a byte.
  RgbImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, x, y, 100 + x + y * w);
  return img;
}

// Where pixel (x, y) of the result comes from, for each exact turn.
struct Turn {
  double angle;
  bool swaps;
  void (*source)(int x, int y, int w, int h, int& sx, int& sy);
};
// For 90, result (x, y) comes from (w - 1 - y, x): in a 5 x 3 image the result is 3 x 5 and its
// pixel (0, 0) is the original (4, 0). 450 behaves like 90, 270 like -90, and 0 and 360 leave the
// image as it is.
const Turn kTurns[] = {
    {90, true, [](int x, int y, int w, int, int& sx, int& sy) { sx = w - 1 - y, sy = x; }},
    {-90, true, [](int x, int y, int, int h, int& sx, int& sy) { sx = y, sy = h - 1 - x; }},
    {270, true, [](int x, int y, int, int h, int& sx, int& sy) { sx = y, sy = h - 1 - x; }},
    {180, false, [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
    {-180, false, [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
    {450, true, [](int x, int y, int w, int, int& sx, int& sy) { sx = w - 1 - y, sy = x; }},
    {360, false, [](int x, int y, int, int, int& sx, int& sy) { sx = x, sy = y; }},
    {0, false, [](int x, int y, int, int, int& sx, int& sy) { sx = x, sy = y; }},
};

TEST(Rotate, QuarterTurnsMovePixelsExactly) {
  const RgbImage img = Numbered(5, 3);
  for (const Turn& t : kTurns) {
    SCOPED_TRACE(t.angle);
    TIEImageProc proc;
    WriteTo(img, *proc.AttachedIEBitmap());
    proc.Rotate(t.angle);
    const RgbImage out = ReadRgb(*proc.AttachedIEBitmap());
    ASSERT_EQ(out.w, t.swaps ? 3 : 5);
    ASSERT_EQ(out.h, t.swaps ? 5 : 3);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        int sx, sy;
        t.source(x, y, img.w, img.h, sx, sy);
        // All three components of every pixel must come from the mapped source pixel.
        ASSERT_EQ(std::vector<uint8_t>(out.At(x, y), out.At(x, y) + 3),
                  std::vector<uint8_t>(img.At(sx, sy), img.At(sx, sy) + 3))
            << "(" << x << "," << y << ")";
      }
  }
}

TEST(Rotate, QuarterTurnsOfOneBitAndGreyImages) {
  // 13 wide: the rows end inside a byte, so stray bits would show.
  BitImage bits(13, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 13; ++x) bits.At(x, y) = ((x * 7 + y * 3) % 5) < 2;
  for (const Turn& t : kTurns) {
    SCOPED_TRACE(t.angle);
    TIEImageProc proc;
    WriteTo(bits, *proc.AttachedIEBitmap());
    proc.Rotate(t.angle);
    ASSERT_EQ(proc.AttachedIEBitmap()->PixelFormat(), ie1g);
    const BitImage out = ReadBits(*proc.AttachedIEBitmap());
    ASSERT_EQ(out.w, t.swaps ? 6 : 13);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        int sx, sy;
        t.source(x, y, bits.w, bits.h, sx, sy);
        ASSERT_EQ(out.At(x, y), bits.At(sx, sy)) << "(" << x << "," << y << ")";
      }

    // The same processor's bitmap is reused as a 4 x 3 grey image with value 10 * y + x, so the
    // expected value can be computed from the mapped source position.
    TIEBitmap& grey = *proc.AttachedIEBitmap();
    grey.Allocate(4, 3, ie8g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) grey.Scanline(y)[x] = static_cast<uint8_t>(10 * y + x);
    proc.Rotate(t.angle);
    ASSERT_EQ(grey.PixelFormat(), ie8g);
    ASSERT_EQ(grey.Width(), t.swaps ? 3 : 4);
    for (int y = 0; y < grey.Height(); ++y)
      for (int x = 0; x < grey.Width(); ++x) {
        int sx, sy;
        t.source(x, y, 4, 3, sx, sy);
        ASSERT_EQ(grey.Scanline(y)[x], 10 * sy + sx) << "(" << x << "," << y << ")";
      }
  }
}

// Four turns of -90 must give back the photo exactly, with nothing lost or shifted.
TEST(Rotate, FourQuarterTurnsRestoreAPhoto) {
  const RgbImage photo = LoadPhoto("chelsea.png");
  ASSERT_GT(photo.w, 0);
  TIEImageProc proc;
  WriteTo(photo, *proc.AttachedIEBitmap());
  for (int i = 0; i < 4; ++i) proc.Rotate(-90);
  EXPECT_EQ(FirstDifference(ReadRgb(*proc.AttachedIEBitmap()), photo), "");
}

// For 45 degrees and 10 x 10: 0.707 * 10 + 0.707 * 10 = 14.1, giving 14 x 14. For -30 degrees and
// 40 x 20: 0.866 * 40 + 0.5 * 20 = 44.6, giving 45, and 0.5 * 40 + 0.866 * 20 = 37.3, giving 37.
TEST(Rotate, FreeAngleSizeAndBackground) {
  struct Case {
    double angle;
    int w, h, resultW, resultH;
  };
  // round(|cos a| w + |sin a| h) x round(|sin a| w + |cos a| h)
  const Case cases[] = {{45, 10, 10, 14, 14}, {-30, 40, 20, 45, 37}, {10, 7, 3, 7, 4}, {135, 21, 11, 23, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    FakeView view;
    view.SetBackground(MakeColor(10, 20, 30));
    RgbImage img(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) img.Set(x, y, 200, 200, 200);
    auto bmp = ToBitmap(img);
    view.current = bmp.get();
    TIEImageProc proc;
    proc.SetAttachedView(&view);
    proc.Rotate(c.angle);
    const RgbImage out = ReadRgb(*bmp);
    ASSERT_EQ(out.w, c.resultW);
    ASSERT_EQ(out.h, c.resultH);
    // The corners are not covered by the turned image; the centre is.
    const uint8_t* corner = out.At(0, 0);
    // The uncovered corner takes the view's background, with the first colour component in byte 2
    // and the third in byte 0.
    EXPECT_EQ(corner[2], 10);
    EXPECT_EQ(corner[1], 20);
    EXPECT_EQ(corner[0], 30);
    EXPECT_EQ(out.At(out.w / 2, out.h / 2)[2], 200);
    EXPECT_EQ(view.UpdateCount(), 1);
  }
}

// 9 x 9 at 45 degrees: 9 * 1.414 = 12.7, giving 13, so the centre pixel (4, 4) moves to (6, 6).
// Nearest-pixel sampling may only copy source pixels or fill with the given white.
TEST(Rotate, FreeAngleUsesTheGivenColourAndTheNearestPixel) {
  TIEImageProc proc;
  RgbImage img = Numbered(9, 9);
  WriteTo(img, *proc.AttachedIEBitmap());
  proc.Rotate(45, false, ierFast, clWhite);
  const RgbImage out = ReadRgb(*proc.AttachedIEBitmap());
  ASSERT_EQ(out.w, 13);
  EXPECT_EQ(out.At(0, 0)[0], 255);
  EXPECT_EQ(out.At(12, 12)[1], 255);
  // The centre pixel stays in the centre.
  EXPECT_EQ(std::vector<uint8_t>(out.At(6, 6), out.At(6, 6) + 3), std::vector<uint8_t>(img.At(4, 4), img.At(4, 4) + 3));
  // Every pixel of the result is either background or a pixel of the source.
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      const uint8_t* p = out.At(x, y);
      const bool background = p[0] == 255 && p[1] == 255 && p[2] == 255;
      // A source pixel is recognised by Numbered's layout: x and y below 9, and the last component
      // equal to 100 + x + 9 * y.
      const bool source = p[2] < 9 && p[1] < 9 && p[0] == 100 + p[2] + p[1] * 9;
      EXPECT_TRUE(background || source) << "(" << x << "," << y << ")";
    }
}

// A 20 x 20 plain square turned by 30 degrees: 0.866 * 20 + 0.5 * 20 = 27.3, giving 27. Pixels
// whose red is neither black background (0) nor the square's 200 count as blended; without
// anti-aliasing there must be none, with it more than 20.
TEST(Rotate, AntiAliasingBlendsOnlyAlongTheEdges) {
  RgbImage img(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) img.Set(x, y, 200, 100, 50);
  for (bool antialias : {false, true}) {
    SCOPED_TRACE(antialias);
    TIEImageProc proc;
    WriteTo(img, *proc.AttachedIEBitmap());
    proc.Rotate(30, antialias, ierBilinear, clBlack);
    const RgbImage out = ReadRgb(*proc.AttachedIEBitmap());
    ASSERT_EQ(out.w, 27);
    int blended = 0;
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        const int red = out.At(x, y)[2];
        if (red != 0 && red != 200) ++blended;
        EXPECT_LE(red, 200);
      }
    EXPECT_EQ(out.At(13, 13)[2], 200);
    EXPECT_EQ(out.At(0, 0)[2], 0);
    if (antialias)
      EXPECT_GT(blended, 20);
    else
      EXPECT_EQ(blended, 0);
  }
}

// The image is filled with the bit value opposite to the one the background colour produces, so
// the corner and the centre can be told apart for both white and black.
TEST(Rotate, OneBitFreeAngleBackgroundFollowsTheColour) {
  for (TColor colour : {clWhite, clBlack}) {
    TIEImageProc proc;
    WriteTo(BitImage(8, 8, colour == clWhite ? 0 : 1), *proc.AttachedIEBitmap());
    proc.Rotate(30, false, ierFast, colour);
    const BitImage out = ReadBits(*proc.AttachedIEBitmap());
    ASSERT_GT(out.w, 8);
    EXPECT_EQ(out.At(0, 0), colour == clWhite ? 1 : 0);
    EXPECT_EQ(out.At(out.w / 2, out.h / 2), colour == clWhite ? 0 : 1);
  }
}

// The 4 x 2 alpha holds x + 10 * y. After turning by 90 it must be 2 x 4, with the value at (x, y)
// equal to (3 - y) + 10 * x, the same mapping the pixels follow. After a free turn it is resized
// with the image, and its uncovered corner is 255.
TEST(Rotate, AlphaChannelTurnsWithTheImage) {
  TIEImageProc proc;
  TIEBitmap& bmp = *proc.AttachedIEBitmap();
  WriteTo(Numbered(4, 2), bmp);
  TIEBitmap* alpha = bmp.AlphaChannel();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) alpha->Scanline(y)[x] = static_cast<uint8_t>(x + 10 * y);
  proc.Rotate(90);
  ASSERT_TRUE(bmp.HasAlphaChannel());
  alpha = bmp.AlphaChannel();
  ASSERT_EQ(alpha->Width(), 2);
  ASSERT_EQ(alpha->Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(alpha->Scanline(y)[x], (3 - y) + 10 * x) << x << "," << y;

  proc.Rotate(45);
  alpha = bmp.AlphaChannel();
  ASSERT_EQ(alpha->Width(), bmp.Width());
  EXPECT_EQ(alpha->Scanline(0)[0], 255);  // uncovered: opaque background
}

// The alpha channel holds x + 10 * y, so after mirroring its value must equal sx + 10 * sy for the
// mirrored source position.
TEST(Flip, MirrorsEveryFormatAndTheAlphaChannel) {
  const RgbImage img = Numbered(5, 3);
  for (TFlipDirection dir : {fdHorizontal, fdVertical}) {
    SCOPED_TRACE(dir == fdHorizontal ? "horizontal" : "vertical");
    auto mirrored = [dir](int x, int y, int w, int h, int& sx, int& sy) {
      sx = dir == fdHorizontal ? w - 1 - x : x;
      sy = dir == fdVertical ? h - 1 - y : y;
    };
    FakeView view;
    auto bmp = ToBitmap(img);
    TIEBitmap* alpha = bmp->AlphaChannel();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) alpha->Scanline(y)[x] = static_cast<uint8_t>(x + 10 * y);
    view.current = bmp.get();
    TIEImageProc proc;
    proc.SetAttachedView(&view);
    proc.Flip(dir);
    const RgbImage out = ReadRgb(*bmp);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        int sx, sy;
        mirrored(x, y, 5, 3, sx, sy);
        EXPECT_EQ(out.At(x, y)[0], img.At(sx, sy)[0]);
        EXPECT_EQ(bmp->AlphaChannel()->Scanline(y)[x], sx + 10 * sy);
      }
    EXPECT_EQ(view.UpdateCount(), 1);

    // 1-bit, 13 wide (row ends inside a byte), odd height (middle row stays).
    BitImage bits(13, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) bits.At(x, y) = ((x * 5 + y * 3) % 7) < 3;
    WriteTo(bits, *bmp);
    // The bitmap was rewritten as 1-bit in place; the view's notice lets the attached processor
    // pick it up again before the second Flip.
    view.CallBitmapChangeEvents();
    proc.Flip(dir);
    const BitImage outBits = ReadBits(*bmp);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        int sx, sy;
        mirrored(x, y, 13, 5, sx, sy);
        EXPECT_EQ(outBits.At(x, y), bits.At(sx, sy)) << x << "," << y;
      }
  }
}

// Every operation, on colour and 1-bit images whose alpha channel is smaller, narrower but higher,
// or larger than the 7 x 5 image, must give the same result as on the image built by
// MakeWithMeantAlpha, and must leave an alpha channel of exactly the image's size.
TEST(RotateAndFlip, AlphaChannelOfAnotherSizeMovesAsTheAlphaItStandsFor) {
  struct Op {
    const char* name;
    void (*run)(TIEImageProc&);
  } ops[] = {
      {"Rotate 90", [](TIEImageProc& p) { p.Rotate(90); }},
      {"Rotate 180", [](TIEImageProc& p) { p.Rotate(180); }},
      {"Rotate -90", [](TIEImageProc& p) { p.Rotate(-90); }},
      {"Rotate 30", [](TIEImageProc& p) { p.Rotate(30, false, ierFast, clWhite); }},
      {"Rotate 30 anti-aliased", [](TIEImageProc& p) { p.Rotate(30, true, ierFast, clWhite); }},
      {"Flip horizontal", [](TIEImageProc& p) { p.Flip(fdHorizontal); }},
      {"Flip vertical", [](TIEImageProc& p) { p.Flip(fdVertical); }},
  };
  struct Shape {
    const char* name;
    int width, height;
  } shapes[] = {{"smaller", 3, 2}, {"narrower but higher", 4, 6}, {"larger", 9, 7}};
  for (const Shape& shape : shapes)
    for (TIEPixelFormat format : {ie24RGB, ie1g})
      for (const Op& op : ops) {
        SCOPED_TRACE(std::string(op.name) + ", alpha channel " + shape.name + ", format " + std::to_string(format));
        TIEImageProc mismatched, meant;
        MakeWithMismatchedAlpha(*mismatched.AttachedIEBitmap(), 7, 5, format, shape.width, shape.height);
        MakeWithMeantAlpha(*meant.AttachedIEBitmap(), 7, 5, format, shape.width, shape.height);
        op.run(mismatched);
        op.run(meant);
        TIEBitmap& result = *mismatched.AttachedIEBitmap();
        EXPECT_TRUE(SamePixels(result, *meant.AttachedIEBitmap()));
        ASSERT_TRUE(result.HasAlphaChannel());
        EXPECT_EQ(result.AlphaChannel()->Width(), result.Width());
        EXPECT_EQ(result.AlphaChannel()->Height(), result.Height());
      }
}

// The first Flip must change the photo, so that restoring it after two flips shows the mirror
// actually moved pixels.
TEST(Flip, TwiceRestoresAPhoto) {
  const RgbImage photo = LoadPhoto("coffee.png");
  ASSERT_GT(photo.w, 0);
  TIEImageProc proc;
  WriteTo(photo, *proc.AttachedIEBitmap());
  proc.Flip(fdHorizontal);
  EXPECT_NE(ReadRgb(*proc.AttachedIEBitmap()), photo);
  proc.Flip(fdHorizontal);
  proc.Flip(fdVertical);
  proc.Flip(fdVertical);
  EXPECT_EQ(FirstDifference(ReadRgb(*proc.AttachedIEBitmap()), photo), "");
}

}  // namespace
}  // namespace zd::test

namespace zd::test {
namespace {

// Memory so short that the enlarged image cannot be had, with no fallback.
class ShortOfMemory : public ::testing::Test {
 protected:
  // Settings are saved here and restored in TearDown. The probe needs 100 * 100 * 3 = 30000 bytes,
  // more than the 20000 limit, and its failure confirms the limit is in force before the tests
  // rely on it.
  void SetUp() override {
    saved_ = BitmapSettings();
    BitmapSettings().MaxBlockSize = 20000;
    BitmapSettings().FileFallback = false;
    BitmapSettings().AllowFragmented = false;
    TIEBitmap probe;
    EXPECT_FALSE(probe.Allocate(100, 100, ie24RGB)) << "the model no longer limits blocks";
  }
  void TearDown() override { BitmapSettings() = saved_; }
  TIEBitmapSettings saved_;
};

TEST_F(ShortOfMemory, RotateKeepsThePictureWhenTheTurnedOneDoesNotFit) {
  // Turned by 45 degrees, 100 x 50 becomes 106 x 106 (0.707 * 150 = 106), that is 33708 bytes,
  // more than the 20000-byte limit.
  const RgbImage img = Numbered(100, 50);  // 15000 bytes; turned by 45 degrees about 34000
  TIEImageProc proc;
  WriteTo(img, *proc.AttachedIEBitmap());
  proc.Rotate(45);
  EXPECT_EQ(FirstDifference(ReadRgb(*proc.AttachedIEBitmap()), img), "");
}

TEST_F(ShortOfMemory, RotateAndFlipKeepThePictureWhenItsAlphaCannotBeBroughtToSize) {
  // The 1-bit image and its turned copy fit; its alpha channel at the image's
  // size (60000 bytes) does not, so nothing may move.
  for (int op = 0; op < 2; ++op) {
    SCOPED_TRACE(op == 0 ? "Rotate" : "Flip");
    TIEImageProc proc, original;
    // The 1000 x 60 1-bit image takes 125 bytes per row, 7500 in all, and its turned copy also
    // stays far below the limit; only the alpha channel at full size would exceed it.
    MakeWithMismatchedAlpha(*proc.AttachedIEBitmap(), 1000, 60, ie1g, 10, 10);
    MakeWithMismatchedAlpha(*original.AttachedIEBitmap(), 1000, 60, ie1g, 10, 10);
    if (op == 0)
      proc.Rotate(90);
    else
      proc.Flip(fdHorizontal);
    EXPECT_TRUE(SamePixels(*proc.AttachedIEBitmap(), *original.AttachedIEBitmap()));
    EXPECT_EQ(proc.AttachedIEBitmap()->AlphaChannel()->Width(), 10);
  }
}

TEST_F(ShortOfMemory, ConvertTo24BitKeepsThePictureWhenColourDoesNotFit) {
  // 200 bits make 25 bytes, padded to 28 per row, so 28 * 60 = 1680 bytes; in 24-bit, 600 * 60 =
  // 36000 bytes.
  const BitImage bits = SyntheticBits(200, 60, 5);  // 1-bit 1680 bytes, 24-bit 36000
  TIEImageProc proc;
  WriteTo(bits, *proc.AttachedIEBitmap());
  proc.ConvertTo24Bit();
  ASSERT_EQ(proc.AttachedIEBitmap()->PixelFormat(), ie1g);
  EXPECT_EQ(ReadBits(*proc.AttachedIEBitmap()), bits);
}

}  // namespace
}  // namespace zd::test
