// ConvertTo and TIEQuantizer: the grey and exact-colour palettes, hand-worked
// box splits, and the engine against a plain reference that recomputes every
// box from the cell counts inside its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "filters_fixture.h"
#include "test_images.h"
#include "processing/quantizer.h"

namespace zd {
namespace {

using namespace testing_filters;

std::set<int> ColorsOf(TIEBitmap& bmp) {
  std::set<int> colors;
  const std::vector<uint8_t> px = Pixels(bmp);
  // Pixels are stored blue, green, red, so red (px[i + 2]) goes to the top byte of the key.
  for (size_t i = 0; i + 2 < px.size(); i += 3) colors.insert(px[i + 2] << 16 | px[i + 1] << 8 | px[i]);
  return colors;
}

// ---- plain reference of the box-splitting ------------------------------------

struct RefBox {
  // A box is a half-open range of 5-bit cells, 0..31, on each axis in the order red, green, blue;
  // the default spans the whole 32-cube.
  int lo[3] = {0, 0, 0}, hi[3] = {32, 32, 32};
  // mean is in cell units per axis. error is the box's squared spread about its mean, divided by
  // the total pixel count. count is the number of pixels inside.
  double mean[3] = {0, 0, 0};
  double error = 0;
  long long count = 0;
};

// Every statistic is recomputed by walking each cell inside a box's bounds, which is slow but
// direct.
struct RefQuantizer {
  // hist has 32768 cells indexed r * 1024 + g * 32 + b; total is the pixel count of the whole
  // histogram.
  std::vector<uint32_t> hist;
  long long total = 0;
  std::vector<RefBox> boxes;

