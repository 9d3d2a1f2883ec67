// The alpha channel: made opaque on first request, merged onto a background
// colour when removed, and the Full flag recomputed from its bytes.
#include <algorithm>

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

void TIEBitmap::RemoveAlphaChannel(bool merge, TColor backgroundColor) {
  if (isAlpha_ || !alpha_) return;
  if (merge && PixelFormat() == ie24RGB) {
    const int bg[3] = {ColorBlue(backgroundColor), ColorGreen(backgroundColor), ColorRed(backgroundColor)};
    const int w = std::min(width_, alpha_->Width());
    const int h = std::min(height_, alpha_->Height());
    for (int y = 0; y < h; ++y) {
      uint8_t* p = Scanline(y);
      const uint8_t* a = alpha_->Scanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const int32_t alpha = a[x];
        for (int c = 0; c < 3; ++c) {
          // background + floor((value - background) * alpha / 256); only the low byte counts
          const int32_t d = static_cast<int32_t>(p[c]) - bg[c];
          p[c] = static_cast<uint8_t>(bg[c] + ((d * alpha * 1024) >> 18));
        }
      }
    }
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
