// Copies and moves of whole bitmaps: Assign and AssignImage, the palette copy,
// and the writes of Location, Width, Height and BitAlignment, which rebuild the
// storage through a temporary bitmap that took the old rows with SwitchTo.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "model/iebitmap.h"
#include "model/temp_file.h"

namespace zd {

namespace {

bool SurfaceHolds(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB || f == ie32RGB;
}

int SurfaceDepth(TIEPixelFormat f) {
  switch (f) {
    case ie1g: return 1;
    case ie24RGB: return 24;
    case ie32RGB: return 32;
    default: return 8;
  }
}

}  // namespace

void TIEBitmap::ReshapePlatform(TIEPixelFormat format, int width, int height, bool overwritten,
                                TPixelBuffer* adopt) {
  TBitmap& surface = EnsurePlatform();
  if (adopt) {
    surface.AdoptBits(std::move(*adopt), width, height, SurfaceDepth(format));
  } else if (surface.Width() == width && surface.Height() == height && surface.BitsPerPixel() == SurfaceDepth(format)) {
    // Already the right shape: cleared in place, as the new surface below would
    // be, without giving back and taking again a block of the same size.
    if (!surface.Empty() && !overwritten)
      std::memset(surface.Bits(), 0, static_cast<size_t>(surface.Stride()) * height);
  } else {
    surface.Reshape(width, height, SurfaceDepth(format), !overwritten);
  }
  auto& table = surface.ColorTable();
  if (format == ie8g) {
    table.resize(256);
    for (int i = 0; i < 256; ++i) table[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  } else if (format == ie1g) {
    table = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  } else if (format == ie8p) {
    table.assign(256, TRGBQuad{});
  }
  AdoptPlatformGeometry();
}

void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
  // Rows still held in working buffers go back to their files first.
  source.ReleaseWorkingRow();
  ReleaseWorkingRow();
  const TIEDataAccessSet sourceAccess = source.access_, targetAccess = access_;
  source.access_ = iedRead;
  access_ = iedWrite;
  const int rows = std::min(height_, source.height_);
  const int len = std::min(rowlen_, source.rowlen_);
  const bool sameShape = rowlen_ == source.rowlen_ && height_ == source.height_;
  if (rows > 0 && len > 0) {
    if (sameShape && location_ == ieFile && source.location_ == ieFile && fileBuffer_ && source.fileBuffer_) {
      fileBuffer_->CopyFrom(*source.fileBuffer_, static_cast<int64_t>(rowlen_) * height_);
    } else if (sameShape && location_ == ieMemory && source.location_ == ieMemory && memory_ &&
               source.memory_ && fragmentCount_ == 0 && source.fragmentCount_ == 0 &&
               origin_ == source.origin_) {
      std::memcpy(memory_, source.memory_, static_cast<size_t>(rowlen_) * height_);
    } else if (sameShape && location_ == ieTBitmap && source.location_ == ieTBitmap && platform_ &&
               source.platform_ && platform_->Stride() == source.platform_->Stride() &&
               origin_ == source.origin_) {
      std::memcpy(platform_->Bits(), source.platform_->Bits(), static_cast<size_t>(rowlen_) * height_);
    } else {
      for (int i = 0; i < rows; ++i) std::memcpy(Scanline(i), source.Scanline(i), static_cast<size_t>(len));
    }
  }
  ReleaseWorkingRow();
  source.ReleaseWorkingRow();
  source.access_ = sourceAccess;
  access_ = targetAccess;
}

void TIEBitmap::ClearPastColumn(int column, int rows) {
  // Only the old pixels stay: what was padding or lay past the old width reads
  // as new, empty storage, the same in every location.
  const int64_t firstBit = static_cast<int64_t>(column) * bitCount_;
  const int64_t firstByte = firstBit / 8;
  const int restBits = static_cast<int>(firstBit % 8);
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = Scanline(y);
    int64_t at = firstByte;
    if (restBits) row[at++] &= static_cast<uint8_t>(0xFF00 >> restBits);
    if (at < rowlen_) std::memset(row + at, 0, static_cast<size_t>(rowlen_ - at));
  }
  ReleaseWorkingRow();
}