  template <class F>
  void ForCells(const RefBox& b, F f) const {
    for (int r = b.lo[0]; r < b.hi[0]; ++r)
      for (int g = b.lo[1]; g < b.hi[1]; ++g)
        for (int bl = b.lo[2]; bl < b.hi[2]; ++bl) f(r, g, bl, hist[r * 1024 + g * 32 + bl]);
  }
  // The box's counts are projected onto one axis; only the entries inside its bounds are non-zero.
  std::vector<long long> Marginal(const RefBox& b, int axis) const {
    std::vector<long long> m(32, 0);
    ForCells(b, [&](int r, int g, int bl, uint32_t n) { m[axis == 0 ? r : axis == 1 ? g : bl] += n; });
    return m;
  }
  // For each axis the mean is s1 / count, and the error adds s2 - mean^2 * count. For red bins 1,
  // 4, 4, 9: s1 = 18, mean 4.5, s2 = 114, so 114 - 81 = 33, divided by total 4 gives 8.25. An
  // empty box gets error 0 and keeps its old means.
  void Stats(RefBox& b) const {
    b.error = 0;
    if (b.count == 0) return;
    for (int a = 0; a < 3; ++a) {
      const std::vector<long long> m = Marginal(b, a);
      double s1 = 0, s2 = 0;
      for (int j = b.lo[a]; j < b.hi[a]; ++j) {
        s1 += double(j) * m[j];
        s2 += double(j) * j * m[j];
      }
      b.mean[a] = s1 / b.count;
      b.error += (s2 - b.mean[a] * b.mean[a] * b.count) / total;
    }
  }
  // Each axis is narrowed to its first and last non-empty bin. Split calls this only on halves
  // that hold pixels.
  void Shrink(RefBox& b) const {
    for (int a = 0; a < 3; ++a) {
      const std::vector<long long> m = Marginal(b, a);
      int first = 0, last = 31;
      while (m[first] == 0) ++first;
      while (m[last] == 0) --last;
      b.lo[a] = first;
      b.hi[a] = last + 1;
    }
  }
  // The cut is searched between round((lo + m) / 2) and round((hi + m) / 2). Each candidate is
  // scored by lower count / upper count * (m - T)^2, and the strict > keeps the earliest of equal
  // scores. Bins below start add to s but not to T; in the red-line test, bin 1 precedes start 2,
  // and cutting after bin 4 scores 3 * 2.5^2.
  bool Split(const RefBox& b, int axis, RefBox& lower, RefBox& upper) const {
    const int lo = b.lo[axis], hi = b.hi[axis];
    if (hi == lo + 1) return false;
    const std::vector<long long> h = Marginal(b, axis);
    const double m = b.mean[axis];
    const int start = static_cast<int>(std::nearbyint((lo + m) * 0.5));
    const int end = static_cast<int>(std::nearbyint((hi + m) * 0.5));
    long long s = 0, bestLower = b.count;
    for (int j = lo; j < start; ++j) s += h[j];
    double T = 0, bestScore = -1;
    int cut = start;
    for (int e = start; e <= end; ++e) {
      s += h[e];
      // Once every pixel lies at or below e, the upper half would be empty, so the search stops.
      if (s == b.count) break;
      T += double(h[e]) * e / b.count;
      const double score = double(s) / double(b.count - s) * (m - T) * (m - T);
      if (score > bestScore) {
        bestScore = score;
        cut = e;
        bestLower = s;
      }
    }
    // A cut that leaves one side empty is refused, and so is a box one cell wide.
    if (bestLower == 0 || bestLower == b.count) return false;
    lower = upper = b;
    lower.hi[axis] = cut + 1;
    upper.lo[axis] = cut + 1;
    lower.count = bestLower;
    upper.count = b.count - bestLower;
    Shrink(lower);
    Shrink(upper);
    Stats(lower);
    Stats(upper);
    return true;
  }
  // The root box covers the whole cube and is not shrunk, so its first search uses lo 0 and hi 32.
  // Each round picks the box with the largest positive error and the axis whose halves leave the
  // least summed error. The lower half replaces that box in place and the upper half is appended,
  // and this fixes the palette order.
  RefQuantizer(std::vector<uint32_t> h, int n) : hist(std::move(h)) {
    RefBox all;
    for (uint32_t c : hist) all.count += c;
    total = all.count;
    Stats(all);
    boxes.push_back(all);
    while (static_cast<int>(boxes.size()) < n) {
      int pick = -1;
      for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
        if (boxes[i].error > 0 && (pick < 0 || boxes[i].error > boxes[pick].error)) pick = i;
      if (pick < 0) break;
      // A split is taken only if its summed error is below this starting bound. The strict < keeps
      // the earlier axis on ties, red before green before blue.
      double best = 17523.6;
      RefBox bl, bu;
      for (int a = 0; a < 3; ++a) {
        RefBox l, u;
        const double score = Split(boxes[pick], a, l, u) ? l.error + u.error : 17523.6;
        if (score < best) {
          best = score;
          bl = l;
          bu = u;
        }
      }
      if (best >= 17523.6) {
        // A box that no axis can split gets error 0, so it is never picked again; the loop still
        // ends once no box has error left.
        boxes[pick].error = 0;
        continue;
      }
      boxes[pick] = bl;
      boxes.push_back(bu);
    }
  }
  // The colour a pixel takes: the mean of the box whose bounds hold its cell (box 0 otherwise).
  TRGB ColorOf(int r, int g, int b) const {
    // When several boxes hold the cell, the last one in the list wins; a cell in no box takes box
    // 0.
    int index = 0;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
      const RefBox& x = boxes[i];
      if (r >> 3 >= x.lo[0] && r >> 3 < x.hi[0] && g >> 3 >= x.lo[1] && g >> 3 < x.hi[1] &&
          b >> 3 >= x.lo[2] && b >> 3 < x.hi[2])
        index = i;
    }
    // Each mean is rounded to the nearest cell and multiplied by 8, so every channel is a multiple
    // of 8. TRGB is filled blue, green, red.
    auto level = [&](int a) { return static_cast<uint8_t>(int(std::nearbyint(boxes[index].mean[a])) * 8); };
    return TRGB{level(2), level(1), level(0)};
  }
};

std::vector<uint32_t> HistogramOf(TIEBitmap& bmp) {
  std::vector<uint32_t> h(32768, 0);
  const std::vector<uint8_t> px = Pixels(bmp);
  // Cell takes red, green, blue, so the stored blue-green-red bytes are passed in reverse.
  for (size_t i = 0; i + 2 < px.size(); i += 3) ++h[TIEBoxQuantizer::Cell(px[i + 2], px[i + 1], px[i])];
  return h;
}

// ConvertTo against the reference, pixel by pixel.
void ExpectConvertToMatchesReference(TIEImageProc& proc, int n) {
  TIEBitmap& bmp = *proc.AttachedIEBitmap();
  const std::vector<uint8_t> before = Pixels(bmp);
  const RefQuantizer ref(HistogramOf(bmp), n);
  proc.ConvertTo(n, ieOrdered);
  const std::vector<uint8_t> after = Pixels(bmp);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i += 3) {
    const TRGB want = ref.ColorOf(before[i + 2], before[i + 1], before[i]);
    // The output bytes are compared in stored order, blue, green, red, which matches TRGB's
    // fields.
    ASSERT_EQ((TRGB{after[i], after[i + 1], after[i + 2]}), want) << "pixel " << i / 3;
  }
}

