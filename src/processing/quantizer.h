// TIEQuantizer: builds a palette of a few colours for a 24-bit image and maps
// every colour to its palette entry. A grey image gets evenly spaced greys, an
// image with no more colours than asked keeps its exact colours, anything else
// goes through a variance-based box-splitting of the 5-bit colour cube.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/iebitmap.h"

namespace zd {

class TIEBoxQuantizer;

// Counts the 5-bit colour cells (TIEBoxQuantizer::Cell) of a 24-bit picture,
// a row at a time, so that an operation that writes the rows can count each
// one while it is still in the cache.
class TCellCounter {
 public:
  explicit TCellCounter(int width);
  void AddRow(const uint8_t* bgr);
  std::vector<uint32_t> Counts() const;  // TIEBoxQuantizer::kCells totals

 private:
  int width_;
  std::vector<uint16_t> cells_;
  std::vector<uint32_t> parts_;  // four interleaved histograms
};

class TIEQuantizer {
 public:
  // Analyses the 24-bit `source` (another format counts as an image without
  // pixels) and fills `palette` (ncol entries, blue, green, red). `limit` is
  // accepted for compatibility and not used. Entries beyond the colours found
  // are left as they were.
  TIEQuantizer(TIEBitmap& source, int ncol, TRGB* palette, int limit = 0);
  // The same with source's cell counts already at hand (TCellCounter).
  TIEQuantizer(TIEBitmap& source, int ncol, TRGB* palette, const std::vector<uint32_t>& cellCounts);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // Index of the palette entry of a colour packed as red * 65536 + green * 256 + blue.
  int ColorIndex(int rgb) const;

  // True when ColorIndex depends only on the 5-bit cell of the colour (the
  // box-splitting case), so that a table over the cells can stand in for it.
  bool MapsByCell() const { return fQT != nullptr; }
  bool GrayScale() const { return fGrayScale; }
  bool ExactColors() const { return !fSQ.empty(); }
  int NCol() const { return fNCol; }

  static constexpr int kBoxSplitting = 1;

 private:
  int fMethod = kBoxSplitting;
  std::unique_ptr<TIEBoxQuantizer> fQT;
  bool fGrayScale = false;
  std::vector<int> fSQ;  // the exact colours, in order of first appearance
  int fNCol = 0;
  TIEBitmap* fSrcBmp = nullptr;
};

// The box-splitting engine over a 32 x 32 x 32 histogram of 5-bit colour cells.
class TIEBoxQuantizer {
 public:
  static constexpr int kMaxBoxes = 256;
  static constexpr int kCells = 32 * 32 * 32;
  static int Cell(int r, int g, int b) { return (r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3); }

  // Counts the colours of a 24-bit bitmap and splits the cube into at most
  // ncol boxes (at most kMaxBoxes), filling the palette with their mean colours.
  TIEBoxQuantizer(TIEBitmap& source, int ncol, TRGB* palette);
  // The same from a ready histogram (cell counts).
  TIEBoxQuantizer(const std::vector<uint32_t>& histogram, int ncol, TRGB* palette);

  int BoxCount() const { return static_cast<int>(boxes_.size()); }
  int IndexOfCell(int cell) const { return map_[cell]; }

  struct Box {
    double error = 0;
    double mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
    int64_t count = 0;
    int64_t hist[3][32] = {};  // marginal histograms: red, green, blue
    int lo[3] = {0, 0, 0};     // lower bounds, inclusive
    int hi[3] = {32, 32, 32};  // upper bounds, exclusive
  };
  const Box& BoxAt(int i) const { return boxes_[i]; }

 private:
  void Split(int ncol, TRGB* palette);
  void ComputeStats(Box& box) const;
  bool TrySplit(const Box& box, int axis, Box& lower, Box& upper) const;

  std::vector<uint32_t> hist_;  // cell counts
  std::vector<Box> boxes_;
  std::vector<uint8_t> map_;  // cell -> box
  int64_t total_ = 0;
};

}  // namespace zd
