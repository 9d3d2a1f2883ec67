// Shared statistics of the filters.
#include "processing/filter_support.h"

#include <cstring>
#include <new>

#include "processing/bgr_rows.h"

namespace zd {

TMeanColour ImageMeanColour(TIEBitmap& bitmap, const std::function<void(int)>& afterRow) {
  constexpr int kRowChunk = 1 << 23;  // the longest row a row sum adds exactly
  TMeanColour mean;
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0 || bitmap.PixelFormat() != ie24RGB) return mean;
  int64_t sumR = 0, sumG = 0, sumB = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bitmap.Scanline(y);
    TChannelSums row;
    for (int x0 = 0; x0 < width; x0 += kRowChunk) {
      const int n = width - x0 < kRowChunk ? width - x0 : kRowChunk;
      SumChannelsRow(p + 3 * static_cast<size_t>(x0), n, row);
    }
    sumR += static_cast<int64_t>(row.r / static_cast<uint64_t>(width));
    sumG += static_cast<int64_t>(row.g / static_cast<uint64_t>(width));
    sumB += static_cast<int64_t>(row.b / static_cast<uint64_t>(width));
    // The callback runs only after row y's averages are added; an empty or non-ie24RGB bitmap
    // returns before any call.
    if (afterRow) afterRow(y);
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
    // Only std::bad_alloc becomes false; any other exception still propagates to the caller.
    return bitmap.Allocate(width, height, format);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool AllocateForWritingNoThrow(TIEBitmap& bitmap, int width, int height, TIEPixelFormat format) {
  try {
    return bitmap.AllocateForWriting(width, height, format);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FitAlphaToImage(TIEBitmap& bitmap) {
  bitmap.FitAlphaChannel();
  // A bitmap that has no alpha channel after fitting counts as success.
  if (!bitmap.HasAlphaChannel()) return true;
  TIEBitmap& alpha = *bitmap.AlphaChannel();
  return alpha.Width() == bitmap.Width() && alpha.Height() == bitmap.Height();
}

std::vector<uint8_t> SnapshotRows(TIEBitmap& bitmap) {
  const size_t rowlen = static_cast<size_t>(bitmap.Rowlen());
  const int height = bitmap.Height();
  // Row y starts at byte rowlen * y, computed in size_t, and each copied row includes the row
  // padding.
  std::vector<uint8_t> rows(rowlen * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) std::memcpy(rows.data() + rowlen * y, bitmap.Scanline(y), rowlen);
  return rows;
}

}  // namespace zd