// ---- grey and exact palettes --------------------------------------------------

TEST(ConvertTo, GreyImagesTakeEvenlySpacedGreys) {
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, 6, 1, ie24RGB);
  const int greys[6] = {0, 63, 64, 127, 200, 255};
  std::vector<uint8_t> px;
  for (int v : greys) px.resize(px.size() + 3, uint8_t(v));
  SetPixels(bmp, px);
  proc.ConvertTo(4, ieOrdered);
  // With four greys the entry index is v * 4 / 256, truncated, and entry i is i * 64. So 127 gives
  // 1.98, entry 1 = 64, and 200 and 255 both give entry 3 = 192.
  const int want[6] = {0, 0, 64, 64, 192, 192};
  const std::vector<uint8_t> out = Pixels(bmp);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i * 3 + c], want[i]) << i;

  // Three greys: entries 0, 85, 170; 85 * 3 / 256 still falls in entry 0.
  TRGB palette[3];
  // Constructing a TIEQuantizer fills palette directly, and GrayScale reports that the grey
  // palette was chosen.
  TIEQuantizer q(bmp, 3, palette);
  EXPECT_TRUE(q.GrayScale());
  EXPECT_EQ(palette[1], (TRGB{85, 85, 85}));
  EXPECT_EQ(palette[2], (TRGB{170, 170, 170}));
  // ColorIndex takes the colour packed with TRGB's first field in the lowest byte, as the literal
  // in the next test shows.
  EXPECT_EQ(q.ColorIndex(85 * 0x010101), 0);
  EXPECT_EQ(q.ColorIndex(86 * 0x010101), 1);
}

TEST(ConvertTo, BlackAndWhiteBecomesBlackAndLightGrey) {
  for (TIEDitherMethod method : {ieOrdered, ieThreshold}) {
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, 9, 7, ie24RGB);
    FillRandom(bmp, 11, 2);
    std::vector<uint8_t> px = Pixels(bmp);
    // Copying the first byte into the other two makes every pixel grey. Zero bytes stay 0 and
    // non-zero ones come out as 192, the top of the four greys, under both dither methods.
    for (size_t i = 0; i < px.size(); i += 3) px[i + 1] = px[i + 2] = px[i];
    SetPixels(bmp, px);
    proc.ConvertTo(4, method);
    const std::vector<uint8_t> out = Pixels(bmp);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(out[i], px[i] ? 192 : 0);
  }
}

TEST(ConvertTo, ImagesWithFewColoursStayUnchanged) {
  // Four colours, one of them grey, in a scattered pattern.
  const uint8_t colors[4][3] = {{10, 200, 30}, {128, 128, 128}, {255, 0, 7}, {1, 2, 3}};
  for (TIEDitherMethod method : {ieOrdered, ieThreshold}) {
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, 13, 5, ie24RGB);
    std::vector<uint8_t> px;
    for (int i = 0; i < 13 * 5; ++i) {
      // (i * 7 + i / 3) % 4 scatters the four colours so that neighbouring pixels mostly differ.
      const uint8_t* c = colors[(i * 7 + i / 3) % 4];
      px.insert(px.end(), c, c + 3);
    }
    SetPixels(bmp, px);
    proc.ConvertTo(4, method);
    EXPECT_TRUE(Pixels(bmp) == px);

    TRGB palette[4];
    TIEQuantizer q(bmp, 4, palette);
    // With no more colours than asked, the palette holds the image's own colours and no pixel
    // changes.
    EXPECT_TRUE(q.ExactColors());
    EXPECT_EQ(palette[0], (TRGB{10, 200, 30}));  // order of first appearance
    EXPECT_EQ(q.ColorIndex(30 << 16 | 200 << 8 | 10), 0);
  }
}

