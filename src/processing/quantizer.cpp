// TIEQuantizer: the palette behind ConvertTo. Grey images get n evenly spaced
// greys; an image with at most n colours keeps them exactly; any other image is
// reduced by splitting the 5-bit colour cube into boxes, always the box with the
// largest variance, along the axis whose best cut leaves the least variance.
// Each pixel then takes the mean colour of its box (not the nearest entry).
#include "processing/quantizer.h"

#include <algorithm>

#include "processing/bgr_rows.h"

namespace zd {

namespace {

int PackRGB(const uint8_t* bgr) { return bgr[2] << 16 | bgr[1] << 8 | bgr[0]; }

}  // namespace

// ---- TIEQuantizer ------------------------------------------------------------

TIEQuantizer::TIEQuantizer(TIEBitmap& source, int ncol, TRGB* palette, int limit)
    : TIEQuantizer(source, ncol, palette, std::vector<uint32_t>{}) {}

TIEQuantizer::TIEQuantizer(TIEBitmap& source, int ncol, TRGB* palette, const std::vector<uint32_t>& cellCounts)
    : fNCol(ncol), fSrcBmp(&source) {
  // Only 24-bit pixels are read; any other source counts as having none.
  const bool rgb = source.PixelFormat() == ie24RGB;
  const int width = rgb ? source.Width() : 0, height = rgb ? source.Height() : 0;
  // One scan decides between the grey and the exact-colour palettes.
  bool grey = true;
  bool few = true;
  std::vector<int> colors;
  int last = -1;
  for (int y = 0; y < height && (grey || few); ++y) {
    const uint8_t* p = source.Scanline(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const int c = PackRGB(p);
      grey = grey && p[0] == p[1] && p[1] == p[2];
      if (few && c != last) {
        if (std::find(colors.begin(), colors.end(), c) == colors.end()) {
          if (static_cast<int>(colors.size()) < ncol)
            colors.push_back(c);
          else
            few = false;
        }
        last = c;
      }
    }
  }
  if (grey) {
    fGrayScale = true;
    for (int i = 0; i < ncol; ++i) {
      const uint8_t v = static_cast<uint8_t>(static_cast<int>(256.0 / ncol * i));
      palette[i] = TRGB{v, v, v};
    }
  } else if (few) {
    fSQ = std::move(colors);
    for (size_t i = 0; i < fSQ.size(); ++i) {
      const int c = fSQ[i];
      palette[i] = TRGB{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                        static_cast<uint8_t>(c >> 16)};
    }
  } else {
    fQT = cellCounts.empty() ? std::make_unique<TIEBoxQuantizer>(source, ncol, palette)
                             : std::make_unique<TIEBoxQuantizer>(cellCounts, ncol, palette);
  }
}

TIEQuantizer::~TIEQuantizer() = default;

int TIEQuantizer::ColorIndex(int rgb) const {
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  if (fGrayScale) return r * fNCol / 256;
  if (fQT) return fQT->IndexOfCell(TIEBoxQuantizer::Cell(r, g, b));
  const auto it = std::find(fSQ.begin(), fSQ.end(), rgb & 0xFFFFFF);
  return it == fSQ.end() ? 0 : static_cast<int>(it - fSQ.begin());
}

// ---- TCellCounter ------------------------------------------------------------

TCellCounter::TCellCounter(int width)
    : width_(width > 0 ? width : 0),
      cells_(static_cast<size_t>(width_)),
      parts_(4 * static_cast<size_t>(TIEBoxQuantizer::kCells), 0) {}

void TCellCounter::AddRow(const uint8_t* bgr) {
  constexpr int kCells = TIEBoxQuantizer::kCells;
  CellRow(bgr, cells_.data(), width_);
  const uint16_t* c = cells_.data();
  uint32_t* h0 = parts_.data();
  uint32_t* h1 = h0 + kCells;
  uint32_t* h2 = h1 + kCells;
  uint32_t* h3 = h2 + kCells;
  int x = 0;
  for (; x + 4 <= width_; x += 4) {
    ++h0[c[x]];
    ++h1[c[x + 1]];
    ++h2[c[x + 2]];
    ++h3[c[x + 3]];
  }
  for (; x < width_; ++x) ++h0[c[x]];
}

std::vector<uint32_t> TCellCounter::Counts() const {
  // Each part counts at most a quarter of the pixels, and all of them fit in
  // 32 bits as a single histogram did.
  constexpr size_t kCells = TIEBoxQuantizer::kCells;
  std::vector<uint32_t> hist(kCells);
  for (size_t c = 0; c < kCells; ++c)
    hist[c] = parts_[c] + parts_[kCells + c] + parts_[2 * kCells + c] + parts_[3 * kCells + c];
  return hist;
}

// ---- TIEBoxQuantizer ---------------------------------------------------------

namespace {

// Score of a failed split attempt; only scores below it count.
constexpr double kNoSplit = 17523.6;

// The cells of a row come from a vector kernel. Neighbouring pixels often
// fall in the same cell; counting them into four interleaved histograms keeps
// each increment from waiting for the one before.
std::vector<uint32_t> CellHistogram(TIEBitmap& source) {
  if (source.PixelFormat() != ie24RGB) return std::vector<uint32_t>(TIEBoxQuantizer::kCells, 0);
  TCellCounter counter(source.Width());
  for (int y = 0; y < source.Height(); ++y) counter.AddRow(source.Scanline(y));
  return counter.Counts();
}

}  // namespace

TIEBoxQuantizer::TIEBoxQuantizer(TIEBitmap& source, int ncol, TRGB* palette)
    : TIEBoxQuantizer(CellHistogram(source), ncol, palette) {}

TIEBoxQuantizer::TIEBoxQuantizer(const std::vector<uint32_t>& histogram, int ncol, TRGB* palette)
    : hist_(histogram), map_(kCells, 0) {
  Box all;
  for (int cell = 0; cell < kCells; ++cell) {
    const uint32_t n = hist_[cell];
    if (n == 0) continue;
    all.hist[0][cell >> 10] += n;
    all.hist[1][(cell >> 5) & 31] += n;
    all.hist[2][cell & 31] += n;
    all.count += n;
  }
  total_ = all.count;
  ComputeStats(all);
  boxes_.push_back(all);
  Split(std::min(ncol, kMaxBoxes), palette);
}

void TIEBoxQuantizer::ComputeStats(Box& box) const {
  box.error = 0;
  if (box.count == 0) return;
  double error = 0;
  for (int a = 0; a < 3; ++a) {
    double s1 = 0, s2 = 0;
    for (int j = box.lo[a]; j < box.hi[a]; ++j) {
      s1 += static_cast<double>(j) * box.hist[a][j];
      s2 += static_cast<double>(j) * j * box.hist[a][j];
    }
    box.mean[a] = s1 / box.count;
    error += s2 - box.mean[a] * box.mean[a] * box.count;
  }
  box.error = error / total_;
}

bool TIEBoxQuantizer::TrySplit(const Box& box, int axis, Box& lower, Box& upper) const {
  const int lo = box.lo[axis], hi = box.hi[axis];
  if (hi == lo + 1) return false;
  const double m = box.mean[axis];
  const int64_t N = box.count;
  const int64_t* h = box.hist[axis];
  const int start = static_cast<int>(RoundHalfEven((lo + m) * 0.5));
  const int end = static_cast<int>(RoundHalfEven((hi + m) * 0.5));
  int64_t s = 0;
  for (int j = lo; j < start; ++j) s += h[j];
  double T = 0;  // accumulates from the search start, not from lo
  int bestCut = start;
  int64_t bestLower = N;
  double bestScore = -1;
  for (int e = start; e <= end && e < 32; ++e) {
    s += h[e];
    if (s == N) break;
    T += static_cast<double>(h[e]) * e / N;
    const double score = static_cast<double>(s) / (N - s) * (m - T) * (m - T);
    if (score > bestScore) {
      bestCut = e;
      bestLower = s;
      bestScore = score;
    }
  }
  if (bestLower == 0 || N - bestLower == 0) return false;

  lower = box;
  upper = box;
  lower.hi[axis] = bestCut + 1;
  upper.lo[axis] = bestCut + 1;
  lower.count = bestLower;
  upper.count = N - bestLower;
  for (auto& axisHist : lower.hist) std::fill(std::begin(axisHist), std::end(axisHist), 0);
  for (int r = lower.lo[0]; r < lower.hi[0]; ++r)
    for (int g = lower.lo[1]; g < lower.hi[1]; ++g)
      for (int b = lower.lo[2]; b < lower.hi[2]; ++b) {
        const uint32_t n = hist_[r * 1024 + g * 32 + b];
        lower.hist[0][r] += n;
        lower.hist[1][g] += n;
        lower.hist[2][b] += n;
      }
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 32; ++j) upper.hist[a][j] -= lower.hist[a][j];
  // Shrink both halves to the occupied bins.
  for (Box* half : {&lower, &upper}) {
    for (int a = 0; a < 3; ++a) {
      int first = 0, last = 31;
      while (first < 32 && half->hist[a][first] == 0) ++first;
      while (last >= 0 && half->hist[a][last] == 0) --last;
      if (first <= last) {
        half->lo[a] = first;
        half->hi[a] = last + 1;
      }
    }
    ComputeStats(*half);
  }
  return true;
}

