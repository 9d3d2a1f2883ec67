// RenderToTIEBitmap: draws a bitmap, or a rectangle of it, into a rectangle of a
// 24-bit picture, at any scale. Layer pixels are picked by nearest neighbour and
// combined with what lies beneath them by the blend operation (normal or
// darken), the layer's opacity and its per-pixel alpha. The compositor draws
// every layer through it, so the saved picture and the screen agree.
//
// The work is split so that the inner loops stay simple: the destination
// rectangle is clipped once, the column and row maps are built once per call,
// each source row is turned into a run of 24-bit pixels (by the source format,
// once per distinct source row), and the run is combined with the destination
// row by one of a few byte loops that the compiler vectorises. An opaque normal
// 24-bit layer at 100 % is a plain row copy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layers/ieimageview.h"

namespace zd {
namespace {

// ---- combining a run of channel bytes with the destination -----------------
//
// Weighted blend: d + floor((v - d) * w / 256). Split by the sign of v - d it
// becomes d + ((v - d) * w >> 8) when v >= d and d - (((d - v) * w + 255) >> 8)
// when v < d; both products fit 16 unsigned bits, so the loops run on 16-bit
// lanes. Darken (ielMIN) has v = min(s, d) <= d and needs only the second form.

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ZD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZD_VECTOR_CLONES
#endif

ZD_VECTOR_CLONES
void DarkenRun(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = std::min(d[i], s[i]);
}

ZD_VECTOR_CLONES
void MixNormalRun(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint16_t w) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t dv = d[i], sv = s[i];
    const uint16_t up = static_cast<uint16_t>(std::max(sv, dv) - dv);
    const uint16_t down = static_cast<uint16_t>(dv - std::min(sv, dv));
    d[i] = static_cast<uint8_t>(dv + static_cast<uint16_t>(up * w) / 256 -
                                static_cast<uint16_t>(down * w + 255) / 256);
  }
}

ZD_VECTOR_CLONES
void MixDarkenRun(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint16_t w) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t dv = d[i], sv = s[i];
    const uint16_t down = static_cast<uint16_t>(dv - std::min(sv, dv));
    d[i] = static_cast<uint8_t>(dv - static_cast<uint16_t>(down * w + 255) / 256);
  }
}

// The same with one weight per channel byte (per-pixel alpha).
ZD_VECTOR_CLONES
void MixNormalRunWeights(uint8_t* __restrict d, const uint8_t* __restrict s,
                         const uint8_t* __restrict w, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t dv = d[i], sv = s[i], wv = w[i];
    const uint16_t up = static_cast<uint16_t>(std::max(sv, dv) - dv);
    const uint16_t down = static_cast<uint16_t>(dv - std::min(sv, dv));
    d[i] = static_cast<uint8_t>(dv + static_cast<uint16_t>(up * wv) / 256 -
                                static_cast<uint16_t>(down * wv + 255) / 256);
  }
}

ZD_VECTOR_CLONES
void MixDarkenRunWeights(uint8_t* __restrict d, const uint8_t* __restrict s,
                         const uint8_t* __restrict w, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t dv = d[i], sv = s[i], wv = w[i];
    const uint16_t down = static_cast<uint16_t>(dv - std::min(sv, dv));
    d[i] = static_cast<uint8_t>(dv - static_cast<uint16_t>(down * wv + 255) / 256);
  }
}

// ---- reading source pixels by format ---------------------------------------

// One pixel of a source row as blue, green, red.
template <TIEPixelFormat F>
inline void PixelAt(const uint8_t* row, int col, const TRGB* palette, uint8_t* out);

template <>
inline void PixelAt<ie24RGB>(const uint8_t* row, int col, const TRGB*, uint8_t* out) {
  const uint8_t* p = row + 3 * static_cast<size_t>(col);
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
}
template <>
inline void PixelAt<ie32RGB>(const uint8_t* row, int col, const TRGB*, uint8_t* out) {
  const uint8_t* p = row + 4 * static_cast<size_t>(col);  // the fourth byte is ignored
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
}
template <>
inline void PixelAt<ie8g>(const uint8_t* row, int col, const TRGB*, uint8_t* out) {
  out[0] = out[1] = out[2] = row[col];
}
template <>
inline void PixelAt<ie8p>(const uint8_t* row, int col, const TRGB* palette, uint8_t* out) {
  const TRGB& c = palette[row[col]];
  out[0] = c.b;
  out[1] = c.g;
  out[2] = c.r;
}
template <>
inline void PixelAt<ie1g>(const uint8_t* row, int col, const TRGB*, uint8_t* out) {
  const uint8_t v = ((row[col >> 3] >> (7 - (col & 7))) & 1) ? 255 : 0;  // set bit: white
  out[0] = out[1] = out[2] = v;
}

