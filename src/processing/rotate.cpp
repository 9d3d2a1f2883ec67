// Rotate: turns the image by any angle in degrees, positive counter-clockwise.
// Quarter and half turns are exact pixel moves (a quarter turn swaps width and
// height). Other angles map every pixel of the result back into the source and
// take the nearest source pixel; the result is round(|cos a| w + |sin a| h) wide
// and round(|sin a| w + |cos a| h) high, and pixels that the turned image does not
// cover take the background colour. The alpha channel turns with the image, its
// uncovered pixels opaque; one of another size than the image is first brought
// to the image's size (what it lacks opaque), and without room for that the
// image is left as it was. Every pixel format is handled: 1-bit images bit by
// bit, the others as whole pixels of their byte size. With anti-aliasing, free
// angles blend the four nearest source pixels (grey, 24- and 32-bit images; the
// modes differ only in name here).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "processing/filter_support.h"
#include "processing/ieimageproc.h"

namespace zd {

namespace {

// Where a pixel of the result comes from.
class TRotationMap {
 public:
  static constexpr double kMaxSide = 1 << 30;

  TRotationMap(double angle, int w, int h) : w_(w), h_(h) {
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    if (a == 0) {
      quarter_ = 0;
    } else if (a == 90) {
      quarter_ = 1;
    } else if (a == 180) {
      quarter_ = 2;
    } else if (a == 270) {
      quarter_ = 3;
    }
    if (quarter_ >= 0) {
      resultW_ = quarter_ % 2 ? h : w;
      resultH_ = quarter_ % 2 ? w : h;
      return;
    }
    const double rad = a * 3.14159265358979323846 / 180.0;
    c_ = std::cos(rad);
    s_ = std::sin(rad);
    const double rw = RoundHalfEven(std::fabs(c_) * w + std::fabs(s_) * h);
    const double rh = RoundHalfEven(std::fabs(s_) * w + std::fabs(c_) * h);
    if (!(rw <= kMaxSide && rh <= kMaxSide)) return;  // too large: Valid() is false
    resultW_ = std::max(1, static_cast<int>(rw));
    resultH_ = std::max(1, static_cast<int>(rh));
  }

  // False when the turned image would be larger than any bitmap can be.
  bool Valid() const { return resultW_ > 0 && resultH_ > 0; }

  int ResultWidth() const { return resultW_; }
  int ResultHeight() const { return resultH_; }

  // Source pixel of result pixel (x, y); false when it falls outside the source.
  bool Source(int x, int y, int& sx, int& sy) const {
    switch (quarter_) {
      case 0: sx = x; sy = y; return true;
      case 1: sx = w_ - 1 - y; sy = x; return true;
      case 2: sx = w_ - 1 - x; sy = h_ - 1 - y; return true;
      case 3: sx = y; sy = h_ - 1 - x; return true;
      default: break;
    }
    // Centre-relative coordinates of the result pixel, turned back by the angle
    // (rows count downward, so a counter-clockwise turn on screen).
    double fx, fy;
    SourcePoint(x, y, fx, fy);
    const double px = std::floor(fx);
    const double py = std::floor(fy);
    if (!(px >= 0 && px < w_ && py >= 0 && py < h_)) return false;
    sx = static_cast<int>(px);
    sy = static_cast<int>(py);
    return true;
  }

  bool Exact() const { return quarter_ >= 0; }

  // The point of the source (in pixel units from its top-left corner) that the
  // centre of result pixel (x, y) comes from, for a free angle.
  void SourcePoint(int x, int y, double& fx, double& fy) const {
    const double dx = x + 0.5 - resultW_ / 2.0;
    const double dy = y + 0.5 - resultH_ / 2.0;
    fx = dx * c_ - dy * s_ + w_ / 2.0;
    fy = dx * s_ + dy * c_ + h_ / 2.0;
  }

