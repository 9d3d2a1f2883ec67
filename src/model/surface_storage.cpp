// The platform-surface location: width, height and format mirror the surface
// and are read back from it whenever they are asked for, so drawing and resizing
// done through the platform are picked up; wrapping foreign surfaces and memory.
#include "model/iebitmap.h"
#include "model/temp_file.h"

namespace zd {

namespace {

bool GreyTable(const std::vector<TRGBQuad>& table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].b != i || table[i].g != i || table[i].r != i) return false;
  return true;
}

}  // namespace

void TIEBitmap::AdoptPlatformGeometry() {
  if (!platform_) return;
  TBitmap& p = *platform_;
  const int bpp = p.BitsPerPixel();
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) {
    // 4, 15 and 16-bit rows cannot be read as any format of ours: widen them.
    try {
      p.SetBitsPerPixel(24);
    } catch (const std::exception&) {
      return;
    }
  }
  TIEPixelFormat f;
  const auto& table = p.ColorTable();
  // Sizes and formats are read often, in loops too: an 8-bit surface whose
  // colour table is the one seen last time keeps the format found then.
  const bool sameTable = p.BitsPerPixel() == 8 && syncedTableValid_ && table == syncedTable_;
  switch (p.BitsPerPixel()) {
    case 1: f = ie1g; break;
    case 8:
      if (isAlpha_) {
        f = ie8g;
      } else if (sameTable) {
        f = syncedTableFormat_;
      } else {
        f = GreyTable(table) ? ie8g : ie8p;
        syncedTable_ = table;
        syncedTableFormat_ = f;
        syncedTableValid_ = true;
      }
      break;
    case 32: f = ie32RGB; break;
    default: f = ie24RGB; break;
  }
  width_ = p.Width();
  height_ = p.Height();
  pixelFormat_ = f;
  bitCount_ = BitsPerPixelOf(f);
  channelCount_ = ChannelsOf(f);
  rowlen_ = p.Stride();
  if (f == ie8p && !(sameTable && palette_.size() == table.size())) {
    palette_.resize(table.size());
    for (size_t i = 0; i < table.size(); ++i) palette_[i] = TRGB{table[i].b, table[i].g, table[i].r};
  }
}

void TIEBitmap::SyncFromPlatform() {
  if (location_ != ieTBitmap || !platform_) return;
  const int oldWidth = width_, oldHeight = height_;
  AdoptPlatformGeometry();
  if (alpha_ && (oldWidth != width_ || oldHeight != height_)) {
    // The surface changed size behind our back: the alpha channel follows, opaque.
    alpha_->Allocate(width_, height_, ie8g);
    alpha_->Fill(255);
  }
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* obj, bool doFreeImage) {
  if (doFreeImage) FreeImage(true);
  if (!obj) return;
  if (obj == platform_ && location_ == ieTBitmap) {
    const int w = width_, h = height_;
    const TIEPixelFormat f = pixelFormat_;
    AdoptPlatformGeometry();
    if (w == width_ && h == height_ && f == pixelFormat_) return;
  }
  // Rows kept elsewhere become unreachable: let them go.
  TBitmap* keepOwned = obj == ownedPlatform_.get() ? ownedPlatform_.release() : nullptr;
  ReleaseStorage();
  ownedPlatform_.reset(keepOwned);
  platform_ = obj;
  location_ = ieTBitmap;
  encapsulatedFromTBitmap_ = keepOwned == nullptr;
  encapsulatedFromMemory_ = false;
  AdoptPlatformGeometry();
}

void TIEBitmap::EncapsulateMemory(void* mem, int width, int height, TIEPixelFormat format, bool doFreeImage,
                                  TIEBitmapOrigin origin) {
  if (doFreeImage) FreeImage(true);
  ReleaseStorage();
  memory_ = static_cast<uint8_t*>(mem);
  location_ = ieMemory;
  encapsulatedFromMemory_ = true;
  encapsulatedFromTBitmap_ = false;
  origin_ = origin;
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  ComputeRowGeometry();
  if (format == ie8p) palette_.assign(256, TRGB{});
  full_ = false;
}

TBitmap* TIEBitmap::PlatformBitmap() {
  SetLocation(ieTBitmap);
  if (location_ != ieTBitmap) return nullptr;  // a format the surface cannot hold
  EnsurePlatform();
  return platform_;
}

}  // namespace zd
