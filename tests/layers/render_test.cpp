// The per-layer rendering at any scale: against the plain per-pixel model on
// random layers and rectangles, and against the 100 % picture enlarged or
// reduced by nearest neighbour, within an update rectangle.
#include <gtest/gtest.h>

#include <cstring>

#include "layer_fixtures.h"
#include "support/mismatched_alpha.h"

namespace zd {
namespace {

using test::BGR;
using test::PixelAt;

// One layer of a stack: the bitmap it owns, the opacity passed to RenderToTIEBitmap as
// transparency (0 to 255), and the operation used to combine it with what lies below.
struct Layer {
  std::unique_ptr<TIEBitmap> bitmap;
  int transparency;
  TIERenderOperation op;
};

// Three layers as the screen meets them: an opaque photo, a 1-bit outline set
// to darken (drawn as normal), and a half-opaque darkening layer with alpha.
std::vector<Layer> MixedStack(std::mt19937& rng, int w, int h) {
  // The layers are drawn in vector order, so index 0 is the bottom layer. Every layer is w x h, so
  // it maps one to one onto a w x h picture.
  std::vector<Layer> layers;
  layers.push_back({test::RandomBitmap(rng, w, h, ie24RGB), 255, ielNormal});
  layers.push_back({test::RandomBitmap(rng, w, h, ie1g), 200, ielMIN});
  auto tone = test::RandomBitmap(rng, w, h, ie24RGB);
  // Passing false asks for a random, not full, alpha channel. In CheckAgainstModel the flag is
  // true only for the "full" alpha case.
  test::RandomAlpha(rng, *tone, false);
  layers.push_back({std::move(tone), 128, ielMIN});
  // An opaque colour layer set to ielMIN goes on top of the stack.
  layers.push_back({test::RandomBitmap(rng, w, h, ie24RGB), 255, ielMIN});
  return layers;
}

// One zoom case: a scale in percent and an update rectangle whose Right and Bottom are inclusive,
// as the check in the test shows.
struct ZoomCase {
  const char* name;
  int percent;
  TRect upd;  // in the scaled picture
};

class ZoomTest : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomTest, ScaledPictureIsTheFullSizeOneByNearestNeighbour) {
  const ZoomCase& c = GetParam();
  // A fixed seed gives every zoom case the same layers, so only the scale and the rectangle differ
  // between cases.
  std::mt19937 rng(11);
  const int w = 40, h = 30;
  auto layers = MixedStack(rng, w, h);
  const TColor bg = MakeColor(90, 160, 30);

  // This reference picture is each layer drawn at 100 % over the background, with no update
  // rectangle.
  TIEBitmap full(w, h, ie24RGB);
  full.Fill(bg);
  for (auto& l : layers)
    RenderToTIEBitmap(*l.bitmap, full, 0, 0, w, h, 0, 0, w, h, true, l.transparency, l.op);

  // Integer sizes: 40 x 30 becomes 80 x 60 at 200 %, 120 x 90 at 300 % and 20 x 15 at 50 %.
  const int zw = w * c.percent / 100, zh = h * c.percent / 100;
  TIEBitmap zoomed(zw, zh, ie24RGB);
  zoomed.Fill(bg);
  for (auto& l : layers)
    RenderToTIEBitmap(*l.bitmap, zoomed, 0, 0, zw, zh, 0, 0, w, h, true, l.transparency, l.op, c.upd);

