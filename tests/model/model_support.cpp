// Fixtures of the model tests.
#include <cstring>

#include "model/model_fixtures.h"

namespace zd::test {

const char* StoreName(Store s) {
  switch (s) {
    case Store::Memory: return "Memory";
    case Store::Fragments: return "Fragments";
    case Store::File: return "File";
    case Store::Surface: return "Surface";
  }
  return "?";
}

void AllocateIn(Store store, TIEBitmap& b, int width, int height, TIEPixelFormat format) {
  switch (store) {
    case Store::Memory: {
      // One block, whatever cap an earlier fragmented bitmap set.
      b.SetMinFileSize(int64_t{1} << 40);
      b.SetLocation(ieMemory);
      const int64_t cap = BitmapSettings().MaxBlockSize;
      BitmapSettings().MaxBlockSize = 0;
      b.Allocate(width, height, format);
      BitmapSettings().MaxBlockSize = cap;
      return;
    }
    case Store::Fragments: {
      b.SetMinFileSize(int64_t{1} << 40);
      b.SetLocation(ieMemory);
      // No single block for the whole image, but quarters fit.
      const int64_t rowlen = ((int64_t{width} * BitsPerPixelOf(format) + 31) / 32) * 4;
      BitmapSettings().MaxBlockSize = rowlen * height;
      break;
    }
    case Store::File:
      b.SetMinFileSize(0);
      b.SetLocation(ieFile);
      break;
    case Store::Surface: b.SetLocation(ieTBitmap); break;
  }
  b.Allocate(width, height, format);
}

namespace {
int64_t PackedBytes(TIEBitmap& b) { return (int64_t{b.Width()} * b.BitCount() + 7) / 8; }
}  // namespace

void FillPattern(TIEBitmap& b, int seed) {
  const int h = b.Height();
  const int64_t n = PackedBytes(b);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Scanline(y);
    for (int64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>((y * 131 + i * 29 + seed * 7 + (i * y) % 11) & 0xFF);
  }
  b.Scanline(0);  // a file row is written back when the next is mapped
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int h = b.Height();
  const int64_t n = PackedBytes(b);
  const int64_t bits = int64_t{b.Width()} * b.BitCount();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b.Scanline(y);
    out.insert(out.end(), row, row + n);
    if (bits % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (bits % 8));
  }
  return out;
}

std::vector<uint8_t> PixelAt(TIEBitmap& b, int x, int y) {
  const uint8_t* row = b.Scanline(y);
  if (b.BitCount() == 1) return {static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1)};
  const int n = b.BitCount() / 8;
  return std::vector<uint8_t>(row + x * n, row + x * n + n);
}

void SetPixel(TIEBitmap& b, int x, int y, std::vector<uint8_t> bytes) {
  uint8_t* row = b.Scanline(y);
  if (b.BitCount() == 1) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = bytes[0] ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
  } else {
    std::memcpy(row + x * (b.BitCount() / 8), bytes.data(), bytes.size());
  }
  b.Scanline(y == 0 ? 1 % std::max(b.Height(), 1) : 0);  // release a file row
}

}  // namespace zd::test
