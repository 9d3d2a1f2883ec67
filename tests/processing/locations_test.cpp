// Every operation gives the same pixels whether the image lives in memory, in a
// temporary file (one row mapped at a time) or on the drawing surface that the
// layers use.
#include <gtest/gtest.h>

#include <functional>

#include "processing/ieimageproc.h"
#include "reference_filters.h"
#include "test_images.h"

namespace zd::test {
namespace {

// Only the file location needs the minimum file size lowered; memory and the drawing surface are
// set directly.
void PlaceIn(TIEBitmap& bmp, TIELocation location) {
  if (location == ieFile) bmp.SetMinFileSize(0);  // every size goes to a file
  bmp.SetLocation(location);
}

TEST(Locations, OperationsGiveTheSamePixelsEverywhere) {
  // bits picks the 1-bit synthetic source instead of the colour one, and run applies the operation
  // through the processor.
  struct Op {
    const char* name;
    bool bits;  // works on a 1-bit image
    std::function<void(TIEImageProc&)> run;
  };
  const Op ops[] = {
      {"Contrast", false, [](TIEImageProc& p) { p.Contrast(35); }},
      {"AdjustBrightnessContrastSaturation", false,
       [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(10, 20, -60); }},
      {"ConvertToBWThreshold", false, [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }},
      {"ConvertTo24Bit", true, [](TIEImageProc& p) { p.ConvertTo24Bit(); }},
      {"ConvertToBWLocalThreshold", false, [](TIEImageProc& p) { p.ConvertToBWLocalThreshold(8, ietMean, 4); }},
      {"RemoveNoise", true, [](TIEImageProc& p) { p.RemoveNoise(10, false); }},
      {"Contrast on 1-bit", true, [](TIEImageProc& p) { p.Contrast(20); }},
      {"Rotate 90", false, [](TIEImageProc& p) { p.Rotate(90); }},
      {"Rotate 30", true, [](TIEImageProc& p) { p.Rotate(30, false, ierFast, clWhite); }},
      {"Flip horizontal", true, [](TIEImageProc& p) { p.Flip(fdHorizontal); }},
      {"Flip vertical", false, [](TIEImageProc& p) { p.Flip(fdVertical); }},
  };
  const RgbImage colour = SyntheticPhoto(45, 31, 17);
  const BitImage bits = SyntheticBits(45, 31, 17);
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    RgbImage rgbResult[3];
    BitImage bitResult[3];
    // The memory result, index 0, is the baseline the file and surface results are compared
    // against.
    const TIELocation locations[3] = {ieMemory, ieFile, ieTBitmap};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // The processor reaches the bitmap only through the view's current bitmap, which is set
      // before the operation runs.
      FakeView view;
      TIEBitmap bmp;
      PlaceIn(bmp, locations[i]);
      if (op.bits)
        WriteTo(bits, bmp);
      else
        WriteTo(colour, bmp);
      ASSERT_EQ(bmp.Location(), locations[i]);
      view.current = &bmp;
      TIEImageProc proc;
      proc.SetAttachedView(&view);
      op.run(proc);
      // The operation must leave the bitmap in the location it was placed in.
      EXPECT_EQ(bmp.Location(), locations[i]);
      // A result is read by its format, 24-bit or otherwise 1-bit, so the array of the unused
      // format stays empty with width 0.
      if (bmp.PixelFormat() == ie24RGB)
        rgbResult[i] = ReadRgb(bmp);
      else
        bitResult[i] = ReadBits(bmp);
      // A zero sum of widths would mean neither result was read.
      EXPECT_GT(rgbResult[i].w + bitResult[i].w, 0);
    }
    for (int i = 1; i < 3; ++i) {
      // Both arrays are compared. If one location ends in a different format from memory, one side
      // is empty and the other is not, and that shows as a difference.
      EXPECT_EQ(FirstDifference(rgbResult[i], rgbResult[0]), "") << "location " << int(locations[i]);
      EXPECT_EQ(FirstDifference(bitResult[i], bitResult[0]), "") << "location " << int(locations[i]);
    }
  }
}

}  // namespace
}  // namespace zd::test