void TIEBitmap::AssignCommon(TIEBitmap& source, bool image, bool pixels, TPixelBuffer* adopt) {
  if (&source == this) return;
  const bool sourceEmpty = source.IsEmpty();  // also re-reads a surface source
  if (image && sourceEmpty) return;
  fullReallocation_ = true;
  const TIEPixelFormat format = source.pixelFormat_;
  // A format the surface has no depth for is kept in memory instead of lost.
  if (location_ == ieTBitmap && !sourceEmpty && !SurfaceHolds(format)) {
    FreeImage(!image);
    location_ = ieMemory;
  }
  if (location_ == ieTBitmap) {
    if (sourceEmpty) return;
    if (!image) bitAlignment_ = source.bitAlignment_;
    // When every byte of every row comes from the source (or, without the
    // pixels, from the caller), the new rows need not be cleared first.
    const int depth = SurfaceDepth(format);
    const bool overwritten =
        pixels ? TBitmap::StrideOf(source.width_, depth) == source.rowlen_ : TBitmap::Unpadded(source.width_, depth);
    ReshapePlatform(format, source.width_, source.height_, overwritten, adopt);
  } else {
    FreeImage(!image);
    width_ = source.width_;
    height_ = source.height_;
    pixelFormat_ = format;
    if (!image) bitAlignment_ = source.bitAlignment_;
    if (!BuildStorage()) FreeImage(false);
  }
  full_ = image ? false : source.full_;
  if (pixels && !adopt && !IsEmpty()) CopyRowsFrom(source);
  if (!image && !isAlpha_) {
    if (source.alpha_) {
      if (!alpha_) {
        alpha_ = std::make_unique<TIEBitmap>();
        alpha_->isAlpha_ = true;
        alpha_->location_ = location_ == ieTBitmap ? ieMemory : location_;
      }
      alpha_->Assign(*source.alpha_);
    } else {
      alpha_.reset();
    }
  }
  source.CopyPaletteTo(*this);
  if (!image) defaultDitherMethod_ = source.defaultDitherMethod_;
}

void TIEBitmap::Assign(TIEBitmap& source) { AssignCommon(source, false); }
void TIEBitmap::AssignImage(TIEBitmap& source) { AssignCommon(source, true); }
void TIEBitmap::AssignAllButPixels(TIEBitmap& source) { AssignCommon(source, false, false); }

bool TIEBitmap::AssignTakingRows(TIEBitmap& source, TPixelBuffer& rows) {
  if (&source == this || location_ != ieTBitmap || encapsulatedFromTBitmap_ || isAlpha_ || source.IsEmpty() ||
      source.pixelFormat_ != ie24RGB || source.alpha_)
    return false;
  const int64_t stride = TBitmap::StrideOf(source.width_, 24);
  if (!TBitmap::Unpadded(source.width_, 24) || source.rowlen_ != stride ||
      rows.size() < static_cast<size_t>(stride) * static_cast<size_t>(source.height_))
    return false;
  AssignCommon(source, false, true, &rows);
  return true;
}
void TIEBitmap::Assign(TBitmap& source) { CopyFromTBitmap(source); }

void TIEBitmap::CopyPaletteTo(TIEBitmap& dest) {
  if (&dest == this) return;
  dest.palette_.clear();
  dest.paletteUsed_ = 256;
  if (palette_.empty()) return;
  dest.palette_ = palette_;
  dest.paletteUsed_ = paletteUsed_;
  if (dest.location_ == ieTBitmap && dest.platform_ && dest.platform_->BitsPerPixel() <= 8)
    dest.SetPlatformColorsFromPalette();
}

