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
// as "sum < (L + Offset + 1) * count". Only the 2h + 1 grey rows that the window
// can reach are kept, in a ring. When every sum and product fits in 32 bits
// (any window below about 1900 x 1900 pixels), they are kept in 32 bits, and
// away from the left and right borders, where every window has the same size,
// eight pixels are compared at once with AVX2.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "processing/bgr_rows.h"
#include "processing/ieimageproc.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ZD_LOCAL_AVX2 1
#include <immintrin.h>
#endif

namespace zd {

namespace {

// The columns of the window of every pixel of a row.
struct TColumns {
  std::vector<int> first, count;
};

// Compares the pixels of the bytes [xbBegin, xbEnd) of a row, whatever their
// window: a pixel is white when sum < (L + Offset + 1) * count.
template <class Sum>
void CompareBytes(const Sum* prefix, const uint8_t* grey, const TColumns& cols, int64_t rowCount, int64_t off,
                  int width, int xbBegin, int xbEnd, uint8_t* dst) {
  for (int xb = xbBegin; xb < xbEnd; ++xb) {
    const int x0 = 8 * xb, n = std::min(8, width - x0);
    unsigned bits = 0;
    for (int i = 0; i < n; ++i) {
      const int x = x0 + i;
      const int64_t sum = static_cast<int64_t>(static_cast<Sum>(prefix[cols.first[x] + cols.count[x]] -
                                                                prefix[cols.first[x]]));
      const int64_t count = rowCount * cols.count[x];
      bits |= static_cast<unsigned>(sum < (grey[x] + off + 1) * count) << (7 - i);
    }
    dst[xb] = static_cast<uint8_t>(bits);
  }
}

#if defined(ZD_LOCAL_AVX2)
constexpr std::array<uint8_t, 256> MakeReversedBits() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) t[b] |= static_cast<uint8_t>(0x80 >> i);
  return t;
}
constexpr std::array<uint8_t, 256> kReversedBits = MakeReversedBits();

// The bytes [xbBegin, xbEnd) of a row whose pixels all have the full window of
// 2h columns: the window of pixel x sums prefix[x + h + 1] - prefix[x - h + 1]
// (in 32 bits, exact because every sum is below 2^31) over `count` pixels.
__attribute__((target("avx2"))) void CompareInteriorAvx2(const uint32_t* prefix, const uint8_t* grey, int64_t half,
                                                        int32_t count, int32_t off, int xbBegin, int xbEnd,
                                                        uint8_t* dst) {
  const __m256i vCount = _mm256_set1_epi32(count);
  const __m256i vOff = _mm256_set1_epi32(off + 1);
  for (int xb = xbBegin; xb < xbEnd; ++xb) {
    const int x0 = 8 * xb;
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + x0 + half + 1));
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + x0 - half + 1));
    const __m256i sum = _mm256_sub_epi32(hi, lo);
    const __m256i level = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey + x0)));
    const __m256i limit = _mm256_mullo_epi32(_mm256_add_epi32(level, vOff), vCount);
    const int white = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, sum)));
    dst[xb] = kReversedBits[static_cast<unsigned>(white)];
  }
}
#endif

