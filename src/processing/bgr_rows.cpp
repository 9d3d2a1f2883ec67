// Row kernels over B, G, R pixels. The channels of a 24-bit row are interleaved,
// which keeps a compiler from vectorising per-pixel arithmetic well; the AVX2
// versions load 32 pixels (96 bytes) as two groups of 16, one per 128-bit lane,
// gather (B, G) and (R, 0) byte pairs with byte shuffles, and do the arithmetic
// on 16-bit lanes:
//   (B + G + R) div 3 = ((B + G + R) * 43691) >> 17 for every sum up to 765;
//   B + G + R and 8 B + 71 G + 21 R come from 16-bit multiply-adds of the pairs;
//   that sum div 100 = (sum * 41944) >> 22 for every sum up to 25500.
// The last pixels of a row (fewer than 32) go through the plain code, so every
// width gives the same bytes as the plain version.
#include "processing/bgr_rows.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "model/ietypes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ZD_BGR_AVX2 1
#include <immintrin.h>
#endif

namespace zd {

// ---- plain versions ----------------------------------------------------------

void GreyAverageRowPlain(const uint8_t* p, uint8_t* q, int width) {
  for (int x = 0; x < width; ++x, p += 3, q += 3) {
    const uint32_t t = static_cast<uint32_t>(p[0]) + p[1] + p[2];
    q[0] = q[1] = q[2] = static_cast<uint8_t>(t / 3);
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

void MapChannelsRowPlain(const uint8_t* p, uint8_t* q, int width, const uint8_t tb[256], const uint8_t tg[256],
                         const uint8_t tr[256]) {
  for (int x = 0; x < width; ++x, p += 3, q += 3) {
    const uint8_t b = p[0], g = p[1], r = p[2];
    q[0] = tb[b];
    q[1] = tg[g];
    q[2] = tr[r];
  }
}

void CellRowPlain(const uint8_t* p, uint16_t* cells, int width) {
  for (int x = 0; x < width; ++x, p += 3)
    cells[x] = static_cast<uint16_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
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

namespace {
// True when the environment variable `name` is set to something other than
// empty or "0".
bool TurnedOff(const char* name) {
  const char* off = std::getenv(name);
  return off && *off && std::strcmp(off, "0") != 0;
}
}  // namespace

// ZD_NO_AVX2=1 in the environment turns the AVX2 code off (and with it the
// AVX-512 code), so that the plain code can be tested on any machine;
// ZD_NO_AVX512=1 turns off the AVX-512 code only.
bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && !TurnedOff("ZD_NO_AVX2");
  return has;
}
bool CpuHasAvx512bw() {
  static const bool has = CpuHasAvx2() && __builtin_cpu_supports("avx512bw") && !TurnedOff("ZD_NO_AVX512");
  return has;
}
bool CpuHasAvx2Fma() {
  static const bool has = CpuHasAvx2() && __builtin_cpu_supports("fma");
  return has;
}
bool CpuHasAvx512Vbmi() {
  static const bool has = CpuHasAvx2Fma() && CpuHasAvx512bw() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return has;
}

namespace {

static_assert(kGreyWeightRed + kGreyWeightGreen + kGreyWeightBlue == 100);
static_assert(kGreyWeightBlue + kGreyWeightGreen < 128 && kGreyWeightRed < 128,
              "the weights are signed bytes of a multiply-add");

constexpr int kGroup = 32;  // pixels per step

// A 128-bit lane holds 16 pixels (48 bytes) spread over three vectors. The
// pair masks gather, for 8 of them, either the (B, G) pairs or (R, 0) pairs into
// 16-bit lanes, ready for a multiply-add: Pairs[half][kind][v] takes the bytes
// found in vector v (other places get 0, and the two vectors that hold the 24
// bytes are OR-ed). With `reversed` the 8 pixels are placed in reverse order,
// so that a byte mask's bits come out with the leftmost pixel in the most
// significant bit.
struct TPairMasks {
  alignas(32) uint8_t m[2][2][3][32];
};
constexpr TPairMasks MakePairMasks(bool reversed) {
  TPairMasks g{};
  for (int half = 0; half < 2; ++half)
    for (int kind = 0; kind < 2; ++kind)
      for (int v = 0; v < 3; ++v)
        for (int j = 0; j < 32; ++j) {
          const int lane = (j & 15) / 2, second = j & 1;
          const int pixel = 8 * half + (reversed ? 7 - lane : lane);
          // kind 0: B then G; kind 1: R then nothing.
          const int byte = kind == 0 ? 3 * pixel + second : (second ? -1 : 3 * pixel + 2);
          g.m[half][kind][v][j] = byte >= 0 && byte / 16 == v ? static_cast<uint8_t>(byte % 16) : 0x80;
        }
  return g;
}
constexpr TPairMasks kPairs = MakePairMasks(false);
constexpr TPairMasks kPairsReversed = MakePairMasks(true);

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

// The pairs of pixels 0..7 (half 0) or 8..15 (half 1) of each lane: those
// pixels' 24 bytes lie in vectors `half` and `half + 1`.
ZD_AVX2 __m256i Pairs(const __m256i* v, const TPairMasks& masks, int half, int kind) {
  return _mm256_or_si256(_mm256_shuffle_epi8(v[half], LoadMask(masks.m[half][kind][half])),
                         _mm256_shuffle_epi8(v[half + 1], LoadMask(masks.m[half][kind][half + 1])));
}

// 16-bit lanes of 32 pixels: pixels 0..7 and 16..23 in `lo`, 8..15 and 24..31 in
// `hi` (the order that a 16-bit pack restores), or their reversal in runs of 8.
struct TPixelWords {
  __m256i lo, hi;
};

// The weighted sums 8 B + 71 G + 21 R of one half.
ZD_AVX2 __m256i WeightedSum(const __m256i* v, const TPairMasks& masks, int half) {
  const __m256i wBG = _mm256_set1_epi16(static_cast<int16_t>(kGreyWeightBlue | (kGreyWeightGreen << 8)));
  const __m256i wR = _mm256_set1_epi16(static_cast<int16_t>(kGreyWeightRed));
  return _mm256_add_epi16(_mm256_maddubs_epi16(Pairs(v, masks, half, 0), wBG),
                          _mm256_maddubs_epi16(Pairs(v, masks, half, 1), wR));
}
ZD_AVX2 TPixelWords WeightedSums(const uint8_t* p, const TPairMasks& masks) {
  const __m256i v[3] = {LoadPart(p, 0), LoadPart(p, 1), LoadPart(p, 2)};
  return {WeightedSum(v, masks, 0), WeightedSum(v, masks, 1)};
}

// The channel sums B + G + R of one half; the (R, 0) pairs are R as 16-bit lanes already.
ZD_AVX2 __m256i ChannelSum(const __m256i* v, int half) {
  return _mm256_add_epi16(_mm256_maddubs_epi16(Pairs(v, kPairs, half, 0), _mm256_set1_epi16(0x0101)),
                          Pairs(v, kPairs, half, 1));
}

__attribute__((target("avx2"))) void GreyAverageRowAvx2(const uint8_t* p, uint8_t* q, int width) {
  const __m256i third = _mm256_set1_epi16(static_cast<int16_t>(43691));
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup, q += 3 * kGroup) {
    const __m256i v[3] = {LoadPart(p, 0), LoadPart(p, 1), LoadPart(p, 2)};
    const TPixelWords t = {ChannelSum(v, 0), ChannelSum(v, 1)};
    const __m256i lo = _mm256_srli_epi16(_mm256_mulhi_epu16(t.lo, third), 1);
    const __m256i hi = _mm256_srli_epi16(_mm256_mulhi_epu16(t.hi, third), 1);
    const __m256i grey = _mm256_packus_epi16(lo, hi);
    for (int k = 0; k < 3; ++k) StorePart(q, k, _mm256_shuffle_epi8(grey, LoadMask(kSpread.m[k])));
  }
  GreyAverageRowPlain(p, q, width - x);
}

__attribute__((target("avx2"))) void GreyLevelRowAvx2(const uint8_t* p, uint8_t* grey, int width) {
  const __m256i hundredth = _mm256_set1_epi16(static_cast<int16_t>(41944));
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const TPixelWords w = WeightedSums(p, kPairs);
    const __m256i lo = _mm256_srli_epi16(_mm256_mulhi_epu16(w.lo, hundredth), 6);
    const __m256i hi = _mm256_srli_epi16(_mm256_mulhi_epu16(w.hi, hundredth), 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), _mm256_packus_epi16(lo, hi));
  }
  GreyLevelRowPlain(p, grey + x, width - x);
}

// The cells of one half: B >> 3 and G >> 3 of the (B, G) pairs by a 16-bit
// shift that keeps 5 bits of each byte, joined by a multiply-add, and R >> 3
// moved to bits 10..14.
ZD_AVX2 __m256i Cells(const __m256i* v, int half) {
  const __m256i bg = _mm256_and_si256(_mm256_srli_epi16(Pairs(v, kPairs, half, 0), 3), _mm256_set1_epi16(0x1F1F));
  const __m256i r = _mm256_slli_epi16(_mm256_srli_epi16(Pairs(v, kPairs, half, 1), 3), 10);
  return _mm256_add_epi16(_mm256_maddubs_epi16(bg, _mm256_set1_epi16(0x2001)), r);
}

__attribute__((target("avx2"))) void CellRowAvx2(const uint8_t* p, uint16_t* cells, int width) {
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const __m256i v[3] = {LoadPart(p, 0), LoadPart(p, 1), LoadPart(p, 2)};
    const __m256i lo = Cells(v, 0), hi = Cells(v, 1);  // pixels 0..7, 16..23 and 8..15, 24..31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + x + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  CellRowPlain(p, cells + x, width - x);
}

__attribute__((target("avx2"))) void ThresholdRowAvx2(const uint8_t* p, uint8_t* bits, int width, int limit) {
  const __m256i below = _mm256_set1_epi16(static_cast<int16_t>(limit - 1));
  int x = 0;
  for (; x + kGroup <= width; x += kGroup, p += 3 * kGroup) {
    const TPixelWords w = WeightedSums(p, kPairsReversed);
    const __m256i white = _mm256_packs_epi16(_mm256_cmpgt_epi16(w.lo, below), _mm256_cmpgt_epi16(w.hi, below));
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(white));
    const uint8_t out[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                            static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)};
    std::memcpy(bits + x / 8, out, 4);
  }
  ThresholdRowPlain(p, bits + x / 8, width - x, limit);
}

