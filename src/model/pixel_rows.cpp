// Row routines of the pixel operations: bit spans, expansion from an unaligned
// column eight pixels at a time, and the clipping rule of rectangle copies.
#include "model/pixel_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/ietypes.h"

namespace zd {

// Values at or beyond ±9.2e18, slightly inside the int64 range, are clamped before the cast, so
// the cast only ever sees doubles it can represent; for example 1e19 gives INT64_MAX.
int64_t TruncValue(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// Works in three passes: single bits up to a byte boundary, whole bytes with memset, then the
// remaining single bits. Example: x=5 and count=20 set columns 5 to 7 bit by bit, bytes 1 and 2
// (columns 8 to 23) whole, then column 24.
void SetBits(uint8_t* row, int x, int count, bool set) {
  int i = 0;
  for (; i < count && ((x + i) & 7); ++i) {
    // Column 0 of each byte is its top bit (0x80).
    const uint8_t m = static_cast<uint8_t>(0x80 >> ((x + i) & 7));
    row[(x + i) >> 3] = set ? (row[(x + i) >> 3] | m) : (row[(x + i) >> 3] & ~m);
  }
  const int bytes = (count - i) / 8;
  if (bytes > 0) {
    std::memset(row + ((x + i) >> 3), set ? 0xFF : 0x00, static_cast<size_t>(bytes));
    i += bytes * 8;
  }
  for (; i < count; ++i) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> ((x + i) & 7));
    row[(x + i) >> 3] = set ? (row[(x + i) >> 3] | m) : (row[(x + i) >> 3] & ~m);
  }
}

// Combines two neighbouring bytes. Example: x=13 gives at=1 and shift=5: row[1]<<5 supplies
// columns 13 to 15, and row[2]>>3 supplies columns 16 to 20; the cast keeps the low 8 bits.
uint8_t ReadBitsByte(const uint8_t* row, int64_t rowBytes, int64_t x) {
  const int64_t at = x >> 3;
  const int shift = static_cast<int>(x & 7);
  if (shift == 0) return row[at];
  // Columns past the last byte within rowBytes read as 0.
  const int next = at + 1 < rowBytes ? row[at + 1] : 0;
  return static_cast<uint8_t>((row[at] << shift) | (next >> (8 - shift)));
}

// Single bits are copied until the destination column is byte-aligned, then whole destination
// bytes are assembled from the unaligned source by ReadBitsByte, and any remaining bits are copied
// singly.
void CopyBits(const uint8_t* src, int64_t srcBytes, int64_t srcX, uint8_t* dst, int64_t dstX, int count) {
  auto copyOne = [&](int i) {
    const bool bit = (src[(srcX + i) >> 3] >> (7 - ((srcX + i) & 7))) & 1;
    const uint8_t m = static_cast<uint8_t>(0x80 >> ((dstX + i) & 7));
    uint8_t& d = dst[(dstX + i) >> 3];
    d = bit ? (d | m) : (d & ~m);
  };
  int i = 0;
  for (; i < count && ((dstX + i) & 7); ++i) copyOne(i);
  for (; count - i >= 8; i += 8) dst[(dstX + i) >> 3] = ReadBitsByte(src, srcBytes, srcX + i);
  for (; i < count; ++i) copyOne(i);
}

// An aligned start goes straight to ExpandBitsTo24. Otherwise each group of 8 source pixels is
// read as one byte and written as 24 bytes, 3 per pixel.
void ExpandBitsFrom(const uint8_t* src, int64_t srcBytes, int64_t srcX, uint8_t* dst, int count) {
  if ((srcX & 7) == 0) {
    ExpandBitsTo24(src + (srcX >> 3), dst, count);
    return;
  }
  int i = 0;
  for (; count - i >= 8; i += 8, dst += 24)
    std::memcpy(dst, BitExpansionEntry(ReadBitsByte(src, srcBytes, srcX + i)), 24);
  // Only the pixels left over are written: count=11 writes one full group, then 3 pixels as 9
  // bytes.
  if (i < count)
    std::memcpy(dst, BitExpansionEntry(ReadBitsByte(src, srcBytes, srcX + i)), static_cast<size_t>(count - i) * 3);
}

TClippedRect ClipCopyRect(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int srcX, int srcY,
                          int dstX, int dstY, int rectWidth, int rectHeight) {
  TClippedRect r;
  // If either bitmap has no area, the result is all zeros, which Empty() reports.
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return r;
  // Works in 64 bits, so sums such as src + len cannot overflow int. A negative dst moves the
  // source start forward and shortens the length by the same amount. Example: size=dstSize=10,
  // src=2, dst=-3, len=8 gives s=5, d=0, n=5.
  auto axis = [](int64_t size, int64_t dstSize, int64_t src, int64_t dst, int64_t len, int& s, int& d, int& n) {
    int64_t dd = std::min<int64_t>(std::max<int64_t>(dst, 0), dstSize - 1);
    int64_t ss = src + (dst < 0 ? -dst : 0);
    // A start past the far edge of either bitmap leaves nothing to copy (rather
    // than being pulled back onto the edge column or row).
    const bool outside = dst >= dstSize || ss >= size;
    ss = std::min<int64_t>(std::max<int64_t>(ss, 0), size - 1);
    int64_t nn = outside ? 0 : len + (dst < 0 ? dst : 0);
    if (ss + nn > size) nn = size - ss;
    if (dd + nn > dstSize) nn = dstSize - dd;
    s = static_cast<int>(ss);
    d = static_cast<int>(dd);
    // A length that is negative after clipping becomes 0.
    n = static_cast<int>(std::max<int64_t>(nn, 0));
  };
  axis(srcWidth, dstWidth, srcX, dstX, rectWidth, r.sx, r.dx, r.w);
  axis(srcHeight, dstHeight, srcY, dstY, rectHeight, r.sy, r.dy, r.h);
  return r;
}

}  // namespace zd