  for (int y = 0; y < zh; ++y) {
    for (int x = 0; x < zw; ++x) {
      // Pixels outside the update rectangle must still show the background fill.
      const bool inside = x >= c.upd.Left && x <= c.upd.Right && y >= c.upd.Top && y <= c.upd.Bottom;
      // Nearest neighbour by floor division. At 300 %, zoomed x = 13 reads full x = 13 * 100 / 300
      // = 4. At 50 %, x = 3 reads full x = 6.
      const BGR expected = inside ? PixelAt(full, x * 100 / c.percent, y * 100 / c.percent)
                                  : test::FromColor(bg);
      ASSERT_EQ(PixelAt(zoomed, x, y), expected) << "at " << x << "," << y;
    }
  }
}

// The "whole" cases cover the scaled picture exactly (79,59 for 80 x 60; 19,14 for 20 x 15). The
// "beyond_edges" case reaches past all four sides, so the update rectangle itself must be clipped.
INSTANTIATE_TEST_SUITE_P(
    Zooms, ZoomTest,
    ::testing::Values(ZoomCase{"double", 200, {5, 7, 61, 44}},
                      ZoomCase{"double_whole", 200, {0, 0, 79, 59}},
                      ZoomCase{"triple", 300, {13, 2, 119, 88}},
                      ZoomCase{"triple_beyond_edges", 300, {-20, -20, 500, 500}},
                      ZoomCase{"half", 50, {3, 1, 17, 12}},
                      ZoomCase{"half_whole", 50, {0, 0, 19, 14}}),
    [](const auto& info) { return std::string(info.param.name); });

// One call of the rendering with everything random, checked against the model.
struct RandomCase {
  TIEPixelFormat format;
  int alpha;  // 0 none, 1 random, 2 full
  // When true, the source is moved into a bitmap whose rows are kept in a temporary file before it
  // is drawn.
  bool fileLocation;
};

void CheckAgainstModel(std::mt19937& rng, const RandomCase& c, int iterations) {
  std::uniform_int_distribution<int> pick(0, 1 << 30);
  // Returns a value in [lo, hi], both ends included. For example, any(-2, 90) can give any of 93
  // values.
  auto any = [&](int lo, int hi) { return lo + pick(rng) % (hi - lo + 1); };
  for (int it = 0; it < iterations; ++it) {
    const int sw = any(1, 40), sh = any(1, 30);
    const int dw = any(1, 50), dh = any(1, 40);
    auto src = test::RandomBitmap(rng, sw, sh, c.format);
    if (c.alpha) test::RandomAlpha(rng, *src, c.alpha == 2);
    TIEBitmap base(dw, dh, ie24RGB);
    if (c.fileLocation) {
      // Rows in a temporary file: one row at a time is valid.
      auto moved = std::make_unique<TIEBitmap>();
      // A minimum file size of 1 sends the allocation to file storage. Assign then copies the
      // random pixels and any alpha into it.
      moved->SetMinFileSize(1);
      moved->Allocate(sw, sh, c.format);
      moved->Assign(*src);
      src = std::move(moved);
    }
    {
      // Noise in the destination makes any pixel written by mistake show up, because fast and
      // model both start from this same base.
      auto noise = test::RandomBitmap(rng, dw, dh, ie24RGB);
      base.Assign(*noise);
    }
    // Rectangles anywhere around the destination, at any scale, sometimes clipped.
    int dxDst = any(-2, 90), dyDst = any(-2, 70);
    // The lower bound -dxDst / 2 - 1 keeps most destination rectangles overlapping the destination
    // (dxDst = 90 allows xDst down to -46). Every fifth iteration uses a wide range instead, so
    // rectangles that are fully outside also occur.
    int xDst = any(-dxDst / 2 - 1, dw - 1), yDst = any(-dyDst / 2 - 1, dh - 1);
    if (it % 5 == 0) xDst = any(-60, dw + 2), yDst = any(-50, dh + 2);
    // Source rectangles may start before 0 or run past the source. Sizes of -1 and 0 test the
    // empty cases.
    int xSrc = any(-3, sw), ySrc = any(-3, sh);
    int dxSrc = any(-1, sw + 5), dySrc = any(-1, sh + 5);
    // The 200 % to 400 % rule comes after the 100 % rule, so when it is a multiple of 28 the
    // enlargement wins.
    if (it % 4 == 0) dxDst = dxSrc, dyDst = dySrc;  // 100 %
    if (it % 7 == 0) dxDst = dxSrc * any(2, 4), dyDst = dySrc * any(2, 4);
    // 255 appears three times, so about a third of the draws are fully opaque. The edge values 0,
    // 1 and 254 are included.
    const int transparency = std::vector<int>{0, 1, 64, 128, 200, 254, 255, 255, 255}[any(0, 8)];
    const TIERenderOperation op = any(0, 1) ? ielMIN : ielNormal;
    // Alpha is enabled in three draws out of four.
    const bool enableAlpha = any(0, 3) != 0;
    std::optional<TRect> upd;
    if (any(0, 2) == 0) {
      const int left = any(-5, dw), top = any(-5, dh);
      // Right and Bottom may be up to 2 below Left and Top, so empty and inverted update
      // rectangles occur. An update rectangle is used in about one iteration in three.
      upd = TRect{left, top, any(left - 2, dw + 5), any(top - 2, dh + 5)};
    }

    TIEBitmap fast, model;
    fast.Assign(base);
    model.Assign(base);
    // The fast path and the per-pixel reference receive identical arguments, so any difference in
    // pixels points to the fast path.
    RenderToTIEBitmap(*src, fast, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, enableAlpha,
                      transparency, op, upd);
    test::ReferenceRender(*src, model, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                          enableAlpha, transparency, op, upd);
    ASSERT_TRUE(test::SamePixels(fast, model))
        << "iteration " << it << ": src " << sw << "x" << sh << " dst " << dw << "x" << dh
        << " dstRect " << xDst << "," << yDst << " " << dxDst << "x" << dyDst << " srcRect " << xSrc
        << "," << ySrc << " " << dxSrc << "x" << dySrc << " T " << transparency << " op " << int(op)
        << " alpha " << enableAlpha;
  }
}

struct ModelCase {
  const char* name;
  RandomCase c;
};

class ModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelTest, FastRenderingEqualsThePerPixelModel) {
  // Each case takes its own seed from its name, masked to the range 0 to 65535.
  std::mt19937 rng(std::hash<std::string>{}(GetParam().name) & 0xFFFF);
  // Cases with the source in a file run 40 iterations instead of 400.
  CheckAgainstModel(rng, GetParam().c, GetParam().c.fileLocation ? 40 : 400);
}

