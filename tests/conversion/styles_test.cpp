// The thirteen styles, the opacity track bar, Revert and the flattened picture.
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "conversion_fixture.h"
#include "fileio/ieimageio.h"

namespace zd {
namespace {

using testing::ConvertNew;
using testing::MakePhoto;
using test::PixelAt;
using testing::PutPhoto;
using test::SamePixels;

// A converted stack with a track bar bound to it, as the window has them.
struct Converted {
  // Converts the photo without auto enhancement, optionally with a colour layer that shares the
  // photo's rows. It then binds the track bar, so moving the bar acts on this view.
  explicit Converted(int width = 96, int height = 64, bool colourLayerSharesPhoto = false)
      : photo(MakePhoto(width, height)) {
    ConvertNew(view, *photo, false, colourLayerSharesPhoto);
    BindOpacityTrackBar(view, trackBar);
  }
  std::unique_ptr<TIEBitmap> photo;
  TIEImageView view;
  TOpacityTrackBar trackBar;
};

// Every caption maps to its index and back, and the index written as digits is accepted too. The
// lookup ignores case and outer spaces and accepts a leading zero ("03"). It rejects an empty
// string, 13, signs, decimals, exponents, a partial caption, a doubled inner space and a number
// too big to parse.
TEST(StyleTable, CaptionsAndLookUp) {
  const char* captions[13] = {"Original Zintar Style", "Outline Only",      "Shading Only",     "Cartoon Colours",
                              "Cartoon Outline",       "Photo Greyscale",   "Greyscale Outline", "Pale Colour Wash",
                              "Pale Wash Outline",     "Vivid Airbrush",    "Airbrush Outline", "Photo Overlay",
                              "Photo Outline"};
  for (int i = 0; i < 13; ++i) {
    EXPECT_STREQ(StyleCaption(i), captions[i]);
    EXPECT_EQ(StyleIndexFromText(captions[i]), i);
    EXPECT_EQ(StyleIndexFromText(std::to_string(i)), i);
  }
  EXPECT_EQ(StyleIndexFromText("cartoon COLOURS"), 3);
  EXPECT_EQ(StyleIndexFromText("  Photo Outline "), 12);
  EXPECT_EQ(StyleIndexFromText("03"), 3);
  for (const char* bad : {"", "13", "-1", "+3", "3.0", "1e1", "Cartoon", "Cartoon  Colours", "99999999999"})
    EXPECT_EQ(StyleIndexFromText(bad), std::nullopt) << bad;
  // Outside 0..12, StyleCaption throws, while StyleIndexFromText returns nullopt instead.
  EXPECT_THROW(StyleCaption(13), std::out_of_range);
  EXPECT_THROW(StyleCaption(-1), std::out_of_range);
}

// The bar starts hidden at 255. SetPosition clamps to 0..255 and fires OnChange only when the
// clamped value differs. So 255 and 300 (clamped to 255) fire nothing, -5 becomes 0 and fires
// once, 0 again fires nothing, and 128 fires the second change.
TEST(OpacityTrackBar, ClampsAndSignalsOnlyRealChanges) {
  TOpacityTrackBar bar;
  EXPECT_EQ(bar.Position(), 255);
  EXPECT_FALSE(bar.Visible());
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  bar.SetPosition(255);
  EXPECT_EQ(changes, 0);
  bar.SetPosition(300);
  EXPECT_EQ(changes, 0);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(changes, 1);
  bar.SetPosition(0);
  bar.SetPosition(128);
  EXPECT_EQ(changes, 2);
}

// What each style must leave, written out from the style table: the outline's
// blend, layers 2..6 shown, the colour layer and its opacity, and, with the track
// bar starting at 255, which layer ends current and the opacities of 3..6.
struct StyleCase {
  int index;
  TIERenderOperation outline;
  // Character k stands for layer k + 2, so "SHSHH" shows layers 2 and 4.
  const char* shown;  // layers 2..6, 'S' shown
  int current;
  // A value of -1 means the style hides the bar and leaves it at 255. Any other value is the
  // position the bar must show and the opacity the colour layers get when the bar moves.
  int trackBar;     // -1: hidden and untouched (255)
  int opacity[4];   // layers 3..6 afterwards
};
// Styles 9 and 10 show layer 5 and set the bar to 128, so all of layers 3..6 become 128. The
// styles that keep the bar at 255 leave layer 5 at its converted 128.
const StyleCase kCases[] = {
    {0, ielMIN, "SHHHH", 2, -1, {255, 255, 128, 255}},
    {1, ielNormal, "SHHHH", 2, -1, {255, 255, 128, 255}},
    {2, ielMIN, "HHHHH", 2, -1, {255, 255, 128, 255}},
    {3, ielMIN, "SHHHS", 6, 255, {255, 255, 128, 255}},
    {4, ielNormal, "SHHHS", 6, 255, {255, 255, 128, 255}},
    {5, ielMIN, "SHSHH", 4, 255, {255, 255, 128, 255}},
    {6, ielNormal, "SHSHH", 4, 255, {255, 255, 128, 255}},
    // The track bar moves from 255: every colour layer gets the value and layer 6
    // ends current.
    {7, ielMIN, "SSHHH", 6, 100, {100, 100, 100, 100}},
    {8, ielNormal, "SSHHH", 6, 100, {100, 100, 100, 100}},
    {9, ielMIN, "SHHSH", 6, 128, {128, 128, 128, 128}},
    {10, ielNormal, "SHHSH", 6, 128, {128, 128, 128, 128}},
    {11, ielMIN, "SSHHH", 3, 255, {255, 255, 128, 255}},
    {12, ielNormal, "SSHHH", 3, 255, {255, 255, 128, 255}},
};

// A fresh Converted for each case means no earlier style can leak into the result. Whatever the
// style, layers 0 and 1 stay shown, normal and opaque, and the outline stays at 255.
TEST(Styles, EachStyleOnAFreshConversion) {
  for (const StyleCase& c : kCases) {
    SCOPED_TRACE("style " + std::to_string(c.index));
    Converted s;
    ColourComboChange(s.view, s.trackBar, c.index);
    EXPECT_EQ(s.view.Layers(2).Operation, c.outline);
    for (int layer = 2; layer <= 6; ++layer)
      EXPECT_EQ(s.view.Layers(layer).Visible, c.shown[layer - 2] == 'S') << "layer " << layer;
    EXPECT_EQ(s.view.LayersCurrent(), c.current);
    // IEBitmap follows the current layer, so it must be that layer's bitmap.
    EXPECT_EQ(s.view.IEBitmap(), s.view.Layers(c.current).Bitmap);
    EXPECT_EQ(s.trackBar.Visible(), c.trackBar >= 0);
    EXPECT_EQ(s.trackBar.Position(), c.trackBar >= 0 ? c.trackBar : 255);
    for (int layer = 3; layer <= 6; ++layer)
      EXPECT_EQ(s.view.Layers(layer).Transparency, c.opacity[layer - 3]) << "layer " << layer;
    // The base of every style is untouched.
    for (int layer = 0; layer <= 1; ++layer) {
      EXPECT_TRUE(s.view.Layers(layer).Visible);
      EXPECT_EQ(s.view.Layers(layer).Operation, ielNormal);
      EXPECT_EQ(s.view.Layers(layer).Transparency, 255);
    }
    EXPECT_EQ(s.view.Layers(2).Transparency, 255);
  }
}

// The batch tool frees the hidden layers' pixels before it flattens, and its
// colour layer shows the photo's own rows: the flattened picture of every
// style must not change, and only hidden layers above the photo may lose
// their pixels (a hidden colour layer never takes the photo's with it).
TEST(Styles, FlatteningAfterTheHiddenLayersAreReleasedGivesTheSamePicture) {
  // Each style is flattened, then flattened again after ReleaseHiddenLayers, with and without a
  // shared colour layer. The two pictures must be equal. A layer may be empty only when it is
  // above layer 0 and hidden, so visible layers and the photo keep their pixels.
  for (const StyleCase& c : kCases)
    for (bool share : {false, true}) {
      SCOPED_TRACE("style " + std::to_string(c.index) + (share ? ", colour layer shared" : ""));
      Converted s(96, 64, share);
      ColourComboChange(s.view, s.trackBar, c.index);
      TOffscreenView whole, released;
      whole.Flatten(s.view);
      ReleaseHiddenLayers(s.view);
      released.Flatten(s.view);
      EXPECT_TRUE(SamePixels(whole.Picture(), released.Picture()));
      for (int layer = 0; layer < s.view.LayersCount(); ++layer)
        EXPECT_EQ(s.view.Layers(layer).Bitmap->IsEmpty(), layer > 0 && !s.view.Layers(layer).Visible)
            << "layer " << layer;
    }
}

// One stack is reused for all 169 pairs, so each target style is applied over whatever the
// previous pair left, including a moved bar.
TEST(Styles, EveryStyleAfterEveryOtherShowsItsOwnLayers) {
  Converted s;
  for (const StyleCase& from : kCases)
    for (const StyleCase& to : kCases) {
      ColourComboChange(s.view, s.trackBar, from.index);
      ColourComboChange(s.view, s.trackBar, to.index);
      SCOPED_TRACE(std::to_string(from.index) + " then " + std::to_string(to.index));
      EXPECT_EQ(s.view.Layers(2).Operation, to.outline);
      for (int layer = 2; layer <= 6; ++layer) EXPECT_EQ(s.view.Layers(layer).Visible, to.shown[layer - 2] == 'S');
      if (to.trackBar >= 0) {
        EXPECT_EQ(s.trackBar.Position(), to.trackBar);
        // The colour layer is the first of 3..6 the target shows, falling back to 6. For example,
        // "SHHSH" has shown[3] set, which gives layer 5.
        const int colourLayer = to.shown[1] == 'S' ? 3 : to.shown[2] == 'S' ? 4 : to.shown[3] == 'S' ? 5 : 6;
        EXPECT_EQ(s.view.Layers(colourLayer).Transparency, to.trackBar);
      }
    }
}

// On a fresh stack, style 10 moves the bar from 255 and leaves layer 6 current. Here the bar is
// already at 128 after Vivid Airbrush, and Airbrush Outline ends with layer 5 current and the
// opacities untouched.
TEST(Styles, VividAirbrushThenAirbrushOutline) {
  Converted s;
  ColourComboChange(s.view, s.trackBar, 0);
  EXPECT_EQ(s.view.LayersCurrent(), 2);
  EXPECT_FALSE(s.trackBar.Visible());

  ColourComboChange(s.view, s.trackBar, *StyleIndexFromText("Vivid Airbrush"));
  EXPECT_TRUE(s.view.Layers(5).Visible);
  EXPECT_EQ(s.trackBar.Position(), 128);
  for (int layer = 3; layer <= 6; ++layer) EXPECT_EQ(s.view.Layers(layer).Transparency, 128);
  EXPECT_EQ(s.view.LayersCurrent(), 6);

  ColourComboChange(s.view, s.trackBar, *StyleIndexFromText("Airbrush Outline"));
  EXPECT_EQ(s.view.Layers(2).Operation, ielNormal);
  for (int layer = 3; layer <= 6; ++layer) EXPECT_EQ(s.view.Layers(layer).Transparency, 128);
  EXPECT_EQ(s.view.LayersCurrent(), 5);
  EXPECT_TRUE(s.view.Layers(5).Visible);
}

// After style 3, moving the bar to 0 sets every colour layer to 0 and makes layer 6 current. The
// outline's opacity stays at 255.
TEST(Styles, TrackBarSetsEveryColourLayerAndLeavesLayer6Current) {
  Converted s;
  ColourComboChange(s.view, s.trackBar, 3);
  s.trackBar.SetPosition(0);
  for (int layer = 3; layer <= 6; ++layer) EXPECT_EQ(s.view.Layers(layer).Transparency, 0);
  EXPECT_TRUE(s.view.Layers(6).Visible);
  EXPECT_EQ(s.view.LayersCurrent(), 6);
  EXPECT_EQ(s.view.Layers(2).Transparency, 255);
}

// The layer counts surround 7. On any other count, styles and bar moves must change nothing, and
// the 77 on layer 0 shows that opacity too is left alone.
TEST(Styles, StacksThatAreNotConvertedAreLeftAlone) {
  for (int layers : {1, 2, 3, 6, 8}) {
    SCOPED_TRACE(layers);
    auto photo = MakePhoto(20, 10);
    TIEImageView view;
    PutPhoto(view, *photo);
    // Each call adds one layer, so the stack reaches the wanted count.
    for (int i = 1; i < layers; ++i) view.LayersCreateFromSelection();
    view.Layers(0).Transparency = 77;
    const int current = view.LayersCurrent();
    TOpacityTrackBar bar;
    BindOpacityTrackBar(view, bar);
    bar.SetPosition(40);  // runs the change handler on this stack
    for (int style = 0; style < 13; ++style) ColourComboChange(view, bar, style);
    EXPECT_EQ(bar.Position(), 40);
    EXPECT_FALSE(bar.Visible());
    EXPECT_EQ(view.LayersCount(), layers);
    EXPECT_EQ(view.LayersCurrent(), current);
    for (int i = 0; i < layers; ++i) {
      EXPECT_TRUE(view.Layers(i).Visible);
      EXPECT_EQ(view.Layers(i).Operation, ielNormal);
      EXPECT_EQ(view.Layers(i).Transparency, i == 0 ? 77 : 255);
    }
  }
}

// After style 9, the indices -1, 13 and 1000 must leave everything as style 9 left it.
TEST(Styles, OutOfRangeIndexChangesNothing) {
  Converted s;
  ColourComboChange(s.view, s.trackBar, 9);
  for (int bad : {-1, 13, 1000}) ColourComboChange(s.view, s.trackBar, bad);
  EXPECT_EQ(s.view.LayersCurrent(), 6);
  EXPECT_TRUE(s.view.Layers(5).Visible);
  EXPECT_EQ(s.trackBar.Position(), 128);
}

// Only styles 3 to 6 have a revert position: 3 and 6 give 255, 4 gives 100 and 5 gives 90. Every
// other index, including -1 and 13, gives nullopt.
TEST(Revert, TrackBarPositionByStyle) {
  for (int style = -1; style <= 13; ++style) {
    const auto pos = RevertTrackBarPosition(style);
    switch (style) {
      case 3: case 6: EXPECT_EQ(pos, 255); break;
      case 4: EXPECT_EQ(pos, 100); break;
      case 5: EXPECT_EQ(pos, 90); break;
      default: EXPECT_EQ(pos, std::nullopt) << style;
    }
  }
}

// Writes an 88x60 photo to a temporary PNG named by process id, attaches the IO object to the view
// and binds the bar. TearDown deletes the file.
class RevertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("zd_revert_" + std::to_string(getpid()) + ".png")).string();
    photo_ = MakePhoto(88, 60);
    TIOParams params;
    WriteImageFile(path_, *photo_, params);
    io_.SetAttachedView(&view_);
    BindOpacityTrackBar(view_, trackBar_);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // The bar is enabled after converting, so a Revert that disables it can be seen.
  void OpenAndConvert() {
    testing::OpenAndConvert(view_, io_, path_);
    trackBar_.SetEnabled(true);
  }

