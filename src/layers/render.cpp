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

#include "layers/render_plan.h"

namespace zd {
namespace {

// ---- combining a run of channel bytes with the destination -----------------
//
// Weighted blend: d + floor((v - d) * w / 256). Since d is a whole number this
// equals floor((d * (256 - w) + v * w) / 256), where both products are
// non-negative and their sum is at most 255 * 256: the loops run on unsigned
// 16-bit lanes with two multiplications and a shift per byte. Darken (ielMIN)
// uses v = min(s, d).

// (Not under ThreadSanitizer, whose instrumented clone resolvers would run
// before the sanitizer is ready.)
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define ZD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZD_VECTOR_CLONES
#endif

inline uint8_t Mix(uint16_t d, uint16_t v, uint16_t w) {
  return static_cast<uint8_t>(static_cast<uint16_t>(d * static_cast<uint16_t>(256 - w) + v * w) >> 8);
}

ZD_VECTOR_CLONES
void DarkenRun(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = std::min(d[i], s[i]);
}

ZD_VECTOR_CLONES
void MixNormalRun(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint16_t w) {
  for (size_t i = 0; i < n; ++i) d[i] = Mix(d[i], s[i], w);
}

ZD_VECTOR_CLONES
void MixDarkenRun(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, uint16_t w) {
  for (size_t i = 0; i < n; ++i) d[i] = Mix(d[i], std::min(s[i], d[i]), w);
}

// The same with one weight per channel byte (per-pixel alpha).
ZD_VECTOR_CLONES
void MixNormalRunWeights(uint8_t* __restrict d, const uint8_t* __restrict s,
                         const uint8_t* __restrict w, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = Mix(d[i], s[i], w[i]);
}

ZD_VECTOR_CLONES
void MixDarkenRunWeights(uint8_t* __restrict d, const uint8_t* __restrict s,
                         const uint8_t* __restrict w, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = Mix(d[i], std::min(s[i], d[i]), w[i]);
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
void DrawRowsOf(RenderPlan& p, int first, int last) {
  const int n = p.x2 - p.x1 + 1;
  const size_t bytes = 3 * static_cast<size_t>(n);
  // A contiguous 24-bit source is combined straight from its own row.
  const bool direct = F == ie24RGB && p.contiguous;
  if (!direct && p.run.size() != bytes) p.run.resize(bytes);
  if (p.alpha && p.weights.size() != bytes) p.weights.resize(bytes);

  for (int y = first; y <= last; ++y) {
    const int sy = p.rows[y - p.y1];
    uint8_t* d = p.dest->Scanline(y) + 3 * static_cast<size_t>(p.x1);
    const uint8_t* s;
    if (direct) {
      s = p.source->Scanline(sy) + 3 * static_cast<size_t>(p.cols[0]);
    } else {
      if (sy != p.runRow) {  // rows repeat when the layer is enlarged
        FetchRun<F>(p.source->Scanline(sy), p.cols.data(), n, p.contiguous, p.palette, p.run.data());
        p.runRow = sy;
      }
      s = p.run.data();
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
      if (sy != p.weightRow) {
        FetchWeights(p, sy, p.alphaRow, p.weights.data());
        p.weightRow = sy;
      }
      if (p.darken)
        MixDarkenRunWeights(d, s, p.weights.data(), bytes);
      else
        MixNormalRunWeights(d, s, p.weights.data(), bytes);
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

// One axis of the two rectangles: destination start and extent, source start
// and extent, and the scale ratio source / destination.
struct Span {
  int64_t dst, dstExtent, src, srcExtent;
  double ratio;

  // Cuts the part before 0 (skipping the nearest whole number of source
  // pixels) and beyond `size` (dropping the fraction), then limits every value
  // to the two bitmaps: `size` destination pixels, `sourceSize` source pixels.
  void Clip(int64_t size, int64_t sourceSize) {
    if (dst < 0) {
      const int64_t k = -dst;
      const int64_t q = ToInt64(RoundHalfEven(static_cast<double>(k) * ratio));
      src += q;
      srcExtent -= q;
      dstExtent -= k;
      dst = 0;
    }
    if (dst + dstExtent > size) {
      const int64_t k = dst + dstExtent - size;
      srcExtent -= ToInt64(std::trunc(static_cast<double>(k) * ratio));
      dstExtent = size - dst;
    }
    dst = Limit(dst, 0, size - 1);
    dstExtent = Limit(dstExtent, 0, size);
    src = Limit(src, 0, sourceSize - 1);
    srcExtent = Limit(srcExtent, 0, sourceSize);
  }
};

}  // namespace

bool RenderPlan::Prepare(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst,
                         int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha, int transparency,
                         TIERenderOperation renderOperation, const std::optional<TRect>& updRect) {
  if (&source == &dest) return false;  // a bitmap is never drawn onto itself
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return false;
  if (dest.PixelFormat() != ie24RGB) return false;
  const int W = dest.Width(), H = dest.Height();
  if (yDst > H - 1 || xDst > W - 1) return false;

  const TIEPixelFormat format = source.PixelFormat();
  const int SW = source.Width(), SH = source.Height();
  if (SW <= 0 || SH <= 0 || W <= 0 || H <= 0) return false;
  if (format != ie24RGB && format != ie32RGB && format != ie1g && format != ie8g && format != ie8p)
    return false;
  if (format == ie8p && source.PaletteLength() == 0) return false;  // no colours to draw with

  // Clipping, with the scale ratios of the rectangles as given.
  Span ys{yDst, dyDst, ySrc, dySrc, static_cast<double>(dySrc) / dyDst};
  Span xs{xDst, dxDst, xSrc, dxSrc, static_cast<double>(dxSrc) / dxDst};
  ys.Clip(H, SH);
  xs.Clip(W, SW);
  int64_t xd = xs.dst, yd = ys.dst, dxd = xs.dstExtent, dyd = ys.dstExtent;
  int64_t dxs = xs.srcExtent, dys = ys.srcExtent;
  const double rx = xs.ratio, ry = ys.ratio;
  if (dxd == 0 || dyd == 0 || dxs == 0 || dys == 0) return false;

  // Covered destination area, limited to the update rectangle.
  int64_t left = xd, right = xd + dxd - 1, top = yd, bottom = yd + dyd - 1;
  if (updRect) {
    left = std::max<int64_t>(left, updRect->Left);
    right = std::min<int64_t>(right, updRect->Right);
    top = std::max<int64_t>(top, updRect->Top);
    bottom = std::min<int64_t>(bottom, updRect->Bottom);
  }
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, W - 1);
  bottom = std::min<int64_t>(bottom, H - 1);
  if (left > right || top > bottom) return false;

  RenderPlan& p = *this;
  p.runRow = p.weightRow = -1;
  p.transparency = static_cast<uint16_t>(std::clamp(transparency, 0, 255));
  const bool alphaHonoured = enableAlpha && source.HasAlphaChannel() && source.AlphaChannel() &&
                             !source.AlphaChannel()->Full();
  if (p.transparency == 0) return false;  // every weight is 0: nothing changes
  p.weighted = p.transparency < 255 || alphaHonoured;
  p.alpha = alphaHonoured ? source.AlphaChannel() : nullptr;
  // Only colour layers blend; 1-bit, grey and palette layers are drawn as normal.
  p.darken = renderOperation == ielMIN && (format == ie24RGB || format == ie32RGB);
  p.source = &source;
  p.dest = &dest;
  p.sourceWidth = SW;
  p.x1 = static_cast<int>(left);
  p.x2 = static_cast<int>(right);
  p.y1 = static_cast<int>(top);
  p.y2 = static_cast<int>(bottom);

  // Column and row maps: nearest neighbour, the fraction dropped.
  p.cols.resize(static_cast<size_t>(right - left + 1));
  for (int64_t x = left; x <= right; ++x) {
    const double c = std::trunc(static_cast<double>(x - xd) * rx + static_cast<double>(xs.src));
    p.cols[x - left] = static_cast<int>(std::clamp(c, 0.0, static_cast<double>(SW - 1)));
  }
  p.rows.resize(static_cast<size_t>(bottom - top + 1));
  for (int64_t y = top; y <= bottom; ++y) {
    const double r = std::trunc(static_cast<double>(y - yd) * ry + static_cast<double>(ys.src));
    p.rows[y - top] = static_cast<int>(std::clamp(r, 0.0, static_cast<double>(SH - 1)));
  }
  p.contiguous = true;
  for (size_t i = 1; i < p.cols.size() && p.contiguous; ++i)
    p.contiguous = p.cols[i] == p.cols[0] + static_cast<int>(i);

  if (format == ie8p) {
    const int n = std::min(source.PaletteLength(), 256);
    for (int i = 0; i < n; ++i) p.palette[i] = source.Palette(i);  // the rest stays black
  }

  p.format = format;
  return true;
}

void RenderPlan::DrawRows(int first, int last) {
  first = std::max(first, y1);
  last = std::min(last, y2);
  if (first > last) return;
  switch (format) {
    case ie24RGB: DrawRowsOf<ie24RGB>(*this, first, last); break;
    case ie32RGB: DrawRowsOf<ie32RGB>(*this, first, last); break;
    case ie8g: DrawRowsOf<ie8g>(*this, first, last); break;
    case ie8p: DrawRowsOf<ie8p>(*this, first, last); break;
    case ie1g: DrawRowsOf<ie1g>(*this, first, last); break;
    default: break;
  }
}

void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst,
                       int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha, int transparency,
                       TIERenderOperation renderOperation, const std::optional<TRect>& updRect) {
  RenderPlan plan;
  if (plan.Prepare(source, dest, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, enableAlpha,
                   transparency, renderOperation, updRect))
    plan.DrawRows(plan.FirstRow(), plan.LastRow());
}

}  // namespace zd
