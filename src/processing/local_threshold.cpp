// ConvertToBWLocalThreshold: black and white by comparison with the
// neighbourhood. A pixel turns black when its grey level is below the mean of
// the window around it less Offset. The window of half-size h covers rows and
// columns from (centre - h + 1) to (centre + h), clipped to the image, so an odd
// size acts like the even size below it. Sizes below 2 act as 2.
//
// The outline of a large photo uses windows more than 70 pixels wide, so the
// window sum is kept as running column sums (one row enters, one leaves per row)
// and a prefix sum along the row: the cost per pixel does not depend on the
// window. The comparison "L >= sum div count - Offset" is made without division
// as "sum < (L + Offset + 1) * count".
#include <algorithm>
#include <new>
#include <vector>

#include "processing/bgr_rows.h"
#include "processing/ieimageproc.h"

namespace zd {

void TIEImageProc::ConvertToBWLocalThreshold(int winSize, TIEThreshMode mode, int offset) {
  if (!CheckFormat(PixelFormatSet({ie24RGB}))) return;
  if (bitmap_->PixelFormat() != ie24RGB) return;

  const int width = bitmap_->Width();
  const int height = bitmap_->Height();
  // A window larger than the image is clipped to the whole image anyway, and an
  // Offset beyond +-300 already makes every pixel white (or black).
  const int64_t half = std::min<int64_t>(std::max(winSize, 2) / 2, std::max(width, height));
  const int64_t off = std::clamp(offset, -300, 300);
  try {
    std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      GreyLevelRow(bitmap_->Scanline(y), grey.data() + static_cast<size_t>(y) * width, width);
    }
    std::vector<uint32_t> column(width, 0);     // window sums of each column
    std::vector<uint64_t> prefix(width + 1, 0);  // prefix sums of `column`
    std::vector<int> firstCol(width), colCount(width);
    for (int x = 0; x < width; ++x) {
      const int64_t first = std::max<int64_t>(0, x - half + 1);
      const int64_t last = std::min<int64_t>(width - 1, x + half);
      firstCol[x] = static_cast<int>(first);
      colCount[x] = static_cast<int>(last - first + 1);
    }
    auto addRow = [&](int64_t row, int sign) {
      if (row < 0 || row >= height) return;
      const uint8_t* g = grey.data() + static_cast<size_t>(row) * width;
      if (sign > 0)
        for (int x = 0; x < width; ++x) column[x] += g[x];
      else
        for (int x = 0; x < width; ++x) column[x] -= g[x];
    };

    if (!bitmap_->Allocate(width, height, ie1g)) return;

    for (int64_t r = 0; r <= std::min<int64_t>(height - 1, half); ++r) addRow(r, +1);
    for (int y = 0; y < height; ++y) {
      if (y > 0) {
        addRow(y + half, +1);
        addRow(y - half, -1);
      }
      const int64_t rowCount = std::min<int64_t>(height - 1, y + half) - std::max<int64_t>(0, y - half + 1) + 1;
      for (int x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + column[x];
      const uint8_t* g = grey.data() + static_cast<size_t>(y) * width;
      uint8_t* dst = bitmap_->Scanline(y);
      for (int x0 = 0; x0 < width; x0 += 8) {
        const int n = std::min(8, width - x0);
        uint8_t bits = 0;
        for (int i = 0; i < n; ++i) {
          const int x = x0 + i;
          const int64_t sum = static_cast<int64_t>(prefix[firstCol[x] + colCount[x]] - prefix[firstCol[x]]);
          const int64_t count = rowCount * colCount[x];
          if (sum < (g[x] + off + 1) * count) bits |= static_cast<uint8_t>(0x80 >> i);
        }
        dst[x0 >> 3] = bits;
      }
      if (OnProgress) DoProgress(static_cast<int>(static_cast<double>(y) / height * 100));
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
