// ConvertTo: reduces a 24-bit image to at most NumColors colours and keeps it
// 24-bit. The quantizer builds the palette; every pixel is replaced by the
// entry its colour maps to. Dithering has no effect at these palette sizes.
#include <algorithm>
#include <vector>

#include "processing/ieimageproc.h"
#include "processing/quantizer.h"

namespace zd {

namespace {
// A palette image holds at most 256 colours; larger requests ask for that many.
constexpr int kMaxColors = 256;
}  // namespace

void TIEImageProc::ConvertTo(int numColors, TIEDitherMethod ditherMethod) {
  if (!CheckFormat(PixelFormatSet({ie24RGB}))) return;
  TIEBitmap& bmp = *AttachedIEBitmap();
  const int n = std::min(numColors, kMaxColors);
  if (n >= 1 && bmp.PixelFormat() == ie24RGB && !bmp.IsEmpty()) {
    std::vector<TRGB> palette(n);
    TIEQuantizer quantizer(bmp, n, palette.data());
    // Every colour of a 5-bit cell takes the same entry when the quantizer maps
    // by cells: one table over the 32768 cells replaces the look-up per pixel.
    std::vector<TRGB> cellColour;
    if (quantizer.MapsByCell()) {
      cellColour.resize(TIEBoxQuantizer::kCells);
      for (int cell = 0; cell < TIEBoxQuantizer::kCells; ++cell) {
        const int r = (cell >> 10) << 3, g = ((cell >> 5) & 31) << 3, b = (cell & 31) << 3;
        cellColour[cell] = palette[quantizer.ColorIndex(r << 16 | g << 8 | b)];
      }
    }
    const int width = bmp.Width(), height = bmp.Height();
    for (int y = 0; y < height; ++y) {
      uint8_t* p = bmp.Scanline(y);
      if (!cellColour.empty()) {
        for (int x = 0; x < width; ++x, p += 3) {
          const TRGB& e = cellColour[TIEBoxQuantizer::Cell(p[2], p[1], p[0])];
          p[0] = e.b;
          p[1] = e.g;
          p[2] = e.r;
        }
      } else {
        int lastColor = -1;
        TRGB lastEntry;
        for (int x = 0; x < width; ++x, p += 3) {
          const int c = p[2] << 16 | p[1] << 8 | p[0];
          if (c != lastColor) {
            lastColor = c;
            lastEntry = palette[quantizer.ColorIndex(c)];
          }
          p[0] = lastEntry.b;
          p[1] = lastEntry.g;
          p[2] = lastEntry.r;
        }
      }
      DoProgress(static_cast<int>(100 / (height + 0.5) * (y + 1)));
    }
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