TEST(ConvertTo, ReportsProgressPerRowAndFinishes) {
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, 5, 3, ie24RGB);
  FillRandom(bmp, 2);
  ProgressLog log;
  log.Attach(proc);
  proc.ConvertTo(4, ieOrdered);
  // Over 3 rows the figures are (r + 1) * 100 / 3.5, truncated, then 100; finished counts the
  // single finish notification.
  EXPECT_EQ(log.values, (std::vector<int>{28, 57, 85, 100}));
  EXPECT_EQ(log.finished, 1);
}

// ---- the box-splitting engine -------------------------------------------------

std::vector<uint32_t> RedLine(std::initializer_list<std::pair<int, int>> binsAndCounts) {
  std::vector<uint32_t> h(32768, 0);
  // Only the red axis is filled: cell bin * 1024 has green and blue 0.
  for (auto [bin, n] : binsAndCounts) h[bin * 1024] = n;
  return h;
}

TEST(BoxQuantizer, SplitsWhereTheHandWorkedSearchCuts) {
  // Red bins 1 (one pixel), 4 (two), 9 (one); mean 4.5. The search runs from
  // bin 2 to 18 and cuts after bin 4 (score 3 * 2.5^2 beats 1/3 * 4.5^2).
  TRGB two[2];
  // The root box spans red bins 0..31, so start = round(4.5 / 2) = 2 and end = round(36.5 / 2) =
  // 18.
  TIEBoxQuantizer q2(RedLine({{1, 1}, {4, 2}, {9, 1}}), 2, two);
  ASSERT_EQ(q2.BoxCount(), 2);
  EXPECT_EQ(two[0], (TRGB{0, 0, 24}));  // mean of 1, 4, 4 is 3
  EXPECT_EQ(two[1], (TRGB{0, 0, 72}));
  EXPECT_EQ(q2.IndexOfCell(9 * 1024), 1);
  EXPECT_EQ(q2.IndexOfCell(4 * 1024), 0);
  EXPECT_EQ(q2.IndexOfCell(7 * 1024), 0);  // between the boxes: no box, entry 0

  // A third colour splits the first box again; its upper half is appended.
  TRGB three[3];
  // The second split works on box 0, bins 1..4 with mean 3: start 2, end 4. Cutting after bin 2
  // scores 1/2 * 3^2, and bin 4 ends the search. Bin 1 stays as entry 0 (8) and bin 4 is appended
  // as entry 2 (32).
  TIEBoxQuantizer q3(RedLine({{1, 1}, {4, 2}, {9, 1}}), 3, three);
  ASSERT_EQ(q3.BoxCount(), 3);
  EXPECT_EQ(three[0], (TRGB{0, 0, 8}));
  EXPECT_EQ(three[1], (TRGB{0, 0, 72}));
  EXPECT_EQ(three[2], (TRGB{0, 0, 32}));

  // Nothing left to split: fewer boxes than asked, the rest untouched.
  TRGB four[4] = {{}, {}, {}, {1, 2, 3}};
  // Each of the three boxes now holds a single bin with error 0, so none is picked; palette
  // entries past BoxCount keep what they held.
  TIEBoxQuantizer q4(RedLine({{1, 1}, {4, 2}, {9, 1}}), 4, four);
  EXPECT_EQ(q4.BoxCount(), 3);
  EXPECT_EQ(four[3], (TRGB{1, 2, 3}));
}

