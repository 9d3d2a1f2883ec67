// Flattening the stack: how layers combine (worked numbers of the blend rules),
// the size and placement of the flattened picture, and which layers are drawn.
#include <gtest/gtest.h>

#include "layer_fixtures.h"

namespace zd {
namespace {

using test::BGR;
using test::PixelAt;

// Puts a picture into the current layer of the view.
void Load(TIEImageView& view, TIEBitmap& picture) { view.IEBitmap()->Assign(picture); }

std::unique_ptr<TIEBitmap> Solid(int w, int h, BGR c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(MakeColor(c[2], c[1], c[0]));
  return b;
}

struct BlendCase {
  const char* name;
  int below;  // channel value of layer 0
  int value;  // channel value of layer 1
  TIERenderOperation op;
  int transparency;
  int alpha;  // -1: no alpha channel; 256: alpha channel 255 everywhere with Full set
  bool enableAlpha;
  int expected;
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendTest, TopLayerCombinesWithWhatLiesBeneath) {
  const BlendCase& c = GetParam();
  TIEImageView view;
  view.EnableAlphaChannel = c.enableAlpha;
  auto bottom = Solid(4, 3, {uint8_t(c.below), uint8_t(c.below), uint8_t(c.below)});
  Load(view, *bottom);
  view.LayersCreateFromSelection();
  // Only the middle channel differs from the rest, so channels must not mix.
  auto top = Solid(4, 3, {uint8_t(c.value), uint8_t(255 - c.value), uint8_t(c.value)});
  if (c.alpha == 256) top->AlphaChannel()->Fill(255);
  if (c.alpha >= 0 && c.alpha <= 255) {
    top->AlphaChannel()->Fill(c.alpha);
    top->AlphaChannel()->Scanline(0)[0] = 17;  // not every pixel opaque: Full is off
    top->AlphaChannel()->SetFull(false);
  }
  Load(view, *top);
  view.CurrentLayer().Operation = c.op;
  view.CurrentLayer().Transparency = c.transparency;

  TIEBitmap out(4, 3, ie24RGB);
  view.LayersDrawTo(out);

  ASSERT_EQ(out.Width(), 4);
  ASSERT_EQ(out.Height(), 3);
  EXPECT_EQ(PixelAt(out, 2, 1)[0], c.expected);
  EXPECT_EQ(PixelAt(out, 2, 1)[2], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedNumbers, BlendTest,
    ::testing::Values(
        BlendCase{"darken_half_over_brighter", 200, 100, ielMIN, 128, -1, true, 150},
        BlendCase{"darken_half_over_darker", 80, 100, ielMIN, 128, -1, true, 80},
        BlendCase{"darken_opaque", 200, 100, ielMIN, 255, -1, true, 100},
        BlendCase{"darken_never_brightens", 80, 100, ielMIN, 255, -1, true, 80},
        BlendCase{"transparency_zero_leaves_picture", 77, 200, ielNormal, 0, -1, true, 77},
        BlendCase{"opaque_normal_replaces", 50, 200, ielNormal, 255, -1, true, 200},
        BlendCase{"alpha_255_brighter_ends_one_below", 50, 200, ielNormal, 255, 255, true, 199},
        BlendCase{"alpha_255_darker_reached_exactly", 200, 50, ielNormal, 255, 255, true, 50},
        BlendCase{"alpha_zero_leaves_picture", 50, 200, ielNormal, 255, 0, true, 50},
        BlendCase{"full_alpha_is_opaque", 50, 200, ielNormal, 255, 256, true, 200},
        BlendCase{"alpha_ignored_when_disabled", 50, 200, ielNormal, 255, 0, false, 200},
        BlendCase{"weight_is_min_of_opacity_and_alpha", 0, 255, ielNormal, 64, 200, true, 63},
        BlendCase{"weight_is_min_of_alpha_and_opacity", 0, 255, ielNormal, 200, 64, true, 63},
        BlendCase{"half_up_rounds_down", 0, 255, ielNormal, 128, -1, true, 127},
        BlendCase{"half_down_rounds_down", 255, 0, ielNormal, 128, -1, true, 127},
        BlendCase{"darken_with_alpha", 200, 100, ielMIN, 255, 128, true, 150},
        // Opacities outside 0 .. 255 count as the nearest end of the range.
        BlendCase{"opacity_below_range_draws_nothing", 50, 200, ielNormal, -5, -1, true, 50},
        BlendCase{"opacity_above_range_is_opaque", 50, 200, ielNormal, 300, -1, true, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayersDrawTo, OneBitLayerWithDarkenIsDrawnAsNormal) {
  TIEImageView view;
  auto grey = Solid(8, 2, {100, 100, 100});
  Load(view, *grey);
  view.LayersCreateFromSelection();
  TIEBitmap bits(8, 2, ie1g);
  bits.Fill(0);
  bits.Scanline(0)[0] = 0xA0;  // columns 0 and 2 of row 0 white
  Load(view, bits);
  view.CurrentLayer().Operation = ielMIN;

  TIEBitmap out(8, 2, ie24RGB);
  view.LayersDrawTo(out);
  EXPECT_EQ(PixelAt(out, 0, 0), (BGR{255, 255, 255}));
  EXPECT_EQ(PixelAt(out, 1, 0), (BGR{0, 0, 0}));
  EXPECT_EQ(PixelAt(out, 2, 0), (BGR{255, 255, 255}));
  EXPECT_EQ(PixelAt(out, 5, 1), (BGR{0, 0, 0}));

  // Weighted, the white bits mix towards white instead of keeping the darker grey.
  view.CurrentLayer().Transparency = 128;
  view.LayersDrawTo(out);
  EXPECT_EQ(PixelAt(out, 0, 0), (BGR{177, 177, 177}));
  EXPECT_EQ(PixelAt(out, 1, 0), (BGR{50, 50, 50}));
}

TEST(LayersDrawTo, HiddenLayersCountForTheSizeButDrawNothing) {
  TIEImageView view;
  view.SetBackground(MakeColor(1, 2, 3));
  auto photo = Solid(10, 8, {10, 20, 30});
  Load(view, *photo);
  view.LayersCreateFromSelection();
  auto big = Solid(15, 12, {200, 200, 200});
  Load(view, *big);
  view.CurrentLayer().Visible = false;

  TIEBitmap out(10, 8, ie24RGB);
  out.Fill(MakeColor(30, 20, 10));
  view.LayersDrawTo(out);
  ASSERT_EQ(out.Width(), 15);
  ASSERT_EQ(out.Height(), 12);
  EXPECT_EQ(PixelAt(out, 9, 7), (BGR{10, 20, 30}));
  EXPECT_EQ(PixelAt(out, 14, 0), (BGR{3, 2, 1}));   // new columns: background
  EXPECT_EQ(PixelAt(out, 0, 11), (BGR{3, 2, 1}));   // new rows: background
  EXPECT_EQ(PixelAt(out, 14, 11), (BGR{3, 2, 1}));
}

TEST(LayersDrawTo, NegativePositionsShiftThePicture) {
  TIEImageView view;
  auto a = Solid(10, 6, {1, 1, 1});
  Load(view, *a);
  view.LayersCreateFromSelection();
  auto b = Solid(10, 6, {2, 2, 2});
  Load(view, *b);
  view.CurrentLayer().PosX = -10;

  TIEBitmap out(1, 1, ie24RGB);
  view.LayersDrawTo(out);
  ASSERT_EQ(out.Width(), 20);
  ASSERT_EQ(out.Height(), 6);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(PixelAt(out, x, 3)[0], x < 10 ? 2 : 1) << x;

  // Upwards too: the furthest layer in each direction sets the shift, and the
  // picture reaches to the furthest right and lower edge.
  view.CurrentLayer().PosX = -3;
  view.CurrentLayer().PosY = -2;
  view.Layers(0).PosY = -1;
  TIEBitmap small(1, 1, ie24RGB);
  view.LayersDrawTo(small);
  ASSERT_EQ(small.Width(), 13);
  ASSERT_EQ(small.Height(), 7);
  EXPECT_EQ(PixelAt(small, 0, 0)[0], 2);
  EXPECT_EQ(PixelAt(small, 3, 1)[0], 2);    // layer 1 lies over layer 0
  EXPECT_EQ(PixelAt(small, 10, 1)[0], 1);   // layer 0 starts at column 3, row 1
  EXPECT_EQ(PixelAt(small, 12, 6)[0], 1);   // and ends at the corner
  EXPECT_EQ(PixelAt(small, 12, 0)[0], 128);  // above layer 0, right of layer 1: background
  EXPECT_EQ(PixelAt(small, 2, 6)[0], 128);   // below layer 1, left of layer 0
}

TEST(LayersDrawTo, LayersNarrowerAndLowerThanTheMinimumAreSkipped) {
  struct Case {
    int w, h;
    bool drawn;
  };
  for (const Case& c : {Case{1, 1, false}, Case{1, 2, true}, Case{2, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TIEImageView view;
    auto photo = Solid(4, 4, {0, 0, 0});
    Load(view, *photo);
    view.LayersCreateFromSelection();
    auto dot = Solid(c.w, c.h, {255, 255, 255});
    Load(view, *dot);
    TIEBitmap out(4, 4, ie24RGB);
    view.LayersDrawTo(out);
    EXPECT_EQ(PixelAt(out, 0, 0)[1], c.drawn ? 255 : 0);
  }
}

TEST(LayersDrawTo, DestinationKeepsItsTopLeftAndGrowsWithBackgroundAndOpaqueAlpha) {
  TIEImageView view;
  view.SetBackground(clWhite);
  auto photo = Solid(6, 5, {9, 9, 9});
  Load(view, *photo);
  view.CurrentLayer().Transparency = 0;  // a see-through layer 0 shows the destination
  TIEBitmap out(4, 3, ie24RGB);
  out.Fill(MakeColor(255, 0, 0));
  out.AlphaChannel()->Fill(40);

  view.LayersDrawTo(out);
  ASSERT_EQ(out.Width(), 6);
  ASSERT_EQ(out.Height(), 5);
  EXPECT_EQ(PixelAt(out, 3, 2), (BGR{0, 0, 255}));
  EXPECT_EQ(PixelAt(out, 4, 0), (BGR{255, 255, 255}));
  EXPECT_EQ(PixelAt(out, 0, 3), (BGR{255, 255, 255}));
  ASSERT_TRUE(out.HasAlphaChannel());
  EXPECT_EQ(out.AlphaChannel()->Scanline(2)[3], 40);  // drawing never touches alpha
  EXPECT_EQ(out.AlphaChannel()->Scanline(4)[5], 255);
  EXPECT_EQ(out.AlphaChannel()->Scanline(0)[5], 255);
}

TEST(LayersDrawTo, LargerDestinationIsCutToTheStack) {
  TIEImageView view;
  auto photo = Solid(5, 4, {7, 8, 9});
  Load(view, *photo);
  TIEBitmap out(20, 30, ie24RGB);
  view.LayersDrawTo(out);
  EXPECT_EQ(out.Width(), 5);
  EXPECT_EQ(out.Height(), 4);
  EXPECT_EQ(PixelAt(out, 4, 3), (BGR{7, 8, 9}));
}

TEST(LayersDrawTo, DestinationInAnotherFormatIsMadeColourFirst) {
  TIEImageView view;
  auto photo = Solid(9, 4, {7, 8, 9});
  Load(view, *photo);
  view.CurrentLayer().Transparency = 0;
  TIEBitmap out(9, 4, ie1g);
  out.Fill(1);
  out.Scanline(0)[0] = 0x7F;  // pixel 0,0 black
  view.LayersDrawTo(out);
  ASSERT_EQ(out.PixelFormat(), ie24RGB);
  EXPECT_EQ(PixelAt(out, 0, 0), (BGR{0, 0, 0}));
  EXPECT_EQ(PixelAt(out, 8, 3), (BGR{255, 255, 255}));
  view.CurrentLayer().Transparency = 255;
  view.LayersDrawTo(out);
  EXPECT_EQ(PixelAt(out, 0, 0), (BGR{7, 8, 9}));
}

TEST(LayersDrawTo, EmptyDestinationBecomesTheFlattenedPicture) {
  TIEImageView view;
  view.SetBackground(clWhite);
  auto photo = Solid(5, 4, {7, 8, 9});
  Load(view, *photo);
  view.LayersCreateFromSelection();
  view.CurrentLayer().Transparency = 0;
  view.Layers(0).Transparency = 128;
  TIEBitmap out;
  view.LayersDrawTo(out);
  ASSERT_EQ(out.PixelFormat(), ie24RGB);
  ASSERT_EQ(out.Width(), 5);
  ASSERT_EQ(out.Height(), 4);
  // Over white: 255 + floor((7 - 255) * 128 / 256) = 131.
  EXPECT_EQ(PixelAt(out, 1, 1), (BGR{131, 131, 132}));
}

class ConversionStackTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ConversionStackTest, FlattenedPictureMatchesLayerByLayerModel) {
  // Seven layers as a conversion makes them, drawn over white, against the
  // plain per-pixel model of the rendering. The wide picture is drawn in
  // several bands of rows.
  const int w = GetParam().first, h = GetParam().second;
  std::mt19937 rng(3);
  TIEImageView view;
  auto photo = test::RandomBitmap(rng, w, h, ie24RGB);
  Load(view, *photo);
  for (int i = 1; i < 7; ++i) {
    view.SetLayersCurrent(0);
    view.LayersCreateFromSelection();
    auto picture = test::RandomBitmap(rng, w, h, i == 1 || i == 2 ? ie1g : ie24RGB);
    Load(view, *picture);
    if (i >= 2) view.CurrentLayer().Operation = ielMIN;
  }
  view.Layers(5).Transparency = 128;
  view.Layers(3).Visible = false;
  view.Layers(6).Transparency = 90;
  view.SetBackground(clWhite);

  TIEBitmap out(w, h, ie24RGB), expected(w, h, ie24RGB);
  out.Fill(clWhite);
  expected.Fill(clWhite);
  view.LayersDrawTo(out);
  for (int i = 0; i < 7; ++i) {
    TIELayer& l = view.Layers(i);
    if (!l.Visible) continue;
    test::ReferenceRender(*l.Bitmap, expected, 0, 0, w, h, 0, 0, w, h, true, l.Transparency,
                          l.Operation);
  }
  EXPECT_TRUE(test::SamePixels(out, expected));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConversionStackTest,
                         ::testing::Values(std::make_pair(37, 23), std::make_pair(2101, 97)));

}  // namespace
}  // namespace zd

namespace zd {
namespace {

// The flattening of a random stack (sizes, positions on both sides of 0,
// formats, blends, opacities, alpha, hidden layers) against a plain model: the
// old picture kept at the top left of a background-filled canvas of the stack's
// extent, then every drawn layer rendered pixel by pixel in order.
TEST(LayersDrawTo, RandomStacksMatchTheLayerByLayerModel) {
  std::mt19937 rng(21);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const TIEPixelFormat formats[] = {ie24RGB, ie24RGB, ie1g, ie8g, ie32RGB};
  for (int it = 0; it < 150; ++it) {
    TIEImageView view;
    view.SetBackground(MakeColor(any(0, 255), any(0, 255), any(0, 255)));
    view.EnableAlphaChannel = any(0, 3) != 0;
    const int count = any(1, 5);
    for (int i = 0; i < count; ++i) {
      if (i > 0) view.LayersCreateFromSelection();
      // Mostly full-size layers at 0,0, as the program makes them.
      const bool same = any(0, 2) != 0;
      auto picture = test::RandomBitmap(rng, same ? 30 : any(1, 40), same ? 20 : any(1, 30),
                                        formats[any(0, 4)]);
      if (any(0, 3) == 0) test::RandomAlpha(rng, *picture, any(0, 2) == 0);
      view.IEBitmap()->Assign(*picture);
      TIELayer& l = view.CurrentLayer();
      l.PosX = same ? 0 : any(-15, 15);
      l.PosY = same ? 0 : any(-15, 15);
      l.Operation = any(0, 1) ? ielMIN : ielNormal;
      l.Transparency = any(0, 2) ? 255 : any(0, 255);
      l.Visible = any(0, 4) != 0;
    }
    auto before = test::RandomBitmap(rng, any(1, 50), any(1, 40), ie24RGB);

    // The model.
    int right = view.Layers(0).PosX + view.Layers(0).Width();
    int bottom = view.Layers(0).PosY + view.Layers(0).Height();
    int a = 0, b = 0;
    for (int i = 0; i < count; ++i) {
      TIELayer& l = view.Layers(i);
      right = std::max(right, l.PosX + l.Width());
      bottom = std::max(bottom, l.PosY + l.Height());
      a = std::max(a, -l.PosX);
      b = std::max(b, -l.PosY);
    }
    TIEBitmap expected(right + a, bottom + b, ie24RGB);
    expected.Fill(view.Background());
    for (int y = 0; y < std::min(expected.Height(), before->Height()); ++y)
      for (int x = 0; x < std::min(expected.Width(), before->Width()); ++x)
        test::SetPixelBytes(expected, x, y, test::PixelBytes(*before, x, y));
    for (int i = 0; i < count; ++i) {
      TIELayer& l = view.Layers(i);
      if (!l.Visible || (l.Width() < 2 && l.Height() < 2)) continue;
      test::ReferenceRender(*l.Bitmap, expected, l.PosX + a, l.PosY + b, l.Width(), l.Height(), 0, 0,
                            l.Width(), l.Height(), view.EnableAlphaChannel, l.Transparency,
                            l.Operation);
    }

    view.LayersDrawTo(*before);
    ASSERT_TRUE(test::SamePixels(*before, expected)) << "stack " << it;
  }
}

}  // namespace
}  // namespace zd
