// Small images for the layer tests: random content and a plain per-pixel model
// of the per-layer rendering that the fast one must equal exactly (pixels by
// value and comparison: support/pixels.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

#include "layers/ieimageview.h"
#include "support/pixels.h"

namespace zd::test {

inline BGR FromColor(TColor c) { return {ColorBlue(c), ColorGreen(c), ColorRed(c)}; }

// A bitmap in memory with every byte of every row random (padding included).
inline std::unique_ptr<TIEBitmap> RandomBitmap(std::mt19937& rng, int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->Scanline(y);
    for (int i = 0; i < b->Rowlen(); ++i) row[i] = static_cast<uint8_t>(byte(rng));
  }
  if (f == ie8p) {
    b->SetPaletteLength(256);
    for (int i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                            static_cast<uint8_t>(byte(rng))});
  }
  return b;
}

// Random alpha channel; `full` makes it 255 everywhere with Full set.
inline void RandomAlpha(std::mt19937& rng, TIEBitmap& b, bool full) {
  TIEBitmap* a = b.AlphaChannel();
  std::uniform_int_distribution<int> byte(0, 255);
  if (full) {
    a->Fill(255);
    return;
  }
  for (int y = 0; y < a->Height(); ++y) {
    uint8_t* row = a->Scanline(y);
    for (int x = 0; x < a->Width(); ++x) {
      // Many opaque and transparent pixels, the rest anywhere in between.
      const int r = byte(rng);
      row[x] = static_cast<uint8_t>(r < 60 ? 255 : (r < 100 ? 0 : byte(rng)));
    }
  }
  a->SetFull(false);
}

// The per-layer rendering pixel by pixel, straight from its description.
inline void ReferenceRender(TIEBitmap& src, TIEBitmap& dst, int xDst, int yDst, int dxDst, int dyDst,
                            int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha,
                            int transparency, TIERenderOperation op,
                            std::optional<TRect> upd = std::nullopt) {
  const int W = dst.Width(), H = dst.Height(), SW = src.Width(), SH = src.Height();
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  if (yDst > H - 1 || xDst > W - 1) return;
  const double rx = double(dxSrc) / dxDst, ry = double(dySrc) / dyDst;
  auto lim = [](long long v, long long lo, long long hi) { return std::max(lo, std::min(hi, v)); };
  // One axis: destination start and extent, source start and extent.
  auto clip = [&](long long& d, long long& dd, long long& s, long long& ds, double r, long long size,
                  long long sourceSize) {
    if (d < 0) {
      long long k = -d, q = (long long)std::nearbyint(k * r);
      s += q, ds -= q, dd -= k, d = 0;
    }
    if (d + dd > size) {
      long long k = d + dd - size;
      ds -= (long long)std::trunc(k * r), dd = size - d;
    }
    d = lim(d, 0, size - 1), dd = lim(dd, 0, size), s = lim(s, 0, sourceSize - 1);
    ds = lim(ds, 0, sourceSize);
  };
  long long xd = xDst, yd = yDst, dxd = dxDst, dyd = dyDst, xs = xSrc, ys = ySrc, dxs = dxSrc,
            dys = dySrc;
  clip(yd, dyd, ys, dys, ry, H, SH);
  clip(xd, dxd, xs, dxs, rx, W, SW);
  if (dxd == 0 || dyd == 0 || dxs == 0 || dys == 0) return;
  long long x1 = std::max(xd, 0LL), x2 = std::min(xd + dxd - 1, (long long)W - 1);
  long long y1 = std::max(yd, 0LL), y2 = std::min(yd + dyd - 1, (long long)H - 1);
  if (upd) {
    x1 = std::max<long long>(x1, upd->Left), x2 = std::min<long long>(x2, upd->Right);
    y1 = std::max<long long>(y1, upd->Top), y2 = std::min<long long>(y2, upd->Bottom);
  }
  const TIEPixelFormat f = src.PixelFormat();
  if (f == ie8p && src.PaletteLength() == 0) return;
  const bool colour = f == ie24RGB || f == ie32RGB;
  const bool honoured = enableAlpha && src.HasAlphaChannel() && !src.AlphaChannel()->Full();
  const bool weighted = transparency < 255 || honoured;
  for (long long y = y1; y <= y2; ++y) {
    for (long long x = x1; x <= x2; ++x) {
      const int sx = (int)lim((long long)std::trunc((x - xd) * rx + xs), 0, SW - 1);
      const int sy = (int)lim((long long)std::trunc((y - yd) * ry + ys), 0, SH - 1);
      const BGR s = PixelAt(src, sx, sy);
      int w = transparency;
      if (honoured) w = std::min(w, (int)AlphaAt(src, sx, sy));
      uint8_t* d = dst.Scanline((int)y) + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const int v = (op == ielMIN && colour) ? std::min<int>(s[c], d[c]) : s[c];
        d[c] = weighted ? (uint8_t)(d[c] + (int)std::floor((v - d[c]) * w / 256.0)) : (uint8_t)v;
      }
    }
  }
}

}  // namespace zd::test
