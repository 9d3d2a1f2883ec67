// Point filters: worked values, exact agreement with the reference filters on
// photos and awkward synthetic images, and the progress figures.
#include <gtest/gtest.h>

#include <functional>

#include "processing/ieimageproc.h"
#include "reference_filters.h"
#include "test_images.h"

namespace zd::test {
namespace {

// Loads img into a fresh processor, applies op and reads the 24-bit result back; ApplyToBits reads
// a 1-bit result instead.
RgbImage ApplyRgb(const RgbImage& img, const std::function<void(TIEImageProc&)>& op) {
  TIEImageProc proc;
  WriteTo(img, *proc.AttachedIEBitmap());
  op(proc);
  return ReadRgb(*proc.AttachedIEBitmap());
}

BitImage ApplyToBits(const RgbImage& img, const std::function<void(TIEImageProc&)>& op) {
  TIEImageProc proc;
  WriteTo(img, *proc.AttachedIEBitmap());
  op(proc);
  return ReadBits(*proc.AttachedIEBitmap());
}

// Photos and the synthetic images every exactness check runs on.
std::vector<std::pair<std::string, RgbImage>> Inputs() {
  std::vector<std::pair<std::string, RgbImage>> inputs;
  for (const std::string& name : SmallPhotoNames()) {
    RgbImage photo = LoadPhoto(name);
    // An unreadable photo is reported but skipped, so the synthetic images still run.
    EXPECT_GT(photo.w, 0) << "cannot read " << name;
    if (photo.w > 0) inputs.emplace_back(name, std::move(photo));
  }
  // These are a single pixel, a single row, a single column and two odd sizes.
  inputs.emplace_back("1x1", SyntheticPhoto(1, 1, 1));
  inputs.emplace_back("13x1", SyntheticPhoto(13, 1, 2));
  inputs.emplace_back("1x9", SyntheticPhoto(1, 9, 3));
  inputs.emplace_back("37x23", SyntheticPhoto(37, 23, 4));
  inputs.emplace_back("101x67", SyntheticPhoto(101, 67, 5));
  return inputs;
}

TEST(Contrast, WorkedValues) {
  // Red 100 and 110 have the mean 105; strength 35 stretches by 4.5 about it:
  // 82.5 and 127.5 round half to even to 82 and 128.
  RgbImage img(2, 1);
  img.Set(0, 0, 100, 50, 0);
  img.Set(1, 0, 110, 50, 255);
  const RgbImage out = ApplyRgb(img, [](TIEImageProc& p) { p.Contrast(35); });
  ASSERT_EQ(out.w, 2);
  // At indexes channels as blue, green, red, so [2] holds the red values worked above.
  EXPECT_EQ(out.At(0, 0)[2], 82);
  EXPECT_EQ(out.At(1, 0)[2], 128);
  EXPECT_EQ(out.At(0, 0)[1], 50);  // a channel at its mean stays
  EXPECT_EQ(out.At(0, 0)[0], 0);   // blue mean 127: (0 - 127) * 4.5 + 127 < 0
  // The blue values give (255 - 127) * 4.5 + 127 = 703, which is clamped to 255.
  EXPECT_EQ(out.At(1, 0)[0], 255);
}

TEST(Contrast, MinusHundredGivesTheMeanColourOfRowAverages) {
  // Row averages are truncated before they are summed: red rows (1, 2) and (0, 1)
  // give 1 + 0, so the red mean is 0, not 1.
  RgbImage img(2, 2);
  img.Set(0, 0, 1, 10, 200);
  img.Set(1, 0, 2, 20, 201);
  img.Set(0, 1, 0, 30, 202);
  img.Set(1, 1, 1, 40, 203);
  const RgbImage out = ApplyRgb(img, [](TIEImageProc& p) { p.Contrast(-100); });
  // The reference is checked as well, so both agree on the truncated red mean.
  const MeanColour mean = RefMeanColour(img);
  EXPECT_EQ(mean.r, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(out.At(x, y)[2], 0);
      // Green rows (10, 20) and (30, 40) average 15 and 35, which gives 25. Blue rows (200, 201)
      // and (202, 203) truncate to 200 and 202, which gives 201.
      EXPECT_EQ(out.At(x, y)[1], 25);
      EXPECT_EQ(out.At(x, y)[0], 201);
    }
}

TEST(Contrast, ZeroLeavesPhotosUnchanged) {
  // A strength of 0, and AdjustBrightnessContrastSaturation with all three values 0, must
  // reproduce every input exactly.
  for (const auto& [name, img] : Inputs()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FirstDifference(ApplyRgb(img, [](TIEImageProc& p) { p.Contrast(0); }), img), "");
    EXPECT_EQ(FirstDifference(
                  ApplyRgb(img, [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, 0); }), img),
              "");
  }
}

