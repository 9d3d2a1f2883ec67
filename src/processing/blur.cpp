// Blur: Gaussian blur of an ie8g or ie24RGB image in 16.16 fixed point. The
// kernel is applied along every row, then along every column of the row-blurred
// result; samples beyond an edge repeat the edge sample. Every output sample is
// (32768 + sum K[t] * v[x + t]) >> 16, so the result depends only on integer
// arithmetic and is the same on every machine.
//
// Speed: both passes are the same line operation, a weighted sum of 2R + 1
// lines taken sample by sample (the row itself, shifted by one pixel per tap,
// for the horizontal pass; a ring of row-blurred rows for the vertical one),
// so the three channels of a row are convolved together and the inner loops
// run over many samples at once. The two passes run in one sweep down the
// image, so the image is read and written once. The kernel is symmetric, so
// opposite taps share one multiplication. With AVX-512BW or AVX2 (whichever the
// processor has, chosen at run time) the sums of opposite taps are multiplied
// in pairs by 16-bit multiply-adds into 32-bit lanes; elsewhere a plain loop
// that the compiler vectorises does the same sums.
#include "processing/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "processing/bgr_rows.h"
#include "processing/filter_support.h"
#include "processing/ieimageproc.h"
#include "processing/quantizer.h"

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
// The weights of the vector loops, two 16-bit weights to a 32-bit lane: pair 0
// is the centre and distance 1; pair p > 0 distances 2p and 2p + 1, the last
// one alone (weight 0 for its partner) when R is even.
void PairWeights(const TBlurKernel& kernel, int32_t* weights) {
  auto pack = [](int k0, int k1) {
    return static_cast<int32_t>(static_cast<uint32_t>(k1) << 16 | static_cast<uint32_t>(k0));
  };
  for (int p = 0; 2 * p <= kernel.R; ++p)
    weights[p] = pack(kernel.At(2 * p), 2 * p + 1 <= kernel.R ? kernel.At(2 * p + 1) : 0);
}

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
  int32_t weights[TBlurKernel::kMaxRadius / 2 + 1];
  PairWeights(kernel, weights);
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

