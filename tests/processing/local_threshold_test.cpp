// ConvertToBWLocalThreshold: window geometry, clipping at the borders, and exact
// agreement with the whole-window reference.
#include <gtest/gtest.h>

#include "processing/ieimageproc.h"
#include "reference_filters.h"
#include "test_images.h"

namespace zd::test {
namespace {

// Runs ConvertToBWLocalThreshold with the mean method on a fresh processor holding img and returns
// the bits, so every test below compares plain BitImages. The format check uses EXPECT, because
// gtest's ASSERT macros can only be used in functions returning void.
BitImage LocalThreshold(const RgbImage& img, int winSize, int offset) {
  TIEImageProc proc;
  WriteTo(img, *proc.AttachedIEBitmap());
  proc.ConvertToBWLocalThreshold(winSize, ietMean, offset);
  EXPECT_EQ(proc.AttachedIEBitmap()->PixelFormat(), ie1g);
  return ReadBits(*proc.AttachedIEBitmap());
}

// Every pixel of the w x h image gets the same grey in all three channels.
RgbImage Grey(int w, int h, int level) {
  RgbImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, level, level, level);
  return img;
}

// In a uniform image every window mean equals the pixel itself, so offsets 0 and 4 must both give
// all white. The windows include 0 and 40; 40 is wider than the 17 x 9 image.
TEST(LocalThreshold, UniformImageIsAllWhite) {
  for (int level : {0, 77, 255})
    for (int win : {0, 2, 5, 40}) {
      SCOPED_TRACE(std::to_string(level) + " window " + std::to_string(win));
      EXPECT_EQ(LocalThreshold(Grey(17, 9, level), win, 0), BitImage(17, 9, 1));
      EXPECT_EQ(LocalThreshold(Grey(17, 9, level), win, 4), BitImage(17, 9, 1));
    }
}

// Window 5 must give exactly the bits of window 4 on this crop, while window 6 must give different
// bits. This shows that the odd size is not treated as its own geometry.
TEST(LocalThreshold, OddWindowActsAsTheEvenSizeBelow) {
  const RgbImage photo = Crop(LoadPhoto("chelsea.png"), 100, 80, 160, 120);
  // A zero width means the photo could not be read; stopping here keeps the two comparisons from
  // passing on empty images.
  ASSERT_GT(photo.w, 0);
  EXPECT_EQ(FirstDifference(LocalThreshold(photo, 4, 4), LocalThreshold(photo, 5, 4)), "");
  EXPECT_NE(FirstDifference(LocalThreshold(photo, 4, 4), LocalThreshold(photo, 6, 4)), "");
}

TEST(LocalThreshold, WindowAtTheTopLeftCornerCoversRowsAndColumnsZeroToFive) {
  // Pixel (0, 0) is 80 inside a 6 x 6 block of 100 whose last row and column are
  // 0; everything beyond is 255. Only the 6 x 6 window (mean 68) lets it stay
  // white: a 5 x 5 window has mean 99, a 7 x 7 one mean 118.
  RgbImage img = Grey(12, 12, 255);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const int v = (x == 5 || y == 5) ? 0 : 100;
      img.Set(x, y, v, v, v);
    }
  img.Set(0, 0, 80, 80, 80);
  // Windows 10 and 11 keep the corner white and 8 and 12 turn it black. So at this corner a window
  // of 10 or 11 reaches five cells beyond pixel 0, and the negative side is clipped away.
  EXPECT_EQ(LocalThreshold(img, 10, 0).At(0, 0), 1);
  EXPECT_EQ(LocalThreshold(img, 11, 0).At(0, 0), 1);
  EXPECT_EQ(LocalThreshold(img, 8, 0).At(0, 0), 0);
  EXPECT_EQ(LocalThreshold(img, 12, 0).At(0, 0), 0);
}

