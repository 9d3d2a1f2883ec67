// AutoImageEnhance3 and its recursive Gaussian: the coefficients, the filter's
// response, the curves, and the whole operation against a plain reference that
// really enlarges the image, filters line by line and crops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filters_fixture.h"
#include "test_images.h"
#include "processing/auto_enhance.h"
#include "processing/recursive_gaussian.h"

namespace zd {
namespace {

using namespace testing_filters;

TEST(RecursiveGaussian, CoefficientsForTheTwoSigmas) {
  struct Case {
    double sigma, a1, a2, a3, beta;
  };
  for (const Case& c : {Case{3, 1.69288, -1.01055, 0.21476, 0.10291},
                        Case{1.5, 0.89260, -0.29665, 0.03909, 0.36496}}) {
    const TRecursiveGaussian g(c.sigma);
    EXPECT_NEAR(g.a1, c.a1, 1e-5);
    EXPECT_NEAR(g.a2, c.a2, 1e-5);
    EXPECT_NEAR(g.a3, c.a3, 1e-5);
    EXPECT_NEAR(g.beta, c.beta, 1e-5);
    // With beta equal to 1 - a1 - a2 - a3, the forward recursion multiplies a constant by 1/beta
    // and the backward one by beta²/beta, so a constant passes with gain one; the constant-line
    // test below relies on this.
    EXPECT_NEAR(g.beta, 1 - g.a1 - g.a2 - g.a3, 1e-12);
  }
}

TEST(RecursiveGaussian, KeepsConstantsAndSpreadsAnImpulseBySigma) {
  for (double sigma : {1.5, 3.0, 5.0}) {
    const TRecursiveGaussian g(sigma);
    // A constant line comes out constant up to both ends (the end conditions).
    std::vector<float> line(40, 0.75f);
    // Source and destination are the same buffer, so Line must give the right result when it
    // filters in place.
    g.Line(line.data(), line.data(), 40);
    for (float v : line) ASSERT_NEAR(v, 0.75f, 1e-5) << sigma;
    // An impulse in the middle of a long line: unit mass, symmetric, and a
    // spread of sigma or a little more (the recursion's width runs 7-14 % wide).
    const int n = 301, mid = 150;
    std::vector<float> x(n, 0.0f);
    x[mid] = 1;
    g.Line(x.data(), x.data(), n);
    double mass = 0, var = 0;
    for (int i = 0; i < n; ++i) {
      mass += x[i];
      // The second moment about the centre, weighted by the output; its root is compared with
      // sigma below.
      var += x[i] * double(i - mid) * (i - mid);
    }
    EXPECT_NEAR(mass, 1, 1e-4) << sigma;
    EXPECT_GT(std::sqrt(var), sigma) << sigma;
    EXPECT_LT(std::sqrt(var), 1.15 * sigma) << sigma;
    // Seven samples either side of the centre; a one-sided delay from the two passes would break
    // this equality.
    EXPECT_NEAR(x[mid + 7], x[mid - 7], 1e-4) << sigma;  // symmetric
  }
}

TEST(RecursiveGaussian, ImagePassesEqualLineByLineFiltering) {
  // Rows in groups of sixteen and a partial group; a width that is no multiple
  // of the vector lanes.
  const int W = 23, H = 37;
  std::vector<float> img(W * H);
  // i*37 % 101 runs over 0..100, so the levels are irregular values from 0 to 1.
  for (int i = 0; i < W * H; ++i) img[i] = float((i * 37 % 101) / 100.0);
  const TRecursiveGaussian g(3);
  std::vector<float> rowsOnly(W * H);
  g.Rows(img.data(), rowsOnly.data(), W, H);
  std::vector<float> out = rowsOnly;
  // Columns works in place on the rows' result and adds 0.25 to every output.
  g.Columns(out.data(), W, H, 0.25);
  // Reference: each row, then each column as a line, plus the offset. The
  // passes may fuse multiply and add, so they agree to single precision.
  std::vector<float> ref(W * H);
  for (int y = 0; y < H; ++y) g.Line(&img[y * W], &ref[y * W], W);
  // The row pass is checked on its own first, so a mismatch points to the pass that caused it.
  for (int i = 0; i < W * H; ++i) ASSERT_NEAR(rowsOnly[i], ref[i], 1e-6) << i;
  for (int x = 0; x < W; ++x) {
    std::vector<float> col(H);
    for (int y = 0; y < H; ++y) col[y] = ref[y * W + x];
    g.Line(col.data(), col.data(), H);
    for (int y = 0; y < H; ++y) ASSERT_NEAR(out[y * W + x], col[y] + 0.25, 1e-5) << x << "," << y;
  }
}

TEST(AutoImageEnhance3, Curves) {
  uint8_t L1[256], L2[256];
  MakeEnhanceCurves(0.35, L1, L2);
  EXPECT_EQ(L1[0], 1);
  // 255·(128/255)^(1/2.2) = 186.4, which rounds to 186; L2[128] = 255·(128/255)^(1/0.35) = 35.6,
  // which gives 36.
  EXPECT_EQ(L1[128], 186);
  EXPECT_EQ(L1[255], 255);
  EXPECT_EQ(L2[0], 0);
  EXPECT_EQ(L2[128], 36);
  EXPECT_EQ(L2[255], 255);
  for (int i = 1; i < 256; ++i) {
    EXPECT_GE(L1[i], L1[i - 1]);
    EXPECT_GE(L2[i], L2[i - 1]);
  }
}

// ---- plain reference ----------------------------------------------------------

double RoundEven(double v) { return std::nearbyint(v); }
// nearbyint rounds to nearest with ties to even under the default rounding mode; the result is
// then clamped to 0..255.
int Byte(double v) { return int(std::clamp(RoundEven(v), 0.0, 255.0)); }

// Forward and backward recursion of one line in double precision.
std::vector<double> GaussLine(const TRecursiveGaussian& g, const std::vector<double>& x) {
  // The line must hold at least one sample, since x[0] and x[n-1] are read.
  const int n = int(x.size());
  std::vector<double> w(n + 3), y(n + 2);
  // w is shifted by 3: w[i + 3] holds w[i].
  w[0] = w[1] = w[2] = x[0] / g.beta;
  // w[0..2] start at x[0]/beta, the forward steady state of a constant x[0], so the left end acts
  // as if the first sample were repeated.
  for (int i = 0; i < n; ++i) w[i + 3] = x[i] + g.a1 * w[i + 2] + g.a2 * w[i + 1] + g.a3 * w[i];
  const double s = 1 - g.a1 - g.a2 - g.a3;
  // u is the forward steady state for the last sample; u2 = u/s, scaled by beta² below, is the
  // backward steady state.
  const double u = x[n - 1] / s, u2 = u / s;
  const double d[3] = {w[n + 2] - u, w[n + 1] - u, w[n] - u};
  for (int k = 0; k < 3; ++k)
    y[n - 1 + k] = g.beta * g.beta * (g.M[k][0] * d[0] + g.M[k][1] * d[1] + g.M[k][2] * d[2] + u2);
  for (int i = n - 2; i >= 0; --i)
    y[i] = g.beta * g.beta * w[i + 3] + g.a1 * y[i + 1] + g.a2 * y[i + 2] + g.a3 * y[i + 3];
  y.resize(n);
  return y;
}

using FloatImage = std::vector<std::vector<float>>;  // [y][x]

FloatImage GaussImage(const FloatImage& in, double sigma, double offset) {
  const TRecursiveGaussian g(sigma);
  const int H = int(in.size()), W = int(in[0].size());
  FloatImage rows(H, std::vector<float>(W)), out = rows;
  for (int y = 0; y < H; ++y) {
    // Each row is filtered in double but stored as float before the column pass.
    const std::vector<double> r = GaussLine(g, std::vector<double>(in[y].begin(), in[y].end()));
    for (int x = 0; x < W; ++x) rows[y][x] = float(r[x]);
  }
  for (int x = 0; x < W; ++x) {
    std::vector<double> col(H);
    for (int y = 0; y < H; ++y) col[y] = rows[y][x];
    const std::vector<double> c = GaussLine(g, col);
    for (int y = 0; y < H; ++y) out[y][x] = float(c[y] + offset);
  }
  return out;
}

// pixels: blue, green, red per pixel, row after row.
std::vector<uint8_t> ReferenceEnhance(const std::vector<uint8_t>& px, int w, int h, double gamma,
                                      int saturation) {
  // The picture is enlarged by eight pixels each way; all filtering runs on the W by H image, and
  // only the picture's own pixels are written out.
  const int W = w + 8, H = h + 8;
  // Enlarged image: the picture at the top right, black columns left, black rows below.
  std::vector<std::vector<int>> R(H, std::vector<int>(W)), G = R, B = R, Y = R;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 3];
      B[y][x + 8] = p[0];
      G[y][x + 8] = p[1];
      R[y][x + 8] = p[2];
    }
  FloatImage V(H, std::vector<float>(W));
  double S = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The int conversion truncates the weighted sum, so luma is a whole level from 0 to 255.
      Y[y][x] = std::clamp(int(0.299 * R[y][x] + 0.587 * G[y][x] + 0.114 * B[y][x]), 0, 255);
      V[y][x] = float(Y[y][x] / 255.0);
      S += V[y][x];
    }
  // The mean divides by (W-1)(H-1), not by the pixel count: a 1x1 picture gives W = H = 9 and area
  // 64, not 81.
  const double area = double(W - 1) * (H - 1);
  auto adapt = [&](const FloatImage& in, const FloatImage& g, double& sum) {
    FloatImage a = in;
    sum = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double v = in[y][x], gv = g[y][x];
        // The output is (1+g)·v/(v+g); v = 0.5 and g = 0.5 give 0.75. When v + g is 0 the result
        // is 0, which avoids 0/0.
        a[y][x] = v + gv > 0 ? float((1 + gv) * v / (v + gv)) : 0.0f;
        sum += a[y][x];
      }
    return a;
  };
  double S1 = 0, S2 = 0;
  const FloatImage A1 = adapt(V, GaussImage(V, 3, 0.5 * S / area), S1);
  // The second stage works on the first stage's output, with a smaller sigma and an offset taken
  // from that output's own sum S1.
  const FloatImage A2 = adapt(A1, GaussImage(A1, 1.5, 0.5 * S1 / area), S2);
  int L1[256], L2[256];
  for (int i = 0; i < 256; ++i) {
    L1[i] = Byte(255 * std::pow(i / 255.0, 1 / 2.2));
    L2[i] = Byte(255 * std::pow(i / 255.0, 1 / gamma));
  }
  // L1[0] is raised to 1 so that the division by L1[Y] further down never divides by zero for
  // black pixels.
  L1[0] = 1;
  const double f = saturation / 100.0;
  std::vector<uint8_t> out(px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int X = x + 8;
      // For a black pixel A2 is 0, so the ratio is 0 and every channel maps to L2[0].
      const double ratio = A2[y][X] * 255.0 / L1[Y[y][X]];
      // Each channel's L1 value is scaled by the ratio, truncated, clamped to 0..255 and passed
      // through L2.
      auto channel = [&](int c) { return L2[std::clamp(int(std::trunc(L1[c] * ratio)), 0, 255)]; };
      const double r = channel(R[y][X]), g = channel(G[y][X]), b = channel(B[y][X]);
      // Each line below equals yl + f·(channel - yl). For example, 0.7r - 0.59g - 0.11b is r - yl.
      // With f = 0 all three outputs are grey; with f above 1 the colours are pushed past the
      // channel and clamped by Byte.
      const double yl = 0.3 * r + 0.59 * g + 0.11 * b;
      uint8_t* o = &out[(size_t(y) * w + x) * 3];
      // Output is in B, G, R order, so o[2] is red.
      o[2] = uint8_t(Byte(yl + f * (0.7 * r - 0.59 * g - 0.11 * b)));
      o[1] = uint8_t(Byte(yl + f * (-0.3 * r + 0.41 * g - 0.11 * b)));
      o[0] = uint8_t(Byte(yl + f * (-0.3 * r - 0.59 * g + 0.89 * b)));
    }
  return out;
}

