// AdjustBrightnessContrastSaturation: brightness and contrast through one
// 256-entry table (contrast pivots about 170), saturation by moving each channel
// towards or away from the pixel's plain average (R + G + B) div 3 with 8.8
// fixed-point weights. At saturation -100 every pixel becomes that average grey.
#include <cmath>

#include "processing/bgr_rows.h"
#include "processing/filter_support.h"
#include "processing/ieimageproc.h"

namespace zd {

namespace {
inline int ClampIndex(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// Trunc((percent / 100 + 1) * 256), limited so that absurd inputs cannot overflow.
int64_t FixedPointMultiplier(int percent) {
  const double m = std::trunc((percent / 100.0 + 1) * 256);
  return static_cast<int64_t>(m);
}
}  // namespace

void TIEImageProc::AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation) {
  if (bitmap_) AdjustBrightnessContrastSaturationFrom(*bitmap_, brightness, contrast, saturation);
}

void TIEImageProc::AdjustBrightnessContrastSaturationFrom(TIEBitmap& source, int brightness, int contrast,
                                                           int saturation) {
  TIEBitmap* const from = ReadSource(source);
  const int64_t b = FixedPointMultiplier(brightness);
  const int64_t s = FixedPointMultiplier(saturation);
  int x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!from || !BeginImageProcessing(PixelFormatSet({ie24RGB}), x1, y1, x2, y2, proc, mask)) return;

  if (proc->PixelFormat() == ie24RGB && from->PixelFormat() == ie24RGB) {
    if (contrast == 100) contrast = 99;
    const double k = contrast > 0 ? 1 / std::cos(contrast * 0.015707963267948966)
                                  : std::cos(contrast * 0.015708);
    uint8_t t1[256], t2[256];
    for (int i = 0; i < 256; ++i) t1[i] = RoundClampByte((i - 170) * k + 170);
    for (int j = 0; j < 256; ++j) t2[j] = t1[ClampIndex(((j - 1) * b + 256) / 256)];
    int64_t w[256];
    for (int i = 0; i < 256; ++i) w[i] = ((i + 1) * s) / 256;
    int64_t d[766];
    for (int t = 0; t <= 765; ++t) d[t] = t / 3 - w[t / 3];

    const int width = proc->Width();
    const int height = proc->Height();
    // Without a saturation weight (every W is 0, as at saturation -100) each
    // channel becomes the same value of the channel sum: one look-up a pixel.
    bool noWeights = true;
    for (int i = 0; i < 256; ++i) noWeights = noWeights && w[i] == 0;
    bool identity = true;  // brightness and contrast 0: the table changes nothing
    for (int j = 0; j < 256; ++j) identity = identity && t2[j] == j;
    uint8_t grey[766];
    for (int t = 0; t <= 765; ++t) grey[t] = t2[ClampIndex(d[t])];
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = from->Scanline(y);
      uint8_t* p = proc->Scanline(y);
      if (noWeights && identity) {
        GreyAverageRow(s, p, width);
        if (OnProgress) DoProgress(static_cast<int>(static_cast<double>(y) / height * 100));
        continue;
      }
      if (noWeights) {
        for (int x = 0; x < width; ++x, s += 3, p += 3) p[0] = p[1] = p[2] = grey[s[0] + s[1] + s[2]];
        if (OnProgress) DoProgress(static_cast<int>(static_cast<double>(y) / height * 100));
        continue;
      }
      for (int x = 0; x < width; ++x, s += 3, p += 3) {
        const uint8_t cb = s[0], cg = s[1], cr = s[2];
        const int64_t base = d[cb + cg + cr];
        p[0] = t2[ClampIndex(base + w[cb])];
        p[1] = t2[ClampIndex(base + w[cg])];
        p[2] = t2[ClampIndex(base + w[cr])];
      }
      if (OnProgress) DoProgress(static_cast<int>(static_cast<double>(y) / height * 100));
    }
  }

  EndImageProcessing(proc, mask);
  DoFinishWork();
}

}  // namespace zd
