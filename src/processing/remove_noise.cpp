// RemoveNoise: a kFill salt-and-pepper filter with a 3 x 3 window. A pixel is
// filled with the opposite colour when its eight neighbours form at most one
// connected group of the other colour and enough of them are of that colour, so
// specks vanish while one-pixel lines (two groups) survive.
//
// The passes alternate: black fills (white specks go) and white fills (black
// specks go). Each pass decides every pixel on the picture as it was before
// the pass. Passes after the first visit only the columns around the white runs
// found in the first pass. The outermost rows and columns serve as context only
// and are never changed.
//
// The filter works on 64 pixels at a time, one bit each. Besides its colour a
// pixel carries one flag: "filled by a pass of the current mark's kind, and
// still read as its old colour". A pass reads a filled pixel of its own kind as
// the old colour, so its decisions see the picture before the pass; when the
// next pass is of the other kind those flags no longer matter and are dropped.
// They only last when a kind repeats (a pass after one that changed nothing),
// and then the repeated pass still reads the earlier pass's fills as the old
// colour. The fill rules, written out as logic over the eight neighbour bits:
// - white fill (a black core turns white): at least three of the four edge
//   neighbours and at least two of the four corners are white;
// - black fill (a white core turns black): the ring is all black, or exactly
//   one edge neighbour is white together with the two corners next to it.
// Both are the same as "at most one white group around the ring and more than
// five pixels of the other colour, or five with exactly two white corners".
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "processing/bgr_rows.h"
#include "processing/ieimageproc.h"