// Reports the largest difference and the first byte where it occurs; one level of slack covers
// float against double arithmetic.
void ExpectWithinOne(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(int(got[i]) - int(want[i]));
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  EXPECT_LE(worst, 1) << "at byte " << at << ": " << int(got[at]) << " vs " << int(want[at]);
}

TEST(AutoImageEnhance3, AgreesWithThePlainReference) {
  struct Case {
    int w, h, levels;
    double gamma;
    int saturation;
  };
  // A gamma of 1.0 makes L2 the identity. A saturation of 150 pushes colours past their channel
  // values, and 0 gives grey.
  const Case cases[] = {{1, 1, 0, 0.35, 80}, {30, 20, 0, 0.35, 80}, {17, 41, 4, 0.35, 80},
                        {25, 25, 0, 1.0, 100}, {40, 9, 0, 0.6, 150},  {12, 30, 3, 2.0, 0}};
  uint32_t seed = 7;
  for (const Case& c : cases) {
    TIEImageProc proc;
    TIEBitmap& bmp = Prepare(proc, c.w, c.h, ie24RGB);
    FillRandom(bmp, seed++, c.levels);
    // The reference is taken before the operation, because the operation changes the bitmap in
    // place.
    const std::vector<uint8_t> want = ReferenceEnhance(Pixels(bmp), c.w, c.h, c.gamma, c.saturation);
    proc.AutoImageEnhance3(c.gamma, c.saturation);
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " gamma " << c.gamma);
    ASSERT_EQ(bmp.Width(), c.w);
    ASSERT_EQ(bmp.Height(), c.h);
    ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
    ExpectWithinOne(Pixels(bmp), want);
  }
}