  std::string path_;
  std::unique_ptr<TIEBitmap> photo_;
  TIEImageView view_;
  TIEImageIO io_;
  TOpacityTrackBar trackBar_;
};

TEST_F(RevertTest, Style5LeavesTheBarAt90AndTheNextConversionMovesItBack) {
  OpenAndConvert();
  ColourComboChange(view_, trackBar_, 5);
  ASSERT_EQ(trackBar_.Position(), 255);

  int changesOnSevenLayers = 0;
  // The handler counts the changes that arrive while the stack still has seven layers, and
  // forwards each one. The expected count of 1 shows that the move to 90 reached the old stack
  // before it was reduced to the photo.
  trackBar_.OnChange = [&] {
    if (view_.LayersCount() == 7) ++changesOnSevenLayers;
    OpacityTrackBarChange(view_, trackBar_);
  };
  Revert(view_, io_, path_, trackBar_, 5);
  EXPECT_EQ(changesOnSevenLayers, 1);  // the change still acted on the old stack
  EXPECT_EQ(trackBar_.Position(), 90);
  EXPECT_FALSE(trackBar_.Enabled());
  ASSERT_EQ(view_.LayersCount(), 1);
  EXPECT_EQ(view_.LayersCurrent(), 0);
  EXPECT_TRUE(SamePixels(*view_.IEBitmap(), *photo_));
  EXPECT_EQ(view_.Layers(0).Transparency, 255);

  // The bar is bound again before the next conversion. Style 5 then moves it from 90 back to 255,
  // and every colour layer follows.
  BindOpacityTrackBar(view_, trackBar_);
  OpenAndConvert();
  ColourComboChange(view_, trackBar_, 5);
  EXPECT_TRUE(view_.Layers(4).Visible);
  EXPECT_EQ(trackBar_.Position(), 255);
  for (int layer = 3; layer <= 6; ++layer) EXPECT_EQ(view_.Layers(layer).Transparency, 255);
  EXPECT_EQ(view_.LayersCurrent(), 6);
}

