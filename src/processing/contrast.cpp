// Contrast: stretches (or, for negative strengths, compresses) every channel
// about the image's own mean colour. Strength vv gives the factor vv/10 + 1, or
// 1 - sqrt(-vv)/10 below zero, so -100 flattens the image to its mean colour and
// stronger negative values invert it about the mean. The three 256-entry tables
// carry all the floating-point work; each pixel costs three look-ups.
#include <cmath>

#include "processing/bgr_rows.h"
#include "processing/filter_support.h"
#include "processing/ieimageproc.h"

namespace zd {

TChannelTables ContrastTables(const TMeanColour& mean, double vv) {
  const long double v = vv;
  const long double f = v >= 0 ? v / 10 + 1 : 1 - std::sqrt(-v) / 10;
  TChannelTables t;
  for (int i = 0; i < 256; ++i) {
    t.r[i] = RoundClampByte((i - mean.r) * f + mean.r);
    t.g[i] = RoundClampByte((i - mean.g) * f + mean.g);
    t.b[i] = RoundClampByte((i - mean.b) * f + mean.b);
  }
  return t;
}

void TIEImageProc::Contrast(double vv) {
  if (bitmap_) ContrastFrom(*bitmap_, vv);
}

void TIEImageProc::ContrastFrom(TIEBitmap& source, double vv) {
  TIEBitmap* const from = ReadSource(source);
  int x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!from || !BeginImageProcessing(PixelFormatSet({ie24RGB}), x1, y1, x2, y2, proc, mask)) return;

  if (proc->PixelFormat() == ie24RGB && from->PixelFormat() == ie24RGB) {
    const TChannelTables t = ContrastTables(ImageMeanColour(*from), vv);
    // The divisor is the row count less one half, so the last rows may report
    // slightly more than 100.
    const double divisor = (y2 - 1 - y1) + 0.5;
    for (int y = y1; y < y2; ++y) {
      MapChannelsRow(from->Scanline(y) + 3 * x1, proc->Scanline(y) + 3 * x1, x2 - x1, t.b, t.g, t.r);
      if (OnProgress) DoProgress(static_cast<int>((y - y1 + 1) * 100 / divisor));
    }
  }

  EndImageProcessing(proc, mask);
  DoFinishWork();
}

}  // namespace zd
