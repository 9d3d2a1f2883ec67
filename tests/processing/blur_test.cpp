// Blur: the kernel table, and the fast separable blur against a plain
// line-by-line convolution on random images of awkward sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "filters_fixture.h"
#include "processing/blur.h"

namespace zd {
namespace {

using namespace testing_filters;

// The straightforward blur: every row, then every column, convolved sample by
// sample into a temporary line with the edge samples repeated.
std::vector<uint8_t> ReferenceBlur(std::vector<uint8_t> img, int width, int height, int channels,
                                   double radius) {
  if (!(radius > 0)) return img;
  const TBlurKernel k = MakeBlurKernel(radius);
  auto convolve = [&](std::vector<int>& v) {
    const int n = static_cast<int>(v.size());
    std::vector<int> out(n);
    for (int x = 0; x < n; ++x) {
      int32_t acc = 32768;
      for (int t = -k.R; t <= k.R; ++t) acc += k.At(t) * v[std::clamp(x + t, 0, n - 1)];
      out[x] = static_cast<uint8_t>(acc >> 16);
    }
    v = out;
  };
  auto at = [&](int x, int y, int c) -> uint8_t& {
    return img[(static_cast<size_t>(y) * width + x) * channels + c];
  };
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < height; ++y) {
      std::vector<int> line(width);
      for (int x = 0; x < width; ++x) line[x] = at(x, y, c);
      convolve(line);
      for (int x = 0; x < width; ++x) at(x, y, c) = static_cast<uint8_t>(line[x]);
    }
  }
  for (int c = 0; c < channels; ++c) {
    for (int x = 0; x < width; ++x) {
      std::vector<int> line(height);
      for (int y = 0; y < height; ++y) line[y] = at(x, y, c);
      convolve(line);
      for (int y = 0; y < height; ++y) at(x, y, c) = static_cast<uint8_t>(line[y]);
    }
  }
  return img;
}

TEST(BlurKernel, MatchesTheTabulatedWeights) {
  const TBlurKernel k2 = MakeBlurKernel(2);
  const TBlurKernel k3 = MakeBlurKernel(3);
  const std::vector<int> w2 = {13073, 11536, 7929, 4244, 1769, 574, 145, 29, 4, 1};
  const std::vector<int> w3 = {8715, 8244, 6978, 5286, 3583, 2173, 1179, 573, 249, 97, 34, 10, 3, 1};
  ASSERT_EQ(k2.R, 9);
  ASSERT_EQ(k3.R, 13);
  int sum2 = 0, sum3 = 0;
  for (int i = 0; i <= 9; ++i) {
    EXPECT_EQ(k2.At(i), w2[i]) << i;
    EXPECT_EQ(k2.At(-i), w2[i]) << i;
  }
  for (int i = 0; i <= 13; ++i) {
    EXPECT_EQ(k3.At(i), w3[i]) << i;
    EXPECT_EQ(k3.At(-i), w3[i]) << i;
  }
  for (int t = -100; t <= 100; ++t) {
    sum2 += k2.At(t);
    sum3 += k3.At(t);
  }
  EXPECT_EQ(sum2, 65535);
  EXPECT_EQ(sum3, 65535);

  const TBlurKernel tiny = MakeBlurKernel(0.1);
  EXPECT_EQ(tiny.R, 1);
  EXPECT_EQ(tiny.At(0), 65536);
  EXPECT_EQ(tiny.At(1), 0);
  // A huge radius spreads the weight over all 201 taps and keeps R at 100.
  EXPECT_EQ(MakeBlurKernel(1e6).R, 100);
}

// The line convolution with arbitrary kernels on each way of computing it
// that this processor runs: every half-width from 1 to 24 (odd and even),
// heavy outer weights, asymmetric kernels, lengths around the 32- and 64-sample
// blocks of the vector paths.
class BlurLines : public testing::TestWithParam<TConvolvePath> {};