// Turns the mapped columns of a source row into a run of 24-bit pixels.
template <TIEPixelFormat F>
void FetchRun(const uint8_t* row, const int* cols, int n, bool contiguous, const TRGB* palette,
              uint8_t* out) {
  if constexpr (F == ie1g) {
    // Whole bytes of a 1-bit row expand eight pixels at a time through the table.
    if (contiguous && (cols[0] & 7) == 0) {
      ExpandBitsTo24(row + (cols[0] >> 3), out, n);
      return;
    }
  }
  if (contiguous) {
    const int c0 = cols[0];
    for (int i = 0; i < n; ++i) PixelAt<F>(row, c0 + i, palette, out + 3 * static_cast<size_t>(i));
  } else {
    for (int i = 0; i < n; ++i) PixelAt<F>(row, cols[i], palette, out + 3 * static_cast<size_t>(i));
  }
}

// Everything a call needs once its rectangle is known.
struct RenderPlan {
  TIEBitmap* source = nullptr;
  TIEBitmap* dest = nullptr;
  TIEBitmap* alpha = nullptr;  // only when the per-pixel alpha is honoured
  int sourceWidth = 0;
  int x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // covered destination columns and rows, inclusive
  std::vector<int> cols;               // source column of destination column x1 + i
  std::vector<int> rows;               // source row of destination row y1 + j
  bool contiguous = false;             // cols[i] == cols[0] + i for every i
  uint16_t transparency = 255;
  bool weighted = false;
  bool darken = false;
  TRGB palette[256] = {};
};

// Weights of one source row: min(opacity, alpha) for every covered column,
// repeated for the three channel bytes. An alpha channel smaller than the image
// counts as opaque where it has no pixels.
void FetchWeights(RenderPlan& p, int sourceRow, std::vector<uint8_t>& alphaRow, uint8_t* out) {
  TIEBitmap& alpha = *p.alpha;
  const int aw = alpha.Width(), ah = alpha.Height();
  const uint8_t* arow;
  if (aw >= p.sourceWidth && sourceRow < ah) {
    arow = alpha.Scanline(sourceRow);
  } else {
    alphaRow.assign(p.sourceWidth, 255);
    if (sourceRow < ah) std::memcpy(alphaRow.data(), alpha.Scanline(sourceRow), std::min(aw, p.sourceWidth));
    arow = alphaRow.data();
  }
  const int n = p.x2 - p.x1 + 1;
  const uint8_t t = static_cast<uint8_t>(p.transparency);
  for (int i = 0; i < n; ++i) {
    const uint8_t w = std::min(t, arow[p.cols[i]]);
    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = w;
  }
}

template <TIEPixelFormat F>
void DrawRows(RenderPlan& p) {
  const int n = p.x2 - p.x1 + 1;
  const size_t bytes = 3 * static_cast<size_t>(n);
  // A contiguous 24-bit source is combined straight from its own row.
  const bool direct = F == ie24RGB && p.contiguous;
  std::vector<uint8_t> run(direct ? 0 : bytes);
  std::vector<uint8_t> weights(p.alpha ? bytes : 0);
  std::vector<uint8_t> alphaRow;
  int runRow = -1, weightRow = -1;  // source rows whose run and weights are held

  for (int y = p.y1; y <= p.y2; ++y) {
    const int sy = p.rows[y - p.y1];
    uint8_t* d = p.dest->Scanline(y) + 3 * static_cast<size_t>(p.x1);
    const uint8_t* s;
    if (direct) {
      s = p.source->Scanline(sy) + 3 * static_cast<size_t>(p.cols[0]);
    } else {
      if (sy != runRow) {  // rows repeat when the layer is enlarged
        FetchRun<F>(p.source->Scanline(sy), p.cols.data(), n, p.contiguous, p.palette, run.data());
        runRow = sy;
      }
      s = run.data();
    }

    if (!p.weighted) {
      if (p.darken)
        DarkenRun(d, s, bytes);
      else
        std::memcpy(d, s, bytes);
    } else if (!p.alpha) {
      if (p.darken)
        MixDarkenRun(d, s, bytes, p.transparency);
      else
        MixNormalRun(d, s, bytes, p.transparency);
    } else {
      if (sy != weightRow) {
        FetchWeights(p, sy, alphaRow, weights.data());
        weightRow = sy;
      }
      if (p.darken)
        MixDarkenRunWeights(d, s, weights.data(), bytes);
      else
        MixNormalRunWeights(d, s, weights.data(), bytes);
    }
  }
}

int64_t ToInt64(double v) {
  // Saturates instead of overflowing on absurd rectangles.
  if (!(v > -9.0e18)) return v != v ? 0 : INT64_MIN / 2;
  if (v > 9.0e18) return INT64_MAX / 2;
  return static_cast<int64_t>(v);
}

