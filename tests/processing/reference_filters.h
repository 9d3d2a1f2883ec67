// Straightforward versions of the filters, written from their description
// without any of the shortcuts of the real ones (no tables shared between
// pixels, whole-window sums, explicit neighbour counting). The real filters must
// give exactly the same pixels.
#pragma once

#include "test_images.h"

namespace zd::test {

struct MeanColour {
  int r = 0, g = 0, b = 0;
};
MeanColour RefMeanColour(const RgbImage& img);

RgbImage RefContrast(const RgbImage& img, double vv);
RgbImage RefAdjustBCS(const RgbImage& img, int brightness, int contrast, int saturation);
BitImage RefThreshold(const RgbImage& img, int threshold);
RgbImage RefConvertTo24Bit(const BitImage& img);
// Window sizes below 2 act as 2.
BitImage RefLocalThreshold(const RgbImage& img, int winSize, int offset);
// At most 252 passes.
BitImage RefRemoveNoise(const BitImage& img, int iterations, bool invert);

}  // namespace zd::test