// The whole threshold with window sums of type Sum (uint32_t when they fit).
template <class Sum, class Progress>
void ThresholdRows(TIEBitmap& src, std::vector<uint8_t>& bits, int rowBytes, int64_t half, int64_t off,
                   Progress progress) {
  const int width = src.Width(), height = src.Height();
  const int ringRows = static_cast<int>(std::min<int64_t>(2 * half + 1, height));
  std::vector<uint8_t> ring(static_cast<size_t>(ringRows) * width);
  auto greyRow = [&](int64_t row) { return ring.data() + static_cast<size_t>(row % ringRows) * width; };
  std::vector<Sum> column(width, 0);     // window sums of each column
  std::vector<Sum> prefix(width + 1, 0);  // prefix sums of `column`, wrapping in Sum
  TColumns cols{std::vector<int>(width), std::vector<int>(width)};
  for (int x = 0; x < width; ++x) {
    const int64_t first = std::max<int64_t>(0, x - half + 1);
    const int64_t last = std::min<int64_t>(width - 1, x + half);
    cols.first[x] = static_cast<int>(first);
    cols.count[x] = static_cast<int>(last - first + 1);
  }
  // Bytes whose eight pixels all lie in [h - 1, width - 1 - h] have full windows.
  const int xbInterior = static_cast<int>(std::min<int64_t>((half + 6) / 8, rowBytes));
  const int xbInteriorEnd = static_cast<int>(std::max<int64_t>(xbInterior, width >= half ? (width - half) / 8 : 0));

  auto enter = [&](int64_t row) {
    uint8_t* g = greyRow(row);
    GreyLevelRow(src.Scanline(static_cast<int>(row)), g, width);
    for (int x = 0; x < width; ++x) column[x] += g[x];
  };
  for (int64_t r = 0; r <= std::min<int64_t>(height - 1, half); ++r) enter(r);
  for (int y = 0; y < height; ++y) {
    if (y > 0) {
      if (y - half >= 0) {
        const uint8_t* g = greyRow(y - half);
        for (int x = 0; x < width; ++x) column[x] -= g[x];
      }
      if (y + half < height) enter(y + half);
    }
    const int64_t rowCount = std::min<int64_t>(height - 1, y + half) - std::max<int64_t>(0, y - half + 1) + 1;
    Sum running = 0;
    for (int x = 0; x < width; ++x) prefix[x + 1] = running += column[x];
    const uint8_t* g = greyRow(y);
    uint8_t* dst = bits.data() + static_cast<size_t>(y) * rowBytes;
    int xbBegin = 0, xbEnd = rowBytes;
#if defined(ZD_LOCAL_AVX2)
    if constexpr (sizeof(Sum) == 4) {
      if (CpuHasAvx2() && xbInteriorEnd > xbInterior) {
        CompareBytes(prefix.data(), g, cols, rowCount, off, width, 0, xbInterior, dst);
        CompareInteriorAvx2(prefix.data(), g, half, static_cast<int32_t>(rowCount * 2 * half),
                            static_cast<int32_t>(off), xbInterior, xbInteriorEnd, dst);
        xbBegin = xbInteriorEnd;
      }
    }
#endif
    CompareBytes(prefix.data(), g, cols, rowCount, off, width, xbBegin, xbEnd, dst);
    progress(y);
  }
}

}  // namespace

void TIEImageProc::ConvertToBWLocalThreshold(int winSize, TIEThreshMode mode, int offset) {
  if (!CheckFormat(PixelFormatSet({ie24RGB}))) return;
  if (bitmap_->PixelFormat() != ie24RGB) return;

  const int width = bitmap_->Width();
  const int height = bitmap_->Height();
  // A window larger than the image is clipped to the whole image anyway, and an
  // Offset beyond +-300 already makes every pixel white (or black).
  const int64_t half = std::min<int64_t>(std::max(winSize, 2) / 2, std::max(width, height));
  const int64_t off = std::clamp(offset, -300, 300);
  const int rowBytes = (width + 7) / 8;
  try {
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    auto progress = [this, height](int y) {
      if (OnProgress) DoProgress(static_cast<int>(static_cast<double>(y) / height * 100));
    };
    // The largest window has min(2h, width) x min(2h, height) pixels; with 32-bit
    // sums, (L + Offset + 1) * count stays below 556 * count < 2^31.
    const int64_t maxCount = std::min<int64_t>(2 * half, width) * std::min<int64_t>(2 * half, height);
    if (maxCount * 556 < (int64_t{1} << 31))
      ThresholdRows<uint32_t>(*bitmap_, bits, rowBytes, half, off, progress);
    else
      ThresholdRows<uint64_t>(*bitmap_, bits, rowBytes, half, off, progress);

    if (!bitmap_->Allocate(width, height, ie1g)) return;
    for (int y = 0; y < height; ++y)
      std::memcpy(bitmap_->Scanline(y), bits.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
  } catch (const std::bad_alloc&) {
    return;
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
