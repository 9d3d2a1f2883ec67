// ConvertTo: reduces a 24-bit image to at most NumColors colours and keeps it
// 24-bit. The quantizer builds the palette; every pixel is replaced by the
// entry its colour maps to. Dithering has no effect at these palette sizes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "processing/bgr_rows.h"
#include "processing/ieimageproc.h"
#include "processing/quantizer.h"

namespace zd {

namespace {
// A palette image holds at most 256 colours; larger requests ask for that many.
constexpr int kMaxColors = 256;
}  // namespace

void TIEImageProc::ConvertTo(int numColors, TIEDitherMethod ditherMethod) {
  ConvertToCounted(numColors, ditherMethod, {});
}

void TIEImageProc::ConvertToCounted(int numColors, TIEDitherMethod ditherMethod,
                                    const std::vector<uint32_t>& cellCounts) {
  if (!CheckFormat(PixelFormatSet({ie24RGB}))) return;
  TIEBitmap& bmp = *AttachedIEBitmap();
  const int n = std::min(numColors, kMaxColors);
  if (n >= 1 && bmp.PixelFormat() == ie24RGB && !bmp.IsEmpty()) {
    std::vector<TRGB> palette(n);
    TIEQuantizer quantizer(bmp, n, palette.data(), cellCounts);
    // Every colour of a 5-bit cell takes the same entry when the quantizer maps
    // by cells: one table over the 32768 cells replaces the look-up per pixel.
    // Its entries are the pixel's bytes B, G, R and a spare fourth byte, so
    // that a pixel is written with one 4-byte store, the spare byte landing
    // on the next pixel before that one is written (the last pixel of a row
    // takes three bytes).
    std::vector<uint32_t> cellColour;
    std::vector<uint16_t> cells;
    const int width = bmp.Width(), height = bmp.Height();
    if (quantizer.MapsByCell()) {
      cellColour.resize(TIEBoxQuantizer::kCells);
      for (int cell = 0; cell < TIEBoxQuantizer::kCells; ++cell) {
        const int r = (cell >> 10) << 3, g = ((cell >> 5) & 31) << 3, b = (cell & 31) << 3;
        const TRGB& e = palette[quantizer.ColorIndex(r << 16 | g << 8 | b)];
        const uint8_t bytes[4] = {e.b, e.g, e.r, 0};
        std::memcpy(&cellColour[cell], bytes, 4);
      }
      cells.resize(width);
    }
    for (int y = 0; y < height; ++y) {
      uint8_t* p = bmp.Scanline(y);
      if (!cellColour.empty()) {
        CellRow(p, cells.data(), width);
        for (int x = 0; x + 1 < width; ++x) std::memcpy(p + 3 * x, &cellColour[cells[x]], 4);
        std::memcpy(p + 3 * (width - 1), &cellColour[cells[width - 1]], 3);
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
