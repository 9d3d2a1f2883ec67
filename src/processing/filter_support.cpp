// Shared statistics of the filters.
#include "processing/filter_support.h"

#include <cstring>
#include <new>

namespace zd {

TMeanColour ImageMeanColour(TIEBitmap& bitmap) {
  constexpr int kRowChunk = 1 << 23;
  TMeanColour mean;
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0 || bitmap.PixelFormat() != ie24RGB) return mean;
  int64_t sumR = 0, sumG = 0, sumB = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bitmap.Scanline(y);
    // A row of up to 8 million pixels sums in 32 bits, which vectorises better.
    int64_t rowR = 0, rowG = 0, rowB = 0;
    for (int x0 = 0; x0 < width; x0 += kRowChunk) {
      const int n = width - x0 < kRowChunk ? width - x0 : kRowChunk;
      uint32_t r = 0, g = 0, b = 0;
      for (int x = 0; x < n; ++x, p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      rowR += r;
      rowG += g;
      rowB += b;
    }
    sumR += rowR / width;
    sumG += rowG / width;
    sumB += rowB / width;
  }
  mean.r = static_cast<int>(sumR / height);
  mean.g = static_cast<int>(sumG / height);
  mean.b = static_cast<int>(sumB / height);
  return mean;
}

}  // namespace zd

namespace zd {

bool AllocateNoThrow(TIEBitmap& bitmap, int width, int height, TIEPixelFormat format) {
  try {
    return bitmap.Allocate(width, height, format);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::vector<uint8_t> SnapshotRows(TIEBitmap& bitmap) {
  const size_t rowlen = static_cast<size_t>(bitmap.Rowlen());
  const int height = bitmap.Height();
  std::vector<uint8_t> rows(rowlen * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) std::memcpy(rows.data() + rowlen * y, bitmap.Scanline(y), rowlen);
  return rows;
}

}  // namespace zd