#define ZD_AVX512 __attribute__((target("avx512bw")))
ZD_AVX512 inline __m512i Load32(const uint8_t* q) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
}
ZD_AVX512 inline void MultiplyAdd(__m512i s0, __m512i s1, __m512i w, __m512i& lo, __m512i& hi) {
  lo = _mm512_add_epi32(lo, _mm512_madd_epi16(_mm512_unpacklo_epi16(s0, s1), w));
  hi = _mm512_add_epi32(hi, _mm512_madd_epi16(_mm512_unpackhi_epi16(s0, s1), w));
}
// (lo >> 16, hi >> 16) as 32 bytes in sample order: each 128-bit lane of lo
// and hi holds the first and the last four of 8 samples, and packing them
// restores the order. (The masked forms with every lane selected keep GCC 12
// from warning about the undefined source operand of the plain ones.)
ZD_AVX512 inline void StoreBytes(__m512i lo, __m512i hi, uint8_t* out) {
  const __m512i words =
      _mm512_packus_epi32(_mm512_maskz_srli_epi32(0xFFFF, lo, 16), _mm512_maskz_srli_epi32(0xFFFF, hi, 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtepi16_epi8(0xFFFFFFFF, words));
}

// With VNNI one instruction multiplies the pairs and adds them to the
// accumulators (the sums are the same 32-bit sums: nothing saturates).
#define ZD_AVX512_VNNI __attribute__((target("avx512bw,avx512vnni")))
ZD_AVX512_VNNI inline void MultiplyAddVnni(__m512i s0, __m512i s1, __m512i w, __m512i& lo, __m512i& hi) {
  lo = _mm512_dpwssd_epi32(lo, _mm512_unpacklo_epi16(s0, s1), w);
  hi = _mm512_dpwssd_epi32(hi, _mm512_unpackhi_epi16(s0, s1), w);
}

// The AVX2 loop with 512-bit vectors, 64 samples at a time; the last samples
// (fewer than 64) go through the AVX2 loop. Written once for the two ways of
// multiplying and adding, each compiled for its own instructions.
#define ZD_CONVOLVE_512(Name, Target, MultiplyAddFn)                                                          \
  Target void Name(const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out, int n) {                \
    const int R = kernel.R;                                                                                 \
    int32_t weights[TBlurKernel::kMaxRadius / 2 + 1];                                                       \
    PairWeights(kernel, weights);                                                                           \
    const uint8_t* const* A = taps + R;                                                                     \
    int i = 0;                                                                                              \
    for (; i + 64 <= n; i += 64) {                                                                          \
      __m512i lo0 = _mm512_set1_epi32(32768), hi0 = lo0, lo1 = lo0, hi1 = lo0;                              \
      {                                                                                                     \
        const __m512i w = _mm512_set1_epi32(weights[0]);                                                    \
        MultiplyAddFn(Load32(A[0] + i), _mm512_add_epi16(Load32(A[-1] + i), Load32(A[1] + i)), w, lo0, hi0); \
        MultiplyAddFn(Load32(A[0] + i + 32), _mm512_add_epi16(Load32(A[-1] + i + 32), Load32(A[1] + i + 32)), \
                      w, lo1, hi1);                                                                         \
      }                                                                                                     \
      int f = 2;                                                                                            \
      for (; f + 1 <= R; f += 2) {                                                                          \
        const __m512i w = _mm512_set1_epi32(weights[f / 2]);                                                \
        const uint8_t *a0 = A[-f] + i, *b0 = A[f] + i, *a1 = A[-f - 1] + i, *b1 = A[f + 1] + i;             \
        MultiplyAddFn(_mm512_add_epi16(Load32(a0), Load32(b0)), _mm512_add_epi16(Load32(a1), Load32(b1)), w, \
                      lo0, hi0);                                                                            \
        MultiplyAddFn(_mm512_add_epi16(Load32(a0 + 32), Load32(b0 + 32)),                                   \
                      _mm512_add_epi16(Load32(a1 + 32), Load32(b1 + 32)), w, lo1, hi1);                     \
      }                                                                                                     \
      if (f == R) {                                                                                         \
        const __m512i w = _mm512_set1_epi32(weights[f / 2]);                                                \
        const __m512i zero = _mm512_setzero_si512();                                                        \
        MultiplyAddFn(_mm512_add_epi16(Load32(A[-f] + i), Load32(A[f] + i)), zero, w, lo0, hi0);            \
        MultiplyAddFn(_mm512_add_epi16(Load32(A[-f] + i + 32), Load32(A[f] + i + 32)), zero, w, lo1, hi1);  \
      }                                                                                                     \
      StoreBytes(lo0, hi0, out + i);                                                                        \
      StoreBytes(lo1, hi1, out + i + 32);                                                                   \
    }                                                                                                       \
    if (i < n) {                                                                                            \
      const uint8_t* rest[2 * TBlurKernel::kMaxRadius + 1];                                                 \
      for (int t = 0; t <= 2 * R; ++t) rest[t] = taps[t] + i;                                               \
      ConvolveAvx2(kernel, rest, out + i, n - i);                                                           \
    }                                                                                                       \
  }
ZD_CONVOLVE_512(ConvolveAvx512, ZD_AVX512, MultiplyAdd)
ZD_CONVOLVE_512(ConvolveAvx512Vnni, ZD_AVX512_VNNI, MultiplyAddVnni)
#undef ZD_CONVOLVE_512
#endif

// Reports the progress of a pass over rows or columns: after item d,
// Trunc((base + d) * P).
struct TBlurProgress {
  TIEImageProc& proc;
  double P;
  void After(int base, int d) const { proc.DoProgress(static_cast<int>((base + d) * P)); }
};

// One row convolved along itself into `out`: the inner samples straight from
// the row, the R pixels at either end through a short copy with the edge pixel
// repeated.
class TRowBlur {
 public:
  TRowBlur(const TBlurKernel& kernel, int width, int channels)
      : kernel_(kernel),
        width_(width),
        ch_(channels),
        taps_(2 * kernel.R + 1),
        end_(static_cast<size_t>(3 * kernel.R) * channels) {}

  void Run(const uint8_t* row, uint8_t* out) {
    const int R = kernel_.R, n = width_ * ch_;
    if (width_ > 2 * R) {
      // Outputs R .. width - R - 1 read inside the row.
      for (int t = 0; t <= 2 * R; ++t) taps_[t] = row + static_cast<size_t>(t) * ch_;
      ConvolveLines(kernel_, taps_.data(), out + static_cast<size_t>(R) * ch_, n - 2 * R * ch_);
      RunEnd(row, 0, out);
      RunEnd(row, width_ - R, out);
    } else {
      // Narrow rows: the whole row through the padded copy.
      padded_.resize(static_cast<size_t>(width_ + 2 * R) * ch_);
      Pad(row, -R, width_ + 2 * R, padded_.data());
      Convolve(padded_.data(), width_, out);
    }
  }

 private:
  // Copies pixels first .. first + count - 1 of the row, edge pixels repeated.
  void Pad(const uint8_t* row, int first, int count, uint8_t* to) const {
    for (int i = 0; i < count; ++i) {
      const int x = std::clamp(first + i, 0, width_ - 1);
      std::memcpy(to + static_cast<size_t>(i) * ch_, row + static_cast<size_t>(x) * ch_, ch_);
    }
  }
  // `count` outputs from a padded line whose pixel 0 is the first output's tap -R.
  void Convolve(const uint8_t* line, int count, uint8_t* out) {
    for (int t = 0; t <= 2 * kernel_.R; ++t) taps_[t] = line + static_cast<size_t>(t) * ch_;
    ConvolveLines(kernel_, taps_.data(), out, count * ch_);
  }
  // Outputs first .. first + R - 1 (one end of a row wider than 2R).
  void RunEnd(const uint8_t* row, int first, uint8_t* out) {
    const int R = kernel_.R;
    Pad(row, first - R, 3 * R, end_.data());
    Convolve(end_.data(), R, out + static_cast<size_t>(first) * ch_);
  }

  const TBlurKernel& kernel_;
  int width_, ch_;
  std::vector<const uint8_t*> taps_;
  std::vector<uint8_t> end_, padded_;
};

// Both passes in one sweep down the image: each source row is convolved along
// itself into a ring of 2R + 1 row-blurred rows as soon as the column pass
// needs it, and the column pass writes each output row back into the bitmap,
// whose source row has been read by then. So every row is read and written
// once and the ring stays in the cache, whatever the storage of the bitmap.
// The progress is reported as for a row pass followed by a column pass: every
// row when it has been blurred, then every column, as the sweep finishes.
// With `before`, each colour source row first goes through those channel
// tables (a point filter that comes first, done on the row on its way in).
// With `counter`, each colour output row is counted as soon as it is written.
void BlurImage(TIEBitmap& from, TIEBitmap& bmp, int channels, const TBlurKernel& kernel,
               const TBlurProgress& progress, const TChannelTables* before = nullptr,
               TCellCounter* counter = nullptr) {
  const int width = bmp.Width(), height = bmp.Height(), R = kernel.R;
  const int n = width * channels;
  const int ringSize = 2 * R + 1;
  std::vector<uint8_t> ring(static_cast<size_t>(ringSize) * n);
  auto slot = [&](int row) { return ring.data() + static_cast<size_t>(row % ringSize) * n; };
  TRowBlur rowBlur(kernel, width, channels);
  std::vector<uint8_t> mapped(before && channels == 3 ? static_cast<size_t>(n) : 0);
  std::vector<const uint8_t*> taps(ringSize);
  int loaded = -1;  // last source row blurred into the ring
  int columnsReported = 0;
  for (int y = 0; y < height; ++y) {
    const int need = std::min(y + R, height - 1);
    while (loaded < need) {
      ++loaded;
      const uint8_t* row = from.Scanline(loaded);
      if (!mapped.empty()) {
        MapChannelsRow(row, mapped.data(), width, before->b, before->g, before->r);
        row = mapped.data();
      }
      rowBlur.Run(row, slot(loaded));
      progress.After(0, loaded);
    }
    for (int t = -R; t <= R; ++t) taps[t + R] = slot(std::clamp(y + t, 0, height - 1));
    uint8_t* out = bmp.Scanline(y);
    ConvolveLines(kernel, taps.data(), out, n);
    if (counter) counter->AddRow(out);
    if (loaded == height - 1) {
      const int columnsDone = static_cast<int>(static_cast<int64_t>(y + 1) * width / height);
      for (; columnsReported < columnsDone; ++columnsReported) progress.After(height, columnsReported);
    }
  }
}

}  // namespace

