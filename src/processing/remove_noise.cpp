// RemoveNoise: a kFill salt-and-pepper filter with a 3 x 3 window. A pixel is
// filled with the opposite colour when its eight neighbours form at most one
// connected group of the other colour and enough of them are of that colour, so
// specks vanish while one-pixel lines (two groups) survive.
//
// The passes alternate: black fills (white specks go) and white fills (black
// specks go). Instead of a second raster, each pass marks the pixels it fills
// with a fresh byte value (1, 2, ... for black, 253, 252, ... for white) that the
// pass itself still reads as the old colour, so every decision of a pass sees the
// picture as it was before the pass. Passes after the first visit only the
// columns around the white runs found in the first pass. The outermost rows and
// columns serve as context only and are never changed.
#include <algorithm>
#include <new>
#include <vector>

#include "processing/ieimageproc.h"

namespace zd {

namespace {

// At most this many passes run: beyond it the black and white marks would meet.
constexpr int kMaxPasses = 252;

struct TFillTables {
  uint8_t whiteFill[256];  // turns a black core white
  uint8_t blackFill[256];  // turns a white core black
};

// Ring bit i is neighbour i, clockwise from the top-left: 0 top-left, 1 top,
// 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left; a set
// bit is a white neighbour.
TFillTables BuildFillTables() {
  TFillTables t{};
  for (int p = 0; p < 256; ++p) {
    auto white = [p](int i) { return ((p >> i) & 1) != 0; };
    int groups = 0;
    if (white(3) && !white(1)) ++groups;
    if (white(5) && !white(3)) ++groups;
    if (white(7) && !white(5)) ++groups;
    if (white(1) && !white(7)) ++groups;
    if (white(0) && !white(7) && !white(1)) ++groups;
    if (white(2) && !white(1) && !white(3)) ++groups;
    if (white(4) && !white(3) && !white(5)) ++groups;
    if (white(6) && !white(5) && !white(7)) ++groups;
    const int corners = white(0) + white(2) + white(4) + white(6);
    int whites = 0;
    for (int i = 0; i < 8; ++i) whites += white(i);
    const int blacks = 8 - whites;
    t.whiteFill[p] = groups <= 1 && (whites > 5 || (whites == 5 && corners == 2));
    t.blackFill[p] = groups <= 1 && (blacks == 8 || (blacks == 5 && corners == 2));
  }
  return t;
}

struct TRun {
  int first, last;
};

class TKFill {
 public:
  TKFill(int width, int height) : w_(width), h_(height), raster_(static_cast<size_t>(width) * height) {}

  uint8_t* Row(int y) { return raster_.data() + static_cast<size_t>(y) * w_; }

  // Ring pattern of (x, y): bit i set when neighbour i is "white" by `isWhite`.
  template <class Pred>
  static int Pattern(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int x, Pred isWhite) {
    return isWhite(up[x - 1]) | isWhite(up[x]) << 1 | isWhite(up[x + 1]) << 2 | isWhite(mid[x + 1]) << 3 |
           isWhite(down[x + 1]) << 4 | isWhite(down[x]) << 5 | isWhite(down[x - 1]) << 6 |
           isWhite(mid[x - 1]) << 7;
  }

  // Black fill of one pixel with mark m0; returns whether it was filled.
  bool BlackFill(uint8_t* up, uint8_t* mid, uint8_t* down, int x) {
    if (mid[x] <= m0_) return false;
    const uint8_t m0 = m0_;
    const int p = Pattern(up, mid, down, x, [m0](uint8_t v) { return static_cast<int>(v >= m0); });
    if (!tables_.blackFill[p]) return false;
    mid[x] = m0_;
    return true;
  }
  bool WhiteFill(uint8_t* up, uint8_t* mid, uint8_t* down, int x) {
    if (mid[x] >= m1_) return false;
    const uint8_t m1 = m1_;
    const int p = Pattern(up, mid, down, x, [m1](uint8_t v) { return static_cast<int>(v > m1); });
    if (!tables_.whiteFill[p]) return false;
    mid[x] = m1_;
    return true;
  }

