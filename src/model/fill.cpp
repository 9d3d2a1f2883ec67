// Fill and FillRect: set every pixel, or those of an inclusive rectangle, to one
// value. A colour row is built once and copied into every row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/iebitmap.h"
#include "model/pixel_rows.h"

namespace zd {

// Takes the value through TruncValue. 1-bit sets every bit for any non-zero value, 8-bit uses the
// low byte, and 24-bit and 32-bit take the colour's channels, with the 32-bit fourth byte set to
// 255. Other formats are left unchanged.
void TIEBitmap::Fill(double value) {
  const int64_t v = TruncValue(value);
  const int h = Height();
  const TIEPixelFormat f = pixelFormat_;
  if (h <= 0 || rowlen_ <= 0) return;
  std::vector<uint8_t> row;
  bool full = false;
  switch (f) {
    case ie1g:
      // Whole bytes are set, padding bits included.
      row.assign(static_cast<size_t>(rowlen_), v != 0 ? 255 : 0);
      full = v != 0;
      break;
    case ie8p:
    case ie8g:
      row.assign(static_cast<size_t>(rowlen_), static_cast<uint8_t>(v & 0xFF));
      // full_ ends true only for the all-ones cases: non-zero 1-bit, 255 in 8-bit and 0xFFFFFF in
      // 24-bit. It is never set for 32-bit.
      full = v == 255;
      break;
    case ie24RGB:
    case ie32RGB: {
      const int step = f == ie24RGB ? 3 : 4;
      const uint8_t bgr[4] = {ColorBlue(static_cast<TColor>(v)), ColorGreen(static_cast<TColor>(v)),
                              ColorRed(static_cast<TColor>(v)), 255};
      // Padding bytes after the last pixel stay zero.
      row.assign(static_cast<size_t>(rowlen_), 0);
      for (int x = 0; x < width_; ++x) std::memcpy(row.data() + static_cast<size_t>(x) * step, bgr, step);
      full = f == ie24RGB && (v & 0xFFFFFF) == 0xFFFFFF;
      break;
    }
    default: return;  // no path of this program fills the other formats
  }
  // Without read access, Scanline on file storage skips reading each row; the previous access is
  // restored afterwards.
  const TIEDataAccessSet saved = access_;
  access_ = iedWrite;  // nothing needs reading back from a file
  // On file storage each Scanline call writes the previous working row back, and ReleaseWorkingRow
  // writes the last one.
  for (int y = 0; y < h; ++y) std::memcpy(Scanline(y), row.data(), row.size());
  ReleaseWorkingRow();
  access_ = saved;
  full_ = full;
}

// Corners are inclusive and clipped. On a 100-pixel-wide image, x1 = -5 and x2 = 200 become 0..99,
// so n = 100.
void TIEBitmap::FillRect(int x1, int y1, int x2, int y2, double value) {
  const int64_t v = TruncValue(value);
  const int w = Width(), h = Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, w - 1);
  y2 = std::min(y2, h - 1);
  if (y2 < y1 || x2 < x1) return;
  const int n = x2 - x1 + 1;
  const TIEPixelFormat f = pixelFormat_;
  const TColor c = static_cast<TColor>(v);
  // Only the three colour bytes are written, so in 32-bit the fourth byte of each pixel keeps its
  // value.
  const uint8_t bgr[3] = {ColorBlue(c), ColorGreen(c), ColorRed(c)};
  std::vector<uint8_t> span;
  if (f == ie24RGB) {
    span.resize(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) std::memcpy(span.data() + static_cast<size_t>(i) * 3, bgr, 3);
  }
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = Scanline(y);
    switch (f) {
      // Sets or clears n bits starting at bit x1.
      case ie1g: SetBits(row, x1, n, v != 0); break;
      case ie8p:
      case ie8g: std::memset(row + x1, static_cast<uint8_t>(v & 0xFF), static_cast<size_t>(n)); break;
      case ie24RGB: std::memcpy(row + static_cast<size_t>(x1) * 3, span.data(), span.size()); break;
      case ie32RGB:
        for (int x = x1; x <= x2; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, bgr, 3);
        break;
      // An unsupported format returns at the first row, so nothing is written.
      default: return;
    }
  }
}

}  // namespace zd