TEST_P(BlurLines, EqualTheDirectSum) {
  if (!ConvolvePathRuns(GetParam())) GTEST_SKIP() << "this processor does not run this path (or it is turned off)";
  std::mt19937 rng(5);
  for (int R = 1; R <= 24; ++R) {
    for (int variant = 0; variant < 3; ++variant) {
      TBlurKernel k;
      k.R = R;
      int budget = 65536;
      for (int t = R; t >= 0 && budget > 0; --t) {
        const int cap = std::min(32767, t == 0 ? budget : budget / 2);
        const int v = static_cast<int>(rng() % (cap + 1));
        k.K[TBlurKernel::kMaxRadius + t] = v;
        k.K[TBlurKernel::kMaxRadius - t] = variant == 2 && t > 0 ? v / 2 : v;
        budget -= t == 0 ? v : 2 * v;
      }
      for (int n : {1, 5, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 200}) {
        std::vector<uint8_t> line(n + 2 * R);
        for (uint8_t& v : line) v = static_cast<uint8_t>(variant == 1 ? 255 : rng());
        std::vector<const uint8_t*> taps(2 * R + 1);
        for (int t = 0; t <= 2 * R; ++t) taps[t] = line.data() + t;
        std::vector<uint8_t> out(n);
        ConvolveLinesOn(GetParam(), k, taps.data(), out.data(), n);
        for (int i = 0; i < n; ++i) {
          int64_t acc = 32768;
          for (int t = -R; t <= R; ++t) acc += int64_t(k.At(t)) * line[i + t + R];
          ASSERT_EQ(out[i], acc >> 16) << "R " << R << " variant " << variant << " n " << n << " at " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, BlurLines,
                         testing::Values(TConvolvePath::kPlain, TConvolvePath::kAvx2, TConvolvePath::kAvx512,
                                         TConvolvePath::kAvx512Vnni),
                         [](const testing::TestParamInfo<TConvolvePath>& info) {
                           switch (info.param) {
                             case TConvolvePath::kPlain: return "Plain";
                             case TConvolvePath::kAvx2: return "Avx2";
                             case TConvolvePath::kAvx512: return "Avx512";
                             case TConvolvePath::kAvx512Vnni: return "Avx512Vnni";
                           }
                           return "Unknown";
                         });

struct BlurCase {
  int width, height;
  TIEPixelFormat format;
  double radius;
};

// Sizes on both sides of the 32- and 64-sample blocks of the fast paths, odd
// and even half-widths, weights too large for 16-bit multipliers (radius below
// 1.25), kernels wider than the image, and rows just wider than the kernel
// (2R and 2R + 1 pixels: radius 2 has R = 9, radius 3 has R = 13), whose ends
// are convolved apart from their middle.
TEST(Blur, EqualsThePlainConvolution) {
  const BlurCase cases[] = {
      {1, 1, ie24RGB, 3},     {1, 37, ie24RGB, 2},    {29, 1, ie8g, 2},     {7, 5, ie8g, 3},
      {31, 17, ie24RGB, 0.7}, {64, 48, ie24RGB, 2},   {50, 30, ie8g, 3},    {40, 25, ie24RGB, 12.5},
      {10, 9, ie24RGB, 40},   {1001, 23, ie24RGB, 3}, {2500, 6, ie8g, 1.3}, {33, 41, ie24RGB, 0.1},
      {18, 5, ie8g, 2},       {19, 7, ie24RGB, 2},    {27, 4, ie8g, 3},     {28, 27, ie24RGB, 3},
      {86, 13, ie24RGB, 2},
  };
  uint32_t seed = 1;
  for (const BlurCase& c : cases) {
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, c.width, c.height, c.format);
    FillRandom(bmp, seed++);
    const int channels = c.format == ie24RGB ? 3 : 1;
    const std::vector<uint8_t> expected =
        ReferenceBlur(Pixels(bmp), c.width, c.height, channels, c.radius);
    proc.Blur(c.radius);
    EXPECT_EQ(bmp.PixelFormat(), c.format);
    EXPECT_TRUE(Pixels(bmp) == expected)
        << c.width << "x" << c.height << " format " << int(c.format) << " radius " << c.radius;
  }
}

TEST(Blur, LeavesUniformImagesAndSmallRadiiUnchanged) {
  for (int value : {0, 1, 77, 128, 254, 255}) {
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, 23, 19, ie24RGB);
    SetPixels(bmp, std::vector<uint8_t>(23 * 19 * 3, static_cast<uint8_t>(value)));
    proc.Blur(3);
    for (uint8_t v : Pixels(bmp)) ASSERT_EQ(v, value);
  }
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, 20, 20, ie8g);
  FillRandom(bmp, 99);
  const std::vector<uint8_t> before = Pixels(bmp);
  proc.Blur(0.1);
  EXPECT_TRUE(Pixels(bmp) == before);
}

TEST(Blur, NonPositiveRadiusChangesNothingButStillFinishes) {
  for (double radius : {0.0, -2.0}) {
    TIEImageProc proc;
    FillRandom(Prepare(proc, 12, 8, ie24RGB), 5);
    ExpectNoChangeButFinish(proc, [radius](TIEImageProc& p) { p.Blur(radius); });
  }
}

TEST(Blur, ReportsEveryRowThenEveryColumn) {
  // 4 wide, 3 high: P = 100 / 7; rows 0..2, then columns 0..3 counted after the rows.
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, 4, 3, ie24RGB);
  FillRandom(bmp, 3);
  ProgressLog log;
  log.Attach(proc);
  proc.Blur(2);
  EXPECT_EQ(log.values, (std::vector<int>{0, 14, 28, 42, 57, 71, 85, 100}));
  EXPECT_EQ(log.finished, 1);

  // A tall image reports its columns while the rows advance, still in order.
  TIEImageProc tall;
  TIEBitmap& t = Prepare(tall, 3, 50, ie8g);
  FillRandom(t, 4);
  ProgressLog tallLog;
  tallLog.Attach(tall);
  tall.Blur(1);
  ASSERT_EQ(tallLog.values.size(), 50u + 3u + 1u);
  const double P = 100.0 / 53;
  for (int s = 0; s < 3; ++s) EXPECT_EQ(tallLog.values[50 + s], static_cast<int>((50 + s) * P));
}

TEST(Blur, GivesTheSameResultInEveryStorageLocation) {
  ExpectSameInEveryLocation(37, 29, [](TIEImageProc& p) { p.Blur(2.5); });
}

TEST(Blur, BlursABlackAndWhiteImageAsGrey) {
  // A 1-bit image in memory is converted to ie8g (black 0, white 255) first.
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, 21, 11, ie1g);
  FillRandom(bmp, 9);
  std::vector<uint8_t> grey(21 * 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 21; ++x) grey[y * 21 + x] = test::RowBit(bmp.Scanline(y), x) ? 255 : 0;
  proc.Blur(2);
  ASSERT_EQ(bmp.PixelFormat(), ie8g);
  EXPECT_TRUE(Pixels(bmp) == ReferenceBlur(grey, 21, 11, 1, 2));
}

}  // namespace
}  // namespace zd
