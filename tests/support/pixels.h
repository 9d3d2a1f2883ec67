// Pixels of a bitmap as every test program reads and writes them, whatever the
// bitmap's location: one pixel of a 1-bit row, the bytes and the colour of one
// pixel, the alpha of one pixel, all the pixels of an image, and the whole-image
// comparison. Written straight from the pixel layouts, independent of the code
// under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "model/iebitmap.h"

namespace zd::test {

// One pixel of a 1-bit row: the leftmost pixel is the most significant bit, a
// set bit is white.
bool RowBit(const uint8_t* row, int x);
void SetRowBit(uint8_t* row, int x, bool white);

// The bytes of pixel (x, y): bytes per pixel of the format; a 1-bit pixel gives
// one byte, 0 or 1.
std::vector<uint8_t> PixelBytes(TIEBitmap& b, int x, int y);
void SetPixelBytes(TIEBitmap& b, int x, int y, const std::vector<uint8_t>& bytes);

// The meaningful bytes of each row, top row first: ceil(width * bits / 8) per
// row, the unused low bits of a 1-bit row's last byte cleared.
std::vector<uint8_t> Pixels(TIEBitmap& b);
// Writes rows laid out as Pixels gives them.
void SetPixels(TIEBitmap& b, const std::vector<uint8_t>& pixels);

// A colour in the byte order of a 24-bit pixel.
struct BGR {
  uint8_t b = 0, g = 0, r = 0;
  uint8_t operator[](int channel) const { return channel == 0 ? b : (channel == 1 ? g : r); }
  friend bool operator==(const BGR&, const BGR&) = default;
};
std::ostream& operator<<(std::ostream& out, const BGR& c);

// The colour of pixel (x, y): 1-bit black or white, grey, the palette entry,
// 24-bit, or 32-bit without its fourth byte; black for the other formats.
BGR PixelAt(TIEBitmap& b, int x, int y);
// The alpha of pixel (x, y): 255 where the bitmap has no alpha channel or its
// alpha channel has no such pixel.
uint8_t AlphaAt(TIEBitmap& b, int x, int y);

// Same size, pixel format, pixels (row padding ignored; palette images by
// colour) and alpha (as AlphaAt reads it); the message names the first difference.
::testing::AssertionResult SamePixels(TIEBitmap& a, TIEBitmap& b);

}  // namespace zd::test
