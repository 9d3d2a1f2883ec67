// RenderPlan: one layer's rendering prepared once (rectangle clipped, column
// and row maps built, weights decided) and then drawn in bands of rows. The
// flattening draws all layers band by band so that a band of the picture stays
// in the cache while every layer is combined into it; the result is the same
// as drawing each layer whole, since every pixel still meets the layers in
// order. Used inside the layers library only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layers/ieimageview.h"

namespace zd {

class RenderPlan {
 public:
  // Clips the rectangles and builds the maps; false when nothing is drawn.
  bool Prepare(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
               int ySrc, int dxSrc, int dySrc, bool enableAlpha, int transparency,
               TIERenderOperation renderOperation, const std::optional<TRect>& updRect);
  // Draws the covered destination rows that lie in first .. last (inclusive).
  void DrawRows(int first, int last);
  int FirstRow() const { return y1; }
  int LastRow() const { return y2; }
  // Every covered pixel is set to the layer's colour, whatever lay beneath.
  bool Overwrites() const { return !weighted && !darken; }
  // The covered area of this plan lies within that of `other`.
  bool CoveredBy(const RenderPlan& other) const {
    return x1 >= other.x1 && x2 <= other.x2 && y1 >= other.y1 && y2 <= other.y2;
  }

  // What the row loops read; filled by Prepare.
  TIEBitmap* source = nullptr;
  TIEBitmap* dest = nullptr;
  TIEBitmap* alpha = nullptr;  // only when the per-pixel alpha is honoured
  TIEPixelFormat format = ienull;
  int sourceWidth = 0;
  int x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // covered destination columns and rows, inclusive
  std::vector<int> cols;               // source column of destination column x1 + i
  std::vector<int> rows;               // source row of destination row y1 + j
  bool contiguous = false;             // cols[i] == cols[0] + i for every i
  uint16_t transparency = 255;
  bool weighted = false;
  bool darken = false;
  TRGB palette[256] = {};

  // Row buffers kept between bands: the last source row turned into 24-bit
  // pixels and its weights, so that rows repeated by an enlargement are read once.
  std::vector<uint8_t> run, weights, alphaRow;
  int runRow = -1, weightRow = -1;
};

}  // namespace zd
