// Turns a picture upright: a camera (EXIF in JPEG) or a scanner (TIFF) stores
// the rows as the sensor read them and names in an orientation tag how the
// picture must be turned to be seen as it was taken, so a phone photo taken
// upright would otherwise load lying on its side. Orientation n names where
// the stored first row and first column belong: 1 top and left (nothing to
// do), 2 top and right (mirrored), 3 bottom and right (half a turn), 4 bottom
// and left (flipped), 5 left and top (transposed), 6 right and top (a quarter
// turn clockwise), 7 right and bottom, 8 left and bottom (a quarter turn
// counter-clockwise). Each row of the upright picture walks the stored one
// along a row or a column from a corner, so one loop serves all eight.
#include "fileio/codec.h"

namespace zd::fileio {

namespace {

// Where display row dy starts in the stored picture of w x h, and the step in
// x and y for each pixel to the right.
struct Walk {
  int64_t x, y, dx, dy;
};

Walk WalkOf(int orientation, int64_t w, int64_t h, int64_t row) {
  switch (orientation) {
    case 2: return {w - 1, row, -1, 0};
    case 3: return {w - 1, h - 1 - row, -1, 0};
    case 4: return {0, h - 1 - row, 1, 0};
    case 5: return {row, 0, 0, 1};
    case 6: return {row, h - 1, 0, -1};
    case 7: return {w - 1 - row, h - 1, 0, -1};
    case 8: return {w - 1 - row, 0, 0, 1};
    default: return {0, row, 1, 0};
  }
}

}  // namespace

void TurnUpright(RawImage& img, const std::string& path) {
  int o = img.orientation;
  img.orientation = 1;
  if (o < 2 || o > 8) return;
  int64_t w = img.width, h = img.height;
  bool swap = o >= 5;
  RawImage out;
  // The stored picture stays until the upright one is whole.
  AllocateImage(out, path, swap ? h : w, swap ? w : h, img.bilevel, img.HasAlpha(),
                img.pixels.size() + img.alpha.size());
  out.dpiX = swap ? img.dpiY : img.dpiX;
  out.dpiY = swap ? img.dpiX : img.dpiY;
  const int64_t stride = static_cast<int64_t>(img.Stride());
  for (int y = 0; y < out.height; ++y) {
    Walk wk = WalkOf(o, w, h, y);
    uint8_t* dst = out.Row(y);
    if (img.bilevel) {
      for (int x = 0; x < out.width; ++x, wk.x += wk.dx, wk.y += wk.dy)
        SetBit(dst, x, GetBit(img.Row(static_cast<int>(wk.y)), static_cast<int>(wk.x)));
    } else {
      const uint8_t* src = img.pixels.data() + wk.y * stride + wk.x * 3;
      const int64_t step = wk.dy * stride + wk.dx * 3;
      for (int x = 0; x < out.width; ++x, src += step) {
        dst[3 * x] = src[0];
        dst[3 * x + 1] = src[1];
        dst[3 * x + 2] = src[2];
      }
    }
    if (img.HasAlpha()) {
      const uint8_t* src = img.alpha.data() + wk.y * w + wk.x;
      const int64_t step = wk.dy * w + wk.dx;
      uint8_t* a = out.AlphaRow(y);
      for (int x = 0; x < out.width; ++x, src += step) a[x] = *src;
    }
  }
  img = std::move(out);
}

}  // namespace zd::fileio
