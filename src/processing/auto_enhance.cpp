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
#include <vector>

#include "model/pixel_memory.h"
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
// The sums are kept per position modulo 8, from x = 0 on; the vector code does
// the first x pixels and hands its sums on.
ZD_BODY void BrightnessRowFrom(const uint8_t* p, float* v, int x, int w, double sums[8], double& sum) {
  for (; x + 8 <= w; x += 8)
    for (int k = 0; k < 8; ++k) {
      v[x + k] = static_cast<float>(Brightness(p + 3 * (x + k)) / 255.0);
      sums[k] += v[x + k];
    }
  for (; x < w; ++x) {
    v[x] = static_cast<float>(Brightness(p + 3 * x) / 255.0);
    sums[0] += v[x];
  }
  for (int k = 0; k < 8; ++k) sum += sums[k];
}
ZD_BODY void BrightnessRowIntoAvx2Body(const uint8_t* p, float* v, int w, double& sum) {
  std::fill(v, v + kBorder, 0.0f);
  double sums[8] = {};
  BrightnessRowFrom(p, v + kBorder, 0, w, sums, sum);
}

// The Naka-Rushton adaptation of a row `in` by its blurred copy `blurred`,
// rounded to single precision, into `out` (which may be either); adds the
// results to `sum`.
ZD_BODY void AdaptRowFrom(const float* in, const float* blurred, float* out, int x, int n, double sums[8],
                          double& sum) {
  auto adapt = [](double v, double g) { return v + g > 0 ? static_cast<float>((1 + g) * v / (v + g)) : 0.0f; };
  for (; x + 8 <= n; x += 8)
    for (int k = 0; k < 8; ++k) {
      out[x + k] = adapt(in[x + k], blurred[x + k]);
      sums[k] += out[x + k];
    }
  for (; x < n; ++x) {
    out[x] = adapt(in[x], blurred[x]);
    sums[0] += out[x];
  }
  for (int k = 0; k < 8; ++k) sum += sums[k];
}
ZD_BODY void AdaptRowIntoAvx2Body(const float* in, const float* blurred, float* out, int n, double& sum) {
  double sums[8] = {};
  AdaptRowFrom(in, blurred, out, 0, n, sums, sum);
}

