// Flip: mirrors the image left to right (fdHorizontal) or top to bottom
// (fdVertical), in place, together with its alpha channel (brought to the
// image's size first when it has another, what it lacks opaque; without room
// for that the image is left as it was). Rows are copied into
// buffers before they are written back, so the operation works whatever the
// location of the bitmap.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "processing/filter_support.h"
#include "processing/ieimageproc.h"

namespace zd {

namespace {

void MirrorRows(TIEBitmap& bmp) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  const int bitCount = bmp.BitCount();
  const size_t rowlen = static_cast<size_t>(bmp.Rowlen());
  std::vector<uint8_t> in(rowlen), out(rowlen);
  const size_t bytes = static_cast<size_t>(bitCount / 8);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.Scanline(y);
    std::memcpy(in.data(), row, rowlen);
    out = in;  // keeps the padding
    if (bitCount == 1) {
      for (int x = 0; x < w; ++x) SetBit(out.data(), w - 1 - x, GetBit(in.data(), x));
    } else {
      for (int x = 0; x < w; ++x) std::memcpy(out.data() + bytes * (w - 1 - x), in.data() + bytes * x, bytes);
    }
    std::memcpy(row, out.data(), rowlen);
  }
}

void SwapRowsTopBottom(TIEBitmap& bmp) {
  const int h = bmp.Height();
  const size_t rowlen = static_cast<size_t>(bmp.Rowlen());
  std::vector<uint8_t> top(rowlen), bottom(rowlen);
  for (int y = 0; y < h / 2; ++y) {
    const int other = h - 1 - y;
    std::memcpy(top.data(), bmp.Scanline(y), rowlen);
    uint8_t* b = bmp.Scanline(other);
    std::memcpy(bottom.data(), b, rowlen);
    std::memcpy(b, top.data(), rowlen);
    std::memcpy(bmp.Scanline(y), bottom.data(), rowlen);
  }
}

}  // namespace

void TIEImageProc::Flip(TFlipDirection dir) {
  if (!CheckFormat(0)) return;
  TIEBitmap& bmp = *bitmap_;
  if (bmp.Width() > 0 && bmp.Height() > 0 && bmp.BitCount() > 0) {
    if (bmp.HasAlphaChannel() && !FitAlphaToImage(bmp)) return;
    try {
      if (dir == fdHorizontal) {
        MirrorRows(bmp);
        if (bmp.HasAlphaChannel()) MirrorRows(*bmp.AlphaChannel());
      } else {
        SwapRowsTopBottom(bmp);
        if (bmp.HasAlphaChannel()) SwapRowsTopBottom(*bmp.AlphaChannel());
      }
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