TEST(BoxQuantizer, PicksTheAxisThatLeavesTheLeastError) {
  // Two clusters far apart in green, a small spread in red: green is cut.
  std::vector<uint32_t> h(32768, 0);
  h[TIEBoxQuantizer::Cell(0, 0, 0)] = 5;
  h[TIEBoxQuantizer::Cell(16, 0, 0)] = 5;
  h[TIEBoxQuantizer::Cell(0, 240, 0)] = 5;
  h[TIEBoxQuantizer::Cell(16, 240, 0)] = 5;
  TRGB p[2];
  // Red 0 and 16 fall in bins 0 and 2, and green 0 and 240 in bins 0 and 30. Both palette entries
  // end up with red mean bin 1, which is 8.
  TIEBoxQuantizer q(h, 2, p);
  ASSERT_EQ(q.BoxCount(), 2);
  EXPECT_EQ(p[0], (TRGB{0, 0, 8}));
  EXPECT_EQ(p[1], (TRGB{0, 240, 8}));
}

TEST(BoxQuantizer, EqualsThePlainReferenceOnRandomImages) {
  struct Case {
    int w, h, levels, n;
  };
  // Also rows of one and two pixels and rows just beyond a 32-pixel vector
  // step, where the last pixels of a row are mapped apart from the rest.
  const Case cases[] = {{40, 30, 0, 4}, {64, 64, 5, 4}, {17, 23, 3, 7}, {50, 40, 0, 16},
                        {80, 20, 9, 3}, {1, 40, 0, 4},  {2, 30, 0, 4},  {33, 5, 0, 5}};
  // The seed advances per case so that every image differs.
  uint32_t seed = 40;
  for (const Case& c : cases) {
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, c.w, c.h, ie24RGB);
    FillRandom(bmp, seed++, c.levels);
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " levels " << c.levels << " n " << c.n);
    ExpectConvertToMatchesReference(proc, c.n);
    // No more than n distinct colours may remain.
    EXPECT_LE(ColorsOf(bmp).size(), static_cast<size_t>(c.n));
  }
}

TEST(ConvertTo, PhotosBecomeAtMostFourColoursOnTheFiveBitGrid) {
  for (const std::string& name : test::SmallPhotoNames()) {
  SCOPED_TRACE(name);
  const test::RgbImage photo = test::LoadPhoto(name);
  ASSERT_GT(photo.w, 0);
  TIEImageProc ordered, threshold;
  test::WriteTo(photo, *ordered.AttachedIEBitmap());
  test::WriteTo(photo, *threshold.AttachedIEBitmap());
  // The ordered result is checked against the reference. The threshold result must then match it
  // byte for byte, so on these photos the dither method makes no difference.
  ExpectConvertToMatchesReference(ordered, 4);
  threshold.ConvertTo(4, ieThreshold);
  TIEBitmap& bmp = *ordered.AttachedIEBitmap();
  EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_TRUE(Pixels(bmp) == Pixels(*threshold.AttachedIEBitmap()));
  const std::set<int> colors = ColorsOf(bmp);
  EXPECT_GE(colors.size(), 2u);
  EXPECT_LE(colors.size(), 4u);
  // The mask keeps the low three bits of each channel, which must be zero for colours built as
  // cell means times 8.
  for (int c : colors) EXPECT_EQ(c & 0x070707, 0) << std::hex << c;
  }
}

TEST(ConvertTo, GivesTheSameResultInEveryStorageLocation) {
  // ConvertTo to four colours runs on a 37 x 29 image in every storage location.
  ExpectSameInEveryLocation(37, 29, [](TIEImageProc& p) { p.ConvertTo(4, ieOrdered); });
}

TEST(ConvertTo, NoColoursChangesNothingAndLargeCountsStayBounded) {
  TIEImageProc none;
  FillRandom(Prepare(none, 30, 20, ie24RGB), 21);
  ExpectNoChangeButFinish(none, [](TIEImageProc& p) { p.ConvertTo(0, ieOrdered); });

  // More colours than a palette holds: at most 256 remain.
  TIEImageProc many;
  TIEBitmap& b = Prepare(many, 64, 64, ie24RGB);
  FillRandom(b, 22);
  // Asking for 100000 colours on a 64 x 64 random image must leave more than 128 distinct colours
  // but never more than 256.
  many.ConvertTo(100000, ieOrdered);
  const size_t n = ColorsOf(b).size();
  EXPECT_GT(n, 128u);
  EXPECT_LE(n, 256u);
}

}  // namespace
}  // namespace zd
