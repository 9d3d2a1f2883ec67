// The conversion pipeline: the seven layers it builds, what each is made from,
// the outline window size and the progress it reports.
#include <functional>
#include <set>
#include <vector>

#include "conversion_fixture.h"
#include "fileio/ieimageio.h"

namespace zd {
namespace {

using testing::ConvertNew;
using testing::MakePhoto;
using testing::PutPhoto;
using test::SamePixels;

TEST(OutlineWindowSize, LongerSideDiv55LimitedTo100) {
  struct Case {
    int w, h, expected;
  } cases[] = {
      {54, 40, 0},   {40, 54, 0},    {55, 10, 1},     {110, 50, 2},    {50, 110, 2},  {451, 300, 8},
      {5499, 10, 99}, {5555, 1, 100}, {1, 5555, 100}, {5600, 4000, 100}, {60000, 2, 100}, {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OutlineWindowSize(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(ConvertPhoto, BuildsSevenLayersWithTheirRolesFormatsAndBlending) {
  auto photo = MakePhoto(120, 90);
  TIEImageView view;
  ConvertNew(view, *photo);

  ASSERT_EQ(view.LayersCount(), 7);
  EXPECT_EQ(view.LayersCurrent(), 6);
  EXPECT_EQ(view.IEBitmap(), view.Layers(6).Bitmap);
  const TIERenderOperation ops[7] = {ielNormal, ielNormal, ielMIN, ielMIN, ielMIN, ielMIN, ielMIN};
  const int opacities[7] = {255, 255, 255, 255, 255, 128, 255};
  for (int i = 0; i < 7; ++i) {
    TIELayer& layer = view.Layers(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(layer.Operation, ops[i]);
    EXPECT_EQ(layer.Transparency, opacities[i]);
    EXPECT_TRUE(layer.Visible);
    EXPECT_EQ(layer.PosX, 0);
    EXPECT_EQ(layer.PosY, 0);
    EXPECT_EQ(layer.Width(), 120);
    EXPECT_EQ(layer.Height(), 90);
    EXPECT_EQ(layer.Bitmap->PixelFormat(), i == 1 ? ie1g : ie24RGB);
    EXPECT_FALSE(layer.Bitmap->HasAlphaChannel());
  }
}

// Every layer is rebuilt here from its own copy of the (enhanced) photo, filter by
// filter, in a separate view: a layer made from another layer, a filter left out,
// swapped or given other parameters shows as a difference.
struct SourceCase {
  int width, height;
  bool autoEnhance;
};

class LayersFromPhoto : public ::testing::TestWithParam<SourceCase> {};

TEST_P(LayersFromPhoto, EachLayerIsItsFilterChainOnACopyOfLayer0) {
  const SourceCase c = GetParam();
  auto photo = MakePhoto(c.width, c.height);
  TIEImageView view;
  ConvertNew(view, *photo, c.autoEnhance);
  ASSERT_EQ(view.LayersCount(), 7);

  TIEImageView source;
  PutPhoto(source, *photo);
  if (c.autoEnhance) source.Proc().AutoImageEnhance3(0.35, 80);
  const int winSize = OutlineWindowSize(c.width, c.height);

  using Chain = std::function<void(TIEImageProc&)>;
  const Chain chains[7] = {
      [](TIEImageProc&) {},
      [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); },
      [&](TIEImageProc& p) {
        p.ConvertToBWLocalThreshold(winSize, ietMean, 4);
        p.RemoveNoise(10, false);
        p.ConvertTo24Bit();
      },
      [](TIEImageProc&) {},
      [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); },
      [](TIEImageProc& p) {
        p.Contrast(35.0);
        p.Blur(3.0);
      },
      [](TIEImageProc& p) {
        p.Blur(2.0);
        p.ConvertTo(4, ieOrdered);
      },
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    TIEImageView expected;
    PutPhoto(expected, *source.IEBitmap());
    chains[i](expected.Proc());
    EXPECT_TRUE(SamePixels(*view.Layers(i).Bitmap, *expected.IEBitmap()));
  }
  if (!c.autoEnhance) {
    EXPECT_TRUE(SamePixels(*view.Layers(0).Bitmap, *photo));
  }
  EXPECT_TRUE(SamePixels(*view.Layers(3).Bitmap, *view.Layers(0).Bitmap));
}

// The black-and-white layers read the photo's rows in place and build their
// one-bit pictures in plain memory. When that memory cannot be had (here: no
// block, fragment or file allowed there, while the layers' own surfaces still
// work), every layer must still be what its chain makes of a copy of the photo.
TEST(LayersFromPhoto, SameLayersWhenTheOneBitResultCannotBeHadInMemory) {
  auto photo = MakePhoto(120, 90);
  const TIEBitmapSettings saved = BitmapSettings();
  BitmapSettings().MaxBlockSize = 16;
  BitmapSettings().AllowFragmented = false;
  BitmapSettings().FileFallback = false;
  TIEImageView view;
  ConvertNew(view, *photo);
  TIEImageView shading, outline;
  PutPhoto(shading, *photo);
  shading.Proc().ConvertToBWThreshold(-1);
  PutPhoto(outline, *photo);
  outline.Proc().ConvertToBWLocalThreshold(OutlineWindowSize(120, 90), ietMean, 4);
  outline.Proc().RemoveNoise(10, false);
  outline.Proc().ConvertTo24Bit();
  BitmapSettings() = saved;
  ASSERT_EQ(view.LayersCount(), 7);
  EXPECT_TRUE(SamePixels(*view.Layers(lrShading).Bitmap, *shading.IEBitmap()));
  EXPECT_EQ(view.Layers(lrShading).Bitmap->PixelFormat(), shading.IEBitmap()->PixelFormat());
  EXPECT_TRUE(SamePixels(*view.Layers(lrOutline).Bitmap, *outline.IEBitmap()));
  EXPECT_TRUE(SamePixels(*view.Layers(0).Bitmap, *photo));
  for (int layer = 0; layer < 7; ++layer) EXPECT_EQ(view.Layers(layer).Bitmap->Location(), ieTBitmap) << layer;
}

INSTANTIATE_TEST_SUITE_P(Photos, LayersFromPhoto,
                         ::testing::Values(SourceCase{120, 90, false}, SourceCase{120, 90, true},
                                           SourceCase{40, 30, false},  // window size 0
                                           SourceCase{333, 41, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  (info.param.autoEnhance ? "_enhanced" : "_plain");
                         });

TEST(ConvertPhoto, EnhancementChangesTheSourceOfEveryLayer) {
  auto photo = MakePhoto(120, 90);
  TIEImageView plain, enhanced;
  ConvertNew(plain, *photo, false);
  ConvertNew(enhanced, *photo, true);
  EXPECT_FALSE(SamePixels(*plain.Layers(0).Bitmap, *enhanced.Layers(0).Bitmap));
  EXPECT_FALSE(SamePixels(*plain.Layers(3).Bitmap, *enhanced.Layers(3).Bitmap));
  EXPECT_TRUE(SamePixels(*enhanced.Layers(3).Bitmap, *enhanced.Layers(0).Bitmap));
}

TEST(ConvertPhoto, ReportsFilterProgressAndARisingOverallProgress) {
  auto photo = MakePhoto(120, 90);
  for (bool enhance : {false, true}) {
    SCOPED_TRACE(enhance);
    TIEImageView view;
    std::vector<int> perFilter;
    view.OnProgress = [&](void*, int per) { perFilter.push_back(per); };
    PutPhoto(view, *photo);
    std::vector<int> overall;
    ConversionOptions options;
    options.autoEnhance = enhance;
    options.outlineWindowSize = OutlineWindowSize(120, 90);
    options.onOverallProgress = [&](int percent) { overall.push_back(percent); };
    ConvertPhoto(view, options);

    // Each filter ends with its own 100.
    int hundreds = 0;
    for (int per : perFilter) hundreds += per == 100;
    EXPECT_GE(hundreds, enhance ? 10 : 9);
    ASSERT_FALSE(overall.empty());
    EXPECT_EQ(overall.back(), 100);
    for (size_t i = 1; i < overall.size(); ++i) EXPECT_LT(overall[i - 1], overall[i]);
    EXPECT_GE(overall.size(), 9u);  // it moves with every filter, not just at the end

    // The processing object's own handler is back as it was.
    perFilter.clear();
    overall.clear();
    view.Proc().Blur(1.0);
    EXPECT_FALSE(perFilter.empty());
    EXPECT_TRUE(overall.empty());
  }
}

TEST(ConvertPhoto, RefusesAStackThatIsNotJustThePhoto) {
  auto photo = MakePhoto(60, 40);
  TIEImageView view;
  ConvertNew(view, *photo);
  ConversionOptions options;
  EXPECT_THROW(ConvertPhoto(view, options), std::logic_error);
  EXPECT_EQ(view.LayersCount(), 7);
}

// Opens a test photo as the window does: it becomes the view's single layer 0.
// Returns the outline window size.
int OpenTestPhoto(TIEImageView& view, const char* name) {
  TIEImageIO io;
  io.SetAttachedView(&view);
  return OpenPhoto(view, io, std::string(ZD_TESTDATA "/photos/") + name);
}

TEST(ConvertPhoto, ConvertsARealPhotoAsLoaded) {
  TIEImageView view;
  ConversionOptions options;
  options.outlineWindowSize = OpenTestPhoto(view, "chelsea.png");
  TIEBitmap loaded(*view.IEBitmap());
  ConvertPhoto(view, options);
  ASSERT_EQ(view.LayersCount(), 7);
  EXPECT_TRUE(SamePixels(*view.Layers(0).Bitmap, loaded));
  EXPECT_EQ(view.Layers(1).Bitmap->PixelFormat(), ie1g);
  // The outline and the cartoon layer really hold pictures: both black and
  // white pixels in the outline, exactly four colours at most in the cartoon.
  TIEBitmap& outline = *view.Layers(2).Bitmap;
  bool black = false, white = false;
  for (int y = 0; y < outline.Height(); ++y)
    for (int x = 0; x < outline.Width(); ++x) {
      const auto p = test::PixelAt(outline, x, y);
      black = black || (p.r == 0 && p.g == 0 && p.b == 0);
      white = white || (p.r == 255 && p.g == 255 && p.b == 255);
    }
  EXPECT_TRUE(black && white);
  TIEBitmap& cartoon = *view.Layers(6).Bitmap;
  std::set<uint32_t> colours;
  for (int y = 0; y < cartoon.Height(); ++y)
    for (int x = 0; x < cartoon.Width(); ++x) {
      const auto p = test::PixelAt(cartoon, x, y);
      colours.insert(p.r | p.g << 8 | p.b << 16);
    }
  EXPECT_GE(colours.size(), 2u);
  EXPECT_LE(colours.size(), 4u);
}

}  // namespace
}  // namespace zd

namespace zd {
namespace {

// The chains on several threads, and a colour layer that shares the photo's
// rows instead of copying them, make the very same stack as one thread with
// copies; the overall progress still rises to 100, whatever thread reports it.
TEST(ConvertPhoto, ThreadsAndASharedColourLayerGiveTheSameStackAsOneAfterAnother) {
  TIEImageView source;
  OpenTestPhoto(source, "coffee.png");
  TIEBitmap& photo = *source.IEBitmap();
  ASSERT_FALSE(photo.IsEmpty());
  struct Case {
    int threads;
    bool share;
  };
  for (bool enhance : {false, true}) {
    TIEImageView one;
    PutPhoto(one, photo);
    ConversionOptions plain;
    plain.autoEnhance = enhance;
    plain.outlineWindowSize = OutlineWindowSize(photo.Width(), photo.Height());
    ConvertPhoto(one, plain);
    for (const Case c : {Case{4, false}, Case{1, true}, Case{4, true}}) {
      SCOPED_TRACE("enhance " + std::to_string(enhance) + ", threads " + std::to_string(c.threads) +
                   ", shared " + std::to_string(c.share));
      TIEImageView other;
      PutPhoto(other, photo);
      ConversionOptions options = plain;
      options.threads = c.threads;
      options.colourLayerSharesPhoto = c.share;
      std::vector<int> overall;
      options.onOverallProgress = [&](int percent) { overall.push_back(percent); };
      ConvertPhoto(other, options);

      ASSERT_EQ(other.LayersCount(), 7);
      EXPECT_EQ(other.LayersCurrent(), one.LayersCurrent());
      for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(other.Layers(i).Operation, one.Layers(i).Operation);
        EXPECT_EQ(other.Layers(i).Transparency, one.Layers(i).Transparency);
        EXPECT_EQ(other.Layers(i).Bitmap->PixelFormat(), one.Layers(i).Bitmap->PixelFormat());
        EXPECT_TRUE(SamePixels(*other.Layers(i).Bitmap, *one.Layers(i).Bitmap));
      }
      // Shared means the photo's very rows, not a copy of them.
      EXPECT_EQ(other.Layers(3).Bitmap->Scanline(0) == other.Layers(0).Bitmap->Scanline(0), c.share);
      ASSERT_FALSE(overall.empty());
      EXPECT_EQ(overall.back(), 100);
      for (size_t i = 1; i < overall.size(); ++i) EXPECT_LT(overall[i - 1], overall[i]);
    }
  }
}

}  // namespace
}  // namespace zd