// The channel sums need no separation: the bytes of 32 pixels (96 bytes, three
// plain vectors) are added up as 16-bit lanes of even and odd bytes, and every
// lane always holds the same channel. 256 steps fit in 16 bits; then the lanes
// are added to the totals by channel.
__attribute__((target("avx2"))) void SumChannelsRowAvx2(const uint8_t* p, int width, TChannelSums& sums) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  uint64_t total[3] = {0, 0, 0};
  int x = 0;
  while (x + kGroup <= width) {
    __m256i acc[6];
    for (__m256i& a : acc) a = _mm256_setzero_si256();
    for (int steps = 0; steps < 256 && x + kGroup <= width; ++steps, x += kGroup, p += 3 * kGroup)
      for (int k = 0; k < 3; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        acc[2 * k] = _mm256_add_epi16(acc[2 * k], _mm256_and_si256(v, low));
        acc[2 * k + 1] = _mm256_add_epi16(acc[2 * k + 1], _mm256_srli_epi16(v, 8));
      }
    for (int k = 0; k < 3; ++k)
      for (int odd = 0; odd < 2; ++odd) {
        alignas(32) uint16_t lanes[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[2 * k + odd]);
        for (int j = 0; j < 16; ++j) total[(32 * k + 2 * j + odd) % 3] += lanes[j];
      }
  }
  sums.b += total[0];
  sums.g += total[1];
  sums.r += total[2];
  SumChannelsRowPlain(p, width - x, sums);
}

}  // namespace

