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
#include <cstring>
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

// Eight raster bytes for the eight pixels of a 1-bit byte: 255 white, 0 black.
const uint8_t* ByteExpansion(uint8_t b) {
  static const auto table = [] {
    std::vector<uint8_t> t(256 * 8);
    for (int v = 0; v < 256; ++v)
      for (int j = 0; j < 8; ++j) t[8 * v + j] = ((v >> (7 - j)) & 1) ? 255 : 0;
    return t;
  }();
  return table.data() + 8 * b;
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

  // Eight cores x..x+7 that this pass can skip at once: pure white (255) and
  // pure black (0) never change meaning, so a stretch where the cores, or the
  // cores with their whole rings, hold only such values cannot be filled.
  // Marks take the pixel-by-pixel path.
  static bool AllWhite3(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int x) {
    return (Load8(up + x - 1) & Load8(up + x + 1) & Load8(mid + x - 1) & Load8(mid + x + 1) & Load8(down + x - 1) &
            Load8(down + x + 1)) == ~uint64_t{0};
  }
  static bool AllBlack3(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int x) {
    return (Load8(up + x - 1) | Load8(up + x + 1) | Load8(mid + x - 1) | Load8(mid + x + 1) | Load8(down + x - 1) |
            Load8(down + x + 1)) == 0;
  }
  static uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }

  // One fill pass over columns from..to of row y. The first pass (a black fill
  // over the whole interior) also records the row's white runs: a value <= m0
  // counts as black, and runs separated by at most three black pixels merge.
  template <bool kFirstPass, bool kWhiteFill>
  long Scan(int y, int from, int to) {
    uint8_t *up = Row(y - 1), *mid = Row(y), *down = Row(y + 1);
    const size_t rowStart = runs_.size();
    bool prevWhite = false;  // column 0 is black
    long changes = 0;
    const int lastChunk = std::min(to, w_ - 2) - 7;  // a chunk reads up to column x + 8 <= width - 1
    int x = from;
    while (x <= to) {
      if (x <= lastChunk) {
        const uint64_t cores = Load8(mid + x);
        if (kWhiteFill ? (cores == ~uint64_t{0} || AllBlack3(up, mid, down, x))
                       : (AllWhite3(up, mid, down, x))) {
          x += 8;  // first pass: column x - 1 was white and stays so, no run changes
          continue;
        }
        if (!kWhiteFill && cores == 0) {
          if (kFirstPass && prevWhite) runs_.back().last = x - 1;
          prevWhite = false;
          x += 8;
          continue;
        }
      }
      if (kFirstPass) {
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
      }
      changes += kWhiteFill ? WhiteFill(up, mid, down, x) : BlackFill(up, mid, down, x);
      ++x;
    }
    if (kFirstPass && runs_.size() > rowStart) runs_.back().last = w_ - 1;
    return changes;
  }

  long FirstPass() {
    long changes = 0;
    rowRuns_.assign(h_ + 1, 0);
    lastChange_.assign(h_, -1);
    for (int y = 1; y < h_ - 1; ++y) {
      rowRuns_[y] = runs_.size();
      const long rowChanges = Scan<true, false>(y, 1, w_ - 2);
      if (rowChanges > 0) lastChange_[y] = 0;
      changes += rowChanges;
    }
    rowRuns_[h_ - 1] = runs_.size();
    lastPassOfKind_[0] = 0;
    return changes;
  }

  // Later pass number `pass` over the columns around the first pass's white
  // runs. A fill decision depends only on how the pass reads the 3 x 3 window,
  // so a row whose window rows have not changed since the last pass of the same
  // kind (that pass included) decides exactly as then, without a fill, and is
  // skipped. That holds while the kinds alternate; when a kind repeats, its
  // mark is unchanged and the previous pass's fills read as the old colour, so
  // that pass and the next one of each kind visit every row.
  long RunPass(bool whiteKind, int pass) {
    long changes = 0;
    if (pass > 1 && whiteKind == previousWhiteKind_) lastRepeat_ = pass;
    previousWhiteKind_ = whiteKind;
    int since = lastPassOfKind_[whiteKind ? 1 : 0];
    if (since <= lastRepeat_) since = -1;
    for (int y = 1; y < h_ - 1; ++y) {
      if (since >= 0 && std::max({lastChange_[y - 1], lastChange_[y], lastChange_[y + 1]}) < since) continue;
      int visited = 0;  // last column visited in this row
      long rowChanges = 0;
      for (size_t r = rowRuns_[y]; r < rowRuns_[y + 1]; ++r) {
        const int from = std::max({runs_[r].first - 1, 1, visited + 1});
        const int to = std::min(runs_[r].last + 1, w_ - 2);
        if (from <= to) rowChanges += whiteKind ? Scan<false, true>(y, from, to) : Scan<false, false>(y, from, to);
        visited = std::max(visited, to);
      }
      if (rowChanges > 0) lastChange_[y] = pass;
      changes += rowChanges;
    }
    lastPassOfKind_[whiteKind ? 1 : 0] = pass;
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
      last = RunPass(whiteKind, t);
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
  std::vector<int> lastChange_;           // per row: the last pass that filled a pixel, or -1
  int lastPassOfKind_[2] = {-1, -1};      // last black-fill and white-fill pass, or -1
  int lastRepeat_ = -1;                   // last pass of the same kind as the one before
  bool previousWhiteKind_ = false;        // the first pass is a black fill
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
  try {
    if (width >= 3 && height >= 3) {
      TKFill kfill(width, height);
      // Bits to raster bytes, eight at a time; the outer columns stay 0.
      const uint8_t flipByte = invertImage ? 0xFF : 0x00;
      const int fullBytes = width / 8, tail = width % 8;
      for (int y = 1; y < height - 1; ++y) {
        uint8_t* dst = kfill.Row(y);
        const uint8_t* src = bitmap_->Scanline(y);
        for (int i = 0; i < fullBytes; ++i) std::memcpy(dst + 8 * i, ByteExpansion(src[i] ^ flipByte), 8);
        if (tail) std::memcpy(dst + 8 * fullBytes, ByteExpansion(src[fullBytes] ^ flipByte), tail);
        dst[0] = dst[width - 1] = 0;
      }
      kfill.Run(iterations);
      // Filled black marks (<= m0) become black, everything else white; only
      // the interior columns of each byte are replaced.
      const uint8_t m0 = kfill.m0();
      const int lastByte = (width - 1) >> 3;
      for (int y = 1; y < height - 1; ++y) {
        const uint8_t* src = kfill.Row(y);
        uint8_t* dst = bitmap_->Scanline(y);
        for (int i = 0; i <= lastByte; ++i) {
          uint8_t bits = 0, keep = 0;
          for (int j = 0; j < 8; ++j) {
            const int x = 8 * i + j;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> j);
            if (x < 1 || x > width - 2)
              keep |= bit;
            else if (src[x] > m0)
              bits |= bit;
          }
          dst[i] = static_cast<uint8_t>((dst[i] & keep) | ((bits ^ flipByte) & ~keep));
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
