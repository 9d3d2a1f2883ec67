// Row kernels over B, G, R pixels. The channels of a 24-bit row are interleaved,
// which keeps a compiler from vectorising per-pixel arithmetic well; the AVX2
// versions load 32 pixels (96 bytes) as two groups of 16, one per 128-bit lane,
// separate B, G and R with byte shuffles, and do the arithmetic on 16-bit lanes:
//   (B + G + R) div 3 = ((B + G + R) * 43691) >> 17 for every sum up to 765;
//   the weighted sum 8 B + 71 G + 21 R comes from two 16-bit multiply-adds;
//   that sum div 100 = (sum * 41944) >> 22 for every sum up to 25500.
// The last pixels of a row (fewer than 32) go through the plain code, so every
// width gives the same bytes as the plain version.
#include "processing/bgr_rows.h"

#include <array>
#include <cstring>

#include "model/ietypes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ZD_BGR_AVX2 1
#include <immintrin.h>
#endif

namespace zd {

// ---- plain versions ----------------------------------------------------------

void GreyAverageRowPlain(uint8_t* p, int width) {
  for (int x = 0; x < width; ++x, p += 3) {
    const uint32_t t = static_cast<uint32_t>(p[0]) + p[1] + p[2];
    p[0] = p[1] = p[2] = static_cast<uint8_t>(t / 3);
  }
}

void GreyLevelRowPlain(const uint8_t* p, uint8_t* grey, int width) {
  for (int x = 0; x < width; ++x, p += 3) grey[x] = GreyLevel(p[2], p[1], p[0]);
}

void ThresholdRowPlain(const uint8_t* p, uint8_t* bits, int width, int limit) {
  const int bytes = (width + 7) / 8;
  for (int xb = 0; xb < bytes; ++xb) {
    const int n = width - 8 * xb < 8 ? width - 8 * xb : 8;
    unsigned b = 0;
    for (int i = 0; i < n; ++i, p += 3)
      b |= static_cast<unsigned>(GreyWeightedSum(p[2], p[1], p[0]) >= limit) << (7 - i);
    bits[xb] = static_cast<uint8_t>(b);
  }
}

void SumChannelsRowPlain(const uint8_t* p, int width, TChannelSums& sums) {
  uint32_t b = 0, g = 0, r = 0;  // 2^23 pixels of 255 fit in 32 bits
  for (int x = 0; x < width; ++x, p += 3) {
    b += p[0];
    g += p[1];
    r += p[2];
  }
  sums.b += b;
  sums.g += g;
  sums.r += r;
}

// ---- AVX2 versions ---------------------------------------------------------------

#if defined(ZD_BGR_AVX2)

bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

namespace {

static_assert(kGreyWeightRed + kGreyWeightGreen + kGreyWeightBlue == 100);
static_assert(kGreyWeightBlue + kGreyWeightGreen < 128 && kGreyWeightRed < 128,
              "the weights are signed bytes of a multiply-add");

constexpr int kGroup = 32;  // pixels per step

// Shuffle masks. A lane holds 16 pixels (48 bytes) spread over three vectors;
// Gather[v][c] takes channel c of the pixels found in vector v to their place
// (other places get 0, so the three results are OR-ed together). With
// `reversed` each run of 8 pixels is placed in reverse order, so that a byte
// mask's bits come out with the leftmost pixel in the most significant bit.
struct TGatherMasks {
  alignas(32) uint8_t m[3][3][32];
};
constexpr TGatherMasks MakeGatherMasks(bool reversed) {
  TGatherMasks g{};
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 32; ++j) {
        const int k = j & 15;
        const int pixel = reversed ? (k & 8) | (7 - (k & 7)) : k;
        const int byte = 3 * pixel + c;
        g.m[v][c][j] = byte / 16 == v ? static_cast<uint8_t>(byte % 16) : 0x80;
      }
  return g;
}
constexpr TGatherMasks kGather = MakeGatherMasks(false);
constexpr TGatherMasks kGatherReversed = MakeGatherMasks(true);

// Spread[v] takes the grey of pixel (16 v + k) div 3 to byte k of vector v.
struct TSpreadMasks {
  alignas(32) uint8_t m[3][32];
};
constexpr TSpreadMasks MakeSpreadMasks() {
  TSpreadMasks s{};
  for (int v = 0; v < 3; ++v)
    for (int j = 0; j < 32; ++j) s.m[v][j] = static_cast<uint8_t>((16 * v + (j & 15)) / 3);
  return s;
}
constexpr TSpreadMasks kSpread = MakeSpreadMasks();

#define ZD_AVX2 __attribute__((target("avx2"), always_inline)) inline

ZD_AVX2 __m256i LoadMask(const uint8_t* m) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(m)); }