namespace zd {

namespace {

// At most this many passes run: beyond it the black and white marks would meet.
constexpr int kMaxPasses = 252;

#if defined(__GNUC__) && defined(__x86_64__)
#define ZD_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZD_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZD_ALWAYS_INLINE inline
#define ZD_TARGET_AVX2
#endif

// Bit j of a word is column 64 k + j of its row.
ZD_ALWAYS_INLINE uint64_t FromLeft(uint64_t left, uint64_t cur) { return cur << 1 | left >> 63; }    // column x - 1
ZD_ALWAYS_INLINE uint64_t FromRight(uint64_t cur, uint64_t right) { return cur >> 1 | right << 63; }  // column x + 1

// Reverses the bits inside each byte: the 1-bit bitmap keeps its leftmost
// pixel in a byte's top bit, the words here keep it in the bottom bit.
uint64_t ReverseBitsInBytes(uint64_t v) {
  v = (v & 0x0F0F0F0F0F0F0F0Full) << 4 | (v >> 4 & 0x0F0F0F0F0F0F0F0Full);
  v = (v & 0x3333333333333333ull) << 2 | (v >> 2 & 0x3333333333333333ull);
  return (v & 0x5555555555555555ull) << 1 | (v >> 1 & 0x5555555555555555ull);
}

// Which of 64 cores the fill turns white, from their rings (c corners, e edges,
// numbered clockwise from the top-left as 0..7).
ZD_ALWAYS_INLINE uint64_t WhiteFillRule(uint64_t c0, uint64_t e1, uint64_t c2, uint64_t e3, uint64_t c4, uint64_t e5, uint64_t c6,
                       uint64_t e7) {
  const uint64_t edges3 = (e1 & e3 & (e5 | e7)) | (e5 & e7 & (e1 | e3));
  const uint64_t corners2 = ((c0 | c2) & (c4 | c6)) | (c0 & c2) | (c4 & c6);
  return edges3 & corners2;
}
ZD_ALWAYS_INLINE uint64_t BlackFillRule(uint64_t c0, uint64_t e1, uint64_t c2, uint64_t e3, uint64_t c4, uint64_t e5, uint64_t c6,
                       uint64_t e7) {
  const uint64_t top = c0 & e1 & c2, right = c2 & e3 & c4, bottom = c4 & e5 & c6, left = c6 & e7 & c0;
  const uint64_t onlyTop = top & ~(e3 | c4 | e5 | c6 | e7);
  const uint64_t onlyRight = right & ~(e1 | c0 | e5 | c6 | e7);
  const uint64_t onlyBottom = bottom & ~(e1 | c0 | c2 | e3 | e7);
  const uint64_t onlyLeft = left & ~(e1 | c2 | e3 | c4 | e5);
  const uint64_t none = ~(c0 | e1 | c2 | e3 | c4 | e5 | c6 | e7);
  return none | onlyTop | onlyRight | onlyBottom | onlyLeft;
}

// The rows around one row of the colour and mark planes, and the columns
// that the pass visits in it.
struct TRowPlanes {
  const uint64_t *up, *mid, *down, *upMarks, *midMarks, *downMarks, *visit;
};

// Finds which pixels of a row the pass fills, 64 at a time. A filled pixel
// still reads as its old colour to the pass (a black fill reads its marks as
// white, a white fill reads them as black), so rows already filled in this
// pass read as before.
template <bool kWhiteFill>
ZD_ALWAYS_INLINE void FindFillsBody(const TRowPlanes& p, uint64_t* fill, int words) {
  const auto read = [](const uint64_t* c, const uint64_t* m, int k) {
    return kWhiteFill ? c[k] & ~m[k] : c[k] | m[k];
  };
  for (int k = 0; k < words; ++k) {
    const uint64_t u = read(p.up, p.upMarks, k), m = read(p.mid, p.midMarks, k), d = read(p.down, p.downMarks, k);
    const uint64_t uL = read(p.up, p.upMarks, k - 1), mL = read(p.mid, p.midMarks, k - 1),
                   dL = read(p.down, p.downMarks, k - 1);
    const uint64_t uR = read(p.up, p.upMarks, k + 1), mR = read(p.mid, p.midMarks, k + 1),
                   dR = read(p.down, p.downMarks, k + 1);
    const uint64_t c0 = FromLeft(uL, u), e1 = u, c2 = FromRight(u, uR), e3 = FromRight(m, mR);
    const uint64_t c4 = FromRight(d, dR), e5 = d, c6 = FromLeft(dL, d), e7 = FromLeft(mL, m);
    // A candidate has the colour that the fill takes away.
    const uint64_t candidates = (kWhiteFill ? ~p.mid[k] : p.mid[k]) & p.visit[k];
    fill[k] = candidates & (kWhiteFill ? WhiteFillRule(c0, e1, c2, e3, c4, e5, c6, e7)
                                       : BlackFillRule(c0, e1, c2, e3, c4, e5, c6, e7));
  }
}

template <bool kWhiteFill>
void FindFills(const TRowPlanes& p, uint64_t* fill, int words) {
  FindFillsBody<kWhiteFill>(p, fill, words);
}

// The same, compiled for AVX2: four words at a time.
template <bool kWhiteFill>
ZD_TARGET_AVX2 void FindFillsAvx2(const TRowPlanes& p, uint64_t* fill, int words) {
  FindFillsBody<kWhiteFill>(p, fill, words);
}

// One row of the 1-bit bitmap (`bytes` bytes) as words, complemented with
// `flip`, keeping the columns of `interior` only.
void ReadRow(const uint8_t* src, size_t bytes, uint64_t flip, const uint64_t* interior, uint64_t* dst, int words) {
  const int full = static_cast<int>(bytes / 8);
  for (int k = 0; k < full; ++k) {
    uint64_t v;
    std::memcpy(&v, src + 8 * k, 8);
    dst[k] = (ReverseBitsInBytes(v) ^ flip) & interior[k];
  }
  if (full < words) {
    uint64_t v = 0;
    std::memcpy(&v, src + 8 * full, bytes - 8 * full);
    dst[full] = (ReverseBitsInBytes(v) ^ flip) & interior[full];
  }
}

// Puts the interior columns of a row of words, complemented with `flip`, back
// into a row of the 1-bit bitmap; its other bits stay.
void WriteRow(const uint64_t* src, uint64_t flip, const uint64_t* interior, uint8_t* dst, size_t bytes, int words) {
  const auto merge = [&](uint64_t old, int k) {
    return ReverseBitsInBytes((ReverseBitsInBytes(old) & ~interior[k]) | ((src[k] ^ flip) & interior[k]));
  };
  const int full = static_cast<int>(bytes / 8);
  for (int k = 0; k < full; ++k) {
    uint64_t v;
    std::memcpy(&v, dst + 8 * k, 8);
    v = merge(v, k);
    std::memcpy(dst + 8 * k, &v, 8);
  }
  if (full < words) {
    uint64_t v = 0;
    std::memcpy(&v, dst + 8 * full, bytes - 8 * full);
    v = merge(v, full);
    std::memcpy(dst + 8 * full, &v, bytes - 8 * full);
  }
}

class TKFill {
 public:
  // Rows of `words` words with an empty guard word on either side; rows 0 and
  // height - 1 and columns 0 and width - 1 stay black.
  TKFill(int width, int height)
      : w_(width),
        h_(height),
        words_((width + 63) / 64),
        stride_(words_ + 2),
        colour_(static_cast<size_t>(stride_) * height),
        marks_(colour_.size()),
        visit_(colour_.size()),
        interior_(stride_),
        fill_(words_) {
    for (int x = 1; x < w_ - 1; ++x) interior_[1 + x / 64] |= uint64_t{1} << (x % 64);
  }

