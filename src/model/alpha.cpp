// The alpha channel: made opaque on first request, merged onto a background
// colour when removed, brought to the image's size, and the Full flag
// recomputed from its bytes.
//
// An alpha channel may be smaller or larger than its image (AssignImage keeps
// the one there was). Every operation reads it by one rule: its pixels count
// from the top left, and a pixel of the image that it lacks is opaque. Drawing
// and merging onto a background read it that way as it is; the operations
// that move pixels (Rotate, Flip, Resize, Width and Height) first bring it to
// the image's size by the same rule, so that it moves with the image.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "model/iebitmap.h"
#include "model/temp_file.h"

namespace zd {

TIEBitmap* TIEBitmap::AlphaChannel() {
  if (isAlpha_) return nullptr;
  if (!alpha_) alpha_ = CreateAsAlphaChannel(Width(), Height(), location_);
  return alpha_.get();
}

void TIEBitmap::SetAlphaChannel(std::unique_ptr<TIEBitmap> alpha) {
  if (isAlpha_) return;  // an alpha channel has none of its own
  alpha_ = std::move(alpha);
  if (alpha_) {
    alpha_->isAlpha_ = true;
    alpha_->alpha_.reset();
  }
}

std::unique_ptr<TIEBitmap> TIEBitmap::ResizedAlphaChannel(int newWidth, int newHeight) {
  auto a = std::make_unique<TIEBitmap>();
  a->isAlpha_ = true;
  a->minFileSize_ = alpha_->minFileSize_;
  a->location_ = alpha_->location_ == ieTBitmap ? ieMemory : alpha_->location_;
  a->pixelFormat_ = ie8g;
  if (newWidth <= 0 || newHeight <= 0) return a;  // no pixels: an empty alpha channel
  try {
    if (!a->Allocate(newWidth, newHeight, ie8g)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const int keptWidth = std::min(width_, newWidth), keptHeight = std::min(height_, newHeight);
  const bool bytes = alpha_->PixelFormat() == ie8g;
  const int ownWidth = bytes ? std::min(alpha_->Width(), keptWidth) : 0;
  const int ownHeight = bytes ? std::min(alpha_->Height(), keptHeight) : 0;
  for (int y = 0; y < newHeight; ++y) {
    uint8_t* row = a->Scanline(y);
    std::memset(row, 0, static_cast<size_t>(a->rowlen_));
    if (y < keptHeight) std::memset(row, 255, static_cast<size_t>(keptWidth));
    if (y < ownHeight && ownWidth > 0) std::memcpy(row, alpha_->Scanline(y), static_cast<size_t>(ownWidth));
  }
  a->ReleaseWorkingRow();
  alpha_->ReleaseWorkingRow();
  return a;
}

void TIEBitmap::FitAlphaChannel() {
  if (isAlpha_ || !alpha_) return;
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0 || (alpha_->Width() == w && alpha_->Height() == h)) return;
  std::unique_ptr<TIEBitmap> fitted = ResizedAlphaChannel(w, h);
  if (!fitted) return;
  fitted->full_ = alpha_->Full();  // every pixel kept or made opaque
  alpha_ = std::move(fitted);
}

void TIEBitmap::RemoveAlphaChannel(bool merge, TColor backgroundColor) {
  if (isAlpha_ || !alpha_) return;
  if (merge && PixelFormat() == ie24RGB) {
    const int bg[3] = {ColorBlue(backgroundColor), ColorGreen(backgroundColor), ColorRed(backgroundColor)};
    // Pixels the alpha channel lacks are opaque.
    const int w = width_, h = height_;
    const int ownWidth = std::min(w, alpha_->Width()), ownHeight = std::min(h, alpha_->Height());
    std::vector<uint8_t> alphaRow(static_cast<size_t>(std::max(w, 0)));
    for (int y = 0; y < h; ++y) {
      std::fill(alphaRow.begin(), alphaRow.end(), 255);
      if (y < ownHeight) std::memcpy(alphaRow.data(), alpha_->Scanline(y), static_cast<size_t>(ownWidth));
      uint8_t* p = Scanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const int32_t alpha = alphaRow[x];
        for (int c = 0; c < 3; ++c) {
          // background + floor((value - background) * alpha / 256); only the low byte counts
          const int32_t d = static_cast<int32_t>(p[c]) - bg[c];
          p[c] = static_cast<uint8_t>(bg[c] + ((d * alpha * 1024) >> 18));
        }
      }
    }
    alpha_->ReleaseWorkingRow();
    ReleaseWorkingRow();
  }
  alpha_.reset();
}

void TIEBitmap::SyncFull() {
  const int h = Height();
  const int64_t bytes = (static_cast<int64_t>(width_) * bitCount_ + 7) / 8;
  bool full = true;
  for (int y = 0; y < h && full; ++y) {
    const uint8_t* row = Scanline(y);
    for (int64_t i = 0; i < bytes; ++i)
      if (row[i] != 255) {
        full = false;
        break;
      }
  }
  full_ = full;
}

}  // namespace zd
