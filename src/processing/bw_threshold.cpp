// ConvertToBWThreshold: a global black-and-white split. A pixel turns white when
// its grey level reaches the threshold; threshold -1 uses the grey level of the
// image's mean colour, so the picture is split at its own average brightness.
// Only the image is replaced (size, format, rows): an alpha channel stays, so
// the transparent parts of a layer stay transparent.
#include <new>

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
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = bitmap_->Scanline(y);
      uint8_t* dst = result.Scanline(y);
      for (int x0 = 0; x0 < width; x0 += 8) {
        const int n = width - x0 < 8 ? width - x0 : 8;
        uint8_t bits = 0;
        for (int i = 0; i < n; ++i, src += 3) {
          if (GreyLevel(src[2], src[1], src[0]) >= t) bits |= static_cast<uint8_t>(0x80 >> i);
        }
        dst[x0 >> 3] = bits;
      }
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