void TIEBitmap::SetLocation(TIELocation value) {
  if (value == location_) return;
  fullReallocation_ = true;
  TIEBitmap old;
  SwitchTo(old);
  location_ = value;
  const bool ok = Allocate(old.width_, old.height_, old.pixelFormat_);
  const bool oldEmpty = old.width_ == 0 || old.height_ == 0 || old.rowlen_ == 0;
  if (ok ? location_ == old.location_ : !oldEmpty) {
    // Sent back by the location rule, or refused by the new location: keep the
    // old rows as they were.
    old.SwitchTo(*this);
    fullReallocation_ = true;
    return;
  }
  if (ok) {
    CopyRowsFrom(old);
    full_ = old.full_;
  }
  old.CopyPaletteTo(*this);
  alpha_ = std::move(old.alpha_);
  fullReallocation_ = true;
}

bool TIEBitmap::RebuildStorage(TIEBitmap& old, int width, int height, TIEPixelFormat format) {
  const bool fullReallocation = fullReallocation_;
  SwitchTo(old);
  bool ok = false;
  try {
    ok = Allocate(width, height, format);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) return true;
  old.SwitchTo(*this);
  fullReallocation_ = fullReallocation;
  return false;
}

void TIEBitmap::ResizeDimension(int newWidth, int newHeight) {
  // The alpha channel is resized into a bitmap of its own first and replaces
  // the old one only once the image has its new size, so that a failure on
  // either side leaves both as they were.
  std::unique_ptr<TIEBitmap> alpha;
  if (alpha_) {
    alpha = ResizedAlphaChannel(newWidth, newHeight);
    if (!alpha) return;
  }
  if (location_ == ieTBitmap) {
    if (!platform_) {
      width_ = newWidth;
      height_ = newHeight;
    } else {
      platform_->SetSize(newWidth, newHeight);  // a failure of the surface reaches the caller
      AdoptPlatformGeometry();
    }
    if (alpha) alpha_ = std::move(alpha);
    return;
  }
  // Without pixels on either side only the fields change; a bitmap without
  // pixels that gets both dimensions gets new storage.
  const bool widthChanges = newWidth != width_;
  const bool hadPixels = width_ > 0 && height_ > 0, getsPixels = newWidth > 0 && newHeight > 0;
  if (pixelFormat_ == ienull || (!hadPixels && !getsPixels)) {
    width_ = newWidth;
    height_ = newHeight;
    if (alpha) alpha_ = std::move(alpha);
    return;
  }
  TIEBitmap old;
  if (getsPixels) {
    if (!RebuildStorage(old, newWidth, newHeight, pixelFormat_)) return;
  } else {
    // No pixels asked for: the image becomes empty.
    SwitchTo(old);
    Allocate(newWidth, newHeight, old.pixelFormat_);
  }
  if (!IsEmpty()) {
    CopyRowsFrom(old);
    if (widthChanges) ClearPastColumn(std::min(old.width_, width_), std::min(old.height_, height_));
  }
  old.CopyPaletteTo(*this);
  alpha_ = std::move(alpha);
  full_ = false;
}

void TIEBitmap::SetWidth(int value) {
  if (value == Width()) return;
  ResizeDimension(value, height_);
}

void TIEBitmap::SetHeight(int value) {
  if (value == Height()) return;
  ResizeDimension(width_, value);
}

void TIEBitmap::SetBitAlignment(int value) {
  if (value <= 0 || value % 8 != 0) return;  // rows must stay whole bytes
  fullReallocation_ = true;
  if (location_ != ieMemory || value == bitAlignment_ || IsEmpty()) {
    bitAlignment_ = value;
    return;
  }
  TIEBitmap old;
  const int oldAlignment = bitAlignment_;
  bitAlignment_ = value;
  if (!RebuildStorage(old, width_, height_, pixelFormat_)) {
    bitAlignment_ = oldAlignment;
    return;
  }
  CopyRowsFrom(old);
  full_ = old.full_;
  old.CopyPaletteTo(*this);
  alpha_ = std::move(old.alpha_);
  fullReallocation_ = true;
}

}  // namespace zd
