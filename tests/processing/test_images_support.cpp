// Test images: conversions, the PNG photo reader, synthetic pictures.
#include "test_images.h"

#include <png.h>

#include <cstring>
#include <random>
#include <sstream>

#include "support/pixels.h"

namespace zd::test {

// Copies each row as w*3 bytes straight into the scanline, so the RgbImage pixel bytes must
// already be in the bitmap's 24-bit byte order. Any row padding past w*3 bytes is left as the
// allocation made it.
void WriteTo(const RgbImage& img, TIEBitmap& bmp) {
  bmp.Allocate(img.w, img.h, ie24RGB);
  for (int y = 0; y < img.h; ++y) std::memcpy(bmp.Scanline(y), img.At(0, y), static_cast<size_t>(img.w) * 3);
}

void WriteTo(const BitImage& img, TIEBitmap& bmp) {
  bmp.Allocate(img.w, img.h, ie1g);
  for (int y = 0; y < img.h; ++y) {
    uint8_t* row = bmp.Scanline(y);
    // Clears the whole row, padding included, before setting bits. Pixels that stay 0 are then
    // black, and the padding bits are zero.
    std::memset(row, 0, static_cast<size_t>(bmp.Rowlen()));
    for (int x = 0; x < img.w; ++x)
      if (img.At(x, y)) SetRowBit(row, x, true);
  }
}

std::unique_ptr<TIEBitmap> ToBitmap(const RgbImage& img) {
  auto bmp = std::make_unique<TIEBitmap>();
  WriteTo(img, *bmp);
  return bmp;
}

std::unique_ptr<TIEBitmap> ToBitmap(const BitImage& img) {
  auto bmp = std::make_unique<TIEBitmap>();
  WriteTo(img, *bmp);
  return bmp;
}

// Any format other than 24-bit gives an empty image rather than a conversion.
RgbImage ReadRgb(TIEBitmap& bmp) {
  if (bmp.PixelFormat() != ie24RGB) return {};
  RgbImage img(bmp.Width(), bmp.Height());
  for (int y = 0; y < img.h; ++y) std::memcpy(img.At(0, y), bmp.Scanline(y), static_cast<size_t>(img.w) * 3);
  return img;
}

BitImage ReadBits(TIEBitmap& bmp) {
  // Only 1-bit bitmaps are read; each pixel becomes 0 or 1 through RowBit.
  if (bmp.PixelFormat() != ie1g) return {};
  BitImage img(bmp.Width(), bmp.Height());
  for (int y = 0; y < img.h; ++y) {
    const uint8_t* row = bmp.Scanline(y);
    for (int x = 0; x < img.w; ++x) img.At(x, y) = RowBit(row, x);
  }
  return img;
}

namespace {
template <class Image>
std::string SizeDifference(const Image& a, const Image& b) {
  // An empty string means the sizes agree, the same convention FirstDifference uses for no
  // difference at all.
  if (a.w == b.w && a.h == b.h) return "";
  std::ostringstream out;
  out << "size " << a.w << "x" << a.h << " vs " << b.w << "x" << b.h;
  return out.str();
}
}  // namespace

std::string FirstDifference(const RgbImage& a, const RgbImage& b) {
  if (a.w != b.w || a.h != b.h) return SizeDifference(a, b);
  std::ostringstream out;
  // Scans rows, then columns, then the three bytes, and stops at the first mismatch, for example
  // "pixel (3,0) byte 2: 10 vs 11".
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      for (int c = 0; c < 3; ++c)
        if (a.At(x, y)[c] != b.At(x, y)[c]) {
          out << "pixel (" << x << "," << y << ") byte " << c << ": " << int(a.At(x, y)[c]) << " vs "
              << int(b.At(x, y)[c]);
          return out.str();
        }
  return "";
}

std::string FirstDifference(const BitImage& a, const BitImage& b) {
  if (a.w != b.w || a.h != b.h) return SizeDifference(a, b);
  std::ostringstream out;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        out << "pixel (" << x << "," << y << "): " << int(a.At(x, y)) << " vs " << int(b.At(x, y));
        return out.str();
      }
  return "";
}

RgbImage LoadPhoto(const std::string& name) {
  const std::string path = std::string(ZD_TESTDATA) + "/photos/" + name;
  png_image image;
  // The libpng simplified API needs a zeroed png_image with its version set before begin_read.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set after the header is read: libpng then converts any input to 3 bytes per pixel in blue,
  // green, red order, the same order as the 24-bit bitmap.
  image.format = PNG_FORMAT_BGR;
  RgbImage img(static_cast<int>(image.width), static_cast<int>(image.height));
  // A row stride of 0 means packed rows of width*3 bytes, so img.px must hold w*h*3 contiguous
  // bytes. On failure the image is freed and an empty image is returned.
  if (!png_image_finish_read(&image, nullptr, img.px.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return img;
}

std::vector<std::string> SmallPhotoNames() { return {"chelsea.png", "coffee.png", "astronaut.png"}; }

// The same w, h and seed always give the same picture, because the generator is seeded and nothing
// else varies.
RgbImage SyntheticPhoto(int w, int h, uint32_t seed) {
  RgbImage img(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red ramps from 0 at the left edge to 255 at the right edge; the divisor is guarded for a
      // width of 1. For example, w=101 and x=50 give 127.
      int r = (x * 255) / (w > 1 ? w - 1 : 1);
      int g = (y * 255) / (h > 1 ? h - 1 : 1);
      // The parity of x/5 + y/3 alternates cells 5 pixels wide and 3 tall between blue 200 and 40.
      int b = ((x / 5 + y / 3) % 2) ? 200 : 40;  // hard edges
      // Compares the squared distance from the centre with (w/4)^2, giving a disc of radius about
      // w/4. Inside it red is inverted and green is fixed at 30.
      if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w * w) / 16) r = 255 - r, g = 30;
      auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
      // Each channel gets its own noise draw in -12..12, and the lambda clamps the sum back to
      // 0..255.
      img.Set(x, y, clamp(r + noise(rng)), clamp(g + noise(rng)), clamp(b + noise(rng)));
    }
  return img;
}

BitImage SyntheticBits(int w, int h, uint32_t seed) {
  BitImage img(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coin(0, 99);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Cells are 7 wide and 5 tall, and every third diagonal of cells is set.
      int v = ((x / 7 + y / 5) % 3) == 0;  // blocks
      if (x % 11 == 3) v = 1;             // vertical white lines
      if (y % 13 == 6) v = 0;             // horizontal black lines
      // A draw below 6 out of 0..99 flips about 6% of the pixels.
      if (coin(rng) < 6) v ^= 1;          // specks
      img.At(x, y) = static_cast<uint8_t>(v);
    }
  return img;
}

RgbImage Crop(const RgbImage& img, int x0, int y0, int w, int h) {
  // Width and height are clipped at the right and bottom edges, so x0 and y0 must lie inside the
  // image. For example, img.w=100, x0=90, w=20 gives w=10.
  if (x0 + w > img.w) w = img.w - x0;
  if (y0 + h > img.h) h = img.h - y0;
  RgbImage out(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(out.At(0, y), img.At(x0, y0 + y), static_cast<size_t>(w) * 3);
  return out;
}

}  // namespace zd::test
