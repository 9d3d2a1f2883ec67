// AutoImageEnhance3: automatic local tone correction. The brightness of every
// pixel is divided by a blurred copy of itself in two stages (a Naka-Rushton
// response, blurred by a recursive Gaussian of sigma 3, then 1.5), so dark
// regions are lifted and bright ones compressed according to their
// surroundings; a gamma curve then darkens again, the colours are re-applied
// through the ratio of new to old brightness, and the saturation is adjusted.
//
// The picture is treated as enlarged by 8 black columns on the left and 8 black
// rows at the bottom (the picture stays at the top right), which is what the
// pixels near those edges see as their surroundings. The enlargement is only
// virtual: the working images have the enlarged size, the bitmap is not
// resized, and only the picture's own pixels are computed into it. Working
// memory is two float images of the enlarged size; when it cannot be had the
// image is left unchanged.
//
// The steps run in four sweeps over the rows, each doing on a few rows at a
// time all that can be done while they are in cache: down, the brightness, the
// first blur along x and its recursion down the columns; up, the recursion up
// the columns, the first adaptation and the second blur along x; down, the
// second recursion down the columns; up, the second recursion up the columns,
// the second adaptation, the recombination and the saturation. Every value
// stored between steps is rounded to single precision as when the steps run
// one after the other.
#include "processing/auto_enhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "processing/filter_support.h"
#include "processing/ieimageproc.h"
#include "processing/recursive_gaussian.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zd {

namespace {

constexpr int kBorder = 8;  // black columns on the left and rows at the bottom
constexpr int kGroup = TRecursiveGaussian::kGroupRows;

// Rounds half to even and limits to 0..255 (NaN gives 0), without a library
// call: adding and taking away 2^52 + 2^51 leaves a double of magnitude below
// 2^51 rounded to an integer in the current (nearest-even) rounding mode.
ZD_BODY uint8_t RoundToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  constexpr double kShift = 6755399441055744.0;
  return static_cast<uint8_t>((v + kShift) - kShift);
}

// The products are written out and added in this order, never fused (the
// functions below that compute them are not compiled with fused multiply-add),
// so that a brightness that lands on an integer truncates the same everywhere.
ZD_BODY int Brightness(const uint8_t* bgr) {
  const int y = static_cast<int>(0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0]);
  return y < 0 ? 0 : (y > 255 ? 255 : y);
}

// Brightness of the picture's row `p` (w pixels) into the enlarged row v
// (black in the border); adds the row's values to `sum`.
ZD_BODY void BrightnessRowIntoBody(const uint8_t* p, float* v, int w, double& sum) {
  std::fill(v, v + kBorder, 0.0f);
  v += kBorder;
  double sums[8] = {};
  int x = 0;
  for (; x + 8 <= w; x += 8)
    for (int k = 0; k < 8; ++k) {
      v[x + k] = static_cast<float>(Brightness(p + 3 * (x + k)) / 255.0);
      sums[k] += v[x + k];
    }
  for (; x < w; ++x) {
    v[x] = static_cast<float>(Brightness(p + 3 * x) / 255.0);
    sums[0] += v[x];
  }
  for (double s : sums) sum += s;
}

// The Naka-Rushton adaptation of a row `in` by its blurred copy `blurred`,
// rounded to single precision, into `out` (which may be either); adds the
// results to `sum`.
ZD_BODY void AdaptRowIntoBody(const float* in, const float* blurred, float* out, int n, double& sum) {
  double sums[8] = {};
  auto adapt = [](double v, double g) { return v + g > 0 ? static_cast<float>((1 + g) * v / (v + g)) : 0.0f; };
  int x = 0;
  for (; x + 8 <= n; x += 8)
    for (int k = 0; k < 8; ++k) {
      out[x + k] = adapt(in[x + k], blurred[x + k]);
      sums[k] += out[x + k];
    }
  for (; x < n; ++x) {
    out[x] = adapt(in[x], blurred[x]);
    sums[0] += out[x];
  }
  for (double s : sums) sum += s;
}

struct TCurves {
  alignas(32) int32_t L1[256], L2[256];  // 32-bit for the vector table lookups
};

