// Open, Save and a conversion that fails: the steps that change the whole stack
// either finish or leave the view as it was.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "conversion_fixture.h"
#include "fileio/ieimageio.h"

namespace zd {
namespace {

using testing::ConvertNew;
using testing::MakePhoto;
using testing::OpenAndConvert;
using test::SamePixels;
namespace fs = std::filesystem;

// Each test gets its own temporary directory, a view and an IO object attached to that view.
// TearDown removes the directory with every file the test wrote into it.
class OpenSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps test processes running side by side from reading
    // or deleting each other's files.
    dir_ = fs::temp_directory_path() / ("zd_open_save_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    io_.SetAttachedView(&view_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The file is written from MakePhoto with default parameters, so a test can compare what it
  // opens against MakePhoto(width, height) made again.
  std::string WritePhoto(const std::string& name, int width, int height) {
    auto photo = MakePhoto(width, height);
    WriteImageFile(Path(name), *photo, TIOParams());
    return Path(name);
  }
  void WriteText(const std::string& name, const std::string& text) { std::ofstream(Path(name)) << text; }

  fs::path dir_;
  TIEImageView view_;
  TIEImageIO io_;
};

// The view starts as a converted seven-layer stack, so Open must drop every layer rather than add
// one. Window sizes come from the longer side divided by 55: 110x50 gives 110/55 = 2, 54x40 gives
// 0 and 40x330 gives 330/55 = 6.
TEST_F(OpenSaveTest, OpenMakesThePhotoTheOnlyLayerAndGivesTheOutlineWindowSize) {
  struct Case {
    int width, height, windowSize;
  } cases[] = {{110, 50, 2}, {54, 40, 0}, {40, 330, 6}};
  ConvertNew(view_, *MakePhoto(30, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Every case writes the same file name, so each write replaces the previous photo.
    const std::string file = WritePhoto("p.bmp", c.width, c.height);
    EXPECT_EQ(OpenPhoto(view_, io_, file), c.windowSize);
    ASSERT_EQ(view_.LayersCount(), 1);
    EXPECT_EQ(view_.LayersCurrent(), 0);
    EXPECT_TRUE(SamePixels(*view_.IEBitmap(), *MakePhoto(c.width, c.height)));
  }
}

// Before the failing opens, the stack is converted, style 3 is applied, the DPI is changed and
// each layer's pixels are copied. After every failed open all of this must be unchanged.
TEST_F(OpenSaveTest, AFileThatCannotBeReadLeavesTheConvertedStack) {
  const std::string good = WritePhoto("good.png", 64, 48);
  OpenAndConvert(view_, io_, good);
  ColourComboChange(view_, *std::make_unique<TOpacityTrackBar>(), 3);
  std::vector<std::unique_ptr<TIEBitmap>> before;
  for (int layer = 0; layer < view_.LayersCount(); ++layer)
    before.push_back(std::make_unique<TIEBitmap>(*view_.Layers(layer).Bitmap));
  const bool visible3 = view_.Layers(3).Visible;
  view_.SetDpiX(123);

  // The four files cover a missing file, a JPEG header followed by junk, a zero-byte PNG and a
  // plain text file.
  WriteText("damaged.jpg", "\xFF\xD8\xFF\xE0 not a photo");
  WriteText("empty.png", "");
  WriteText("notes.txt", "hello");
  for (const std::string& bad : {Path("missing.png"), Path("damaged.jpg"), Path("empty.png"), Path("notes.txt")}) {
    SCOPED_TRACE(bad);
    // 17 is a sentinel: OpenPhoto throws before the assignment happens, so the value must survive.
    int windowSize = 17;
    EXPECT_THROW(windowSize = OpenPhoto(view_, io_, bad), EIEFileError);
    EXPECT_EQ(windowSize, 17);
    ASSERT_EQ(view_.LayersCount(), 7);
    EXPECT_EQ(view_.LayersCurrent(), 6);
    EXPECT_EQ(view_.Layers(3).Visible, visible3);
    EXPECT_EQ(view_.DpiX(), 123);
    for (int layer = 0; layer < 7; ++layer) EXPECT_TRUE(SamePixels(*view_.Layers(layer).Bitmap, *before[layer])) << layer;
  }
}

// what() joins the bare file name, without its directory, and the reason with ": ". The reason
// never repeats the name.
TEST_F(OpenSaveTest, FileErrorKeepsThePathAndTheReasonApart) {
  const std::string missing = Path("no such photo.png");
  try {
    OpenPhoto(view_, io_, missing);
    FAIL() << "no error";
  } catch (const EIEFileError& e) {
    EXPECT_EQ(e.Path(), missing);
    EXPECT_FALSE(e.Reason().empty());
    EXPECT_EQ(e.Reason().find("no such photo"), std::string::npos) << e.Reason();
    EXPECT_EQ(std::string(e.what()), "no such photo.png: " + e.Reason());
  }
}

// The picture saved by the offscreen view must match a flatten of style 9 over white. The DPI of
// 999 set on the offscreen IO must not reach the file, which reads back as 72. The window's own
// view keeps its grey background.
TEST_F(OpenSaveTest, SaveWritesTheVisibleLayersOverWhite) {
  OpenAndConvert(view_, io_, WritePhoto("in.png", 50, 40));
  TOpacityTrackBar bar;
  ColourComboChange(view_, bar, 9);
  TOffscreenView offscreen;
  offscreen.Flatten(view_);
  TIEImageView expected;
  expected.SetBackground(clWhite);
  Flatten(view_, expected);
  offscreen.IO().Params.DpiX = 999;  // the image information is reset before a save
  offscreen.SaveToFile(Path("out.bmp"));
  TIEBitmap back;
  TIOParams params;
  ReadImageFile(Path("out.bmp"), back, params);
  EXPECT_TRUE(SamePixels(back, *expected.IEBitmap()));
  EXPECT_EQ(params.DpiX, 72);
  EXPECT_EQ(view_.Background(), clGray);
}

// The .xyz extension makes the save throw, and the file already at that path must still hold its
// old text.
TEST_F(OpenSaveTest, AFailedSaveLeavesTheExistingFile) {
  OpenAndConvert(view_, io_, WritePhoto("in.png", 30, 20));
  TOffscreenView offscreen;
  offscreen.Flatten(view_);
  WriteText("old.xyz", "keep me");
  EXPECT_THROW(offscreen.SaveToFile(Path("old.xyz")), EIEFileError);
  std::ifstream in(Path("old.xyz"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
}

// A run that fails part way leaves the photo alone in the stack, and the next
// run makes the very stack a first run makes.
TEST(ConvertPhoto, AFailedRunRemovesTheLayersItAdded) {
  auto photo = MakePhoto(70, 50);
  TIEImageView reference;
  ConvertNew(reference, *photo);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    TIEImageView view;
    testing::PutPhoto(view, *photo);
    ConversionOptions options;
    options.outlineWindowSize = OutlineWindowSize(70, 50);
    options.threads = threads;
    // The callback throws as soon as overall progress passes 40, so the run fails part way, once
    // with one thread and once with two.
    options.onOverallProgress = [](int percent) {
      if (percent > 40) throw std::runtime_error("out of memory");
    };
    EXPECT_THROW(ConvertPhoto(view, options), std::runtime_error);
    ASSERT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.LayersCurrent(), 0);
    EXPECT_TRUE(SamePixels(*view.IEBitmap(), *photo));
    // Without the callback, the second run on the same view must match a stack converted from
    // scratch, layer by layer.
    options.onOverallProgress = nullptr;
    ConvertPhoto(view, options);
    ASSERT_EQ(view.LayersCount(), 7);
    for (int layer = 0; layer < 7; ++layer)
      EXPECT_TRUE(SamePixels(*view.Layers(layer).Bitmap, *reference.Layers(layer).Bitmap)) << layer;
  }
}

}  // namespace
}  // namespace zd
