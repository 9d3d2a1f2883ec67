// Blur: Gaussian blur of an ie8g or ie24RGB image in 16.16 fixed point. The
// kernel is applied along every row, then along every column of the row-blurred
// result; samples beyond an edge repeat the edge sample. Every output sample is
// (32768 + sum K[t] * v[x + t]) >> 16, so the result depends only on integer
// arithmetic and is the same on every machine.
//
// Speed: both passes are the same line operation, a weighted sum of 2R + 1
// lines taken sample by sample (a padded copy of the row, shifted by one pixel
// per tap, for the horizontal pass; a ring of source rows for the vertical
// one), so the three channels of a row are convolved together and the inner
// loops run over many samples at once. The kernel is symmetric, so opposite
// taps share one multiplication. With AVX2 the sums of opposite taps are
// multiplied in pairs by 16-bit multiply-adds into 32-bit lanes; elsewhere a
// plain loop that the compiler vectorises does the same sums. The vertical pass
// streams the rows once, top to bottom, and keeps only 2R + 1 source rows,
// whatever the storage of the bitmap.
#include "processing/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "processing/bgr_rows.h"
#include "processing/ieimageproc.h"

namespace zd {

TBlurKernel MakeBlurKernel(double radius) {
  constexpr int kMax = TBlurKernel::kMaxRadius;
  double w[2 * kMax + 1];
  double sum = 0;
  for (int i = -kMax; i <= kMax; ++i) {
    const double a = i / radius;
    w[i + kMax] = std::exp(-a * a / 2);
    sum += w[i + kMax];
  }
  TBlurKernel k;
  for (int i = -kMax; i <= kMax; ++i)
    k.K[i + kMax] = static_cast<int32_t>(RoundHalfEven(w[i + kMax] * 65536 / sum));
  k.R = kMax;
  while (k.R > 1 && k.At(k.R) == 0 && k.At(-k.R) == 0) --k.R;
  return k;
}

namespace {

// Samples per accumulation block: the int32 accumulators stay in the L1 cache.
constexpr int kBlock = 2048;

#if defined(__GNUC__)
#define ZD_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZD_ALWAYS_INLINE inline
#endif

// The line operation in blocks of at most kBlock samples. A symmetric kernel
// (always, for the Gaussian) folds opposite taps into one multiplication; the
// sum of two bytes and the products stay far inside int32 (255 * 65536 * 2 < 2^31).
ZD_ALWAYS_INLINE void ConvolveBody(const TBlurKernel& kernel, const uint8_t* const* taps,
                                   uint8_t* out, int n) {
  const int R = kernel.R;
  bool symmetric = true;
  for (int t = 1; t <= R; ++t) symmetric = symmetric && kernel.At(t) == kernel.At(-t);
  alignas(64) int32_t acc[kBlock];
  for (int x0 = 0; x0 < n; x0 += kBlock) {
    const int m = std::min(kBlock, n - x0);
    const uint8_t* c = taps[R] + x0;
    const int32_t k0 = kernel.At(0);
    for (int i = 0; i < m; ++i) acc[i] = 32768 + k0 * c[i];
    for (int t = 1; t <= R; ++t) {
      const uint8_t* a = taps[R - t] + x0;
      const uint8_t* b = taps[R + t] + x0;
      const int32_t ka = kernel.At(-t), kb = kernel.At(t);
      if (symmetric) {
        if (kb == 0) continue;
        for (int i = 0; i < m; ++i) acc[i] += kb * static_cast<int32_t>(a[i] + b[i]);
      } else {
        for (int i = 0; i < m; ++i) acc[i] += ka * a[i] + kb * b[i];
      }
    }
    uint8_t* o = out + x0;
    for (int i = 0; i < m; ++i) o[i] = static_cast<uint8_t>(acc[i] >> 16);
  }
}

void ConvolveGeneric(const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out, int n) {
  ConvolveBody(kernel, taps, out, n);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ZD_BLUR_AVX2 1
__attribute__((target("avx2"))) inline __m256i Load16(const uint8_t* q) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}
// Adds the pair of 16-bit sample vectors (s0 with weight k0, s1 with weight
// k1, packed in w) to the accumulators of 16 samples.
__attribute__((target("avx2"))) inline void MultiplyAdd(__m256i s0, __m256i s1, __m256i w,
                                                        __m256i& lo, __m256i& hi) {
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), w));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), w));
}
// (lo >> 16, hi >> 16) as 16 bytes in sample order: within each 128-bit half,
// lo holds samples 0-3 and hi samples 4-7, and packing restores the order.
__attribute__((target("avx2"))) inline void StoreBytes(__m256i lo, __m256i hi, uint8_t* out) {
  const __m256i words = _mm256_packus_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16));
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// The symmetric kernel with AVX2, 32 samples at a time: the folded taps (the
// centre, then a + b for each distance 1..R) are taken in pairs by a 16-bit
// multiply-add into int32 lanes that stay in registers across all taps. Needs
// every weight below 32768 (radius above about 1.25); the sums are exact, so the
// result equals the generic loop's.
__attribute__((target("avx2"))) void ConvolveAvx2(const TBlurKernel& kernel,
                                                  const uint8_t* const* taps, uint8_t* out,
                                                  int n) {
  const int R = kernel.R;
  auto pack = [](int k0, int k1) {
    return static_cast<int32_t>(static_cast<uint32_t>(k1) << 16 | static_cast<uint32_t>(k0));
  };
  // Pair 0 is the centre and distance 1; pair p > 0 distances 2p and 2p + 1,
  // the last one alone (weight 0 for its partner) when R is even.
  int32_t weights[TBlurKernel::kMaxRadius / 2 + 1];
  for (int p = 0; 2 * p <= R; ++p) weights[p] = pack(kernel.At(2 * p), 2 * p + 1 <= R ? kernel.At(2 * p + 1) : 0);
  const uint8_t* const* A = taps + R;  // A[-f]: distance f before, A[f]: after
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i lo0 = _mm256_set1_epi32(32768), hi0 = lo0, lo1 = lo0, hi1 = lo0;
    {
      const __m256i w = _mm256_set1_epi32(weights[0]);
      MultiplyAdd(Load16(A[0] + i), _mm256_add_epi16(Load16(A[-1] + i), Load16(A[1] + i)), w, lo0, hi0);
      MultiplyAdd(Load16(A[0] + i + 16), _mm256_add_epi16(Load16(A[-1] + i + 16), Load16(A[1] + i + 16)), w,
                  lo1, hi1);
    }
    int f = 2;
    for (; f + 1 <= R; f += 2) {
      const __m256i w = _mm256_set1_epi32(weights[f / 2]);
      const uint8_t *a0 = A[-f] + i, *b0 = A[f] + i, *a1 = A[-f - 1] + i, *b1 = A[f + 1] + i;
      MultiplyAdd(_mm256_add_epi16(Load16(a0), Load16(b0)), _mm256_add_epi16(Load16(a1), Load16(b1)), w, lo0, hi0);
      MultiplyAdd(_mm256_add_epi16(Load16(a0 + 16), Load16(b0 + 16)),
                  _mm256_add_epi16(Load16(a1 + 16), Load16(b1 + 16)), w, lo1, hi1);
    }
    if (f == R) {
      const __m256i w = _mm256_set1_epi32(weights[f / 2]);
      const __m256i zero = _mm256_setzero_si256();
      MultiplyAdd(_mm256_add_epi16(Load16(A[-f] + i), Load16(A[f] + i)), zero, w, lo0, hi0);
      MultiplyAdd(_mm256_add_epi16(Load16(A[-f] + i + 16), Load16(A[f] + i + 16)), zero, w, lo1, hi1);
    }
    StoreBytes(lo0, hi0, out + i);
    StoreBytes(lo1, hi1, out + i + 16);
  }
  if (i < n) {
    const uint8_t* rest[2 * TBlurKernel::kMaxRadius + 1];
    for (int t = 0; t <= 2 * R; ++t) rest[t] = taps[t] + i;
    ConvolveBody(kernel, rest, out + i, n - i);
  }
}
#endif