struct TCurves {
  alignas(32) int32_t L1[256], L2[256];  // 32-bit for the AVX2 table lookups
  alignas(64) uint8_t B1[256], B2[256];  // bytes for the AVX-512 ones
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
ZD_TWO_PATHS("avx2", BrightnessRowIntoAvx2, (const uint8_t* p, float* v, int w, double& sum), (p, v, w, sum))
ZD_TWO_PATHS("avx2", AdaptRowIntoAvx2, (const float* in, const float* blurred, float* out, int n, double& sum),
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

// AVX-512 with byte permutes: sixteen pixels at a time, their 48 bytes split
// into channels and joined again by byte permutes, and each curve looked up for
// 64 bytes at once from the 256 bytes of the table in four registers. The
// arithmetic is that of the plain code, in the same order, in double precision.
// (GCC 12's AVX-512 headers start some results from a deliberately undefined
// register and warn about it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define ZD_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline
constexpr __mmask64 kPixels16 = (__mmask64{1} << 48) - 1;  // the 48 bytes of 16 pixels

struct TByteTable {
  __m512i t0, t1, t2, t3;
};
ZD_AVX512 TByteTable LoadTable(const uint8_t* t) {
  return {_mm512_load_si512(t), _mm512_load_si512(t + 64), _mm512_load_si512(t + 128), _mm512_load_si512(t + 192)};
}
ZD_AVX512 __m512i Lookup(const TByteTable& t, __m512i i) {
  const __m512i low = _mm512_permutex2var_epi8(t.t0, i, t.t1), high = _mm512_permutex2var_epi8(t.t2, i, t.t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(i), low, high);
}
// 16 bytes from the 128-bit part `part` of v, as two halves of 8 doubles.
ZD_AVX512 void ToDoubles(__m512i v, int part, __m512d& lo, __m512d& hi) {
  const __m512i at = _mm512_add_epi64(_mm512_set1_epi64(2 * part), _mm512_setr_epi64(0, 1, 0, 1, 0, 1, 0, 1));
  const __m512i n = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_permutexvar_epi64(at, v)));
  lo = _mm512_cvtepi32_pd(_mm512_castsi512_si256(n));
  hi = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1));
}
// Two halves of 8 int32 in 0..255 as 16 bytes.
ZD_AVX512 __m128i ToBytes(__m256i lo, __m256i hi) {
  return _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1));
}
// Three 16-byte parts in one register, the fourth part zero.
ZD_AVX512 __m512i Join(__m128i a, __m128i b, __m128i c) {
  const __m256i ab = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(ab), _mm256_castsi128_si256(c), 1);
}
// Blue, green and red of 16 pixels in the first three 128-bit parts.
ZD_AVX512 __m512i SplitChannels(const uint8_t* q) {
  alignas(64) static constexpr uint8_t kSplit[64] = {
      0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46,
      2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, 44, 47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return _mm512_permutexvar_epi8(_mm512_load_si512(kSplit), _mm512_maskz_loadu_epi8(kPixels16, q));
}
ZD_AVX512 void JoinChannels(uint8_t* q, __m512i bgr) {
  alignas(64) static constexpr uint8_t kJoin[64] = {
      0, 16, 32, 1, 17, 33, 2, 18, 34, 3, 19, 35, 4, 20, 36, 5, 21, 37, 6, 22, 38, 7, 23, 39,
      8, 24, 40, 9, 25, 41, 10, 26, 42, 11, 27, 43, 12, 28, 44, 13, 29, 45, 14, 30, 46, 15, 31, 47};
  _mm512_mask_storeu_epi8(q, kPixels16, _mm512_permutexvar_epi8(_mm512_load_si512(kJoin), bgr));
}
ZD_AVX512 __m512d Mul(double k, __m512d v) { return _mm512_mul_pd(_mm512_set1_pd(k), v); }
// Brightness of 8 pixels, truncated and limited to 0..255.
ZD_AVX512 __m256i Brightness8(__m512d B, __m512d G, __m512d R) {
  const __m512d y = _mm512_add_pd(_mm512_add_pd(Mul(0.299, R), Mul(0.587, G)), Mul(0.114, B));
  return _mm256_min_epi32(_mm256_max_epi32(_mm512_cvttpd_epi32(y), _mm256_setzero_si256()), _mm256_set1_epi32(255));
}
// Brightness of 16 pixels as bytes.
ZD_AVX512 __m128i Brightness16(__m512i bgr) {
  __m512d b0, b1, g0, g1, r0, r1;
  ToDoubles(bgr, 0, b0, b1);
  ToDoubles(bgr, 1, g0, g1);
  ToDoubles(bgr, 2, r0, r1);
  return ToBytes(Brightness8(b0, g0, r0), Brightness8(b1, g1, r1));
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void BrightnessRowIntoAvx512(const uint8_t* p,
                                                                                             float* v, int w,
                                                                                             double& sum) {
  std::fill(v, v + kBorder, 0.0f);
  v += kBorder;
  __m512d sums = _mm512_setzero_pd();  // per position modulo 8
  const __m512d c255 = _mm512_set1_pd(255);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m512i y = _mm512_cvtepu8_epi32(Brightness16(SplitChannels(p + 3 * x)));
    const __m512d y0 = _mm512_cvtepi32_pd(_mm512_castsi512_si256(y)), y1 = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(y, 1));
    const __m256 v0 = _mm512_cvtpd_ps(_mm512_div_pd(y0, c255)), v1 = _mm512_cvtpd_ps(_mm512_div_pd(y1, c255));
    _mm256_storeu_ps(v + x, v0);
    _mm256_storeu_ps(v + x + 8, v1);
    sums = _mm512_add_pd(_mm512_add_pd(sums, _mm512_cvtps_pd(v0)), _mm512_cvtps_pd(v1));
  }
  alignas(64) double s[8];
  _mm512_store_pd(s, sums);
  BrightnessRowFrom(p, v, x, w, s, sum);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void AdaptRowIntoAvx512(const float* in,
                                                                                        const float* blurred,
                                                                                        float* out, int n,
                                                                                        double& sum) {
  __m512d sums = _mm512_setzero_pd();
  const __m512d one = _mm512_set1_pd(1), zero = _mm512_setzero_pd();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m512d v = _mm512_cvtps_pd(_mm256_loadu_ps(in + x)), g = _mm512_cvtps_pd(_mm256_loadu_ps(blurred + x));
    const __m512d d = _mm512_add_pd(v, g);
    const __mmask8 positive = _mm512_cmp_pd_mask(d, zero, _CMP_GT_OQ);
    const __m256 a = _mm512_cvtpd_ps(_mm512_maskz_div_pd(positive, _mm512_mul_pd(_mm512_add_pd(one, g), v), d));
    _mm256_storeu_ps(out + x, a);
    sums = _mm512_add_pd(sums, _mm512_cvtps_pd(a));
  }
  alignas(64) double s[8];
  _mm512_store_pd(s, sums);
  AdaptRowFrom(in, blurred, out, x, n, s, sum);
}