TEST(LocalThreshold, DarkLineOnLightTurnsBlackOnlyBeyondTheOffset) {
  // A line 20 below its surroundings is black with Offset 4 and white with Offset 30.
  RgbImage img = Grey(15, 15, 200);
  for (int x = 0; x < 15; ++x) img.Set(x, 7, 180, 180, 180);
  // With window 6 the reach is three rows each side. Row 7 then averages six rows of 200 and one
  // of 180, about 197; 180 lies below 197 - 4 but not below 197 - 30. Row 2's window, rows 0 to 5,
  // never reaches the line and stays white.
  const BitImage at4 = LocalThreshold(img, 6, 4);
  const BitImage at30 = LocalThreshold(img, 6, 30);
  for (int x = 0; x < 15; ++x) {
    EXPECT_EQ(at4.At(x, 7), 0) << x;
    EXPECT_EQ(at4.At(x, 2), 1) << x;
    EXPECT_EQ(at30.At(x, 7), 1) << x;
  }
}

TEST(LocalThreshold, EqualsReferenceOnPhotosAndSmallImages) {
  struct Input {
    std::string name;
    RgbImage img;
  };
  std::vector<Input> inputs;
  for (const std::string& name : SmallPhotoNames()) {
    const RgbImage photo = LoadPhoto(name);
    ASSERT_GT(photo.w, 0) << name;
    // The whole-window reference is slow: a cut-out of each photo.
    inputs.push_back({name, Crop(photo, photo.w / 3, photo.h / 3, 123, 91)});
  }
  // These sizes clip the window on every side, or leave a single row or column.
  inputs.push_back({"1x1", SyntheticPhoto(1, 1, 9)});
  inputs.push_back({"13x1", SyntheticPhoto(13, 1, 10)});
  inputs.push_back({"1x13", SyntheticPhoto(1, 13, 11)});
  inputs.push_back({"29x17", SyntheticPhoto(29, 17, 12)});
  struct Params {
    int win, offset;
  };
  // The list covers negative, zero and odd windows, windows far larger than every input, and
  // offsets beyond the 0..255 grey range in both directions.
  const Params params[] = {{-5, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 0},    {9, 4},
                           {10, -3}, {33, 4}, {73, 4}, {200, 2}, {16, 300}, {16, -300}};
  for (const Input& in : inputs)
    for (const Params& p : params) {
      SCOPED_TRACE(in.name + " window " + std::to_string(p.win) + " offset " + std::to_string(p.offset));
      EXPECT_EQ(FirstDifference(LocalThreshold(in.img, p.win, p.offset), RefLocalThreshold(in.img, p.win, p.offset)),
                "");
    }
}

TEST(LocalThreshold, WholePhotoAtTheOutlineWindowEqualsReference) {
  const RgbImage photo = LoadPhoto("chelsea.png");
  ASSERT_GT(photo.w, 0);
  // The window is scaled from the longer side of the full photo, and the whole image is compared
  // rather than a crop.
  const int win = std::max(photo.w, photo.h) / 55;
  EXPECT_EQ(FirstDifference(LocalThreshold(photo, win, 4), RefLocalThreshold(photo, win, 4)), "");
}

TEST(LocalThreshold, ExtremeParametersAreSafe) {
  const RgbImage img = SyntheticPhoto(9, 7, 3);
  // The largest int window must match a window of 1000, larger than the image, and the smallest
  // must match window 2. Offsets at the int limits must force all white or all black, so the
  // window and threshold arithmetic must not wrap.
  EXPECT_EQ(LocalThreshold(img, 2147483647, 4), RefLocalThreshold(img, 1000, 4));
  EXPECT_EQ(LocalThreshold(img, -2147483647 - 1, 4), RefLocalThreshold(img, 2, 4));
  EXPECT_EQ(LocalThreshold(img, 6, 2147483647), BitImage(9, 7, 1));
  EXPECT_EQ(LocalThreshold(img, 6, -2147483647 - 1), BitImage(9, 7, 0));
}

}  // namespace
}  // namespace zd::test
