// Blur: Gaussian blur of an ie8g or ie24RGB image in 16.16 fixed point. The
// kernel is applied along every row, then along every column of the row-blurred
// result; samples beyond an edge repeat the edge sample. Every output sample is
// (32768 + sum K[t] * v[x + t]) >> 16, so the result depends only on integer
// arithmetic and is the same on every machine.
//
// Speed: both passes are written as row-major accumulations over whole lines
// (a padded copy of the row for the horizontal pass, a ring of source rows for
// the vertical one), so that the inner loops run over many samples with int32
// lanes and vectorise; the kernel is symmetric, so opposite taps share one
// multiplication. The vertical pass streams the rows once, top to bottom, and
// keeps only 2R + 1 source rows, whatever the storage of the bitmap.
#include "processing/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

// One block of at most kBlock samples. A symmetric kernel (always, for the
// Gaussian) folds opposite taps into one multiplication; the sum of two bytes
// and the products stay far inside int32 (255 * 65536 * 2 < 2^31).
#if defined(__GNUC__)
#define ZD_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZD_ALWAYS_INLINE inline
#endif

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
__attribute__((target("avx2"))) void ConvolveAvx2(const TBlurKernel& kernel,
                                                  const uint8_t* const* taps, uint8_t* out,
                                                  int n) {
  ConvolveBody(kernel, taps, out, n);
}
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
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
#if defined(__GNUC__) && defined(__x86_64__)
  if (HasAvx2()) {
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