  // Row y of the colour plane, first word (column 0) included; set bit = white.
  uint64_t* Colour(int y) { return colour_.data() + static_cast<size_t>(y) * stride_ + 1; }
  const uint64_t* Interior() const { return interior_.data() + 1; }
  int Words() const { return words_; }

  void Run(int iterations) {
    for (int y = 1; y < h_ - 1; ++y) BuildVisitMask(y);
    lastChange_.assign(h_, -1);
    // The passes stop early once two in a row change nothing.
    bool last = Pass(false, 0);
    bool whiteKind = true;
    bool before = true;
    const int passes = std::min(iterations, kMaxPasses);
    for (int t = 1; t < passes && (last || before); ++t) {
      before = last;
      last = Pass(whiteKind, t);
      if (before) whiteKind = !whiteKind;
    }
  }

 private:
  // The columns the later passes visit in row y: one column either side of
  // the row's white runs, where runs separated by at most three black pixels
  // merge and the last run stretches to the end of the row.
  void BuildVisitMask(int y) {
    const uint64_t* c = Colour(y);
    uint64_t* v = visit_.data() + static_cast<size_t>(y) * stride_ + 1;
    int lastWord = -1;
    for (int k = 0; k < words_; ++k) {
      const uint64_t cur = c[k], prev = c[k - 1], next = c[k + 1];
      const auto left = [&](int i) { return cur << i | prev >> (64 - i); };
      const auto right = [&](int i) { return cur >> i | next << (64 - i); };
      // A black pixel in a gap of at most three columns between whites.
      const uint64_t gap = (left(1) & (right(1) | right(2) | right(3))) | (left(2) & (right(1) | right(2))) |
                           (left(3) & right(1));
      v[k] = cur | gap;
      if (v[k]) lastWord = k;
    }
    if (lastWord < 0) return;
    // The last run: from the first column of the stretch holding the row's
    // last white pixel to the end of the row.
    int k = lastWord;
    uint64_t below = ~uint64_t{0} >> std::countl_zero(v[k]);  // up to the last white bit
    while (true) {
      const uint64_t blacks = ~v[k] & below;
      if (blacks) {
        const int firstOfRun = 63 - std::countl_zero(blacks) + 1;
        v[k] |= firstOfRun < 64 ? ~uint64_t{0} << firstOfRun : 0;
        break;
      }
      v[k] = ~uint64_t{0};
      if (--k < 0) break;
      below = ~uint64_t{0};
    }
    for (int j = lastWord + 1; j < words_; ++j) v[j] = ~uint64_t{0};
    // One column either side, inside the interior.
    uint64_t prev = 0;
    for (int j = 0; j < words_; ++j) {
      const uint64_t cur = v[j], next = v[j + 1];
      v[j] = (cur | FromLeft(prev, cur) | FromRight(cur, next)) & interior_[1 + j];
      prev = cur;
    }
  }

