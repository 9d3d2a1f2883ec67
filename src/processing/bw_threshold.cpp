// ConvertToBWThreshold: a global black-and-white split. A pixel turns white when
// its grey level reaches the threshold; threshold -1 uses the grey level of the
// image's mean colour, so the picture is split at its own average brightness.
// Only the image is replaced (size, format, rows): an alpha channel stays, so
// the transparent parts of a layer stay transparent.
#include <new>

#include "processing/bgr_rows.h"
#include "processing/filter_support.h"
#include "processing/ieimageproc.h"

namespace zd {


void TIEImageProc::ConvertToBWThreshold(int threshold) {
  if (!CheckFormat(PixelFormatSet({ie24RGB}))) return;
  if (bitmap_->PixelFormat() != ie24RGB) return;

  int t = threshold;
  if (threshold == -1) {
    const TMeanColour mean = ImageMeanColour(*bitmap_);
    t = GreyLevel(mean.r, mean.g, mean.b);
  }
  const int width = bitmap_->Width();
  const int height = bitmap_->Height();
  try {
    TIEBitmap result(width, height, ie1g);
    if (width > 0 && height > 0 && result.IsEmpty()) return;  // no room for the result
    // floor(x / 100) >= t exactly when x >= 100 t, so the weighted sum is
    // compared without a division per pixel.
    const int limit = (t < 0 ? 0 : (t > 256 ? 256 : t)) * 100;  // same split, no overflow
    for (int y = 0; y < height; ++y) {
      ThresholdRow(bitmap_->Scanline(y), result.Scanline(y), width, limit);
      if (OnProgress) DoProgress(static_cast<int>((y + 1) * 100 / (height + 0.5)));
    }
    bitmap_->AssignImage(result);
  } catch (const std::bad_alloc&) {
    return;
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