 private:
  int w_, h_;
  int quarter_ = -1;  // 0..3 for exact quarter turns, -1 otherwise
  double c_ = 1, s_ = 0;
  int resultW_ = 0, resultH_ = 0;
};

// The bytes of one pixel of the given colour in a format (for 1-bit images, one
// byte: 1 when the colour is light).
std::vector<uint8_t> BackgroundPixel(TIEBitmap& bitmap, TColor colour) {
  const int r = ColorRed(colour), g = ColorGreen(colour), b = ColorBlue(colour);
  const uint8_t grey = GreyLevel(r, g, b);
  switch (bitmap.PixelFormat()) {
    case ie1g: return {static_cast<uint8_t>(grey >= 128 ? 1 : 0)};
    case ie8g: return {grey};
    case ie8p: {
      int best = 0, bestDistance = 1 << 30;
      for (int i = 0; i < bitmap.PaletteLength(); ++i) {
        const TRGB e = bitmap.Palette(i);
        const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
        if (d < bestDistance) bestDistance = d, best = i;
      }
      return {static_cast<uint8_t>(best)};
    }
    case ie16g: return {grey, grey};
    case ie24RGB: return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
    case ie32RGB: return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 255};
    case ie48RGB: {
      const auto R = static_cast<uint8_t>(r), G = static_cast<uint8_t>(g), B = static_cast<uint8_t>(b);
      return {R, R, G, G, B, B};
    }
    case ie32f: {
      const float v = grey / 255.0f;
      std::vector<uint8_t> bytes(4);
      std::memcpy(bytes.data(), &v, 4);
      return bytes;
    }
    default: return std::vector<uint8_t>(static_cast<size_t>(std::max(bitmap.BitCount() / 8, 1)), 0);
  }
}

// Anti-aliased free-angle rendering for images of whole byte channels: each
// result pixel blends the four source pixels around its source point, taps
// outside the image taking the background. Pixels whose nearest source pixel is
// outside stay plain background, so the covered area is that of the fast path.
template <int kBytes>
void RenderRowsBilinear(const std::vector<uint8_t>& src, size_t srcRowlen, int w, int h, const TRotationMap& map,
                        const std::vector<uint8_t>& background, TIEBitmap& dst) {
  const size_t dstRowlen = static_cast<size_t>(dst.Rowlen());
  std::vector<uint8_t> row(dstRowlen);
  for (int y = 0; y < map.ResultHeight(); ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < map.ResultWidth(); ++x) {
      uint8_t* out = row.data() + kBytes * x;
      int sx, sy;
      if (!map.Source(x, y, sx, sy)) {
        std::memcpy(out, background.data(), kBytes);
        continue;
      }
      double fx, fy;
      map.SourcePoint(x, y, fx, fy);
      fx -= 0.5;  // pixel centres lie at whole numbers
      fy -= 0.5;
      const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
      const double ax = fx - x0, ay = fy - y0;
      auto tap = [&](int tx, int ty) {
        return tx >= 0 && tx < w && ty >= 0 && ty < h ? src.data() + srcRowlen * ty + kBytes * tx
                                                       : background.data();
      };
      const uint8_t *p00 = tap(x0, y0), *p10 = tap(x0 + 1, y0), *p01 = tap(x0, y0 + 1), *p11 = tap(x0 + 1, y0 + 1);
      for (int c = 0; c < kBytes; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * ax;
        const double bottom = p01[c] + (p11[c] - p01[c]) * ax;
        out[c] = static_cast<uint8_t>(std::clamp(RoundHalfEven(top + (bottom - top) * ay), 0.0, 255.0));
      }
    }
    std::memcpy(dst.Scanline(y), row.data(), dstRowlen);
  }
}

// Writes every row of `dst` (already allocated with the map's result size) from
// the source rows through the map. Rows are made in bands of 16: along a band,
// the source pixels of one result column lie side by side in a source row for a
// quarter turn, which keeps the reads in the cache.
template <int kBytes>  // bytes per pixel; 0 for 1-bit images
void RenderRowsOf(const std::vector<uint8_t>& src, size_t srcRowlen, const TRotationMap& map,
                  const std::vector<uint8_t>& background, TIEBitmap& dst) {
  constexpr int kBand = 16;
  const int width = map.ResultWidth();
  const int height = map.ResultHeight();
  const size_t dstRowlen = static_cast<size_t>(dst.Rowlen());
  std::vector<uint8_t> band(dstRowlen * kBand);
  for (int y0 = 0; y0 < height; y0 += kBand) {
    const int rows = std::min(kBand, height - y0);
    std::fill(band.begin(), band.end(), 0);
    for (int x = 0; x < width; ++x)
      for (int i = 0; i < rows; ++i) {
        uint8_t* row = band.data() + dstRowlen * i;
        int sx, sy;
        const bool inside = map.Source(x, y0 + i, sx, sy);
        if constexpr (kBytes == 0) {
          if (inside ? GetBit(src.data() + srcRowlen * sy, sx) : background[0] != 0) SetBit(row, x, true);
        } else {
          const uint8_t* in = inside ? src.data() + srcRowlen * sy + kBytes * sx : background.data();
          std::memcpy(row + kBytes * x, in, kBytes);
        }
      }
    for (int i = 0; i < rows; ++i) std::memcpy(dst.Scanline(y0 + i), band.data() + dstRowlen * i, dstRowlen);
  }
}