TEST(Contrast, EqualsReference) {
  for (const auto& [name, img] : Inputs())
    for (double vv : {35.0, 12.5, -20.0, -100.0, -250.0, 1e6}) {
      SCOPED_TRACE(name + " strength " + std::to_string(vv));
      EXPECT_EQ(FirstDifference(ApplyRgb(img, [vv](TIEImageProc& p) { p.Contrast(vv); }), RefContrast(img, vv)), "");
    }
}

TEST(AdjustBCS, WorkedValues) {
  RgbImage img(1, 1);
  img.Set(0, 0, 10, 20, 40);
  const RgbImage grey = ApplyRgb(img, [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); });
  ASSERT_EQ(grey.w, 1);
  // Saturation -100 turns red 10, green 20, blue 40 into a grey of 23 in all channels.
  EXPECT_EQ(grey.At(0, 0)[0], 23);
  EXPECT_EQ(grey.At(0, 0)[1], 23);
  EXPECT_EQ(grey.At(0, 0)[2], 23);
}

TEST(AdjustBCS, ContrastHundredActsAsNinetyNine) {
  for (const auto& [name, img] : Inputs()) {
    SCOPED_TRACE(name);
    const RgbImage at100 = ApplyRgb(img, [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 100, 0); });
    const RgbImage at99 = ApplyRgb(img, [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 99, 0); });
    // Contrast 100 must produce exactly the pixels of contrast 99 on every input.
    EXPECT_EQ(FirstDifference(at100, at99), "");
  }
}

TEST(AdjustBCS, EqualsReference) {
  struct Params {
    int b, c, s;
  };
  // Some entries lie outside -100..100, such as 250, -300 and 400, and the engine must treat them
  // exactly as the reference does.
  const Params params[] = {{0, 0, -100}, {30, 0, 0}, {-45, 0, 0}, {0, 60, 0}, {0, -70, 0},
                           {0, 0, 80},   {20, -10, 40}, {-100, 100, -100}, {100, 99, 100}, {250, -300, 400}};
  for (const auto& [name, img] : Inputs())
    for (const Params& p : params) {
      SCOPED_TRACE(name + " " + std::to_string(p.b) + "," + std::to_string(p.c) + "," + std::to_string(p.s));
      const RgbImage out =
          ApplyRgb(img, [p](TIEImageProc& proc) { proc.AdjustBrightnessContrastSaturation(p.b, p.c, p.s); });
      EXPECT_EQ(FirstDifference(out, RefAdjustBCS(img, p.b, p.c, p.s)), "");
    }
}

TEST(Threshold, ExtremesAndReference) {
  for (const auto& [name, img] : Inputs()) {
    SCOPED_TRACE(name);
    const BitImage white = ApplyToBits(img, [](TIEImageProc& p) { p.ConvertToBWThreshold(0); });
    // Threshold 0 makes every pixel white and 256 makes every pixel black, so a pixel turns white
    // once its grey reaches the threshold.
    EXPECT_EQ(white, BitImage(img.w, img.h, 1));
    const BitImage black = ApplyToBits(img, [](TIEImageProc& p) { p.ConvertToBWThreshold(256); });
    EXPECT_EQ(black, BitImage(img.w, img.h, 0));
    for (int t : {-1, 1, 100, 128, 255}) {
      SCOPED_TRACE(t);
      EXPECT_EQ(FirstDifference(ApplyToBits(img, [t](TIEImageProc& p) { p.ConvertToBWThreshold(t); }),
                                RefThreshold(img, t)),
                "");
    }
  }
}

TEST(Threshold, MinusOneSplitsAtTheGreyOfTheMeanColour) {
  // Grey pixels 10, 20, 90: mean 40; only 90 reaches it.
  RgbImage img(3, 1);
  img.Set(0, 0, 10, 10, 10);
  img.Set(1, 0, 20, 20, 20);
  img.Set(2, 0, 90, 90, 90);
  const BitImage out = ApplyToBits(img, [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); });
  // v holds the bits in pixel order, one byte per pixel.
  EXPECT_EQ(out.v, std::vector<uint8_t>({0, 0, 1}));
}

