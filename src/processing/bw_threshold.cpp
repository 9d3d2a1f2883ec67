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
    // floor(x / 100) >= t exactly when x >= 100 t, so the weighted sum is
    // compared without a division per pixel.
    const int limit = (t < 0 ? 0 : (t > 256 ? 256 : t)) * 100;  // same split, no overflow
    const int fullBytes = width / 8;
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = bitmap_->Scanline(y);
      uint8_t* dst = result.Scanline(y);
      for (int xb = 0; xb < fullBytes; ++xb, src += 24) {
        unsigned bits = 0;
        for (int i = 0; i < 8; ++i) {
          const uint8_t* px = src + 3 * i;
          bits |= static_cast<unsigned>(GreyWeightedSum(px[2], px[1], px[0]) >= limit) << (7 - i);
        }
        dst[xb] = static_cast<uint8_t>(bits);
      }
      if (const int rest = width - fullBytes * 8; rest > 0) {
        unsigned bits = 0;
        for (int i = 0; i < rest; ++i, src += 3) {
          bits |= static_cast<unsigned>(GreyWeightedSum(src[2], src[1], src[0]) >= limit) << (7 - i);
        }
        dst[fullBytes] = static_cast<uint8_t>(bits);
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