// Vector v of the 32 pixels at p: bytes 16 v.. of the first 16 pixels in the
// low lane, of the second 16 pixels in the high lane.
ZD_AVX2 __m256i LoadPart(const uint8_t* p, int v) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + 16 * v));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
ZD_AVX2 void StorePart(uint8_t* p, int v, __m256i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * v), _mm256_castsi256_si128(x));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48 + 16 * v), _mm256_extracti128_si256(x, 1));
}

struct TChannels {
  __m256i b, g, r;  // one byte a pixel: pixels 0..15 in the low lane, 16..31 in the high
};
ZD_AVX2 __m256i Gather(__m256i v0, __m256i v1, __m256i v2, const TGatherMasks& masks, int c) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, LoadMask(masks.m[0][c])),
                                         _mm256_shuffle_epi8(v1, LoadMask(masks.m[1][c]))),
                         _mm256_shuffle_epi8(v2, LoadMask(masks.m[2][c])));
}
ZD_AVX2 TChannels Separate(const uint8_t* p, const TGatherMasks& masks) {
  const __m256i v0 = LoadPart(p, 0), v1 = LoadPart(p, 1), v2 = LoadPart(p, 2);
  return {Gather(v0, v1, v2, masks, 0), Gather(v0, v1, v2, masks, 1), Gather(v0, v1, v2, masks, 2)};
}

// The weighted sums 8 B + 71 G + 21 R as 16-bit lanes: pixels 0..7 and 16..23 in
// `lo`, 8..15 and 24..31 in `hi` (the order that a 16-bit pack restores).
struct TWeighted {
  __m256i lo, hi;
};
ZD_AVX2 TWeighted WeightedSums(const TChannels& px) {
  const __m256i wBG = _mm256_set1_epi16(static_cast<int16_t>(kGreyWeightBlue | (kGreyWeightGreen << 8)));
  const __m256i wR = _mm256_set1_epi16(static_cast<int16_t>(kGreyWeightRed));
  const __m256i zero = _mm256_setzero_si256();
  return {_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(px.b, px.g), wBG),
                           _mm256_maddubs_epi16(_mm256_unpacklo_epi8(px.r, zero), wR)),
          _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(px.b, px.g), wBG),
                           _mm256_maddubs_epi16(_mm256_unpackhi_epi8(px.r, zero), wR))};
}

// (b + g + r) div 3 of 16-bit lanes.
ZD_AVX2 __m256i Average(__m256i b, __m256i g, __m256i r) {
  const __m256i t = _mm256_add_epi16(_mm256_add_epi16(b, g), r);
  return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(static_cast<int16_t>(43691))), 1);
}

// The sum of the four 64-bit lanes.
ZD_AVX2 uint64_t Total(__m256i v) {
  alignas(32) uint64_t q[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
  return q[0] + q[1] + q[2] + q[3];
}

__attribute__((target("avx2"))) void GreyAverageRowAvx2(uint8_t* p, int width) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const TChannels px = Separate(p, kGather);
    const __m256i lo = Average(_mm256_unpacklo_epi8(px.b, zero), _mm256_unpacklo_epi8(px.g, zero),
                               _mm256_unpacklo_epi8(px.r, zero));
    const __m256i hi = Average(_mm256_unpackhi_epi8(px.b, zero), _mm256_unpackhi_epi8(px.g, zero),
                               _mm256_unpackhi_epi8(px.r, zero));
    const __m256i grey = _mm256_packus_epi16(lo, hi);
    for (int v = 0; v < 3; ++v) StorePart(p, v, _mm256_shuffle_epi8(grey, LoadMask(kSpread.m[v])));
  }
  GreyAverageRowPlain(p, width - x);
}

