// Canvas changes: Resize places the old content by the alignments and fills the
// new area (the alpha channel with its own value); MoveRegion moves a rectangle
// through a temporary copy. Content that moves goes through a copy made before
// the storage changes, so that without room the image stays as it was.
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
  if (temp.Width() != tw || temp.Height() != th) return;  // no room for the copy: nothing moves
  CopyRectTo(temp, x1, y1, 0, 0, tw, th);
  if (fillSource) FillRect(x1, y1, x2, y2, backgroundValue);
  temp.CopyRectTo(*this, 0, 0, dstX, dstY, tw, th);
}

void TIEBitmap::Resize(int newWidth, int newHeight, double backgroundValue, double alphaValue,
                       TIEHAlign horizAlign, TIEVAlign vertAlign) {
  const int oldWidth = Width(), oldHeight = Height();
  if (newWidth == oldWidth && newHeight == oldHeight) return;
  // The alpha channel moves with the image, so it must have the image's size.
  FitAlphaChannel();
  const bool hasAlpha = HasAlphaChannel();
  // The part of the old content that stays, where it comes from (shrinking
  // cuts by the alignment) and where it goes (growing places it by the alignment).
  const int keptWidth = std::min(oldWidth, newWidth), keptHeight = std::min(oldHeight, newHeight);
  const int sx = newWidth < oldWidth ? AlignOffset(horizAlign, oldWidth - newWidth) : 0;
  const int sy = newHeight < oldHeight ? AlignOffset(vertAlign, oldHeight - newHeight) : 0;
  const int gx = newWidth > oldWidth ? AlignOffset(horizAlign, newWidth - oldWidth) : 0;
  const int gy = newHeight > oldHeight ? AlignOffset(vertAlign, newHeight - oldHeight) : 0;
  const bool moves = (sx > 0 || sy > 0 || gx > 0 || gy > 0) && keptWidth > 0 && keptHeight > 0 &&
                     newWidth > 0 && newHeight > 0;
  // Content that moves is put aside first, so that without room for it, or for
  // the new storage, the image stays as it was.
  TIEBitmap kept, keptAlpha;
  if (moves) {
    if (!kept.Allocate(keptWidth, keptHeight, PixelFormat())) return;
    CopyRectTo(kept, sx, sy, 0, 0, keptWidth, keptHeight);
    if (hasAlpha) {
      if (!keptAlpha.Allocate(keptWidth, keptHeight, ie8g)) return;
      alpha_->CopyRectTo(keptAlpha, sx, sy, 0, 0, keptWidth, keptHeight);
    }
  }
  ResizeDimension(newWidth, newHeight);
  if (newWidth <= 0 || newHeight <= 0 || Width() != newWidth || Height() != newHeight) return;
  auto place = [&](TIEBitmap& b, TIEBitmap& content, double value) {
    if (moves) {
      b.FillRect(0, 0, newWidth - 1, newHeight - 1, value);
      content.CopyRectTo(b, 0, 0, gx, gy, keptWidth, keptHeight);
    } else {
      // The old content stays at the top left: only the new columns and rows are filled.
      if (newWidth > oldWidth) b.FillRect(oldWidth, 0, newWidth - 1, newHeight - 1, value);
      if (newHeight > oldHeight) b.FillRect(0, oldHeight, newWidth - 1, newHeight - 1, value);
    }
  };
  place(*this, kept, backgroundValue);
  if (hasAlpha && alpha_) place(*alpha_, keptAlpha, alphaValue);
}

}  // namespace zd
