// Images with an alpha channel of another size (see mismatched_alpha.h).
#include "support/mismatched_alpha.h"

#include <algorithm>

namespace zd::test {

namespace {

uint8_t AlphaPattern(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 250); }

void MakeImage(TIEBitmap& b, int width, int height, TIEPixelFormat format) {
  b.Allocate(width, height, format);
  const int bytes = (width * BitsPerPixelOf(format) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i * 29 + y * 71 + 5);
  }
  b.Scanline(0);  // a file row is written back when the next is mapped
}

void FillAlpha(TIEBitmap& alpha, int ownWidth, int ownHeight) {
  for (int y = 0; y < alpha.Height(); ++y) {
    uint8_t* row = alpha.Scanline(y);
    for (int x = 0; x < alpha.Width(); ++x) row[x] = x < ownWidth && y < ownHeight ? AlphaPattern(x, y) : 255;
  }
  alpha.Scanline(0);
  alpha.SetFull(false);
}

}  // namespace

void MakeWithMismatchedAlpha(TIEBitmap& b, int width, int height, TIEPixelFormat format, int alphaWidth,
                             int alphaHeight) {
  // An image of the alpha channel's size gets its alpha channel first; taking
  // in the pixels of another image with AssignImage leaves that alpha channel.
  TIEBitmap image;
  MakeImage(image, width, height, format);
  b.Allocate(alphaWidth, alphaHeight, format);
  FillAlpha(*b.AlphaChannel(), alphaWidth, alphaHeight);
  b.AssignImage(image);
}

void MakeWithMeantAlpha(TIEBitmap& b, int width, int height, TIEPixelFormat format, int alphaWidth,
                        int alphaHeight) {
  MakeImage(b, width, height, format);
  FillAlpha(*b.AlphaChannel(), std::min(alphaWidth, width), std::min(alphaHeight, height));
}

}  // namespace zd::test
