// The operations that read one picture and write another: each must leave the
// bitmap exactly as a copy of the source followed by the operation in place
// would, every byte of every row included, report the same progress and
// finishes, and not touch the source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "processing/ieimageproc.h"
#include "test_images.h"

namespace zd::test {
namespace {

// One operation in two forms: applied in place to the attached bitmap, or reading a separate
// source bitmap and writing the result into the attached one.
struct Operation {
  const char* name;
  std::function<void(TIEImageProc&)> inPlace;
  std::function<void(TIEImageProc&, TIEBitmap&)> from;
};

// Includes edge arguments (blur radius 0 and NaN, contrast -150); each combined From operation is
// compared with its two in-place steps run in the same order.
const Operation kOperations[] = {
    {"Contrast 35", [](TIEImageProc& p) { p.Contrast(35); },
     [](TIEImageProc& p, TIEBitmap& s) { p.ContrastFrom(s, 35); }},
    {"Contrast -150", [](TIEImageProc& p) { p.Contrast(-150); },
     [](TIEImageProc& p, TIEBitmap& s) { p.ContrastFrom(s, -150); }},
    {"Grey", [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); },
     [](TIEImageProc& p, TIEBitmap& s) { p.AdjustBrightnessContrastSaturationFrom(s, 0, 0, -100); }},
    {"Grey and brighter", [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(20, 0, -100); },
     [](TIEImageProc& p, TIEBitmap& s) { p.AdjustBrightnessContrastSaturationFrom(s, 20, 0, -100); }},
    {"Brightness, contrast, saturation", [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(10, 20, -60); },
     [](TIEImageProc& p, TIEBitmap& s) { p.AdjustBrightnessContrastSaturationFrom(s, 10, 20, -60); }},
    {"Blur 2", [](TIEImageProc& p) { p.Blur(2); }, [](TIEImageProc& p, TIEBitmap& s) { p.BlurFrom(s, 2); }},
    {"Blur 3", [](TIEImageProc& p) { p.Blur(3); }, [](TIEImageProc& p, TIEBitmap& s) { p.BlurFrom(s, 3); }},
    {"Blur 0", [](TIEImageProc& p) { p.Blur(0); }, [](TIEImageProc& p, TIEBitmap& s) { p.BlurFrom(s, 0); }},
    {"Blur NaN", [](TIEImageProc& p) { p.Blur(std::numeric_limits<double>::quiet_NaN()); },
     [](TIEImageProc& p, TIEBitmap& s) { p.BlurFrom(s, std::numeric_limits<double>::quiet_NaN()); }},
    {"Contrast 35 then blur 3",
     [](TIEImageProc& p) {
       p.Contrast(35);
       p.Blur(3);
     },
     [](TIEImageProc& p, TIEBitmap& s) { p.ContrastThenBlurFrom(s, 35, 3); }},
    {"Contrast -150 then blur 2",
     [](TIEImageProc& p) {
       p.Contrast(-150);
       p.Blur(2);
     },
     [](TIEImageProc& p, TIEBitmap& s) { p.ContrastThenBlurFrom(s, -150, 2); }},
    {"Contrast 35 then blur 0",
     [](TIEImageProc& p) {
       p.Contrast(35);
       p.Blur(0);
     },
     [](TIEImageProc& p, TIEBitmap& s) { p.ContrastThenBlurFrom(s, 35, 0); }},
    {"Blur 2 then four colours",
     [](TIEImageProc& p) {
       p.Blur(2);
       p.ConvertTo(4, ieOrdered);
     },
     [](TIEImageProc& p, TIEBitmap& s) { p.BlurThenConvertToFrom(s, 2, 4, ieOrdered); }},
    {"Blur 3 then 16 colours",
     [](TIEImageProc& p) {
       p.Blur(3);
       p.ConvertTo(16, ieOrdered);
     },
     [](TIEImageProc& p, TIEBitmap& s) { p.BlurThenConvertToFrom(s, 3, 16, ieOrdered); }},
    {"Blur 0 then four colours",
     [](TIEImageProc& p) {
       p.Blur(0);
       p.ConvertTo(4, ieOrdered);
     },
     [](TIEImageProc& p, TIEBitmap& s) { p.BlurThenConvertToFrom(s, 0, 4, ieOrdered); }},
};

// Sources: colour rows with and without padding, in every location; colour
// with an alpha channel; grey; black and white. The last three take the copy.
struct Source {
  const char* name;
  std::function<void(TIEBitmap&)> make;
};

// The file size threshold is lowered before choosing the location, so even a small picture can be
// held in a file.
void Colour(TIEBitmap& bmp, int w, int h, TIELocation location) {
  if (location == ieFile) bmp.SetMinFileSize(0);
  bmp.SetLocation(location);
  WriteTo(SyntheticPhoto(w, h, 11), bmp);
}

// 45 pixels of three bytes make 135-byte rows, not a multiple of four, so they are padded; 44
// pixels make 132 bytes, which needs no padding.
const Source kSources[] = {
    {"surface, rows padded", [](TIEBitmap& b) { Colour(b, 45, 31, ieTBitmap); }},
    {"surface, rows unpadded", [](TIEBitmap& b) { Colour(b, 44, 30, ieTBitmap); }},
    {"memory", [](TIEBitmap& b) { Colour(b, 45, 31, ieMemory); }},
    {"file", [](TIEBitmap& b) { Colour(b, 45, 31, ieFile); }},
    {"one pixel", [](TIEBitmap& b) { Colour(b, 1, 1, ieTBitmap); }},
    {"with alpha",
     [](TIEBitmap& b) {
       Colour(b, 45, 31, ieTBitmap);
       TIEBitmap* alpha = b.AlphaChannel();
       // Each alpha row gets its own value, 90 + y, so a row moved to the wrong place shows.
       for (int y = 0; y < alpha->Height(); ++y) std::memset(alpha->Scanline(y), 90 + y, alpha->Width());
     }},
    {"grey",
     [](TIEBitmap& b) {
       Colour(b, 45, 31, ieTBitmap);
       b.SetPixelFormat(ie8g);
     }},
    {"black and white", [](TIEBitmap& b) { WriteTo(SyntheticBits(45, 31, 5), b); }},
};

// Every byte of every row, the format and the alpha channel.
std::string Contents(TIEBitmap& bmp) {
  // The header line records size and format, so a mismatch there shows even when the bytes agree.
  // Rowlen covers the padding bytes too, and the alpha channel is appended recursively.
  std::string s = std::to_string(bmp.Width()) + "x" + std::to_string(bmp.Height()) + " format " +
                  std::to_string(bmp.PixelFormat()) + "\n";
  for (int y = 0; y < bmp.Height(); ++y) s.append(reinterpret_cast<const char*>(bmp.Scanline(y)), bmp.Rowlen());
  if (bmp.HasAlphaChannel()) s += "alpha\n" + Contents(*bmp.AlphaChannel());
  return s;
}

// The target as a layer finds it: on the drawing surface, either new or
// still holding an earlier picture of the same size with every byte 0xA5.
void PrepareTarget(TIEBitmap& target, TIEBitmap& source, bool dirty) {
  // A clean target is left empty; a dirty one is filled with 0xA5, so any byte the From path fails
  // to write, padding included, differs from the copy.
  target.SetLocation(ieTBitmap);
  if (!dirty) return;
  target.Allocate(source.Width(), source.Height(), ie24RGB);
  for (int y = 0; y < target.Height(); ++y) std::memset(target.Scanline(y), 0xA5, target.Rowlen());
}

// Every operation is run against every source with a clean and a dirty target. The expected result
// is Assign followed by the in-place operation; the From result must match its bytes, stay on the
// drawing surface, and report the same progress values and finishes (-1) in the same order.
TEST(FromSource, SameBytesAsACopyThenTheOperationAndTheSourceStays) {
  for (const Operation& op : kOperations)
    for (const Source& src : kSources)
      for (bool dirty : {false, true}) {
        SCOPED_TRACE(testing::Message() << op.name << ", " << src.name << (dirty ? ", dirty target" : ""));
        TIEBitmap source;
        src.make(source);
        const std::string before = Contents(source);

        FakeView copyView;
        TIEBitmap copied;
        PrepareTarget(copied, source, dirty);
        copied.Assign(source);
        copyView.current = &copied;
        TIEImageProc copyProc;
        copyProc.SetAttachedView(&copyView);
        // Progress reports, and -1 for each finish.
        std::vector<int> copyReports, reports;
        copyProc.OnProgress = [&](void*, int per) { copyReports.push_back(per); };
        copyProc.OnFinishWork = [&](void*) { copyReports.push_back(-1); };
        op.inPlace(copyProc);

        FakeView view;
        TIEBitmap target;
        PrepareTarget(target, source, dirty);
        view.current = &target;
        TIEImageProc proc;
        proc.SetAttachedView(&view);
        proc.OnProgress = [&](void*, int per) { reports.push_back(per); };
        proc.OnFinishWork = [&](void*) { reports.push_back(-1); };
        op.from(proc, source);

        EXPECT_EQ(Contents(source), before);
        EXPECT_TRUE(Contents(target) == Contents(copied));
        EXPECT_EQ(target.Location(), ieTBitmap);
        EXPECT_EQ(reports, copyReports);
      }
}

// Reading the bitmap itself is the operation in place.
TEST(FromSource, TheBitmapItselfAsSourceWorksInPlace) {
  TIEBitmap expected, bmp;
  Colour(expected, 45, 31, ieTBitmap);
  Colour(bmp, 45, 31, ieTBitmap);
  FakeView view, expectedView;
  view.current = &bmp;
  expectedView.current = &expected;
  TIEImageProc proc, expectedProc;
  proc.SetAttachedView(&view);
  expectedProc.SetAttachedView(&expectedView);
  proc.ContrastFrom(bmp, 35);
  proc.BlurFrom(bmp, 2);
  // ContrastThenBlur and BlurThenConvertTo without a source are checked against the same steps run
  // one after another.
  proc.ContrastThenBlur(20, 3);
  proc.BlurThenConvertTo(2, 4, ieOrdered);
  expectedProc.Contrast(35);
  expectedProc.Blur(2);
  expectedProc.Contrast(20);
  expectedProc.Blur(3);
  expectedProc.Blur(2);
  expectedProc.ConvertTo(4, ieOrdered);
  EXPECT_TRUE(Contents(bmp) == Contents(expected));
}

}  // namespace
}  // namespace zd::test