// One 256-byte table as four registers; Look(v) maps the 64 bytes of v: the
// low seven bits pick from one half, the top bit picks the half.
struct TByteTable512 {
  __m512i q[4];
};
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline TByteTable512 LoadTable(const uint8_t* t) {
  TByteTable512 r;
  for (int i = 0; i < 4; ++i) r.q[i] = _mm512_loadu_si512(t + 64 * i);
  return r;
}
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Look(const TByteTable512& t, __m512i v) {
  const __m512i low = _mm512_permutex2var_epi8(t.q[0], v, t.q[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.q[2], v, t.q[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapChannelsRowVbmi(
    const uint8_t* p, uint8_t* q, int width, const uint8_t tb[256], const uint8_t tg[256], const uint8_t tr[256]) {
  const TByteTable512 b = LoadTable(tb), g = LoadTable(tg), r = LoadTable(tr);
  // 64 pixels are three registers; byte j of register k is channel (64 k + j) mod 3.
  __mmask64 green[3] = {0, 0, 0}, red[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 64; ++j) {
      const int channel = (64 * k + j) % 3;
      if (channel == 1) green[k] |= __mmask64{1} << j;
      if (channel == 2) red[k] |= __mmask64{1} << j;
    }
  int x = 0;
  for (; x + 64 <= width; x += 64, p += 192, q += 192)
    for (int k = 0; k < 3; ++k) {
      const __m512i v = _mm512_loadu_si512(p + 64 * k);
      __m512i out = _mm512_mask_blend_epi8(green[k], Look(b, v), Look(g, v));
      out = _mm512_mask_blend_epi8(red[k], out, Look(r, v));
      _mm512_storeu_si512(q + 64 * k, out);
    }
  MapChannelsRowPlain(p, q, width - x, tb, tg, tr);
}

void MapChannelsRow(const uint8_t* bgr, uint8_t* out, int width, const uint8_t tb[256], const uint8_t tg[256],
                    const uint8_t tr[256]) {
  if (CpuHasAvx512Vbmi())
    MapChannelsRowVbmi(bgr, out, width, tb, tg, tr);
  else
    MapChannelsRowPlain(bgr, out, width, tb, tg, tr);
}
void GreyAverageRow(const uint8_t* bgr, uint8_t* out, int width) {
  if (CpuHasAvx2())
    GreyAverageRowAvx2(bgr, out, width);
  else
    GreyAverageRowPlain(bgr, out, width);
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
void CellRow(const uint8_t* bgr, uint16_t* cells, int width) {
  if (CpuHasAvx2())
    CellRowAvx2(bgr, cells, width);
  else
    CellRowPlain(bgr, cells, width);
}
void SumChannelsRow(const uint8_t* bgr, int width, TChannelSums& sums) {
  if (CpuHasAvx2())
    SumChannelsRowAvx2(bgr, width, sums);
  else
    SumChannelsRowPlain(bgr, width, sums);
}

#else  // no AVX2 on this target: the plain versions only

bool CpuHasAvx2() { return false; }
bool CpuHasAvx512bw() { return false; }
bool CpuHasAvx2Fma() { return false; }
bool CpuHasAvx512Vbmi() { return false; }
void MapChannelsRow(const uint8_t* bgr, uint8_t* out, int width, const uint8_t tb[256], const uint8_t tg[256],
                    const uint8_t tr[256]) {
  MapChannelsRowPlain(bgr, out, width, tb, tg, tr);
}
void GreyAverageRow(const uint8_t* bgr, uint8_t* out, int width) { GreyAverageRowPlain(bgr, out, width); }
void GreyLevelRow(const uint8_t* bgr, uint8_t* grey, int width) { GreyLevelRowPlain(bgr, grey, width); }
void ThresholdRow(const uint8_t* bgr, uint8_t* bits, int width, int limit) {
  ThresholdRowPlain(bgr, bits, width, limit);
}
void CellRow(const uint8_t* bgr, uint16_t* cells, int width) { CellRowPlain(bgr, cells, width); }
void SumChannelsRow(const uint8_t* bgr, int width, TChannelSums& sums) { SumChannelsRowPlain(bgr, width, sums); }

#endif

}  // namespace zd