// Writes every row of `dst` (already allocated with the map's result size) from
// the source rows through the map. Rows are made in bands of 16: along a band,
// the source pixels of one result column lie side by side in a source row for a
// quarter turn, which keeps the reads in the cache.
void RenderRows(const std::vector<uint8_t>& src, size_t srcRowlen, int bitCount, const TRotationMap& map,
                const std::vector<uint8_t>& background, TIEBitmap& dst, bool antialias = false, int srcW = 0,
                int srcH = 0) {
  if (antialias && !map.Exact()) {
    switch (bitCount) {
      case 8: RenderRowsBilinear<1>(src, srcRowlen, srcW, srcH, map, background, dst); return;
      case 24: RenderRowsBilinear<3>(src, srcRowlen, srcW, srcH, map, background, dst); return;
      case 32: RenderRowsBilinear<4>(src, srcRowlen, srcW, srcH, map, background, dst); return;
      default: break;  // 1-bit, palette and wide formats: nearest pixel
    }
  }
  switch (bitCount) {
    case 1: RenderRowsOf<0>(src, srcRowlen, map, background, dst); break;
    case 8: RenderRowsOf<1>(src, srcRowlen, map, background, dst); break;
    case 16: RenderRowsOf<2>(src, srcRowlen, map, background, dst); break;
    case 24: RenderRowsOf<3>(src, srcRowlen, map, background, dst); break;
    case 32: RenderRowsOf<4>(src, srcRowlen, map, background, dst); break;
    case 48: RenderRowsOf<6>(src, srcRowlen, map, background, dst); break;
    default: break;
  }
}

void RestorePalette(TIEBitmap& bitmap, const std::vector<TRGB>& palette) {
  if (palette.empty()) return;
  bitmap.SetPaletteLength(static_cast<int>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) bitmap.SetPalette(static_cast<int>(i), palette[i]);
}

}  // namespace

void TIEImageProc::Rotate(double angle, bool antialias, TIEAntialiasMode mode, TColor bgColor) {
  if (!CheckFormat(0)) return;
  TIEBitmap& bmp = *bitmap_;
  const int w = bmp.Width();
  const int h = bmp.Height();
  const TIEPixelFormat format = bmp.PixelFormat();
  const int bitCount = bmp.BitCount();
  if (w > 0 && h > 0 && std::isfinite(angle) && format != ienull && bitCount > 0) {
    const TRotationMap map(angle, w, h);
    if (!map.Valid()) return;
    const TColor colour = bgColor == -1 ? (view_ ? view_->Background() : clBlack) : bgColor;
    const std::vector<uint8_t> background = BackgroundPixel(bmp, colour);
    const std::vector<uint8_t> opaque = {255};
    const bool hasAlpha = bmp.HasAlphaChannel();
    if (hasAlpha && !FitAlphaToImage(bmp)) return;
    try {
      const size_t rowlen = static_cast<size_t>(bmp.Rowlen());
      const std::vector<uint8_t> pixels = SnapshotRows(bmp);
      std::vector<uint8_t> alpha;
      size_t alphaRowlen = 0;
      if (hasAlpha) {
        alphaRowlen = static_cast<size_t>(bmp.AlphaChannel()->Rowlen());
        alpha = SnapshotRows(*bmp.AlphaChannel());
      }
      std::vector<TRGB> palette(bmp.PaletteBuffer(), bmp.PaletteBuffer() + bmp.PaletteLength());

      const TRotationMap* use = &map;
      const TRotationMap unchanged(0, w, h);
      if (!AllocateNoThrow(bmp, map.ResultWidth(), map.ResultHeight(), format)) {
        // No room for the turned image: put the picture back as it was.
        if (!bmp.Allocate(w, h, format)) return;
        use = &unchanged;
      }
      RestorePalette(bmp, palette);
      // Anti-aliasing blends neighbouring pixels, which only makes sense where
      // the values are intensities rather than palette indices.
      const bool blend = antialias && format != ie8p;
      RenderRows(pixels, rowlen, bitCount, *use, background, bmp, blend, w, h);
      if (hasAlpha) {
        TIEBitmap* a = bmp.AlphaChannel();
        if (a && a->Width() == use->ResultWidth() && a->Height() == use->ResultHeight()) {
          RenderRows(alpha, alphaRowlen, 8, *use, opaque, *a, blend, w, h);
          a->SyncFull();
        }
      }
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