namespace {
bool CpuSupportsAvx512Vnni() {
#if defined(ZD_BLUR_AVX2)
  return __builtin_cpu_supports("avx512vnni");
#else
  return false;
#endif
}
}  // namespace

bool ConvolvePathRuns(TConvolvePath path) {
  switch (path) {
    case TConvolvePath::kPlain: return true;
    case TConvolvePath::kAvx2: return CpuHasAvx2();
    case TConvolvePath::kAvx512: return CpuHasAvx512bw();
    case TConvolvePath::kAvx512Vnni: return CpuHasAvx512bw() && CpuSupportsAvx512Vnni();
  }
  return false;
}

void ConvolveLinesOn(TConvolvePath path, const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out,
                     int n) {
#if defined(ZD_BLUR_AVX2)
  bool fits = true;  // symmetric, every weight a 16-bit signed multiplier
  for (int t = 0; t <= kernel.R; ++t)
    fits = fits && kernel.At(t) >= 0 && kernel.At(t) < 32768 && kernel.At(t) == kernel.At(-t);
  if (fits && path == TConvolvePath::kAvx512Vnni) {
    ConvolveAvx512Vnni(kernel, taps, out, n);
    return;
  }
  if (fits && path == TConvolvePath::kAvx512) {
    ConvolveAvx512(kernel, taps, out, n);
    return;
  }
  if (fits && path == TConvolvePath::kAvx2) {
    ConvolveAvx2(kernel, taps, out, n);
    return;
  }
#endif
  ConvolveGeneric(kernel, taps, out, n);
}