  // The first pass: a black fill over the whole interior that also records the
  // white runs of every interior row.
  long FirstPass() {
    long changes = 0;
    rowRuns_.assign(h_ + 1, 0);
    for (int y = 1; y < h_ - 1; ++y) {
      rowRuns_[y] = runs_.size();
      uint8_t *up = Row(y - 1), *mid = Row(y), *down = Row(y + 1);
      const size_t rowStart = runs_.size();
      bool prevWhite = false;  // column 0 is black
      for (int x = 1; x < w_ - 1; ++x) {
        const bool white = mid[x] > m0_;
        if (white && !prevWhite) {
          if (runs_.size() > rowStart && x - runs_.back().last < 5)
            runs_.back().last = w_ - 1;  // reopened; closed again below
          else
            runs_.push_back({x, w_ - 1});
        } else if (!white && prevWhite) {
          runs_.back().last = x - 1;
        }
        prevWhite = white;
        if (white) changes += BlackFill(up, mid, down, x);
      }
      if (runs_.size() > rowStart) runs_.back().last = w_ - 1;
    }
    rowRuns_[h_ - 1] = runs_.size();
    return changes;
  }

  // A later pass over the columns around the first pass's white runs.
  long RunPass(bool whiteKind) {
    long changes = 0;
    for (int y = 1; y < h_ - 1; ++y) {
      uint8_t *up = Row(y - 1), *mid = Row(y), *down = Row(y + 1);
      int visited = 0;  // last column visited in this row
      for (size_t r = rowRuns_[y]; r < rowRuns_[y + 1]; ++r) {
        const int from = std::max({runs_[r].first - 1, 1, visited + 1});
        const int to = std::min(runs_[r].last + 1, w_ - 2);
        for (int x = from; x <= to; ++x)
          changes += whiteKind ? WhiteFill(up, mid, down, x) : BlackFill(up, mid, down, x);
        visited = std::max(visited, to);
      }
    }
    return changes;
  }

  void Run(int iterations) {
    long last = FirstPass();
    bool whiteKind = true;
    m1_ = 253;
    long before = 1;
    const int passes = std::min(iterations, kMaxPasses);
    for (int t = 1; t < passes && (last > 0 || before > 0); ++t) {
      before = last;
      last = RunPass(whiteKind);
      if (whiteKind) {
        ++m0_;
        if (before > 0) whiteKind = false;
      } else {
        --m1_;
        if (before > 0) whiteKind = true;
      }
    }
  }

  uint8_t m0() const { return m0_; }
  uint8_t m1() const { return m1_; }

 private:
  int w_, h_;
  std::vector<uint8_t> raster_;
  std::vector<TRun> runs_;
  std::vector<size_t> rowRuns_;  // first run of each row; row y's runs end where row y+1's begin
  uint8_t m0_ = 1, m1_ = 254;
  const TFillTables tables_ = BuildFillTables();
};

}  // namespace

void TIEImageProc::RemoveNoise(int iterations, bool invertImage) {
  if (!CheckFormat(PixelFormatSet({ie1g}))) return;
  if (iterations <= 0) return;
  if (bitmap_->PixelFormat() != ie1g) return;

  const int width = bitmap_->Width();
  const int height = bitmap_->Height();
  // Inverting before and after filtering is folded into reading and writing the
  // interior: the outer rows and columns are inverted twice, that is, not at all.
  const uint8_t flip = invertImage ? 1 : 0;
  try {
    if (width >= 3 && height >= 3) {
      TKFill kfill(width, height);
      for (int y = 0; y < height; ++y) {
        uint8_t* dst = kfill.Row(y);
        if (y == 0 || y == height - 1) continue;  // raster rows start zeroed
        const uint8_t* src = bitmap_->Scanline(y);
        for (int x = 1; x < width - 1; ++x)
          dst[x] = (((src[x >> 3] >> (7 - (x & 7))) & 1) ^ flip) ? 255 : 0;
      }
      kfill.Run(iterations);
      const uint8_t m0 = kfill.m0(), m1 = kfill.m1();
      for (int y = 1; y < height - 1; ++y) {
        const uint8_t* src = kfill.Row(y);
        uint8_t* dst = bitmap_->Scanline(y);
        for (int x = 1; x < width - 1; ++x) {
          uint8_t v = src[x];
          if (v <= m0) v = 0;
          else if (v >= m1) v = 255;
          const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
          if ((v != 0) ^ flip)
            dst[x >> 3] |= bit;
          else
            dst[x >> 3] &= static_cast<uint8_t>(~bit);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
