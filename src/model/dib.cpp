// The clipboard form of an image: a packed device-independent bitmap (40-byte
// header, colour table, rows bottom-up padded to 4 bytes), little-endian.
#include <algorithm>
#include <cstring>
#include <new>

#include "model/iebitmap.h"
#include "model/pixel_rows.h"

namespace zd {

namespace {

// Stores the low 16 bits of v little-endian, low byte first.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Writes all four bytes of v little-endian; for example, 40 becomes 28 00 00 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Formats other than 1-bit, 8-bit and 24-bit are converted to a 24-bit copy, and the DIB is made
// from that. An x2 or y2 of 0 stands for the full width or height. An empty image, a rectangle
// left empty after clipping, or a failed allocation returns an empty vector.
std::vector<uint8_t> TIEBitmap::CreateDIB(int x1, int y1, int x2, int y2, int dpiX, int dpiY) {
  if (IsEmpty()) return {};
  const TIEPixelFormat f = PixelFormat();
  if (f != ie1g && f != ie8p && f != ie8g && f != ie24RGB) {
    TIEBitmap colour;
    colour.Assign(*this);
    colour.SetPixelFormat(ie24RGB);
    // With no converter or no room for the 24-bit copy, no DIB is made.
    if (colour.PixelFormat() != ie24RGB) return {};
    return colour.CreateDIB(x1, y1, x2, y2, dpiX, dpiY);
  }
  const int w = Width(), h = Height();
  if (x2 == 0) x2 = w;
  if (y2 == 0) y2 = h;
  // A rectangle reaching outside the image is cut to it.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, w);
  y2 = std::min(y2, h);
  if (x2 <= x1 || y2 <= y1) return {};
  const int rw = x2 - x1, rh = y2 - y1;
  const int bpp = f == ie1g ? 1 : (f == ie24RGB ? 24 : 8);
  // The 1-bit table holds two 4-byte entries, the 8-bit table 256 of them, and 24-bit has none.
  const int tableBytes = f == ie1g ? 8 : (bpp == 8 ? 1024 : 0);
  // Rows are padded to a multiple of 4 bytes. For example, rw = 10 at 24 bpp gives (240 + 31) / 32
  // = 8 words, which is 32 bytes.
  const int64_t rowBytes = ((static_cast<int64_t>(rw) * bpp + 31) / 32) * 4;
  const int64_t size = 44 + tableBytes + rowBytes * rh;
  std::vector<uint8_t> dib;
  try {
    // The buffer is zero-filled, so every header field not written below stays 0.
    dib.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  uint8_t* p = dib.data();
  Put32(p, 40);
  Put32(p + 4, static_cast<uint32_t>(rw));
  Put32(p + 8, static_cast<uint32_t>(rh));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<uint32_t>(bpp));
  // Dots per inch become pixels per metre (39.37 inches to the metre); 96 dpi gives 3779 after
  // truncation.
  Put32(p + 24, static_cast<uint32_t>(static_cast<int64_t>(dpiX * 39.3700787)));
  Put32(p + 28, static_cast<uint32_t>(static_cast<int64_t>(dpiY * 39.3700787)));
  uint8_t* table = p + 40;
  if (f == ie1g) {
    // Entry 0 stays all zero from the fill.
    std::memset(table + 4, 255, 4);  // black, then white with the reserved byte set
  } else if (f == ie8g) {
    for (int i = 0; i < 256; ++i) table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<uint8_t>(i);
  } else if (f == ie8p) {
    // Entries beyond PaletteLength stay zero.
    const int n = std::min(PaletteLength(), 256);
    for (int i = 0; i < n; ++i) {
      const TRGB e = Palette(i);
      table[i * 4] = e.b, table[i * 4 + 1] = e.g, table[i * 4 + 2] = e.r;
    }
  }
  uint8_t* rows = table + tableBytes;
  const int bytesPerPixel = bpp / 8;
  for (int k = 0; k < rh; ++k) {
    // DIB rows run bottom-up, so the first stored row is the rectangle's last row, y2 - 1.
    const uint8_t* s = Scanline(y2 - 1 - k);  // the bottom row first
    uint8_t* d = rows + rowBytes * k;
    // 1-bit rows are copied bit by bit because x1 need not fall on a byte boundary; bits start at
    // bit 0 of each DIB row.
    if (f == ie1g)
      CopyBits(s, rowlen_, x1, d, 0, rw);
    else
      std::memcpy(d, s + static_cast<size_t>(x1) * bytesPerPixel, static_cast<size_t>(rw) * bytesPerPixel);
  }
  // Ends the file working row that Scanline left open.
  ReleaseWorkingRow();
  return dib;
}

}  // namespace zd