// Recombination and saturation of the picture's row p (w pixels) with the
// picture's part a2 of the second adaptation: each channel scaled by the ratio
// of new to old brightness through the two curves, then moved away from (or
// towards) the pixel's luminance by f.
ZD_BODY void FinishRowBody(uint8_t* p, const float* a2, int w, const TCurves& c, double f) {
  for (int x = 0; x < w; ++x, p += 3) {
    const double ratio = a2[x] * 255.0 / c.L1[Brightness(p)];
    double ch[3];
    for (int k = 0; k < 3; ++k) {
      const double v = c.L1[p[k]] * ratio;  // truncated by the conversion to int
      ch[k] = c.L2[!(v >= 0) ? 0 : (v >= 255 ? 255 : static_cast<int>(v))];
    }
    const double B = ch[0], G = ch[1], R = ch[2];
    const double Yl = 0.3 * R + 0.59 * G + 0.11 * B;
    p[2] = RoundToByte(Yl + f * (0.7 * R - 0.59 * G - 0.11 * B));
    p[1] = RoundToByte(Yl + f * (-0.3 * R + 0.41 * G - 0.11 * B));
    p[0] = RoundToByte(Yl + f * (-0.3 * R - 0.59 * G + 0.89 * B));
  }
}

// Without fused multiply-add: these must round as the plain computation does.
ZD_TWO_PATHS("avx2", BrightnessRowInto, (const uint8_t* p, float* v, int w, double& sum), (p, v, w, sum))
ZD_TWO_PATHS("avx2", AdaptRowInto, (const float* in, const float* blurred, float* out, int n, double& sum),
             (in, blurred, out, n, sum))

#if defined(__GNUC__) && defined(__x86_64__)
// FinishRowBody four pixels at a time, with the same operations in the same
// order; the curves are looked up by gathering.
#define ZD_AVX2 __attribute__((target("avx2"), always_inline)) inline
ZD_AVX2 __m256d Mul(double k, __m256d v) { return _mm256_mul_pd(_mm256_set1_pd(k), v); }
// The curve L1 of a channel, times the ratio, truncated and limited, then L2.
ZD_AVX2 __m256d Channel(const TCurves& c, __m128i ch, __m256d ratio) {
  const __m256d v = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_i32gather_epi32(c.L1, ch, 4)), ratio);
  const __m128i at = _mm_max_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255), v)),
                                   _mm_setzero_si128());  // NaN gives 0
  return _mm256_cvtepi32_pd(_mm_i32gather_epi32(c.L2, at, 4));
}
// Limited to 0..255 (NaN gives 0) and rounded half to even.
ZD_AVX2 __m128i ToByte(__m256d v) {
  return _mm256_cvtpd_epi32(_mm256_max_pd(_mm256_min_pd(_mm256_set1_pd(255), v), _mm256_setzero_pd()));
}

__attribute__((target("avx2"))) void FinishRowAvx2(uint8_t* p, const float* a2, int w, const TCurves& c,
                                                    double f) {
  const __m128i takeB = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i takeG = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i takeR = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256d c255 = _mm256_set1_pd(255), vf = _mm256_set1_pd(f);
  const __m128i zeroI = _mm_setzero_si128(), maxI = _mm_set1_epi32(255);
  int x = 0;
  for (; x + 6 <= w; x += 4) {  // the 16 bytes loaded lie within the row
    uint8_t* q = p + 3 * x;
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_shuffle_epi8(px, takeB), g = _mm_shuffle_epi8(px, takeG), r = _mm_shuffle_epi8(px, takeR);
    const __m256d Bv = _mm256_cvtepi32_pd(b), Gv = _mm256_cvtepi32_pd(g), Rv = _mm256_cvtepi32_pd(r);
    const __m256d bright = _mm256_add_pd(_mm256_add_pd(Mul(0.299, Rv), Mul(0.587, Gv)), Mul(0.114, Bv));
    const __m128i y = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(bright), zeroI), maxI);
    const __m256d l1y = _mm256_cvtepi32_pd(_mm_i32gather_epi32(c.L1, y, 4));
    const __m256d ratio = _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(a2 + x)), c255), l1y);
    const __m256d B = Channel(c, b, ratio), G = Channel(c, g, ratio), R = Channel(c, r, ratio);
    const __m256d Yl = _mm256_add_pd(_mm256_add_pd(Mul(0.3, R), Mul(0.59, G)), Mul(0.11, B));
    const __m256d dR = _mm256_sub_pd(_mm256_sub_pd(Mul(0.7, R), Mul(0.59, G)), Mul(0.11, B));
    const __m256d dG = _mm256_sub_pd(_mm256_add_pd(Mul(-0.3, R), Mul(0.41, G)), Mul(0.11, B));
    const __m256d dB = _mm256_add_pd(_mm256_sub_pd(Mul(-0.3, R), Mul(0.59, G)), Mul(0.89, B));
    const __m128i outB = ToByte(_mm256_add_pd(Yl, _mm256_mul_pd(vf, dB)));
    const __m128i outG = ToByte(_mm256_add_pd(Yl, _mm256_mul_pd(vf, dG)));
    const __m128i outR = ToByte(_mm256_add_pd(Yl, _mm256_mul_pd(vf, dR)));
    const __m128i packed = _mm_shuffle_epi8(
        _mm_or_si128(_mm_or_si128(outB, _mm_slli_epi32(outG, 8)), _mm_slli_epi32(outR, 16)), pack);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q), packed);
    const int32_t last = _mm_extract_epi32(packed, 2);
    std::memcpy(q + 8, &last, 4);
  }
  FinishRowBody(p + 3 * x, a2 + x, w - x, c, f);
}