TEST(ConvertTo24Bit, ThirteenPixelRow) {
  TIEImageProc proc;
  TIEBitmap& bmp = *proc.AttachedIEBitmap();
  // At 13 pixels, each row of the 1-bit image fills one byte and five bits of a second, leaving
  // three unused bits.
  bmp.Allocate(13, 2, ie1g);
  // Row 0: 1011 0011 | 0101 0 and three stray set bits past the width.
  bmp.Scanline(0)[0] = 0xB3;
  bmp.Scanline(0)[1] = 0x57;
  bmp.Scanline(1)[0] = 0x00;
  bmp.Scanline(1)[1] = 0xF8;
  proc.ConvertTo24Bit();
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  const RgbImage out = ReadRgb(bmp);
  ASSERT_EQ(out.w, 13);
  const int row0[13] = {1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0};
  for (int x = 0; x < 13; ++x) {
    SCOPED_TRACE(x);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(out.At(x, 0)[c], row0[x] ? 255 : 0);
      // Row 1 is expected black for pixels 0 to 7 and white from pixel 8 on, while bits past the
      // width must never turn into pixels.
      EXPECT_EQ(out.At(x, 1)[c], x >= 8 ? 255 : 0);
    }
  }
}

TEST(ConvertTo24Bit, EqualsReferenceAndLeavesColourAlone) {
  // The widths sit at and around byte boundaries (7, 8, 9, 16) and include longer rows that are
  // not multiples of 8.
  for (int w : {1, 7, 8, 9, 13, 16, 33, 250}) {
    SCOPED_TRACE(w);
    const BitImage bits = SyntheticBits(w, 5, static_cast<uint32_t>(w));
    TIEImageProc proc;
    WriteTo(bits, *proc.AttachedIEBitmap());
    proc.ConvertTo24Bit();
    EXPECT_EQ(FirstDifference(ReadRgb(*proc.AttachedIEBitmap()), RefConvertTo24Bit(bits)), "");
  }
  const RgbImage colour = SyntheticPhoto(9, 4, 7);
  // A 24-bit image must pass through ConvertTo24Bit unchanged.
  EXPECT_EQ(ApplyRgb(colour, [](TIEImageProc& p) { p.ConvertTo24Bit(); }), colour);
}

// Progress figures of each operation, from its per-row formula, then the 100 of
// the finish notification.
TEST(Progress, FiguresPerRow) {
  struct Case {
    const char* name;
    bool bits;
    int height;
    std::function<void(TIEImageProc&)> op;
    std::vector<int> expected;
  };
  // Figures are truncated. Contrast over 4 rows gives 100/3.5 = 28.57 -> 28, up to 400/3.5 =
  // 114.28 -> 114, which overshoots 100 before the finish; one row gives 100/0.5 = 200.
  // ConvertTo24Bit over 3 rows follows the ConvertToBWThreshold formula: 100/3.5 -> 28.
  // RemoveNoise reports only the finish.
  const Case cases[] = {
      // k * 100 / (n - 0.5) for k = 1..n
      {"Contrast", false, 4, [](TIEImageProc& p) { p.Contrast(35); }, {28, 57, 85, 114, 100}},
      {"Contrast, one row", false, 1, [](TIEImageProc& p) { p.Contrast(35); }, {200, 100}},
      // r / height * 100 for r = 0..height - 1
      {"AdjustBrightnessContrastSaturation", false, 4,
       [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); }, {0, 25, 50, 75, 100}},
      // (r + 1) * 100 / (height + 0.5)
      {"ConvertToBWThreshold", false, 4, [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }, {22, 44, 66, 88, 100}},
      {"ConvertTo24Bit", true, 3, [](TIEImageProc& p) { p.ConvertTo24Bit(); }, {28, 57, 85, 100}},
      {"ConvertToBWLocalThreshold", false, 3, [](TIEImageProc& p) { p.ConvertToBWLocalThreshold(10, ietMean, 4); },
       {0, 33, 66, 100}},
      {"RemoveNoise", true, 6, [](TIEImageProc& p) { p.RemoveNoise(10, false); }, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEImageProc proc;
    // Every image is 11 pixels wide; only the height enters the figures.
    if (c.bits)
      WriteTo(SyntheticBits(11, c.height, 3), *proc.AttachedIEBitmap());
    else
      WriteTo(SyntheticPhoto(11, c.height, 3), *proc.AttachedIEBitmap());
    std::vector<int> seen;
    // Every figure is recorded in the order it arrives, including the final 100.
    proc.OnProgress = [&](void*, int per) { seen.push_back(per); };
    c.op(proc);
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
}  // namespace zd::test
