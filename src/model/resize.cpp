// Canvas changes: Resize places the old content by the alignments and fills the
// new area (the alpha channel with its own value); MoveRegion moves a rectangle
// through a temporary copy.
#include <algorithm>

#include "model/iebitmap.h"

namespace zd {

namespace {

int AlignOffset(int alignment, int difference) {
  if (alignment == 1) return difference / 2;  // centre
  if (alignment == 2) return difference;      // right or bottom
  return 0;
}

}  // namespace

void TIEBitmap::MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double backgroundValue,
                           bool fillSource) {
  const int64_t w = static_cast<int64_t>(x2) - x1 + 1, h = static_cast<int64_t>(y2) - y1 + 1;
  // The copy is clipped to the image, so the temporary never needs to be larger.
  const int tw = static_cast<int>(std::min<int64_t>(w, Width()));
  const int th = static_cast<int>(std::min<int64_t>(h, Height()));
  if (tw <= 0 || th <= 0) return;
  TIEBitmap temp(tw, th, PixelFormat());
  CopyRectTo(temp, x1, y1, 0, 0, tw, th);
  if (fillSource) FillRect(x1, y1, x2, y2, backgroundValue);
  temp.CopyRectTo(*this, 0, 0, dstX, dstY, tw, th);
}

void TIEBitmap::Resize(int newWidth, int newHeight, double backgroundValue, double alphaValue,
                       TIEHAlign horizAlign, TIEVAlign vertAlign) {
  const int oldWidth = Width(), oldHeight = Height();
  if (newWidth == oldWidth && newHeight == oldHeight) return;
  TIEBitmap* alpha = HasAlphaChannel() ? AlphaChannel() : nullptr;
  // Shrinking: move the kept part to the top left first.
  const int sx = newWidth < oldWidth ? AlignOffset(horizAlign, oldWidth - newWidth) : 0;
  const int sy = newHeight < oldHeight ? AlignOffset(vertAlign, oldHeight - newHeight) : 0;
  if (sx > 0 || sy > 0) {
    MoveRegion(sx, sy, oldWidth - 1, oldHeight - 1, 0, 0, backgroundValue, false);
    if (alpha) alpha->MoveRegion(sx, sy, oldWidth - 1, oldHeight - 1, 0, 0, alphaValue, false);
  }
  SetWidth(newWidth);
  SetHeight(newHeight);
  if (newWidth <= 0 || newHeight <= 0) return;
  // Growing: fill the new columns, then the new rows, then move the content into place.
  const int keptWidth = std::min(oldWidth, newWidth), keptHeight = std::min(oldHeight, newHeight);
  const int gx = newWidth > oldWidth ? AlignOffset(horizAlign, newWidth - oldWidth) : 0;
  const int gy = newHeight > oldHeight ? AlignOffset(vertAlign, newHeight - oldHeight) : 0;
  auto grow = [&](TIEBitmap& b, double value) {
    if (newWidth > oldWidth) b.FillRect(oldWidth, 0, newWidth - 1, newHeight - 1, value);
    if (newHeight > oldHeight) b.FillRect(0, oldHeight, newWidth - 1, newHeight - 1, value);
    if ((gx > 0 || gy > 0) && keptWidth > 0 && keptHeight > 0)
      b.MoveRegion(0, 0, keptWidth - 1, keptHeight - 1, gx, gy, value, true);
  };
  grow(*this, backgroundValue);
  if (alpha) grow(*alpha, alphaValue);
}

}  // namespace zd
