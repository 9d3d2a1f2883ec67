// Pixel-format conversion: writing PixelFormat rebuilds the storage in the new
// format and converts row by row (CopyAndConvertFormat); on the platform surface
// 1-bit to 24-bit is expanded in place and the other pairs go through memory.
// A change for which there is no conversion, or no room, changes nothing.
#include <cstring>

#include "model/iebitmap.h"
#include "model/pixel_rows.h"

namespace zd {

namespace {

using RowConverter = void (*)(const uint8_t* src, uint8_t* dst, int width, const TIEBitmap& source);

void OneBitTo24(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) { ExpandBitsTo24(s, d, w); }

void OneBitTo8(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x) d[x] = GetBit(s, x) ? 255 : 0;
}

void OneBitToIndex(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x) d[x] = GetBit(s, x);
}

void OneBitTo32(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x, d += 4) {
    const uint8_t v = GetBit(s, x) ? 255 : 0;
    d[0] = d[1] = d[2] = v;
    d[3] = 255;
  }
}

void GreyTo24(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
}

void IndexTo24(const uint8_t* s, uint8_t* d, int w, const TIEBitmap& source) {
  for (int x = 0; x < w; ++x, d += 3) {
    const TRGB e = source.Palette(s[x]);
    d[0] = e.b, d[1] = e.g, d[2] = e.r;
  }
}

void Rgb24ToGrey(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x, s += 3) d[x] = GreyLevel(s[2], s[1], s[0]);
}

void Rgb24To32(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x, s += 3, d += 4) {
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
    d[3] = 255;
  }
}

void Rgb32To24(const uint8_t* s, uint8_t* d, int w, const TIEBitmap&) {
  for (int x = 0; x < w; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
}

RowConverter ConverterFor(TIEPixelFormat from, TIEPixelFormat to) {
  switch (from) {
    case ie1g:
      if (to == ie24RGB) return OneBitTo24;
      if (to == ie8g) return OneBitTo8;
      if (to == ie8p) return OneBitToIndex;
      if (to == ie32RGB) return OneBitTo32;
      break;
    case ie8g:
      if (to == ie24RGB) return GreyTo24;
      break;
    case ie8p:
      if (to == ie24RGB) return IndexTo24;
      break;
    case ie24RGB:
      if (to == ie8g) return Rgb24ToGrey;
      if (to == ie32RGB) return Rgb24To32;
      break;
    case ie32RGB:
      if (to == ie24RGB) return Rgb32To24;
      break;
    default: break;
  }
  return nullptr;
}

}  // namespace

void TIEBitmap::CopyAndConvertFormat(TIEBitmap& source) {
  if (&source == this) return;
  const int w = Width(), h = Height();
  if (w != source.Width() || h != source.Height() || IsEmpty()) return;
  const TIEPixelFormat to = pixelFormat_;
  const RowConverter convert = ConverterFor(source.PixelFormat(), to);
  if (!convert) return;
  if (source.pixelFormat_ == ie1g && to == ie8p) {
    if (PaletteLength() < 2) SetPaletteLength(2);
    SetPalette(0, TRGB{0, 0, 0});
    SetPalette(1, TRGB{255, 255, 255});
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.Scanline(y);
    convert(s, Scanline(y), w, source);
  }
  ReleaseWorkingRow();
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat value) {
  if (value == PixelFormat()) return;
  if (location_ == ieTBitmap) {
    ConvertPlatformFormat(value);
    return;
  }
  TIEBitmap old;
  if (IsEmpty() || pixelFormat_ == ienull) {
    // No pixels to convert: the format is only recorded for the next allocation.
    SwitchTo(old);
    Allocate(old.width_, old.height_, value);
    return;
  }
  // Pixels change format only where there is a conversion for them and room
  // for the new rows; otherwise the image keeps its format, its pixels and its
  // alpha channel.
  if (!ConverterFor(pixelFormat_, value)) return;
  if (!RebuildStorage(old, width_, height_, value)) return;
  CopyAndConvertFormat(old);
  // `old` leaves with the alpha channel it took over.
}

void TIEBitmap::ConvertPlatformFormat(TIEPixelFormat value) {
  TBitmap& surface = EnsurePlatform();
  if (surface.Empty()) {
    if (value == ie1g) surface.SetBitsPerPixel(1);
    if (value == ie24RGB) surface.SetBitsPerPixel(24);
    AdoptPlatformGeometry();
    return;
  }
  const TIEPixelFormat from = pixelFormat_;
  if (from == ie1g && value == ie24RGB) {
    TBitmap expanded;
    expanded.SetBitsPerPixel(24);
    expanded.SetSize(surface.Width(), surface.Height());
    for (int y = 0; y < surface.Height(); ++y) ExpandBitsTo24(surface.Scanline(y), expanded.Scanline(y), surface.Width());
    surface = std::move(expanded);
    AdoptPlatformGeometry();
    return;
  }
  const bool surfaceDepth = value == ie1g || value == ie8p || value == ie8g || value == ie24RGB || value == ie32RGB;
  if (!ConverterFor(from, value) || !surfaceDepth) return;  // the surface keeps pixels and format
  // Convert in memory and take the result back; the alpha channel stays.
  TIEBitmap work;
  work.SetLocation(ieMemory);
  work.AssignImage(*this);
  work.SetPixelFormat(value);
  if (work.PixelFormat() == value) AssignImage(work);  // else no room: nothing changes
}

}  // namespace zd