void FinishRow(uint8_t* p, const float* a2, int w, const TCurves& c, double f) {
  if (CpuHasAvx2Fma())
    FinishRowAvx2(p, a2, w, c, f);
  else
    FinishRowBody(p, a2, w, c, f);
}
#else
void FinishRow(uint8_t* p, const float* a2, int w, const TCurves& c, double f) { FinishRowBody(p, a2, w, c, f); }
#endif

// Progress of eleven stages (brightness, for each blur the pass along x, down
// and up the columns and the adaptation, recombination, saturation), reported
// after each row of each stage in that order even where stages run together:
// a sweep that does n stages reports n rows' worth after each of its rows.
struct TProgress {
  TIEImageProc& proc;
  int rows;
  int next = 0;  // reports made
  void Advance(int count) {
    for (; count > 0; --count, ++next) {
      const int stage = next / rows, row = next % rows;
      if (stage < 10)
        proc.DoProgress(stage * 9 + static_cast<int>(static_cast<double>(row) / (rows - 1) * 9));
      else
        proc.DoProgress(90 + static_cast<int>(static_cast<double>(row) / rows * 9));
    }
  }
};

class TEnhancer {
 public:
  TEnhancer(TIEImageProc& proc, TIEBitmap& bmp, float* V, float* T)
      : bmp_(bmp), w_(bmp.Width()), h_(bmp.Height()), W_(w_ + kBorder), H_(h_ + kBorder), V_(V), T_(T),
        progress_{proc, H_} {}

  void Run(double gamma, int saturation) {
    const double area = static_cast<double>(W_ - 1) * (H_ - 1);
    const TRecursiveGaussian g1(3), g2(1.5);
    const double k1 = 0.5 * BrightnessAndFirstRowsDown(g1) / area;
    const double k2 = 0.5 * AdaptAndSecondRowsUp(g1, k1, g2) / area;
    SecondColumnsDown(g2);
    TCurves curves;
    uint8_t L1[256], L2[256];
    MakeEnhanceCurves(gamma, L1, L2);
    std::copy(L1, L1 + 256, curves.L1);
    std::copy(L2, L2 + 256, curves.L2);
    FinishUp(g2, k2, curves, saturation / 100.0);
  }

 private:
  float* Row(float* img, int y) const { return img + static_cast<size_t>(y) * W_; }

  // V = brightness, T = the first blur along x and down the columns; returns
  // the sum of V.
  double BrightnessAndFirstRowsDown(const TRecursiveGaussian& g) {
    double sum = 0;
    for (int y0 = 0; y0 < H_; y0 += kGroup) {
      const int rows = std::min(kGroup, H_ - y0);
      const float* in[kGroup];
      float* out[kGroup];
      for (int k = 0; k < rows; ++k) {
        const int y = y0 + k;
        float* v = Row(V_, y);
        if (y < h_)
          BrightnessRowInto(bmp_.Scanline(y), v, w_, sum);
        else
          std::fill(v, v + W_, 0.0f);
        in[k] = v;
        out[k] = Row(T_, y);
      }
      g.RowGroup(in, out, rows, W_, scratch_);
      if (y0 == 0) g.ForwardStart(out[0], W_, columns_);
      if (y0 + rows == H_) columns_.lastInput.assign(out[rows - 1], out[rows - 1] + W_);
      for (int k = 0; k < rows; ++k) {
        g.ForwardRow(out[k], W_, columns_);
        progress_.Advance(3);
      }
    }
    return sum;
  }