int64_t Limit(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst,
                       int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha, int transparency,
                       TIERenderOperation renderOperation, const std::optional<TRect>& updRect) {
  if (&source == &dest) return;  // a bitmap is never drawn onto itself
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  if (dest.PixelFormat() != ie24RGB) return;
  const int W = dest.Width(), H = dest.Height();
  if (yDst > H - 1 || xDst > W - 1) return;

  const TIEPixelFormat format = source.PixelFormat();
  const int SW = source.Width(), SH = source.Height();
  if (SW <= 0 || SH <= 0 || W <= 0 || H <= 0) return;
  if (format != ie24RGB && format != ie32RGB && format != ie1g && format != ie8g && format != ie8p)
    return;
  if (format == ie8p && source.PaletteLength() == 0) return;  // no colours to draw with

  // Clipping, with the scale ratios of the rectangles as given.
  int64_t xd = xDst, yd = yDst, dxd = dxDst, dyd = dyDst;
  int64_t xs = xSrc, ys = ySrc, dxs = dxSrc, dys = dySrc;
  const double rx = static_cast<double>(dxs) / static_cast<double>(dxd);
  const double ry = static_cast<double>(dys) / static_cast<double>(dyd);
  if (yd < 0) {
    const int64_t k = -yd;
    const int64_t q = ToInt64(RoundHalfEven(static_cast<double>(k) * ry));
    ys += q;
    dys -= q;
    dyd -= k;
    yd = 0;
  }
  if (yd + dyd > H) {
    const int64_t k = yd + dyd - H;
    dys -= ToInt64(std::trunc(static_cast<double>(k) * ry));
    dyd = H - yd;
  }
  if (xd < 0) {
    const int64_t k = -xd;
    const int64_t q = ToInt64(RoundHalfEven(static_cast<double>(k) * rx));
    xs += q;
    dxs -= q;
    dxd -= k;
    xd = 0;
  }
  if (xd + dxd > W) {
    const int64_t k = xd + dxd - W;
    dxs -= ToInt64(std::trunc(static_cast<double>(k) * rx));
    dxd = W - xd;
  }
  xd = Limit(xd, 0, W - 1);
  yd = Limit(yd, 0, H - 1);
  dxd = Limit(dxd, 0, W);
  dyd = Limit(dyd, 0, H);
  xs = Limit(xs, 0, SW - 1);
  ys = Limit(ys, 0, SH - 1);
  dxs = Limit(dxs, 0, SW);
  dys = Limit(dys, 0, SH);
  if (dxd == 0 || dyd == 0 || dxs == 0 || dys == 0) return;

  // Covered destination area, limited to the update rectangle.
  int64_t x1 = xd, x2 = xd + dxd - 1, y1 = yd, y2 = yd + dyd - 1;
  if (updRect) {
    x1 = std::max<int64_t>(x1, updRect->Left);
    x2 = std::min<int64_t>(x2, updRect->Right);
    y1 = std::max<int64_t>(y1, updRect->Top);
    y2 = std::min<int64_t>(y2, updRect->Bottom);
  }
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, W - 1);
  y2 = std::min<int64_t>(y2, H - 1);
  if (x1 > x2 || y1 > y2) return;

  RenderPlan p;
  p.transparency = static_cast<uint16_t>(std::clamp(transparency, 0, 255));
  const bool alphaHonoured = enableAlpha && source.HasAlphaChannel() && source.AlphaChannel() &&
                             !source.AlphaChannel()->Full();
  if (p.transparency == 0) return;  // every weight is 0: nothing changes
  p.weighted = p.transparency < 255 || alphaHonoured;
  p.alpha = alphaHonoured ? source.AlphaChannel() : nullptr;
  // Only colour layers blend; 1-bit, grey and palette layers are drawn as normal.
  p.darken = renderOperation == ielMIN && (format == ie24RGB || format == ie32RGB);
  p.source = &source;
  p.dest = &dest;
  p.sourceWidth = SW;
  p.x1 = static_cast<int>(x1);
  p.x2 = static_cast<int>(x2);
  p.y1 = static_cast<int>(y1);
  p.y2 = static_cast<int>(y2);

  // Column and row maps: nearest neighbour, the fraction dropped.
  p.cols.resize(static_cast<size_t>(x2 - x1 + 1));
  for (int64_t x = x1; x <= x2; ++x) {
    const double c = std::trunc(static_cast<double>(x - xd) * rx + static_cast<double>(xs));
    p.cols[x - x1] = static_cast<int>(std::clamp(c, 0.0, static_cast<double>(SW - 1)));
  }
  p.rows.resize(static_cast<size_t>(y2 - y1 + 1));
  for (int64_t y = y1; y <= y2; ++y) {
    const double r = std::trunc(static_cast<double>(y - yd) * ry + static_cast<double>(ys));
    p.rows[y - y1] = static_cast<int>(std::clamp(r, 0.0, static_cast<double>(SH - 1)));
  }
  p.contiguous = true;
  for (size_t i = 1; i < p.cols.size() && p.contiguous; ++i)
    p.contiguous = p.cols[i] == p.cols[0] + static_cast<int>(i);

  if (format == ie8p) {
    const int n = std::min(source.PaletteLength(), 256);
    for (int i = 0; i < n; ++i) p.palette[i] = source.Palette(i);  // the rest stays black
  }

  switch (format) {
    case ie24RGB: DrawRows<ie24RGB>(p); break;
    case ie32RGB: DrawRows<ie32RGB>(p); break;
    case ie8g: DrawRows<ie8g>(p); break;
    case ie8p: DrawRows<ie8p>(p); break;
    case ie1g: DrawRows<ie1g>(p); break;
    default: break;
  }
}

}  // namespace zd