// Reports the progress of a pass over rows or columns: after item d,
// Trunc((base + d) * P).
struct TBlurProgress {
  TIEImageProc& proc;
  double P;
  void After(int base, int d) const { proc.DoProgress(static_cast<int>((base + d) * P)); }
};

// Horizontal pass: every row through a padded copy of itself.
void BlurRows(TIEBitmap& bmp, int channels, const TBlurKernel& kernel, const TBlurProgress& progress) {
  const int width = bmp.Width(), height = bmp.Height(), R = kernel.R;
  const int n = width * channels;
  std::vector<uint8_t> line(static_cast<size_t>(width + 2 * R) * channels);
  std::vector<const uint8_t*> taps(2 * R + 1);
  for (int t = -R; t <= R; ++t) taps[t + R] = line.data() + static_cast<size_t>(R + t) * channels;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.Scanline(y);
    uint8_t* mid = line.data() + static_cast<size_t>(R) * channels;
    std::memcpy(mid, row, n);
    for (int i = 0; i < R; ++i) {
      std::memcpy(line.data() + static_cast<size_t>(i) * channels, row, channels);
      std::memcpy(mid + n + static_cast<size_t>(i) * channels, row + n - channels, channels);
    }
    ConvolveLines(kernel, taps.data(), row, n);
    progress.After(0, y);
  }
}

