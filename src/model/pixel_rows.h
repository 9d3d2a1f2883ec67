// Routines on packed rows shared by the pixel operations of the model: bit spans
// of 1-bit rows, 1-bit to 24-bit expansion from any column, the truncation of
// fill values, and the rectangle clipping of the rectangle copies.
#pragma once

#include <cstdint>

namespace zd {

// Trunc of a fill value, limited to the 64-bit range (NaN gives 0).
int64_t TruncValue(double value);

// Sets or clears `count` bits of a 1-bit row from column `x`.
void SetBits(uint8_t* row, int x, int count, bool set);
// Eight pixels of a 1-bit row from column `x`, the first in the top bit; `rowBytes`
// bounds the bytes read.
uint8_t ReadBitsByte(const uint8_t* row, int64_t rowBytes, int64_t x);
// Copies `count` pixels of a 1-bit row from column `srcX` to column `dstX` of another.
void CopyBits(const uint8_t* src, int64_t srcBytes, int64_t srcX, uint8_t* dst, int64_t dstX, int count);
// Expands `count` pixels of a 1-bit row from column `srcX` into 24-bit pixels.
void ExpandBitsFrom(const uint8_t* src, int64_t srcBytes, int64_t srcX, uint8_t* dst, int count);

// One 15-bit (5-5-5) or 16-bit (5-6-5) little-endian pixel as blue, green, red:
// 5-bit values times 8, the 6-bit green times 4.
inline void Decode16BitPixel(const uint8_t* s, bool sixBitGreen, uint8_t* bgr) {
  const int v = s[0] | (s[1] << 8);
  bgr[0] = static_cast<uint8_t>((v & 31) * 8);
  if (sixBitGreen) {
    bgr[1] = static_cast<uint8_t>(((v >> 5) & 63) * 4);
    bgr[2] = static_cast<uint8_t>(((v >> 11) & 31) * 8);
  } else {
    bgr[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
    bgr[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
  }
}

// A rectangle copy after clipping to both bitmaps; empty when w or h is not positive.
struct TClippedRect {
  int sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};
TClippedRect ClipCopyRect(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int srcX, int srcY,
                          int dstX, int dstY, int rectWidth, int rectHeight);

}  // namespace zd
