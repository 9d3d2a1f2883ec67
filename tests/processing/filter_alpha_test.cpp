// What each filter of the conversion does to a layer's alpha channel. Filters
// that change pixels in place, and the global threshold, which replaces only
// the image (size, format, rows), keep the alpha channel, so the transparent
// parts of a photo stay transparent in those layers. Filters that re-allocate
// the image in a new format (the local threshold and the 1-bit to 24-bit
// expansion) drop it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filters_fixture.h"
#include "processing/ieimageproc.h"

namespace zd {
namespace {

using namespace testing_filters;

constexpr int kW = 23, kH = 17;

// Alpha values that vary over the picture, with transparent and opaque pixels.
uint8_t AlphaAt(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 256); }

void GiveAlpha(TIEBitmap& bmp) {
  TIEBitmap& alpha = *bmp.AlphaChannel();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) alpha.Scanline(y)[x] = AlphaAt(x, y);
  alpha.SetFull(false);
}

bool AlphaIsUnchanged(TIEBitmap& bmp) {
  if (!bmp.HasAlphaChannel()) return false;
  TIEBitmap& alpha = *bmp.AlphaChannel();
  if (alpha.Width() != kW || alpha.Height() != kH) return false;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (alpha.Scanline(y)[x] != AlphaAt(x, y)) return false;
  return true;
}

TEST(FilterAlpha, EachFilterKeepsOrDropsTheAlphaChannel) {
  struct Case {
    std::string name;
    TIEPixelFormat input;
    std::function<void(TIEImageProc&)> op;
    TIEPixelFormat output;
    bool keepsAlpha;
  };
  const std::vector<Case> cases = {
      {"ConvertToBWThreshold(-1)", ie24RGB, [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }, ie1g, true},
      {"ConvertToBWThreshold(128)", ie24RGB, [](TIEImageProc& p) { p.ConvertToBWThreshold(128); }, ie1g, true},
      {"ConvertToBWLocalThreshold", ie24RGB,
       [](TIEImageProc& p) { p.ConvertToBWLocalThreshold(6, ietMean, 4); }, ie1g, false},
      {"ConvertTo24Bit", ie1g, [](TIEImageProc& p) { p.ConvertTo24Bit(); }, ie24RGB, false},
      {"RemoveNoise", ie1g, [](TIEImageProc& p) { p.RemoveNoise(10, false); }, ie1g, true},
      {"AdjustBrightnessContrastSaturation", ie24RGB,
       [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); }, ie24RGB, true},
      {"Contrast", ie24RGB, [](TIEImageProc& p) { p.Contrast(35); }, ie24RGB, true},
      {"Blur", ie24RGB, [](TIEImageProc& p) { p.Blur(3); }, ie24RGB, true},
      {"ConvertTo", ie24RGB, [](TIEImageProc& p) { p.ConvertTo(4, ieOrdered); }, ie24RGB, true},
      {"AutoImageEnhance3", ie24RGB, [](TIEImageProc& p) { p.AutoImageEnhance3(0.35, 80); }, ie24RGB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, kW, kH, c.input);
    FillRandom(bmp, 5, 4);
    GiveAlpha(bmp);
    c.op(proc);
    EXPECT_EQ(bmp.PixelFormat(), c.output);
    EXPECT_EQ(bmp.Width(), kW);
    EXPECT_EQ(bmp.Height(), kH);
    if (c.keepsAlpha)
      EXPECT_TRUE(AlphaIsUnchanged(bmp));
    else
      EXPECT_FALSE(bmp.HasAlphaChannel());
  }
}

}  // namespace
}  // namespace zd
