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

}  // namespace zd::test