TEST(AutoImageEnhance3, AgreesWithThePlainReferenceOnPhotos) {
  for (const std::string& name : test::SmallPhotoNames()) {
    SCOPED_TRACE(name);
    const test::RgbImage photo = test::LoadPhoto(name);
    ASSERT_GT(photo.w, 0);
    TIEImageProc proc;
    TIEBitmap& bmp = *proc.AttachedIEBitmap();
    test::WriteTo(photo, bmp);
    const std::vector<uint8_t> want = ReferenceEnhance(photo.px, photo.w, photo.h, 0.35, 80);
    proc.AutoImageEnhance3(0.35, 80);
    ExpectWithinOne(Pixels(bmp), want);
  }
}

TEST(AutoImageEnhance3, BlackStaysBlackAndZeroSaturationIsGrey) {
  TIEImageProc black;
  TIEBitmap& b = Prepare(black, 21, 13, ie24RGB);
  // On all-black input S is 0, so the offsets are 0 and every v + g is 0; A1 and A2 are therefore
  // 0 everywhere, and each output is L2[0] = 0.
  SetPixels(b, std::vector<uint8_t>(21 * 13 * 3, 0));
  black.AutoImageEnhance3(0.35, 80);
  for (uint8_t v : Pixels(b)) ASSERT_EQ(v, 0);

  TIEImageProc grey;
  TIEBitmap& g = Prepare(grey, 21, 13, ie24RGB);
  FillRandom(g, 12);
  // A saturation of 0 makes f = 0, so every channel is written as the same yl.
  grey.AutoImageEnhance3(0.35, 0);
  const std::vector<uint8_t> px = Pixels(g);
  for (size_t i = 0; i < px.size(); i += 3) {
    ASSERT_EQ(px[i], px[i + 1]);
    ASSERT_EQ(px[i + 1], px[i + 2]);
  }
}

