// Palettes for the writers that store indices (GIF, and 1-bit pictures): the exact
// palette when a picture has few colours, otherwise a median-cut palette. Median
// cut works on a histogram of 5-bit-per-channel colours: the box with the most
// pixels along its longest side is split at its median until the palette is full;
// each entry is the mean of the real colours in its box, and each pixel takes the
// entry nearest to the mean colour of its histogram cell.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "fileio/codec.h"

namespace zd::fileio {

bool ExactPalette(const RawImage& img, int maxColours, Indexed& out) {
  out.index.assign(static_cast<size_t>(img.width) * img.height, 0);
  out.palette.clear();
  if (img.bilevel) {
    out.palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        out.index[static_cast<size_t>(y) * img.width + x] = GetBit(img.Row(y), x) ? 1 : 0;
    return maxColours >= 2;
  }
  std::unordered_map<uint32_t, uint8_t> seen;
  uint32_t lastKey = 0xFFFFFFFF;
  uint8_t lastIndex = 0;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = img.Row(y);
    for (int x = 0; x < img.width; ++x) {
      uint32_t key = row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16);
      if (key != lastKey) {
        auto it = seen.find(key);
        if (it == seen.end()) {
          if (static_cast<int>(out.palette.size()) >= maxColours) return false;
          lastIndex = static_cast<uint8_t>(out.palette.size());
          seen.emplace(key, lastIndex);
          out.palette.push_back(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        } else {
          lastIndex = it->second;
        }
        lastKey = key;
      }
      out.index[static_cast<size_t>(y) * img.width + x] = lastIndex;
    }
  }
  return true;
}

namespace {

constexpr int kCells = 32 * 32 * 32;
inline int Cell(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }

struct CellStats {
  uint64_t count = 0, r = 0, g = 0, b = 0;
};

struct Box {
  std::vector<int> cells;  // occupied histogram cells
  uint64_t pixels = 0;
  int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  void Bounds() {
    for (int c = 0; c < 3; ++c) { lo[c] = 31; hi[c] = 0; }
    pixels = 0;
    for (int cell : cells) {
      int v[3] = {cell >> 10, (cell >> 5) & 31, cell & 31};
      for (int c = 0; c < 3; ++c) { lo[c] = std::min(lo[c], v[c]); hi[c] = std::max(hi[c], v[c]); }
    }
  }
  int LongestAxis() const {
    int best = 0;
    for (int c = 1; c < 3; ++c)
      if (hi[c] - lo[c] > hi[best] - lo[best]) best = c;
    return best;
  }
  int Extent() const { int a = LongestAxis(); return hi[a] - lo[a]; }
};

}  // namespace

Indexed Quantize(const RawImage& img, int maxColours) {
  Indexed out;
  std::vector<CellStats> hist(kCells);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = img.Row(y);
    for (int x = 0; x < img.width; ++x) {
      int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      CellStats& s = hist[Cell(r, g, b)];
      ++s.count; s.r += r; s.g += g; s.b += b;
    }
  }
  std::vector<Box> boxes(1);
  for (int c = 0; c < kCells; ++c)
    if (hist[c].count) boxes[0].cells.push_back(c);
  boxes[0].Bounds();
  for (int c : boxes[0].cells) boxes[0].pixels += hist[c].count;

  while (static_cast<int>(boxes.size()) < maxColours) {
    // Split the box with the most pixels among those that can still be split.
    int pick = -1;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
      if (boxes[i].cells.size() > 1 && boxes[i].Extent() > 0 && (pick < 0 || boxes[i].pixels > boxes[pick].pixels))
        pick = i;
    if (pick < 0) break;
    Box& box = boxes[pick];
    int axis = box.LongestAxis();
    int shift = axis == 0 ? 10 : axis == 1 ? 5 : 0;
    std::sort(box.cells.begin(), box.cells.end(),
              [shift](int a, int b) { return ((a >> shift) & 31) < ((b >> shift) & 31); });
    uint64_t half = box.pixels / 2, acc = 0;
    size_t split = 1;
    for (size_t i = 0; i + 1 < box.cells.size(); ++i) {
      acc += hist[box.cells[i]].count;
      split = i + 1;
      if (acc >= half) break;
    }
    // Keep cells of one value of the axis together so the two boxes do not overlap.
    int v = (box.cells[split - 1] >> shift) & 31;
    while (split < box.cells.size() && ((box.cells[split] >> shift) & 31) == v) ++split;
    if (split == box.cells.size()) {
      split = 1;
      int first = (box.cells[0] >> shift) & 31;
      while (split < box.cells.size() && ((box.cells[split] >> shift) & 31) == first) ++split;
    }
    Box other;
    other.cells.assign(box.cells.begin() + static_cast<long>(split), box.cells.end());
    box.cells.resize(split);
    box.Bounds();
    other.Bounds();
    for (int c : box.cells) box.pixels += hist[c].count;
    for (int c : other.cells) other.pixels += hist[c].count;
    boxes.push_back(std::move(other));
  }

  for (const Box& box : boxes) {
    uint64_t n = 0, r = 0, g = 0, b = 0;
    for (int c : box.cells) { n += hist[c].count; r += hist[c].r; g += hist[c].g; b += hist[c].b; }
    if (n == 0) n = 1;
    out.palette.push_back(TRGB{static_cast<uint8_t>((b + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                               static_cast<uint8_t>((r + n / 2) / n)});
  }
  if (out.palette.empty()) out.palette.push_back(TRGB{});

  // Nearest entry for each occupied cell, from the cell's mean colour.
  std::vector<int16_t> map(kCells, -1);
  for (int c = 0; c < kCells; ++c) {
    if (!hist[c].count) continue;
    uint64_t n = hist[c].count;
    int r = static_cast<int>(hist[c].r / n), g = static_cast<int>(hist[c].g / n), b = static_cast<int>(hist[c].b / n);
    int best = 0, bestD = INT32_MAX;
    for (int i = 0; i < static_cast<int>(out.palette.size()); ++i) {
      int dr = r - out.palette[i].r, dg = g - out.palette[i].g, db = b - out.palette[i].b;
      int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (d < bestD) { bestD = d; best = i; }
    }
    map[c] = static_cast<int16_t>(best);
  }
  out.index.resize(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = img.Row(y);
    uint8_t* dst = out.index.data() + static_cast<size_t>(y) * img.width;
    for (int x = 0; x < img.width; ++x) dst[x] = static_cast<uint8_t>(map[Cell(row[3 * x + 2], row[3 * x + 1], row[3 * x])]);
  }
  return out;
}

}  // namespace zd::fileio