// The curve L1 of 8 channel values (doubles), times the ratio, truncated and
// limited to 0..255 (NaN gives 0).
ZD_AVX512 __m256i CurveIndex(__m512d l1, __m512d ratio) {
  const __m512d v = _mm512_min_pd(_mm512_set1_pd(255), _mm512_mul_pd(l1, ratio));
  return _mm256_max_epi32(_mm512_cvttpd_epi32(v), _mm256_setzero_si256());
}
// Limited to 0..255 (NaN gives 0) and rounded half to even.
ZD_AVX512 __m256i ToByte(__m512d v) {
  return _mm512_cvtpd_epi32(_mm512_max_pd(_mm512_min_pd(_mm512_set1_pd(255), v), _mm512_setzero_pd()));
}
// The saturation of 8 pixels: blue, green and red bytes as int32.
ZD_AVX512 void Saturate8(__m512d B, __m512d G, __m512d R, __m512d f, __m256i out[3]) {
  const __m512d Yl = _mm512_add_pd(_mm512_add_pd(Mul(0.3, R), Mul(0.59, G)), Mul(0.11, B));
  const __m512d dR = _mm512_sub_pd(_mm512_sub_pd(Mul(0.7, R), Mul(0.59, G)), Mul(0.11, B));
  const __m512d dG = _mm512_sub_pd(_mm512_add_pd(Mul(-0.3, R), Mul(0.41, G)), Mul(0.11, B));
  const __m512d dB = _mm512_add_pd(_mm512_sub_pd(Mul(-0.3, R), Mul(0.59, G)), Mul(0.89, B));
  out[0] = ToByte(_mm512_add_pd(Yl, _mm512_mul_pd(f, dB)));
  out[1] = ToByte(_mm512_add_pd(Yl, _mm512_mul_pd(f, dG)));
  out[2] = ToByte(_mm512_add_pd(Yl, _mm512_mul_pd(f, dR)));
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void FinishRowAvx512(uint8_t* p, const float* a2,
                                                                                     int w, const TCurves& c,
                                                                                     double f) {
  const TByteTable L1 = LoadTable(c.B1), L2 = LoadTable(c.B2);
  const __m512d c255 = _mm512_set1_pd(255), vf = _mm512_set1_pd(f);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    uint8_t* q = p + 3 * x;
    const __m512i bgr = SplitChannels(q);
    // L1 of blue, green, red and the brightness at once.
    const __m512i l1 = Lookup(L1, _mm512_inserti32x4(bgr, Brightness16(bgr), 3));
    __m512d ratio[2], l1y[2];
    ToDoubles(l1, 3, l1y[0], l1y[1]);
    ratio[0] = _mm512_div_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(a2 + x)), c255), l1y[0]);
    ratio[1] = _mm512_div_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(a2 + x + 8)), c255), l1y[1]);
    __m128i at[3];
    for (int k = 0; k < 3; ++k) {
      __m512d lo, hi;
      ToDoubles(l1, k, lo, hi);
      at[k] = ToBytes(CurveIndex(lo, ratio[0]), CurveIndex(hi, ratio[1]));
    }
    const __m512i l2 = Lookup(L2, Join(at[0], at[1], at[2]));
    __m512d B[2], G[2], R[2];
    ToDoubles(l2, 0, B[0], B[1]);
    ToDoubles(l2, 1, G[0], G[1]);
    ToDoubles(l2, 2, R[0], R[1]);
    __m256i lo[3], hi[3];
    Saturate8(B[0], G[0], R[0], vf, lo);
    Saturate8(B[1], G[1], R[1], vf, hi);
    JoinChannels(q, Join(ToBytes(lo[0], hi[0]), ToBytes(lo[1], hi[1]), ToBytes(lo[2], hi[2])));
  }
  FinishRowAvx2(p + 3 * x, a2 + x, w - x, c, f);
}