TEST(AutoImageEnhance3, TheBlackBorderLiesLeftAndBelow) {
  // A uniform grey picture: the surroundings of the left and bottom edges are
  // darker, so those edges come out brighter than the top and right ones.
  const int w = 40, h = 30;
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, w, h, ie24RGB);
  SetPixels(bmp, std::vector<uint8_t>(w * h * 3, 128));
  proc.AutoImageEnhance3(0.35, 100);
  // Byte 1 of each B, G, R pixel is green.
  auto green = [&](int x, int y) { return int(bmp.Scanline(y)[3 * x + 1]); };
  EXPECT_GT(green(0, h / 2), green(w - 1, h / 2));
  EXPECT_GT(green(w / 2, h - 1), green(w / 2, 0));
}

TEST(AutoImageEnhance3, ReportsTenStagesOfNinePointsThenSaturation) {
  const int w = 5, h = 4, H = h + 8;
  TIEImageProc proc;
  TIEBitmap& bmp = Prepare(proc, w, h, ie24RGB);
  FillRandom(bmp, 8);
  ProgressLog log;
  log.Attach(proc);
  proc.AutoImageEnhance3(0.35, 80);
  std::vector<int> want;
  for (int stage = 0; stage < 10; ++stage)
    for (int row = 0; row < H; ++row) want.push_back(stage * 9 + int(double(row) / (H - 1) * 9));
  // The last stage divides by H and not by H - 1: row 11 gives 90 + 8 = 98. Then 100 follows, for
  // 10·12 + 12 + 1 = 133 reports in total.
  for (int row = 0; row < H; ++row) want.push_back(90 + int(double(row) / H * 9));
  want.push_back(100);
  ASSERT_EQ(log.values.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(log.values[i], want[i]) << "report " << i;
  // The operation must report that it has finished exactly once.
  EXPECT_EQ(log.finished, 1);
}

TEST(AutoImageEnhance3, GivesTheSameResultInEveryStorageLocation) {
  ExpectSameInEveryLocation(37, 29, [](TIEImageProc& p) { p.AutoImageEnhance3(0.35, 80); });
}

}  // namespace
}  // namespace zd