  // Runs one fill pass of the given kind and returns whether it filled any
  // pixel. A row whose 3 x 3 windows have not changed since the last pass of
  // the same kind (that pass included) decides exactly as then, without a fill,
  // and is skipped. That holds while the kinds alternate; when a kind repeats,
  // the previous pass's fills still read as the old colour, so that pass and
  // the next one of each kind visit every row.
  bool Pass(bool whiteKind, int pass) {
    const bool repeat = pass > 0 && whiteKind == marksWhite_;
    if (repeat) lastRepeat_ = pass;
    if (!repeat && marksSet_) {
      std::fill(marks_.begin(), marks_.end(), 0);
      marksSet_ = false;
    }
    int since = lastPassOfKind_[whiteKind ? 1 : 0];
    if (since <= lastRepeat_) since = -1;
    bool changed = false;
    for (int y = 1; y < h_ - 1; ++y) {
      if (since >= 0 && std::max({lastChange_[y - 1], lastChange_[y], lastChange_[y + 1]}) < since) continue;
      const uint64_t* visit = pass == 0 ? Interior() : visit_.data() + static_cast<size_t>(y) * stride_ + 1;
      if (whiteKind ? Row<true>(y, visit) : Row<false>(y, visit)) {
        lastChange_[y] = pass;
        changed = true;
      }
    }
    marksWhite_ = whiteKind;
    marksSet_ = marksSet_ || changed;
    lastPassOfKind_[whiteKind ? 1 : 0] = pass;
    return changed;
  }

  // One pass over the visited columns of row y: the fills are found for the
  // whole row first, then applied, so the search reads the row as before.
  template <bool kWhiteFill>
  bool Row(int y, const uint64_t* visit) {
    const size_t at = static_cast<size_t>(y) * stride_ + 1;
    uint64_t* colour = colour_.data() + at;
    uint64_t* marks = marks_.data() + at;
    TRowPlanes planes{colour - stride_, colour, colour + stride_, marks - stride_, marks, marks + stride_, visit};
    uint64_t* fill = fill_.data();
    if (CpuHasAvx2())
      FindFillsAvx2<kWhiteFill>(planes, fill, words_);
    else
      FindFills<kWhiteFill>(planes, fill, words_);
    uint64_t any = 0;
    for (int k = 0; k < words_; ++k) {
      colour[k] = kWhiteFill ? colour[k] | fill[k] : colour[k] & ~fill[k];
      marks[k] |= fill[k];
      any |= fill[k];
    }
    return any != 0;
  }

  int w_, h_, words_, stride_;
  std::vector<uint64_t> colour_;  // set bit: white
  std::vector<uint64_t> marks_;   // set bit: filled by a pass of kind marksWhite_, read as its old colour
  std::vector<uint64_t> visit_;   // the columns the later passes visit, per row
  std::vector<uint64_t> interior_;  // columns 1 .. width - 2
  std::vector<uint64_t> fill_;      // the fills of the row being filtered
  bool marksWhite_ = false;       // the first pass is a black fill
  bool marksSet_ = false;
  std::vector<int> lastChange_;       // per row: the last pass that filled a pixel, or -1
  int lastPassOfKind_[2] = {-1, -1};  // last black-fill and white-fill pass, or -1
  int lastRepeat_ = -1;               // last pass of the same kind as the one before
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
      const uint64_t flip = invertImage ? ~uint64_t{0} : 0;
      const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
      const int words = kfill.Words();
      const uint64_t* interior = kfill.Interior();
      for (int y = 1; y < height - 1; ++y)
        ReadRow(bitmap_->Scanline(y), rowBytes, flip, interior, kfill.Colour(y), words);
      kfill.Run(iterations);
      for (int y = 1; y < height - 1; ++y)
        WriteRow(kfill.Colour(y), flip, interior, bitmap_->Scanline(y), rowBytes, words);
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