// Vertical pass: the rows stream through a ring of 2R + 1 copies of the source
// rows, so a row can be overwritten as soon as it has been read. The progress
// of the columns is reported in their order as the rows advance.
void BlurColumns(TIEBitmap& bmp, int channels, const TBlurKernel& kernel,
                 const TBlurProgress& progress) {
  const int width = bmp.Width(), height = bmp.Height(), R = kernel.R;
  const int n = width * channels;
  const int ringSize = 2 * R + 1;
  std::vector<uint8_t> ring(static_cast<size_t>(ringSize) * n);
  auto slot = [&](int row) { return ring.data() + static_cast<size_t>(row % ringSize) * n; };
  std::vector<const uint8_t*> taps(ringSize);
  int loaded = -1;  // last source row copied into the ring
  int columnsReported = 0;
  for (int y = 0; y < height; ++y) {
    const int need = std::min(y + R, height - 1);
    while (loaded < need) {
      ++loaded;
      std::memcpy(slot(loaded), bmp.Scanline(loaded), n);
    }
    for (int t = -R; t <= R; ++t) taps[t + R] = slot(std::clamp(y + t, 0, height - 1));
    ConvolveLines(kernel, taps.data(), bmp.Scanline(y), n);
    const int columnsDone = static_cast<int>(static_cast<int64_t>(y + 1) * width / height);
    for (; columnsReported < columnsDone; ++columnsReported) progress.After(height, columnsReported);
  }
}

}  // namespace

void ConvolveLines(const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out, int n) {
#if defined(ZD_BLUR_AVX2)
  bool fits = true;  // symmetric, every weight a 16-bit signed multiplier
  for (int t = 0; t <= kernel.R; ++t)
    fits = fits && kernel.At(t) >= 0 && kernel.At(t) < 32768 && kernel.At(t) == kernel.At(-t);
  if (fits && CpuHasAvx2()) {
    ConvolveAvx2(kernel, taps, out, n);
    return;
  }
#endif
  ConvolveGeneric(kernel, taps, out, n);
}

void TIEImageProc::Blur(double radius) {
  int x1, y1, x2, y2;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing(PixelFormatSet({ie8g, ie24RGB}), x1, y1, x2, y2, bmp, mask)) return;
  const TIEPixelFormat format = bmp->PixelFormat();
  const int channels = format == ie24RGB ? 3 : (format == ie8g ? 1 : 0);
  // A non-positive radius (or not a number) blurs nothing; so does a format the
  // conversion could not produce.
  if (radius > 0 && channels > 0 && !bmp->IsEmpty()) {
    const TBlurKernel kernel = MakeBlurKernel(radius);
    const TBlurProgress progress{*this, 100.0 / (bmp->Height() + bmp->Width())};
    BlurRows(*bmp, channels, kernel, progress);
    BlurColumns(*bmp, channels, kernel, progress);
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

}  // namespace zd
