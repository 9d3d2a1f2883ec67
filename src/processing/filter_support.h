// Small pieces that several filters share: the image mean colour, rounding of
// extended-precision values, and the progress figure helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/iebitmap.h"

namespace zd {

struct TMeanColour {
  int r = 0, g = 0, b = 0;
};

// Mean colour of an ie24RGB bitmap: each row's channel sum divided by the width
// (truncating), these row averages summed over all rows and divided by the height.
// An empty bitmap, or one of another format, gives black. `afterRow`, when
// given, is called with each row's index once the row is summed.
TMeanColour ImageMeanColour(TIEBitmap& bitmap, const std::function<void(int)>& afterRow = {});

// Contrast's three channel tables for strength vv about the given mean colour.
struct TChannelTables {
  uint8_t b[256], g[256], r[256];
};
TChannelTables ContrastTables(const TMeanColour& mean, double vv);

// Rounds half to even and limits to 0..255; NaN gives 0.
inline uint8_t RoundClampByte(long double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::nearbyint(v));
}

}  // namespace zd

namespace zd {

// Allocate that reports running out of memory as false instead of throwing, so
// that the caller can put the previous picture back.
bool AllocateNoThrow(TIEBitmap& bitmap, int width, int height, TIEPixelFormat format);
// The same for a caller that writes every pixel of every row (AllocateForWriting).
bool AllocateForWritingNoThrow(TIEBitmap& bitmap, int width, int height, TIEPixelFormat format);

// Brings the bitmap's alpha channel to the image's size (FitAlphaChannel);
// false when it could not be, so that an operation that moves pixels can leave
// the image as it was instead of moving the two apart.
bool FitAlphaToImage(TIEBitmap& bitmap);

// Copies every row of the bitmap (Rowlen bytes each) into one block, so that a
// geometric operation can read pixels in any order whatever the location.
std::vector<uint8_t> SnapshotRows(TIEBitmap& bitmap);

}  // namespace zd