INSTANTIATE_TEST_SUITE_P(
    RandomLayers, ModelTest,
    ::testing::Values(ModelCase{"colour", {ie24RGB, 0, false}},
                      ModelCase{"colour_alpha", {ie24RGB, 1, false}},
                      ModelCase{"colour_full_alpha", {ie24RGB, 2, false}},
                      ModelCase{"colour32", {ie32RGB, 0, false}},
                      ModelCase{"colour32_alpha", {ie32RGB, 1, false}},
                      ModelCase{"bilevel", {ie1g, 0, false}},
                      ModelCase{"bilevel_alpha", {ie1g, 1, false}},
                      ModelCase{"grey", {ie8g, 0, false}},
                      ModelCase{"grey_alpha", {ie8g, 1, false}},
                      ModelCase{"palette", {ie8p, 1, false}},
                      ModelCase{"colour_in_file", {ie24RGB, 1, true}},
                      ModelCase{"bilevel_in_file", {ie1g, 0, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each rectangle below is empty or misses the 10 x 10 destination. It has a zero width or height
// on one side, starts at 10 (just past the last column or row), ends before 0 (-8 + 8 = 0 is
// exclusive; -9 + 8 = -1), or has a negative width.
TEST(Render, NothingIsDrawnForEmptyOrOutsideRectangles) {
  std::mt19937 rng(5);
  auto src = test::RandomBitmap(rng, 8, 8, ie24RGB);
  TIEBitmap dst(10, 10, ie24RGB);
  dst.Fill(0);
  struct Rect {
    int x, y, dx, dy, sx, sy, sdx, sdy;
  };
  for (const Rect& r : {Rect{0, 0, 0, 8, 0, 0, 8, 8}, Rect{0, 0, 8, 0, 0, 0, 8, 8},
                        Rect{0, 0, 8, 8, 0, 0, 0, 8}, Rect{0, 0, 8, 8, 0, 0, 8, 0},
                        Rect{10, 0, 8, 8, 0, 0, 8, 8}, Rect{0, 10, 8, 8, 0, 0, 8, 8},
                        Rect{-8, 0, 8, 8, 0, 0, 8, 8}, Rect{0, -9, 8, 8, 0, 0, 8, 8},
                        Rect{0, 0, 8, 8, 8, 0, -3, 8}, Rect{0, 0, -4, 8, 0, 0, 8, 8}}) {
    RenderToTIEBitmap(*src, dst, r.x, r.y, r.dx, r.dy, r.sx, r.sy, r.sdx, r.sdy, true, 255, ielNormal);
  }
  TIEBitmap black(10, 10, ie24RGB);
  black.Fill(0);
  EXPECT_TRUE(test::SamePixels(dst, black));
  // An update rectangle outside the layer's rectangle draws nothing either.
  RenderToTIEBitmap(*src, dst, 0, 0, 8, 8, 0, 0, 8, 8, true, 255, ielNormal, TRect{8, 0, 9, 9});
  EXPECT_TRUE(test::SamePixels(dst, black));
}

// With a palette of length 0 the layer draws nothing. PixelAt gives the bytes blue first, so
// MakeColor(1, 2, 3) reads back as {3, 2, 1}.
TEST(Render, PaletteImageWithoutPaletteDrawsNothing) {
  TIEBitmap src(4, 4, ie8p);
  src.SetPaletteLength(0);
  TIEBitmap dst(4, 4, ie24RGB);
  dst.Fill(MakeColor(1, 2, 3));
  RenderToTIEBitmap(src, dst, 0, 0, 4, 4, 0, 0, 4, 4, true, 255, ielNormal);
  EXPECT_EQ(PixelAt(dst, 2, 2), (BGR{3, 2, 1}));
}

TEST(Render, ThirtyTwoBitLayerIgnoresItsFourthByte) {
  TIEBitmap src(2, 1, ie32RGB), dst(2, 1, ie24RGB);
  uint8_t* row = src.Scanline(0);
  const uint8_t pixels[8] = {10, 20, 30, 0, 40, 50, 60, 7};
  std::memcpy(row, pixels, 8);
  dst.Fill(MakeColor(100, 100, 100));
  // If the fourth byte were read as alpha, pixel 0 (fourth byte 0) would leave the 100 background.
  // ielMIN with a background of 100 lets all six source bytes through unchanged.
  RenderToTIEBitmap(src, dst, 0, 0, 2, 1, 0, 0, 2, 1, true, 255, ielMIN);
  EXPECT_EQ(PixelAt(dst, 0, 0), (BGR{10, 20, 30}));
  EXPECT_EQ(PixelAt(dst, 1, 0), (BGR{40, 50, 60}));
}

TEST(Render, ClippedEnlargementStartsAtTheNearestSourcePixel) {
  // A 4-pixel row drawn 3 times enlarged from x = -4: k = 4 destination columns
  // fall off, nearest(4 / 3) = 1 source column is skipped, and the mapping then
  // starts afresh at source column 1.
  TIEBitmap src(4, 1, ie8g), dst(12, 1, ie24RGB);
  // The grey source columns hold 10, 20, 30 and 40.
  for (int x = 0; x < 4; ++x) src.Scanline(0)[x] = static_cast<uint8_t>(10 * (x + 1));
  dst.Fill(0);
  RenderToTIEBitmap(src, dst, -4, 0, 12, 1, 0, 0, 4, 1, true, 255, ielNormal);
  // Only columns 0 to 7 of the rectangle from -4 to 7 are visible. Source column 3 therefore gets
  // just columns 6 and 7, and columns 8 to 11 keep their 0.
  const int expected[12] = {20, 20, 20, 30, 30, 30, 40, 40, 0, 0, 0, 0};
  // For a grey source, the first byte of the destination pixel carries the grey value.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(PixelAt(dst, x, 0)[0], expected[x]) << x;
}

TEST(Render, AlphaChannelOfAnotherSizeDrawsAsTheAlphaItStandsFor) {
  // A layer whose alpha channel lacks pixels draws them opaque; one whose
  // alpha channel is larger uses only the part over the image.
  struct Shape {
    int width, height;
  } shapes[] = {{3, 2}, {4, 6}, {9, 7}};
  struct Scale {
    int dx, dy;
  } scales[] = {{7, 5}, {15, 11}, {4, 3}};
  for (const Shape& shape : shapes)
    for (TIEPixelFormat format : {ie24RGB, ie1g, ie8g})
      for (const Scale& scale : scales)
        for (int transparency : {255, 180}) {
          SCOPED_TRACE("alpha " + std::to_string(shape.width) + "x" + std::to_string(shape.height) + " format " +
                       std::to_string(format) + " drawn " + std::to_string(scale.dx) + "x" +
                       std::to_string(scale.dy) + " opacity " + std::to_string(transparency));
          TIEBitmap mismatched, meant;
          test::MakeWithMismatchedAlpha(mismatched, 7, 5, format, shape.width, shape.height);
          // The same image, but with an alpha channel of the image's own size that holds the alpha
          // the mismatched one stands for.
          test::MakeWithMeantAlpha(meant, 7, 5, format, shape.width, shape.height);
          TIEBitmap drawn(16, 12, ie24RGB), expected(16, 12, ie24RGB), model(16, 12, ie24RGB);
          for (TIEBitmap* d : {&drawn, &expected, &model}) d->Fill(MakeColor(20, 140, 230));
          RenderToTIEBitmap(mismatched, drawn, 1, 1, scale.dx, scale.dy, 0, 0, 7, 5, true, transparency, ielMIN);
          RenderToTIEBitmap(meant, expected, 1, 1, scale.dx, scale.dy, 0, 0, 7, 5, true, transparency, ielMIN);
          test::ReferenceRender(mismatched, model, 1, 1, scale.dx, scale.dy, 0, 0, 7, 5, true, transparency,
                                ielMIN);
          // The mismatched layer must match both the layer with the meant alpha and the per-pixel
          // model.
          EXPECT_TRUE(test::SamePixels(drawn, expected));
          EXPECT_TRUE(test::SamePixels(drawn, model));
        }
}

}  // namespace
}  // namespace zd