void ConvolveLines(const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out, int n) {
  static const TConvolvePath fastest = [] {
    for (TConvolvePath path : {TConvolvePath::kAvx512Vnni, TConvolvePath::kAvx512, TConvolvePath::kAvx2})
      if (ConvolvePathRuns(path)) return path;
    return TConvolvePath::kPlain;
  }();
  ConvolveLinesOn(fastest, kernel, taps, out, n);
}

void TIEImageProc::Blur(double radius) {
  if (bitmap_) BlurFrom(*bitmap_, radius);
}

void TIEImageProc::BlurFrom(TIEBitmap& source, double radius) { BlurCounting(source, radius, nullptr); }

bool TIEImageProc::BlurCounting(TIEBitmap& source, double radius, TCellCounter* counter) {
  TIEBitmap* const from = ReadSource(source);
  int x1, y1, x2, y2;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (!from || !BeginImageProcessing(PixelFormatSet({ie8g, ie24RGB}), x1, y1, x2, y2, bmp, mask)) return false;
  bool counted = false;
  const TIEPixelFormat format = bmp->PixelFormat();
  const int channels = format == ie24RGB ? 3 : (format == ie8g ? 1 : 0);
  if (from != bmp && !(radius > 0)) {
    // Nothing to blur, but the bitmap still becomes the source's picture.
    bmp->Assign(*from);
  } else if (radius > 0 && channels > 0 && !bmp->IsEmpty() && from->PixelFormat() == format) {
    // A non-positive radius (or not a number) blurs nothing; so does a format
    // the conversion could not produce.
    const TBlurKernel kernel = MakeBlurKernel(radius);
    const TBlurProgress progress{*this, 100.0 / (bmp->Height() + bmp->Width())};
    counted = counter && channels == 3;
    BlurImage(*from, *bmp, channels, kernel, progress, nullptr, counted ? counter : nullptr);
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
  return counted;
}

void TIEImageProc::BlurThenConvertTo(double radius, int numColors, TIEDitherMethod ditherMethod) {
  if (bitmap_) BlurThenConvertToFrom(*bitmap_, radius, numColors, ditherMethod);
}

void TIEImageProc::BlurThenConvertToFrom(TIEBitmap& source, double radius, int numColors,
                                         TIEDitherMethod ditherMethod) {
  TCellCounter counter(source.Width());
  const bool counted = BlurCounting(source, radius, &counter);
  ConvertToCounted(numColors, ditherMethod, counted ? counter.Counts() : std::vector<uint32_t>{});
}

// Contrast then Blur in one sweep: the contrast tables come from the source's
// mean colour as Contrast's do, and map each source row on its way into the
// blur, so the contrasted picture is never written out and read back. The
// same pixels as the two operations one after the other, and the same
// reports: the contrast's rows as the mean is summed over them and its
// finish, then the blur's.
void TIEImageProc::ContrastThenBlur(double vv, double radius) {
  if (bitmap_) ContrastThenBlurFrom(*bitmap_, vv, radius);
}

void TIEImageProc::ContrastThenBlurFrom(TIEBitmap& source, double vv, double radius) {
  TIEBitmap* const from = ReadSource(source);
  int x1, y1, x2, y2;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (!from || !BeginImageProcessing(PixelFormatSet({ie24RGB}), x1, y1, x2, y2, bmp, mask)) return;
  const bool colour = bmp->PixelFormat() == ie24RGB && from->PixelFormat() == ie24RGB;
  TChannelTables tables{};
  if (colour) {
    const double divisor = (bmp->Height() - 1) + 0.5;
    tables = ContrastTables(ImageMeanColour(*from, [&](int y) {
      if (OnProgress) DoProgress(static_cast<int>((y + 1) * 100 / divisor));
    }), vv);
  }
  Update();
  DoFinishWork();  // the contrast's end
  if (colour && !bmp->IsEmpty()) {
    if (radius > 0) {
      const TBlurKernel kernel = MakeBlurKernel(radius);
      const TBlurProgress progress{*this, 100.0 / (bmp->Height() + bmp->Width())};
      BlurImage(*from, *bmp, 3, kernel, progress, &tables);
    } else {
      for (int y = 0; y < bmp->Height(); ++y)
        MapChannelsRow(from->Scanline(y), bmp->Scanline(y), bmp->Width(), tables.b, tables.g, tables.r);
    }
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

}  // namespace zd
