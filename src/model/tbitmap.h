// TBitmap: our own drawable surface, the storage of the `ieTBitmap` location.
// 1, 8, 24 or 32 bits per pixel, a colour table, rows top-down and padded to
// 4 bytes in one block, so that the view can wrap them in a QImage without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/pixel_memory.h"

namespace zd {

// A colour-table entry as a device-independent bitmap stores it.
struct TRGBQuad {
  uint8_t b = 0, g = 0, r = 0, reserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap& other) = default;  // the platform's own bitmap copy
  TBitmap& operator=(const TBitmap& other) = default;
  TBitmap(TBitmap&& other) noexcept = default;
  TBitmap& operator=(TBitmap&& other) noexcept = default;

  // Row length in bytes of a row `width` pixels wide at `bpp` bits: padded to 4 bytes.
  static int64_t StrideOf(int64_t width, int bpp) { return ((width * bpp + 31) / 32) * 4; }
  // Whether such a row is all pixel bytes, with no padding after the last pixel.
  static bool Unpadded(int64_t width, int bpp) { return StrideOf(width, bpp) == (width * bpp + 7) / 8; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bpp_; }
  int Stride() const { return stride_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Changes the depth (1, 4, 8, 15, 16, 24 or 32). The pixels are converted where
  // the platform would convert them (1 -> 24 expands bits, 24 -> 8 is not done
  // here: callers of the image model handle it). Throws std::bad_alloc.
  void SetBitsPerPixel(int bpp);
  // Resizes, keeping the top-left content; new pixels are 0. Throws std::bad_alloc.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  // New storage of the given size and depth, the old pixels dropped (the colour
  // table follows the depth as in SetBitsPerPixel). The rows are zeroed unless
  // the caller, about to write every byte, says otherwise. The old rows are
  // freed first. Throws std::bad_alloc (the bitmap is then empty).
  void Reshape(int width, int height, int bpp, bool zeroed = true);
  // Reshape that takes `bits` as the rows, top row first, instead of new
  // memory; `bits` holds at least StrideOf(width, bpp) * height bytes.
  void AdoptBits(TPixelBuffer bits, int width, int height, int bpp);
  void SetHeight(int height) { SetSize(width_, height); }

  uint8_t* Scanline(int y) { return bits_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Scanline(int y) const { return bits_.data() + static_cast<size_t>(y) * stride_; }
  uint8_t* Bits() { return bits_.data(); }

  // Colour table for 1, 4 and 8 bits per pixel.
  std::vector<TRGBQuad>& ColorTable() { return colors_; }
  const std::vector<TRGBQuad>& ColorTable() const { return colors_; }
  // True for a 1-bit bitmap whose table is black then white (or has no table).
  bool Monochrome() const;

 private:
  void ColorTableFollows(int bpp);
  // Frees the rows and takes the depth for a picture of width x height, whose
  // row length it returns (throws on a bad size or depth); TakeRows then gives
  // the bitmap its rows.
  int64_t DropRows(int width, int height, int bpp);
  void TakeRows(TPixelBuffer bits, int width, int height, int64_t stride);

  int width_ = 0, height_ = 0, bpp_ = 24, stride_ = 0;
  TPixelBuffer bits_;
  std::vector<TRGBQuad> colors_;
};

}  // namespace zd
