// Operations that build new storage for an image (a format change, a width or
// height change, a row alignment change, a canvas change) and cannot have it
// leave the image as it was: size, format, pixels and alpha channel.
#include <gtest/gtest.h>

#include <functional>

#include "model/model_fixtures.h"

namespace zd {
namespace {

TEST(ShortOfMemory, FailedRebuildLeavesTheImageAsItWas) {
  struct Case {
    const char* name;
    int width, height;
    TIEPixelFormat format;
    std::function<void(TIEBitmap&)> op;
  };
  // Every image below fits in a block of 12000 bytes; what each operation asks
  // for does not (for the wide 1-bit image it is the alpha channel that does not).
  const Case cases[] = {
      {"1-bit to colour", 200, 60, ie1g, [](TIEBitmap& b) { b.SetPixelFormat(ie24RGB); }},
      {"colour to 32-bit", 60, 50, ie24RGB, [](TIEBitmap& b) { b.SetPixelFormat(ie32RGB); }},
      {"wider", 60, 50, ie24RGB, [](TIEBitmap& b) { b.SetWidth(80); }},
      {"higher", 60, 50, ie24RGB, [](TIEBitmap& b) { b.SetHeight(70); }},
      {"wider alpha channel", 1000, 60, ie1g, [](TIEBitmap& b) { b.SetWidth(1010); }},
      {"64-bit rows", 65, 60, ie24RGB, [](TIEBitmap& b) { b.SetBitAlignment(64); }},
      {"larger canvas", 60, 50, ie24RGB,
       [](TIEBitmap& b) { b.Resize(80, 60, clWhite, 255, iehCenter, ievCenter); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SettingsGuard guard;
    TIEBitmap b(c.width, c.height, c.format);
    test::FillPattern(b, 2);
    test::FillPattern(*b.AlphaChannel(), 3);
    b.AlphaChannel()->SetFull(false);
    TIEBitmap original;
    original.Assign(b);
    BitmapSettings().MaxBlockSize = 12000;
    BitmapSettings().FileFallback = false;
    BitmapSettings().AllowFragmented = false;
    TIEBitmap probe;
    ASSERT_FALSE(probe.Allocate(80, 50, ie24RGB)) << "the model no longer limits blocks";

    c.op(b);
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.BitAlignment(), 32);
    EXPECT_EQ(b.Rowlen(), original.Rowlen());
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_TRUE(test::SamePixels(b, original));
    EXPECT_EQ(test::Pixels(*b.AlphaChannel()), test::Pixels(*original.AlphaChannel()));
  }
}

}  // namespace
}  // namespace zd
