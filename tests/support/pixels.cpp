// Pixel helpers shared by the test programs (see pixels.h).
#include "support/pixels.h"

#include <algorithm>
#include <cstring>

namespace zd::test {

namespace {

// Counts the bytes that hold a row's pixels, without padding. For example, 10 pixels at 1 bit give
// (10+7)/8 = 2. The product is taken in 64 bits so that a wide row cannot overflow.
int64_t PackedBytes(TIEBitmap& b) { return (int64_t{b.Width()} * b.BitCount() + 7) / 8; }

// The alpha of one row, `width` values, 255 where there is none.
std::vector<uint8_t> AlphaRow(TIEBitmap& b, int y, int width) {
  // Starts fully opaque. Pixels past the alpha channel's width or height, or every pixel when the
  // alpha channel is not 8-bit grey, stay 255, the same as AlphaAt.
  std::vector<uint8_t> row(static_cast<size_t>(width), 255);
  if (!b.HasAlphaChannel()) return row;
  TIEBitmap& a = *b.AlphaChannel();
  if (y < a.Height() && a.PixelFormat() == ie8g)
    std::memcpy(row.data(), a.Scanline(y), static_cast<size_t>(std::min(width, a.Width())));
  return row;
}

}  // namespace

// x>>3 picks the byte and 7-(x&7) counts bits from the most significant end. For example, x=10
// reads byte 1 under mask 0x20.
bool RowBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

void SetRowBit(uint8_t* row, int x, bool white) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = white ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
}

std::vector<uint8_t> PixelBytes(TIEBitmap& b, int x, int y) {
  const uint8_t* row = b.Scanline(y);
  // A 1-bit pixel gives 0 or 1; other formats give BitCount/8 bytes starting at byte x*n.
  if (b.BitCount() == 1) return {static_cast<uint8_t>(RowBit(row, x))};
  const int n = b.BitCount() / 8;
  return std::vector<uint8_t>(row + x * n, row + x * n + n);
}

void SetPixelBytes(TIEBitmap& b, int x, int y, const std::vector<uint8_t>& bytes) {
  uint8_t* row = b.Scanline(y);
  // Copies bytes.size() bytes, so the caller must pass exactly one pixel's worth.
  if (b.BitCount() == 1)
    SetRowBit(row, x, bytes[0] != 0);
  else
    std::memcpy(row + x * (b.BitCount() / 8), bytes.data(), bytes.size());
  // Maps row 1 after writing row 0, and row 0 after any other row. The max keeps the modulo
  // defined for a height of 0; with a height of 1, 1 % 1 maps row 0 again.
  b.Scanline(y == 0 ? 1 % std::max(b.Height(), 1) : 0);  // a file row is written back when the next is mapped
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int h = b.Height();
  const int64_t n = PackedBytes(b);
  const int64_t bits = int64_t{b.Width()} * b.BitCount();
  out.reserve(static_cast<size_t>(n * h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b.Scanline(y);
    out.insert(out.end(), row, row + n);
    // Keeps only the bits that hold pixels in the last byte. For example, 10 pixels at 1 bit leave
    // bits%8 = 2, and 0xFF00>>2 truncated to 8 bits is 0xC0.
    if (bits % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (bits % 8));
  }
  return out;
}

void SetPixels(TIEBitmap& b, const std::vector<uint8_t>& pixels) {
  // pixels must hold at least Height*n bytes; row y starts at byte y*n, as Pixels lays the rows
  // out.
  const int64_t n = PackedBytes(b);
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(b.Scanline(y), pixels.data() + static_cast<size_t>(y * n), static_cast<size_t>(n));
  b.Scanline(0);  // a file row is written back when the next is mapped
}

std::ostream& operator<<(std::ostream& out, const BGR& c) {
  return out << "(blue " << int(c.b) << ", green " << int(c.g) << ", red " << int(c.r) << ")";
}

BGR PixelAt(TIEBitmap& b, int x, int y) {
  // Each case reads the bytes as that format lays them out. 32-bit pixels skip the fourth byte,
  // and 8-bit palette pixels are looked up through Palette.
  const uint8_t* row = b.Scanline(y);
  switch (b.PixelFormat()) {
    case ie1g: {
      const uint8_t v = RowBit(row, x) ? 255 : 0;
      return {v, v, v};
    }
    case ie8g: return {row[x], row[x], row[x]};
    case ie8p: {
      const TRGB c = b.Palette(row[x]);
      return {c.b, c.g, c.r};
    }
    case ie24RGB: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case ie32RGB: return {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    default: return {};
  }
}

uint8_t AlphaAt(TIEBitmap& b, int x, int y) {
  if (!b.HasAlphaChannel()) return 255;
  TIEBitmap& a = *b.AlphaChannel();
  // An alpha channel that is smaller than the image, or not 8-bit grey, reads as opaque at the
  // pixels it cannot supply.
  if (x >= a.Width() || y >= a.Height() || a.PixelFormat() != ie8g) return 255;
  return a.Scanline(y)[x];
}

::testing::AssertionResult SamePixels(TIEBitmap& a, TIEBitmap& b) {
  // Size and format are checked first, so the row loops below can use a's width, bit count and
  // packed row length for both bitmaps.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return ::testing::AssertionFailure() << "shape " << a.Width() << "x" << a.Height() << " format "
                                         << int(a.PixelFormat()) << " vs " << b.Width() << "x" << b.Height()
                                         << " format " << int(b.PixelFormat());
  const int w = a.Width(), h = a.Height(), bitCount = a.BitCount();
  const bool palette = a.PixelFormat() == ie8p;
  const bool alpha = a.HasAlphaChannel() || b.HasAlphaChannel();
  const int64_t n = PackedBytes(a);
  const int rest = static_cast<int>((int64_t{w} * bitCount) % 8);
  std::vector<uint8_t> rowA(static_cast<size_t>(n));
  for (int y = 0; y < h; ++y) {
    // Row A is copied out before row B is mapped, so the comparison never holds a's scanline
    // pointer across b's mapping.
    std::memcpy(rowA.data(), a.Scanline(y), static_cast<size_t>(n));
    const uint8_t* rowB = b.Scanline(y);
    for (int64_t i = 0; i < n; ++i) {
      uint8_t diff = rowA[i] ^ rowB[i];
      // Masks the bits past the last pixel in the final byte, as Pixels does, so garbage in the
      // padding is not reported.
      if (rest && i == n - 1) diff &= static_cast<uint8_t>(0xFF00 >> rest);
      // For palette images byte differences are not failures; they are compared by colour below,
      // so two indices naming the same colour count as equal.
      if (diff && !palette)
        return ::testing::AssertionFailure() << "pixel (" << i * 8 / std::max(bitCount, 1) << "," << y << ") differs";
    }
    if (palette)
      for (int x = 0; x < w; ++x)
        if (!(PixelAt(a, x, y) == PixelAt(b, x, y)))
          return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") differs: " << PixelAt(a, x, y)
                                               << " vs " << PixelAt(b, x, y);
    // Alpha is compared when either bitmap has it. A missing alpha reads as 255, so an all-255
    // alpha channel equals none, and a mismatched alpha size is compared only over the image's own
    // pixels.
    if (alpha) {
      const std::vector<uint8_t> alphaA = AlphaRow(a, y, w), alphaB = AlphaRow(b, y, w);
      for (int x = 0; x < w; ++x)
        if (alphaA[x] != alphaB[x])
          return ::testing::AssertionFailure() << "alpha (" << x << "," << y << ") differs: " << int(alphaA[x])
                                               << " vs " << int(alphaB[x]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zd::test
