// TBitmap: our drawable surface. Depth changes convert the pixels the way a
// platform bitmap does (towards 24 and 32 bits every depth is read through its
// colour table; 1 and 4 bits widen to 8-bit indices); size changes keep the
// top-left content exactly, to the pixel, and zero the rest.
#include "model/tbitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "model/ietypes.h"
#include "model/pixel_rows.h"

namespace zd {

namespace {

// Row lengths are ints: a row that long is refused like memory that cannot be had.
int64_t CheckedStride(int64_t width, int bpp) {
  // The stride is computed in 64 bits and checked before it is stored in the int stride_.
  const int64_t stride = TBitmap::StrideOf(width, bpp);
  if (stride > INT32_MAX) throw std::length_error("TBitmap: row too long");
  return stride;
}

bool ValidDepth(int bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Colour of pixel x of a row at the given depth, blue, green, red.
void ReadPixel(const uint8_t* row, int x, int bpp, const std::vector<TRGBQuad>& table, uint8_t out[3]) {
  // An index with no table entry becomes grey on a ramp: a 4-bit index 5 with an empty table gives
  // 5*255/15 = 85, and a 1-bit index 1 gives 255.
  auto fromTable = [&](int index, int maxIndex) {
    if (index < static_cast<int>(table.size())) {
      out[0] = table[index].b, out[1] = table[index].g, out[2] = table[index].r;
    } else {
      // No table entry: indices spread evenly from black to white.
      const uint8_t v = static_cast<uint8_t>(index * 255 / maxIndex);
      out[0] = out[1] = out[2] = v;
    }
  };
  switch (bpp) {
    case 1: fromTable(GetBit(row, x), 1); break;
    // An even x is the high nibble; x=3 is the low nibble of row[1].
    case 4: fromTable((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4), 15); break;
    case 8: fromTable(row[x], 255); break;
    case 15:
    case 16: Decode16BitPixel(row + x * 2, bpp == 16, out); break;
    case 24: std::memcpy(out, row + x * 3, 3); break;
    // Covers 32 bits: the first three bytes are blue, green and red, and the fourth is skipped.
    default: std::memcpy(out, row + x * 4, 3); break;
  }
}

// Used only for 1-bit and 4-bit rows; every other depth is read as 4-bit.
int IndexAt(const uint8_t* row, int x, int bpp) {
  if (bpp == 1) return GetBit(row, x);
  return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
}

}  // namespace

bool TBitmap::Monochrome() const {
  if (bpp_ != 1) return false;
  // A 1-bit bitmap with no table counts as black and white. Only entries 0 and 1 are checked, and
  // their reserved bytes are ignored.
  if (colors_.empty()) return true;
  if (colors_.size() < 2) return false;
  const TRGBQuad& k = colors_[0];
  const TRGBQuad& w = colors_[1];
  return k.b == 0 && k.g == 0 && k.r == 0 && w.b == 255 && w.g == 255 && w.r == 255;
}

// Compares against bpp_, so callers must run it before they store the new depth. Going to 4 bits
// keeps the existing entries, and new entries are zero. Going to 8 bits keeps the table only when
// coming from 8 bits or fewer.
void TBitmap::ColorTableFollows(int bpp) {
  if (bpp == 1) {
    if (colors_.size() != 2) colors_ = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  } else if (bpp == 4) {
    colors_.resize(16);
  } else if (bpp == 8) {
    if (bpp_ > 8) colors_.clear();
  } else {
    colors_.clear();
  }
}

// Every check, including the stride limit, runs before the rows are freed, so bad arguments throw
// with the bitmap intact. After the rows are freed, a failed allocation leaves it empty with sizes
// 0.
int64_t TBitmap::DropRows(int width, int height, int bpp) {
  if (width < 0 || height < 0) throw std::invalid_argument("TBitmap: negative size");
  if (!ValidDepth(bpp)) throw std::invalid_argument("TBitmap: unsupported depth");
  const int64_t newStride = CheckedStride(width, bpp);
  bits_ = TPixelBuffer();
  width_ = height_ = stride_ = 0;
  if (bpp != bpp_) ColorTableFollows(bpp);
  bpp_ = bpp;
  return newStride;
}

void TBitmap::TakeRows(TPixelBuffer bits, int width, int height, int64_t stride) {
  bits_ = std::move(bits);
  width_ = width;
  height_ = height;
  stride_ = static_cast<int>(stride);
}

void TBitmap::Reshape(int width, int height, int bpp, bool zeroed) {
  const int64_t stride = DropRows(width, height, bpp);
  const size_t bytes = static_cast<size_t>(stride * height);
  TakeRows(zeroed ? TPixelBuffer(bytes) : TPixelBuffer(bytes, TPixelBuffer::Uninitialised{}), width, height,
           stride);
}

void TBitmap::AdoptBits(TPixelBuffer bits, int width, int height, int bpp) {
  // The length check runs before DropRows, so a short buffer throws with the old rows kept.
  // Invalid sizes or depths skip it and are rejected by DropRows.
  if (width >= 0 && height >= 0 && ValidDepth(bpp) &&
      bits.size() < static_cast<size_t>(CheckedStride(width, bpp) * height))
    throw std::invalid_argument("TBitmap: the rows are shorter than the picture");
  const int64_t stride = DropRows(width, height, bpp);
  TakeRows(std::move(bits), width, height, stride);
}

void TBitmap::SetBitsPerPixel(int bpp) {
  if (!ValidDepth(bpp)) throw std::invalid_argument("TBitmap: unsupported depth");
  if (bpp == bpp_) return;
  const int64_t newStride = CheckedStride(width_, bpp);
  // The new rows are built before any member changes, so an allocation failure leaves the bitmap
  // as it was. For depth pairs not handled below, they stay as allocated.
  TPixelBuffer bits(static_cast<size_t>(newStride * height_));
  if (bpp == 24 || bpp == 32) {
    const int step = bpp / 8;
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = bits_.data() + static_cast<size_t>(y) * stride_;
      uint8_t* dst = bits.data() + static_cast<size_t>(y) * newStride;
      for (int x = 0; x < width_; ++x, dst += step) {
        ReadPixel(src, x, bpp_, colors_, dst);
        // The 32-bit fourth byte is set to 255.
        if (step == 4) dst[3] = 255;
      }
    }
  } else if (bpp == 8 && (bpp_ == 1 || bpp_ == 4)) {
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = bits_.data() + static_cast<size_t>(y) * stride_;
      uint8_t* dst = bits.data() + static_cast<size_t>(y) * newStride;
      // Indices are widened unchanged, and the table is kept, so the colours stay the same.
      for (int x = 0; x < width_; ++x) dst[x] = static_cast<uint8_t>(IndexAt(src, x, bpp_));
    }
  }
  // Must run before bpp_ is overwritten, because it reads the old depth.
  ColorTableFollows(bpp);
  bits_ = std::move(bits);
  bpp_ = bpp;
  stride_ = static_cast<int>(newStride);
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("TBitmap: negative size");
  if (width == width_ && height == height_) return;
  const int64_t newStride = CheckedStride(width, bpp_);
  TPixelBuffer bits(static_cast<size_t>(newStride * height));
  // Keep exactly the pixels of the common top-left part; bits past it stay 0.
  const int64_t keptBits = static_cast<int64_t>(std::min(width, width_)) * bpp_;
  const size_t wholeBytes = static_cast<size_t>(keptBits / 8);
  const int restBits = static_cast<int>(keptBits % 8);
  const int rows = std::min(height, height_);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = bits_.data() + static_cast<size_t>(y) * stride_;
    uint8_t* dst = bits.data() + static_cast<size_t>(y) * newStride;
    std::memcpy(dst, src, wholeBytes);
    if (restBits) dst[wholeBytes] = static_cast<uint8_t>(src[wholeBytes] & (0xFF00 >> restBits));
  }
  // The depth and colour table are untouched; only the geometry changes.
  bits_ = std::move(bits);
  width_ = width;
  height_ = height;
  stride_ = static_cast<int>(newStride);
}

}  // namespace zd