__attribute__((target("avx2"))) void GreyLevelRowAvx2(const uint8_t* p, uint8_t* grey, int width) {
  const __m256i hundredth = _mm256_set1_epi16(static_cast<int16_t>(41944));
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const TWeighted w = WeightedSums(Separate(p, kGather));
    const __m256i lo = _mm256_srli_epi16(_mm256_mulhi_epu16(w.lo, hundredth), 6);
    const __m256i hi = _mm256_srli_epi16(_mm256_mulhi_epu16(w.hi, hundredth), 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), _mm256_packus_epi16(lo, hi));
  }
  GreyLevelRowPlain(p, grey + x, width - x);
}

__attribute__((target("avx2"))) void ThresholdRowAvx2(const uint8_t* p, uint8_t* bits, int width, int limit) {
  const __m256i below = _mm256_set1_epi16(static_cast<int16_t>(limit - 1));
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const TWeighted w = WeightedSums(Separate(p, kGatherReversed));
    const __m256i white = _mm256_packs_epi16(_mm256_cmpgt_epi16(w.lo, below), _mm256_cmpgt_epi16(w.hi, below));
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(white));
    const uint8_t out[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                            static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)};
    std::memcpy(bits + x / 8, out, 4);
  }
  ThresholdRowPlain(p, bits + x / 8, width - x, limit);
}

__attribute__((target("avx2"))) void SumChannelsRowAvx2(const uint8_t* p, int width, TChannelSums& sums) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i b = zero, g = zero, r = zero;  // four 64-bit sums each
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const TChannels px = Separate(p, kGather);
    b = _mm256_add_epi64(b, _mm256_sad_epu8(px.b, zero));
    g = _mm256_add_epi64(g, _mm256_sad_epu8(px.g, zero));
    r = _mm256_add_epi64(r, _mm256_sad_epu8(px.r, zero));
  }
  sums.b += Total(b);
  sums.g += Total(g);
  sums.r += Total(r);
  SumChannelsRowPlain(p, width - x, sums);
}

}  // namespace

void GreyAverageRow(uint8_t* bgr, int width) {
  if (CpuHasAvx2())
    GreyAverageRowAvx2(bgr, width);
  else
    GreyAverageRowPlain(bgr, width);
}
void GreyLevelRow(const uint8_t* bgr, uint8_t* grey, int width) {
  if (CpuHasAvx2())
    GreyLevelRowAvx2(bgr, grey, width);
  else
    GreyLevelRowPlain(bgr, grey, width);
}
void ThresholdRow(const uint8_t* bgr, uint8_t* bits, int width, int limit) {
  if (CpuHasAvx2())
    ThresholdRowAvx2(bgr, bits, width, limit);
  else
    ThresholdRowPlain(bgr, bits, width, limit);
}
void SumChannelsRow(const uint8_t* bgr, int width, TChannelSums& sums) {
  if (CpuHasAvx2())
    SumChannelsRowAvx2(bgr, width, sums);
  else
    SumChannelsRowPlain(bgr, width, sums);
}

#else  // no AVX2 on this target: the plain versions only

bool CpuHasAvx2() { return false; }
void GreyAverageRow(uint8_t* bgr, int width) { GreyAverageRowPlain(bgr, width); }
void GreyLevelRow(const uint8_t* bgr, uint8_t* grey, int width) { GreyLevelRowPlain(bgr, grey, width); }
void ThresholdRow(const uint8_t* bgr, uint8_t* bits, int width, int limit) {
  ThresholdRowPlain(bgr, bits, width, limit);
}
void SumChannelsRow(const uint8_t* bgr, int width, TChannelSums& sums) { SumChannelsRowPlain(bgr, width, sums); }

#endif

}  // namespace zd
