// Taking a platform surface in: into memory or a file the rows are converted by
// the surface's depth (1-bit monochrome stays 1-bit, other 1, 4 and 8-bit become
// palette images, 15 and 16-bit become 24-bit); into the surface location the
// surface is simply copied.
#include <cstring>

#include "model/iebitmap.h"
#include "model/pixel_rows.h"

namespace zd {

void TIEBitmap::CopyFromTBitmap(TBitmap& source) {
  if (location_ == ieTBitmap) {
    TBitmap copy = source;
    const int bpp = copy.BitsPerPixel();
    if (bpp != 1 && bpp != 24 && bpp != 32) copy.SetBitsPerPixel(24);
    TBitmap& surface = EnsurePlatform();
    surface = std::move(copy);
    palette_.clear();
    AdoptPlatformGeometry();
    return;
  }
  const int w = source.Width(), h = source.Height(), bpp = source.BitsPerPixel();
  TIEPixelFormat format;
  int colours = 0;
  switch (bpp) {
    case 1:
      format = source.Monochrome() ? ie1g : ie8p;
      colours = format == ie8p ? 2 : 0;
      break;
    case 4: format = ie8p, colours = 16; break;
    case 8: format = ie8p, colours = 256; break;
    case 32: format = ie32RGB; break;
    default: format = ie24RGB; break;
  }
  if (!Allocate(w, h, format)) return;
  if (colours > 0) {
    SetPaletteLength(colours);
    const auto& table = source.ColorTable();
    for (int i = 0; i < colours; ++i) {
      const TRGBQuad q = i < static_cast<int>(table.size()) ? table[i] : TRGBQuad{};
      SetPalette(i, TRGB{q.b, q.g, q.r});
    }
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.Scanline(y);
    uint8_t* d = Scanline(y);
    switch (bpp) {
      case 1:
        if (format == ie1g) {
          std::memcpy(d, s, static_cast<size_t>((w + 7) / 8));
        } else {
          for (int x = 0; x < w; ++x) d[x] = GetBit(s, x);
        }
        break;
      case 4:
        for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case 8: std::memcpy(d, s, static_cast<size_t>(w)); break;
      case 15:
      case 16:
        for (int x = 0; x < w; ++x, d += 3) Decode16BitPixel(s + x * 2, bpp == 16, d);
        break;
      case 32: std::memcpy(d, s, static_cast<size_t>(w) * 4); break;
      default: std::memcpy(d, s, static_cast<size_t>(w) * 3); break;
    }
  }
  ReleaseWorkingRow();
  full_ = false;
}

}  // namespace zd
