// TIEImageIO on a view: it loads into the view's current bitmap and follows the
// view when another bitmap becomes current, hands the file's resolution to the
// view, and forgets the view when the view goes away.
#include <gtest/gtest.h>

#include "fileio/fileio_support.h"

namespace zd {
namespace {

class TwoLayerView : public TIEView {
 public:
  // The attached IO reaches whichever layer is current through this override.
  TIEBitmap* IEBitmap() override { return &layers[current]; }
  void SetCurrent(int i) {
    current = i;
    // Without the change events the attached IO would go on loading into the old layer.
    CallBitmapChangeEvents();
  }
  TIEBitmap layers[2];
  int current = 0;
};

// The expected resolutions come from the files: 96 for the PNG, 72 for the BMP. The second load
// must leave layer 0 at its width of 128.
TEST(ImageIO, LoadsIntoTheCurrentBitmapAndFollowsChanges) {
  TwoLayerView view;
  TIEImageIO io;
  io.SetAttachedView(&view);
  EXPECT_EQ(io.AttachedIEBitmap(), &view.layers[0]);
  io.LoadFromFile(test::Formats("png/hopper.png"));
  EXPECT_EQ(view.layers[0].Width(), 128);
  EXPECT_EQ(view.DpiX(), 96);
  EXPECT_EQ(io.DpiX(), 96);
  view.SetCurrent(1);
  EXPECT_EQ(io.AttachedIEBitmap(), &view.layers[1]);
  io.LoadFromFile(test::Formats("bmp/pal8.bmp"));
  EXPECT_EQ(view.layers[1].Width(), 127);
  EXPECT_EQ(view.layers[0].Width(), 128);
  EXPECT_EQ(view.DpiX(), 72);
}

// The view keeps the resolution of the first successful load.
TEST(ImageIO, FailedLoadKeepsTheLayerAndTheViewResolution) {
  TwoLayerView view;
  TIEImageIO io;
  io.SetAttachedView(&view);
  io.LoadFromFile(test::Formats("png/hopper.png"));
  TIEBitmap before;
  before.Assign(view.layers[0]);
  EXPECT_THROW(io.LoadFromFile(test::Formats("bad/png/truncated_image.png")), EIEFileError);
  EXPECT_TRUE(test::SamePixels(before, view.layers[0]));
  EXPECT_EQ(view.DpiX(), 96);
}

TEST(ImageIO, SavesTheCurrentBitmapAndReportsProgress) {
  test::ScratchDir dir;
  TwoLayerView view;
  test::MakeColourPicture(view.layers[0], 30, 20);
  TIEImageIO io;
  std::vector<int> progress;
  // Over both the save and the load together, the handler must see exactly 0 and then 100.
  io.OnProgress = [&](void*, int per) { progress.push_back(per); };
  io.SetAttachedView(&view);
  io.SaveToFile(dir.File("x.png"));
  TIEBitmap back;
  ASSERT_TRUE(test::Load(dir.File("x.png"), back));
  EXPECT_TRUE(test::SamePixels(view.layers[0], back));
  io.LoadFromFile(dir.File("x.png"));
  EXPECT_EQ(progress, (std::vector<int>{0, 100}));
}

// Once the view is destroyed, the IO reports no view and no bitmap, and a load throws
// EIEFileError.
TEST(ImageIO, ForgetsAViewThatGoesAway) {
  TIEImageIO io;
  {
    TwoLayerView view;
    io.SetAttachedView(&view);
  }
  EXPECT_EQ(io.AttachedView(), nullptr);
  EXPECT_EQ(io.AttachedIEBitmap(), nullptr);
  EXPECT_THROW(io.LoadFromFile(test::Formats("png/hopper.png")), EIEFileError);
}

TEST(ImageIO, ResetInfoRestoresTheDefaultResolution) {
  TIOParams p;
  p.DpiX = 300;
  p.DpiY = 200;
  p.JPEG_Quality = 50;
  // Only the resolution goes back to 72; JPEG_Quality keeps the value set before.
  p.ResetInfo();
  EXPECT_EQ(p.DpiX, 72);
  EXPECT_EQ(p.DpiY, 72);
  EXPECT_EQ(p.JPEG_Quality, 50);
}

}  // namespace
}  // namespace zd