// Style 9 has no revert position, so the bar keeps 30, while the stack still goes back to the
// photo alone.
TEST_F(RevertTest, StylesWithoutARevertPositionLeaveTheBar) {
  OpenAndConvert();
  ColourComboChange(view_, trackBar_, 9);
  trackBar_.SetPosition(30);
  Revert(view_, io_, path_, trackBar_, 9);
  EXPECT_EQ(trackBar_.Position(), 30);
  EXPECT_EQ(view_.LayersCount(), 1);
}

TEST_F(RevertTest, AFileThatCannotBeReadLeavesTheConversionAndTheBar) {
  OpenAndConvert();
  ColourComboChange(view_, trackBar_, 5);
  trackBar_.SetPosition(40);
  trackBar_.SetEnabled(true);
  std::vector<std::unique_ptr<TIEBitmap>> before;
  for (int layer = 0; layer < view_.LayersCount(); ++layer)
    before.push_back(std::make_unique<TIEBitmap>(*view_.Layers(layer).Bitmap));
  const std::string damaged = path_ + ".damaged.png";
  {
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The PNG signature followed by junk makes a file that starts like a PNG but cannot be
    // decoded.
    std::fputs("\x89PNG\r\n\x1a\n not really", f);
    std::fclose(f);
  }
  // A missing file and a damaged one must both throw, leaving the layers, the bar position of 40
  // and the enabled state as they were.
  for (const std::string& bad : {path_ + ".missing.png", damaged})
    EXPECT_THROW(Revert(view_, io_, bad, trackBar_, 5), EIEFileError) << bad;
  std::remove(damaged.c_str());
  ASSERT_EQ(view_.LayersCount(), 7);
  for (int layer = 0; layer < 7; ++layer) EXPECT_TRUE(SamePixels(*view_.Layers(layer).Bitmap, *before[layer])) << layer;
  EXPECT_EQ(trackBar_.Position(), 40);
  EXPECT_TRUE(trackBar_.Enabled());
}

