// Images for the processing tests: plain pixel arrays that the reference filters
// work on, their conversion to and from TIEBitmap, photos read from the shared
// test data, small synthetic pictures, and a view whose current bitmap the test
// sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/iebitmap.h"
#include "model/ieview.h"

namespace zd::test {

// A colour image: 3 bytes per pixel in the order blue, green, red, no padding.
struct RgbImage {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  RgbImage() = default;
  RgbImage(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 3) {}
  uint8_t* At(int x, int y) { return px.data() + (static_cast<size_t>(y) * w + x) * 3; }
  const uint8_t* At(int x, int y) const { return px.data() + (static_cast<size_t>(y) * w + x) * 3; }
  void Set(int x, int y, int r, int g, int b) {
    uint8_t* p = At(x, y);
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
  }
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

// A black-and-white image: one value per pixel, 1 white and 0 black.
struct BitImage {
  int w = 0, h = 0;
  std::vector<uint8_t> v;
  BitImage() = default;
  BitImage(int width, int height, uint8_t fill = 0)
      : w(width), h(height), v(static_cast<size_t>(width) * height, fill) {}
  uint8_t& At(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
  uint8_t At(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
  friend bool operator==(const BitImage&, const BitImage&) = default;
};

// Conversions to bitmaps in memory and back.
std::unique_ptr<TIEBitmap> ToBitmap(const RgbImage& img);
std::unique_ptr<TIEBitmap> ToBitmap(const BitImage& img);
void WriteTo(const RgbImage& img, TIEBitmap& bmp);  // allocates ie24RGB
void WriteTo(const BitImage& img, TIEBitmap& bmp);  // allocates ie1g
RgbImage ReadRgb(TIEBitmap& bmp);                   // bitmap must be ie24RGB
BitImage ReadBits(TIEBitmap& bmp);                  // bitmap must be ie1g

// The first position where two images differ, as text ("" when equal).
std::string FirstDifference(const RgbImage& a, const RgbImage& b);
std::string FirstDifference(const BitImage& a, const BitImage& b);

// A PNG photo from the shared test data, as 24-bit colour (grey and palette
// images expanded, alpha dropped). Empty (w == 0) when it cannot be read.
RgbImage LoadPhoto(const std::string& name);
// The small photos every exactness test runs on.
std::vector<std::string> SmallPhotoNames();

// A deterministic picture with smooth gradients, edges and noise, like a photo.
RgbImage SyntheticPhoto(int w, int h, uint32_t seed);
// A sharp-edged black-and-white picture with specks, lines and blocks.
BitImage SyntheticBits(int w, int h, uint32_t seed);
// A cut-out of an image (clipped to it).
RgbImage Crop(const RgbImage& img, int x, int y, int w, int h);

// A view whose current bitmap the test chooses; it counts how often an
// attached component asks for that bitmap.
class FakeView : public TIEView {
 public:
  TIEBitmap* current = nullptr;
  int bitmapReads = 0;
  TIEBitmap* IEBitmap() override {
    ++bitmapReads;
    return current;
  }
};

}  // namespace zd::test