#pragma GCC diagnostic pop

void FinishRow(uint8_t* p, const float* a2, int w, const TCurves& c, double f) {
  if (CpuHasAvx512Vbmi())
    FinishRowAvx512(p, a2, w, c, f);
  else if (CpuHasAvx2Fma())
    FinishRowAvx2(p, a2, w, c, f);
  else
    FinishRowBody(p, a2, w, c, f);
}
void BrightnessRowInto(const uint8_t* p, float* v, int w, double& sum) {
  if (CpuHasAvx512Vbmi())
    BrightnessRowIntoAvx512(p, v, w, sum);
  else
    BrightnessRowIntoAvx2(p, v, w, sum);
}
void AdaptRowInto(const float* in, const float* blurred, float* out, int n, double& sum) {
  if (CpuHasAvx512Vbmi())
    AdaptRowIntoAvx512(in, blurred, out, n, sum);
  else
    AdaptRowIntoAvx2(in, blurred, out, n, sum);
}
#else
void FinishRow(uint8_t* p, const float* a2, int w, const TCurves& c, double f) { FinishRowBody(p, a2, w, c, f); }
void BrightnessRowInto(const uint8_t* p, float* v, int w, double& sum) { BrightnessRowIntoAvx2(p, v, w, sum); }
void AdaptRowInto(const float* in, const float* blurred, float* out, int n, double& sum) {
  AdaptRowIntoAvx2(in, blurred, out, n, sum);
}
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

struct TBlockFree {
  void operator()(uint8_t* block) const noexcept { FreeBlock(block); }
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
    std::copy(L1, L1 + 256, curves.B1);
    std::copy(L2, L2 + 256, curves.B2);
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
    // From the pixel memory, which keeps freed large blocks for reuse; not
    // cleared, as every value is written before it is read.
    const size_t bytes = sizeof(float) * (bmp->Width() + kBorder) * (bmp->Height() + kBorder);
    const std::unique_ptr<uint8_t, TBlockFree> V(AllocateUninitialisedBlock(bytes));
    const std::unique_ptr<uint8_t, TBlockFree> T(V ? AllocateUninitialisedBlock(bytes) : nullptr);
    if (V && T)
      TEnhancer(*this, *bmp, reinterpret_cast<float*>(V.get()), reinterpret_cast<float*>(T.get()))
          .Run(gamma, saturation);
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

}  // namespace zd
