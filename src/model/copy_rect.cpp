// Rectangle copies between bitmaps, clipped to both: equal formats copy whole
// spans, 1-bit rows copy bits, 1-bit into 24-bit expands; and the merge of two
// alpha channels by maximum.
#include <algorithm>
#include <cstring>
#include <vector>

#include "model/iebitmap.h"
#include "model/pixel_rows.h"

namespace zd {

namespace {

// Bytes per pixel of the formats that copy byte-wise; 0 for the others.
int BytesPerPixel(TIEPixelFormat f) {
  switch (f) {
    case ie8p:
    case ie8g: return 1;
    case ie16g: return 2;
    case ie24RGB:
    case ieCIELab: return 3;
    case ie32f:
    case ieCMYK:
    case ie32RGB: return 4;
    case ie48RGB: return 6;
    default: return 0;
  }
}

}  // namespace

void TIEBitmap::CopyRectTo(TIEBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth,
                           int rectHeight) {
  const TClippedRect r =
      ClipCopyRect(Width(), Height(), dest.Width(), dest.Height(), srcX, srcY, dstX, dstY, rectWidth, rectHeight);
  if (r.Empty()) return;
  const TIEPixelFormat from = PixelFormat(), to = dest.PixelFormat();
  enum { kBits, kExpand, kBytes } kind;
  int bpp = 0;
  if (from == ie1g && to == ie1g) {
    kind = kBits;
  } else if (from == ie1g && to == ie24RGB) {
    kind = kExpand;
  } else if (from == to && (bpp = BytesPerPixel(from)) > 0) {
    kind = kBytes;
  } else {
    return;
  }
  const bool same = &dest == this;
  // Within one bitmap each source row goes through a buffer, and the rows run
  // upwards when the copy moves them down, so no row is overwritten before it is read.
  std::vector<uint8_t> buffer(same ? static_cast<size_t>(rowlen_) : 0);
  const bool upwards = same && r.dy > r.sy;
  const int64_t srcBytes = rowlen_;
  for (int k = 0; k < r.h; ++k) {
    const int i = upwards ? r.h - 1 - k : k;
    const uint8_t* s = Scanline(r.sy + i);
    if (same) {
      std::memcpy(buffer.data(), s, buffer.size());
      s = buffer.data();
    }
    uint8_t* d = dest.Scanline(r.dy + i);
    switch (kind) {
      case kBits: CopyBits(s, srcBytes, r.sx, d, r.dx, r.w); break;
      case kExpand: ExpandBitsFrom(s, srcBytes, r.sx, d + static_cast<size_t>(r.dx) * 3, r.w); break;
      case kBytes:
        std::memcpy(d + static_cast<size_t>(r.dx) * bpp, s + static_cast<size_t>(r.sx) * bpp,
                    static_cast<size_t>(r.w) * bpp);
        break;
    }
  }
  ReleaseWorkingRow();
  if (!same) dest.ReleaseWorkingRow();
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth,
                                 int rectHeight) {
  // Clipped first, to the alpha channels or, where there is none yet, to the
  // image it would get: with nothing left, no alpha channel is made either.
  TIEBitmap& from = HasAlphaChannel() ? *alpha_ : *this;
  TIEBitmap& onto = dest.HasAlphaChannel() ? *dest.alpha_ : dest;
  const TClippedRect r = ClipCopyRect(from.Width(), from.Height(), onto.Width(), onto.Height(), srcX, srcY, dstX,
                                      dstY, rectWidth, rectHeight);
  if (r.Empty()) return;
  TIEBitmap* a = AlphaChannel();
  TIEBitmap* b = dest.AlphaChannel();
  if (!a || !b || a->PixelFormat() != ie8g || b->PixelFormat() != ie8g) return;
  const bool same = a == b;
  std::vector<uint8_t> buffer(static_cast<size_t>(r.w));
  const bool upwards = same && r.dy > r.sy;
  for (int k = 0; k < r.h; ++k) {
    const int i = upwards ? r.h - 1 - k : k;
    std::memcpy(buffer.data(), a->Scanline(r.sy + i) + r.sx, buffer.size());
    uint8_t* d = b->Scanline(r.dy + i) + r.dx;
    for (int x = 0; x < r.w; ++x) d[x] = std::max(d[x], buffer[x]);
  }
  a->ReleaseWorkingRow();
  b->ReleaseWorkingRow();
}

}  // namespace zd