// The flattened picture of a few styles, against what the layers say it must be.
TEST(Flatten, ShadingOutlineAndTheirDarkenBlend) {
  // The flattened pixels are checked against layers 1 and 2 directly. Style 2 shows the shading
  // alone, and style 1 draws the outline over it with the normal blend, so the outline shows.
  Converted s;
  TIEImageView offscreen;
  offscreen.SetBackground(clWhite);
  TIEBitmap& shading = *s.view.Layers(1).Bitmap;
  TIEBitmap& outline = *s.view.Layers(2).Bitmap;

  for (int style : {0, 1, 2}) {
    SCOPED_TRACE(style);
    ColourComboChange(s.view, s.trackBar, style);
    Flatten(s.view, offscreen);
    // Flatten must not leave the window view's grey background changed.
    EXPECT_EQ(s.view.Background(), clGray);
    TIEBitmap& picture = *offscreen.IEBitmap();
    ASSERT_EQ(picture.PixelFormat(), ie24RGB);
    ASSERT_EQ(picture.Width(), 96);
    ASSERT_EQ(picture.Height(), 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const auto p = PixelAt(picture, x, y), sh = PixelAt(shading, x, y), ol = PixelAt(outline, x, y);
        auto expected = sh;  // "Shading Only": the shading itself
        // The darken blend takes the smaller value of each channel. For example, white shading
        // (255) under a black outline (0) gives 0.
        if (style == 0) expected = {std::min(sh.b, ol.b), std::min(sh.g, ol.g), std::min(sh.r, ol.r)};
        if (style == 1) expected = ol;
        ASSERT_TRUE(p.b == expected.b && p.g == expected.g && p.r == expected.r) << x << "," << y;
      }
  }
}

// With every layer hidden, only the white background remains. The offscreen image, allocated at
// 200x150 and filled with another colour beforehand, must come out cut to the view's 96x64.
TEST(Flatten, HiddenPhotoLeavesWhiteAndABiggerOffscreenImageIsCut) {
  Converted s;
  for (int layer = 0; layer < 7; ++layer) s.view.Layers(layer).Visible = false;
  TIEImageView offscreen;
  offscreen.SetBackground(clWhite);
  offscreen.IEBitmap()->Allocate(200, 150, ie24RGB);
  offscreen.IEBitmap()->Fill(0x123456);
  Flatten(s.view, offscreen);
  TIEBitmap& picture = *offscreen.IEBitmap();
  ASSERT_EQ(picture.Width(), 96);
  ASSERT_EQ(picture.Height(), 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const auto p = PixelAt(picture, x, y);
      ASSERT_TRUE(p.r == 255 && p.g == 255 && p.b == 255);
    }
}

}  // namespace
}  // namespace zd
