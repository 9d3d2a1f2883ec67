// A photo with transparent parts: every layer made by in-place filters or by
// the global threshold keeps the photo's alpha channel, only the outline (made
// by re-allocating filters) is opaque. So where the photo is fully transparent
// the flattened "Shading Only" picture shows the white it is drawn over.
#include <gtest/gtest.h>

#include <cstring>

#include "conversion/conversion.h"
#include "conversion_fixture.h"

namespace zd::testing {
namespace {

constexpr int kW = 40, kH = 30;

// Transparent on the left third, half transparent in the middle, opaque on the right.
uint8_t AlphaAt(int x) { return x < kW / 3 ? 0 : (x < 2 * kW / 3 ? 128 : 255); }

TEST(ConvertPhotoAlpha, LayersKeepThePhotosTransparency) {
  auto photo = MakePhoto(kW, kH);
  // The transparent part is black, as many files store it.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 3; ++x) std::memset(photo->Scanline(y) + 3 * x, 0, 3);
  TIEBitmap& alpha = *photo->AlphaChannel();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) alpha.Scanline(y)[x] = AlphaAt(x);
  alpha.SetFull(false);

  TIEImageView view;
  PutPhoto(view, *photo);
  ASSERT_TRUE(view.IEBitmap()->HasAlphaChannel());
  ConvertPhoto(view, ConversionOptions{});
  ASSERT_EQ(view.LayersCount(), 7);

  for (int layer = 0; layer < 7; ++layer) {
    SCOPED_TRACE(layer);
    TIEBitmap& bmp = *view.Layers(layer).Bitmap;
    if (layer == lrOutline) {
      EXPECT_FALSE(bmp.HasAlphaChannel());
      continue;
    }
    ASSERT_TRUE(bmp.HasAlphaChannel());
    TIEBitmap& a = *bmp.AlphaChannel();
    bool same = true;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) same = same && a.Scanline(y)[x] == AlphaAt(x);
    EXPECT_TRUE(same);
  }

  // "Shading Only": layers 0 and 1 over white; the transparent third stays white.
  TOpacityTrackBar trackBar;
  BindOpacityTrackBar(view, trackBar);
  ColourComboChange(view, trackBar, 2);
  TIEImageView offscreen;
  offscreen.SetBackground(clWhite);
  Flatten(view, offscreen);
  TIEBitmap& picture = *offscreen.IEBitmap();
  ASSERT_EQ(picture.Width(), kW);
  ASSERT_EQ(picture.Height(), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 3; ++x) {
      const test::BGR p = test::PixelAt(picture, x, y);
      ASSERT_TRUE(p.b == 255 && p.g == 255 && p.r == 255) << x << "," << y;
    }
}

}  // namespace
}  // namespace zd::testing