void TIEBoxQuantizer::Split(int ncol, TRGB* palette) {
  while (static_cast<int>(boxes_.size()) < ncol) {
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(boxes_.size()); ++i)
      if (boxes_[i].error > 0 && (chosen < 0 || boxes_[i].error > boxes_[chosen].error)) chosen = i;
    if (chosen < 0) break;
    Box bestLower, bestUpper;
    double bestScore = kNoSplit;
    for (int axis = 0; axis < 3; ++axis) {
      Box lower, upper;
      if (!TrySplit(boxes_[chosen], axis, lower, upper)) continue;
      const double score = lower.error + upper.error;
      if (score < bestScore) {
        bestScore = score;
        bestLower = lower;
        bestUpper = upper;
      }
    }
    if (bestScore >= kNoSplit) {
      boxes_[chosen].error = 0;
      continue;
    }
    boxes_[chosen] = bestLower;
    boxes_.push_back(bestUpper);
  }
  for (int i = 0; i < static_cast<int>(boxes_.size()); ++i) {
    const Box& box = boxes_[i];
    auto level = [&](int a) { return static_cast<uint8_t>(static_cast<int>(RoundHalfEven(box.mean[a])) * 8); };
    palette[i] = TRGB{level(2), level(1), level(0)};
    for (int r = box.lo[0]; r < box.hi[0]; ++r)
      for (int g = box.lo[1]; g < box.hi[1]; ++g)
        for (int b = box.lo[2]; b < box.hi[2]; ++b) map_[r * 1024 + g * 32 + b] = static_cast<uint8_t>(i);
  }
}

}  // namespace zd