  // T = the first blur up the columns, V = the first adaptation, then T = its
  // blur along x; returns the sum of the adaptation.
  double AdaptAndSecondRowsUp(const TRecursiveGaussian& g, double offset, const TRecursiveGaussian& next) {
    double sum = 0;
    std::vector<float> lastRow;
    for (int top = H_; top > 0; top -= kGroup) {
      const int y0 = std::max(0, top - kGroup), rows = top - y0;
      const float* in[kGroup];
      float* out[kGroup];
      for (int y = top - 1; y >= y0; --y) {
        float* t = Row(T_, y);
        if (y == H_ - 1)
          g.BackwardStart(t, Row(T_, y - 1), Row(T_, y - 2), W_, offset, columns_);
        else
          g.BackwardRow(t, W_, offset, columns_);
        AdaptRowInto(Row(V_, y), t, Row(V_, y), W_, sum);
        in[y - y0] = Row(V_, y);
        out[y - y0] = t;
        progress_.Advance(3);
      }
      next.RowGroup(in, out, rows, W_, scratch_);
      if (top == H_) lastRow.assign(Row(T_, H_ - 1), Row(T_, H_ - 1) + W_);
    }
    columns_.lastInput = std::move(lastRow);
    return sum;
  }

  void SecondColumnsDown(const TRecursiveGaussian& g) {
    g.ForwardStart(Row(T_, 0), W_, columns_);
    for (int y = 0; y < H_; ++y) {
      g.ForwardRow(Row(T_, y), W_, columns_);
      progress_.Advance(1);
    }
  }

  // The second blur up the columns, the second adaptation into T, and the
  // picture's pixels from it.
  void FinishUp(const TRecursiveGaussian& g, double offset, const TCurves& curves, double f) {
    for (int y = H_ - 1; y >= 0; --y) {
      float* t = Row(T_, y);
      if (y == H_ - 1)
        g.BackwardStart(t, Row(T_, y - 1), Row(T_, y - 2), W_, offset, columns_);
      else
        g.BackwardRow(t, W_, offset, columns_);
      if (y < h_) {
        double unused = 0;
        AdaptRowInto(Row(V_, y) + kBorder, t + kBorder, t + kBorder, w_, unused);
        FinishRow(bmp_.Scanline(y), t + kBorder, w_, curves, f);
      }
      progress_.Advance(4);
    }
  }

  TIEBitmap& bmp_;
  const int w_, h_, W_, H_;
  float* const V_;
  float* const T_;
  TProgress progress_;
  TRecursiveGaussian::TColumns columns_;
  std::vector<double> scratch_;
};

}  // namespace

void MakeEnhanceCurves(double gamma, uint8_t L1[256], uint8_t L2[256]) {
  for (int i = 0; i < 256; ++i) {
    L1[i] = RoundClampByte(255 * std::pow(i / 255.0, 1 / 2.2));
    L2[i] = RoundClampByte(255 * std::pow(i / 255.0, 1 / gamma));
  }
  L1[0] = 1;
}

void TIEImageProc::AutoImageEnhance3(double gamma, int saturation) {
  int x1, y1, x2, y2;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing(PixelFormatSet({ie24RGB}), x1, y1, x2, y2, bmp, mask)) return;
  if (bmp->PixelFormat() == ie24RGB && !bmp->IsEmpty()) {
    // Not cleared: every value is written before it is read.
    const size_t size = static_cast<size_t>(bmp->Width() + kBorder) * (bmp->Height() + kBorder);
    const std::unique_ptr<float[]> V(new (std::nothrow) float[size]);
    const std::unique_ptr<float[]> T(new (std::nothrow) float[size]);
    if (V && T) TEnhancer(*this, *bmp, V.get(), T.get()).Run(gamma, saturation);
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

}  // namespace zd
