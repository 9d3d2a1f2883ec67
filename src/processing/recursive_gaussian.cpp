// Recursive Gaussian: coefficients from sigma, the end matrix, and the forward
// and backward recursions along rows and columns of a float image, evaluated in
// double precision. Along x, groups of rows run side by side in vector lanes
// (the recursion along one row is a chain of dependent steps); the columns run
// all at once, a row at a time, so both vertical passes read memory in order.
// The loops are compiled for any x86-64 and for AVX2 with fused multiply-add.
#include "processing/recursive_gaussian.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "processing/bgr_rows.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zd {

TRecursiveGaussian::TRecursiveGaussian(double sigma) {
  const double q = sigma < 3.556 ? 0.0561 * sigma * sigma + 0.5784 * sigma - 0.2568
                                 : 0.9804 * (sigma - 3.556) + 2.5091;
  const double s = (1.1668 + q) * (q * q + 2.21566 * q + 3.2037296485);
  a1 = q * (3 * q * q + 6.76492 * q + 5.7889617365) / s;
  a2 = -q * q * (3 * q + 3.38246) / s;
  a3 = q * q * q / s;
  beta = 3.7381117538698 / s;

  const double D = 1 / ((1 + a1 - a2 + a3) * (1 - a1 - a2 - a3) * (1 + a2 + (a1 - a3) * a3));
  M[0][0] = D * (1 - a2 - a1 * a3 - a3 * a3);
  M[0][1] = D * (a1 + a3) * (a2 + a1 * a3);
  M[0][2] = D * a3 * (a1 + a2 * a3);
  M[1][0] = D * (a1 + a2 * a3);
  M[1][1] = -D * (a2 - 1) * (a2 + a1 * a3);
  M[1][2] = -D * a3 * (a1 * a3 + a3 * a3 + a2 - 1);
  M[2][0] = D * (a1 * a3 + a2 + a1 * a1 - a2 * a2);
  M[2][1] = D * (a1 * a2 + a2 * a2 * a3 - a1 * a3 * a3 - a3 * a3 * a3 - a2 * a3 + a3);
  M[2][2] = D * a3 * (a1 + a2 * a3);
}

void TRecursiveGaussian::EndValues(double xLast, double w1, double w2, double w3, double out[3]) const {
  const double g = 1 - a1 - a2 - a3;
  const double u = xLast / g;
  const double u2 = u / g;
  const double d1 = w1 - u, d2 = w2 - u, d3 = w3 - u;
  const double b2 = beta * beta;
  for (int k = 0; k < 3; ++k) out[k] = b2 * (M[k][0] * d1 + M[k][1] * d2 + M[k][2] * d3 + u2);
}

namespace {

// One step of each recursion; the newest state comes last, so that with fused
// multiply-add the chain from one step to the next is a single operation.
struct TSteps {
  double a1, a2, a3, b2;
  explicit TSteps(const TRecursiveGaussian& g) : a1(g.a1), a2(g.a2), a3(g.a3), b2(g.beta * g.beta) {}
  double Forward(double x, double w1, double w2, double w3) const { return x + a3 * w3 + a2 * w2 + a1 * w1; }
  double Backward(double w, double y1, double y2, double y3) const { return b2 * w + a3 * y3 + a2 * y2 + a1 * y1; }
};

constexpr int kLanes = TRecursiveGaussian::kGroupRows;

// buf holds sample i of lane k at i * kLanes + k: the input, then the forward
// values over it, then the output over those.
ZD_BODY void RowGroupRunBody(const TRecursiveGaussian& g, const float* const* src, float* const* dst,
                          int rows, int width, double* buf) {
  const TSteps step(g);
  for (int k = 0; k < kLanes; ++k) {  // lanes without a row repeat the last one
    const float* in = src[std::min(k, rows - 1)];
    for (int i = 0; i < width; ++i) buf[static_cast<size_t>(i) * kLanes + k] = in[i];
  }
  double* const last = buf + static_cast<size_t>(width - 1) * kLanes;
  double xLast[kLanes], w1[kLanes], w2[kLanes], w3[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    xLast[k] = last[k];
    w1[k] = w2[k] = w3[k] = buf[k] / g.beta;
  }
  for (int i = 0; i < width; ++i) {
    double* b = buf + static_cast<size_t>(i) * kLanes;
    for (int k = 0; k < kLanes; ++k) {
      const double v = step.Forward(b[k], w1[k], w2[k], w3[k]);
      w3[k] = w2[k];
      w2[k] = w1[k];
      w1[k] = v;
      b[k] = v;
    }
  }
  double y1[kLanes], y2[kLanes], y3[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    double end[3];
    g.EndValues(xLast[k], last[k], last[k - kLanes], last[k - 2 * kLanes], end);
    y1[k] = end[0];
    y2[k] = end[1];
    y3[k] = end[2];
    last[k] = end[0];
  }
  for (int i = width - 2; i >= 0; --i) {
    double* b = buf + static_cast<size_t>(i) * kLanes;
    for (int k = 0; k < kLanes; ++k) {
      const double v = step.Backward(b[k], y1[k], y2[k], y3[k]);
      y3[k] = y2[k];
      y2[k] = y1[k];
      y1[k] = v;
      b[k] = v;
    }
  }
  for (int k = 0; k < rows; ++k) {
    float* out = dst[k];
    for (int i = 0; i < width; ++i) out[i] = static_cast<float>(buf[static_cast<size_t>(i) * kLanes + k]);
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
// RowGroupRunBody with the sixteen lanes in four registers of four, the same
// operations in the same order, fused as the compiler fuses the plain code.
// The rows are turned into lanes and back four samples at a time by 4 x 4
// transposes: into buf just before the forward steps read them, and out of
// buf as soon as the backward steps have finished four samples.
#define ZD_AVX2_FMA __attribute__((target("avx2,fma"), always_inline)) inline
ZD_AVX2_FMA void Transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Samples i..i+3 of the sixteen input rows into lanes.
ZD_AVX2_FMA void LanesIn(const float* const* in, int i, double* buf) {
  for (int q = 0; q < kLanes; q += 4) {
    __m256d r0 = _mm256_cvtps_pd(_mm_loadu_ps(in[q] + i)), r1 = _mm256_cvtps_pd(_mm_loadu_ps(in[q + 1] + i));
    __m256d r2 = _mm256_cvtps_pd(_mm_loadu_ps(in[q + 2] + i)), r3 = _mm256_cvtps_pd(_mm_loadu_ps(in[q + 3] + i));
    Transpose4(r0, r1, r2, r3);
    double* b = buf + static_cast<size_t>(i) * kLanes + q;
    _mm256_storeu_pd(b, r0);
    _mm256_storeu_pd(b + kLanes, r1);
    _mm256_storeu_pd(b + 2 * kLanes, r2);
    _mm256_storeu_pd(b + 3 * kLanes, r3);
  }
}

// Lanes back into samples i..i+3 of the first `rows` output rows.
ZD_AVX2_FMA void LanesOut(const double* buf, int i, float* const* out, int rows) {
  for (int q = 0; q < rows; q += 4) {
    const double* b = buf + static_cast<size_t>(i) * kLanes + q;
    __m256d r[4] = {_mm256_loadu_pd(b), _mm256_loadu_pd(b + kLanes), _mm256_loadu_pd(b + 2 * kLanes),
                    _mm256_loadu_pd(b + 3 * kLanes)};
    Transpose4(r[0], r[1], r[2], r[3]);
    for (int k = 0; k < 4 && q + k < rows; ++k) _mm_storeu_ps(out[q + k] + i, _mm256_cvtpd_ps(r[k]));
  }
}

__attribute__((target("avx2,fma"))) void RowGroupRunAvx2(const TRecursiveGaussian& g, const float* const* src,
                                                         float* const* dst, int rows, int width, double* buf) {
  const float* in[kLanes];
  for (int k = 0; k < kLanes; ++k) in[k] = src[std::min(k, rows - 1)];  // lanes without a row repeat the last one
  const int blocks = width / 4;  // whole blocks of four samples; the rest one by one
  const __m256d a1 = _mm256_set1_pd(g.a1), a2 = _mm256_set1_pd(g.a2), a3 = _mm256_set1_pd(g.a3);
  const __m256d b2 = _mm256_set1_pd(g.beta * g.beta);
  double xLast[kLanes];
  for (int k = 0; k < kLanes; ++k) xLast[k] = in[k][width - 1];
  __m256d w1[4], w2[4], w3[4];
  const __m256d beta = _mm256_set1_pd(g.beta);
  for (int q = 0; q < 4; ++q) {
    const __m256d x0 = _mm256_setr_pd(in[4 * q][0], in[4 * q + 1][0], in[4 * q + 2][0], in[4 * q + 3][0]);
    w1[q] = w2[q] = w3[q] = _mm256_div_pd(x0, beta);
  }
  for (int i = 0; i < width; ++i) {
    if (i % 4 == 0 && i < 4 * blocks) LanesIn(in, i, buf);
    if (i >= 4 * blocks)
      for (int k = 0; k < kLanes; ++k) buf[static_cast<size_t>(i) * kLanes + k] = in[k][i];
    double* b = buf + static_cast<size_t>(i) * kLanes;
    for (int q = 0; q < 4; ++q) {
      const __m256d x = _mm256_loadu_pd(b + 4 * q);
      const __m256d v = _mm256_fmadd_pd(a1, w1[q], _mm256_fmadd_pd(a2, w2[q], _mm256_fmadd_pd(a3, w3[q], x)));
      w3[q] = w2[q];
      w2[q] = w1[q];
      w1[q] = v;
      _mm256_storeu_pd(b + 4 * q, v);
    }
  }
  double* const last = buf + static_cast<size_t>(width - 1) * kLanes;
  __m256d y1[4], y2[4], y3[4];
  {
    alignas(32) double e1[kLanes], e2[kLanes], e3[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      double end[3];
      g.EndValues(xLast[k], last[k], last[k - kLanes], last[k - 2 * kLanes], end);
      e1[k] = end[0];
      e2[k] = end[1];
      e3[k] = end[2];
      last[k] = end[0];
    }
    for (int q = 0; q < 4; ++q) {
      y1[q] = _mm256_load_pd(e1 + 4 * q);
      y2[q] = _mm256_load_pd(e2 + 4 * q);
      y3[q] = _mm256_load_pd(e3 + 4 * q);
    }
  }
  for (int i = width - 2; i >= 0; --i) {
    double* b = buf + static_cast<size_t>(i) * kLanes;
    for (int q = 0; q < 4; ++q) {
      const __m256d w = _mm256_loadu_pd(b + 4 * q);
      const __m256d v =
          _mm256_fmadd_pd(a1, y1[q], _mm256_fmadd_pd(a2, y2[q], _mm256_fmadd_pd(a3, y3[q], _mm256_mul_pd(b2, w))));
      y3[q] = y2[q];
      y2[q] = y1[q];
      y1[q] = v;
      _mm256_storeu_pd(b + 4 * q, v);
    }
    if (i % 4 == 0 && i + 4 <= 4 * blocks) LanesOut(buf, i, dst, rows);
  }
  for (int i = 4 * blocks; i < width; ++i)
    for (int k = 0; k < rows; ++k) dst[k][i] = static_cast<float>(buf[static_cast<size_t>(i) * kLanes + k]);
}

void RowGroupRun(const TRecursiveGaussian& g, const float* const* src, float* const* dst, int rows, int width,
                 double* buf) {
  if (CpuHasAvx2Fma())
    RowGroupRunAvx2(g, src, dst, rows, width, buf);
  else
    RowGroupRunBody(g, src, dst, rows, width, buf);
}
#else
void RowGroupRun(const TRecursiveGaussian& g, const float* const* src, float* const* dst, int rows, int width,
                 double* buf) {
  RowGroupRunBody(g, src, dst, rows, width, buf);
}
#endif

// The newest state row s1 is overwritten by the oldest, s3, which then
// receives the new values (the caller rotates the three).
ZD_BODY void ForwardRowRunBody(const TSteps& step, float* row, int width, const double* s1, const double* s2,
                            double* s3) {
  for (int x = 0; x < width; ++x) {
    const double v = step.Forward(row[x], s1[x], s2[x], s3[x]);
    s3[x] = v;
    row[x] = static_cast<float>(v);
  }
}
ZD_TWO_PATHS("avx2,fma", ForwardRowRun,
             (const TSteps& step, float* row, int width, const double* s1, const double* s2, double* s3),
             (step, row, width, s1, s2, s3))

ZD_BODY void BackwardRowRunBody(const TSteps& step, float* row, int width, double offset, const double* s1,
                             const double* s2, double* s3) {
  for (int x = 0; x < width; ++x) {
    const double v = step.Backward(row[x], s1[x], s2[x], s3[x]);
    s3[x] = v;
    row[x] = static_cast<float>(v + offset);
  }
}
ZD_TWO_PATHS("avx2,fma", BackwardRowRun,
             (const TSteps& step, float* row, int width, double offset, const double* s1, const double* s2,
              double* s3),
             (step, row, width, offset, s1, s2, s3))

// After a row: the array just written (s3) holds the newest state.
void Rotate(TRecursiveGaussian::TColumns& c) {
  std::swap(c.s1, c.s3);
  std::swap(c.s2, c.s3);
}

}  // namespace

void TRecursiveGaussian::Line(const float* x, float* y, int n) const {
  const TSteps step(*this);
  std::vector<double> w(n);
  double w1 = x[0] / beta, w2 = w1, w3 = w1;  // w[n-1], w[n-2], w[n-3]
  for (int i = 0; i < n; ++i) {
    w[i] = step.Forward(x[i], w1, w2, w3);
    w3 = w2;
    w2 = w1;
    w1 = w[i];
  }
  double end[3];
  EndValues(x[n - 1], w[n - 1], w[n - 2], w[n - 3], end);
  double y1 = end[0], y2 = end[1], y3 = end[2];  // y[i+1], y[i+2], y[i+3]
  y[n - 1] = static_cast<float>(y1);
  for (int i = n - 2; i >= 0; --i) {
    const double v = step.Backward(w[i], y1, y2, y3);
    y3 = y2;
    y2 = y1;
    y1 = v;
    y[i] = static_cast<float>(v);
  }
}

void TRecursiveGaussian::RowGroup(const float* const* src, float* const* dst, int rows, int width,
                                  std::vector<double>& scratch) const {
  scratch.resize(static_cast<size_t>(width) * kLanes);
  RowGroupRun(*this, src, dst, rows, width, scratch.data());
}

void TRecursiveGaussian::ForwardStart(const float* firstRow, int width, TColumns& c) const {
  c.s1.resize(width);
  c.s2.resize(width);
  c.s3.resize(width);
  for (int x = 0; x < width; ++x) c.s1[x] = c.s2[x] = c.s3[x] = firstRow[x] / beta;
}

void TRecursiveGaussian::ForwardRow(float* row, int width, TColumns& c) const {
  ForwardRowRun(TSteps(*this), row, width, c.s1.data(), c.s2.data(), c.s3.data());
  Rotate(c);
}

void TRecursiveGaussian::BackwardStart(float* last1, const float* last2, const float* last3, int width,
                                       double offset, TColumns& c) const {
  c.s1.resize(width);
  c.s2.resize(width);
  c.s3.resize(width);
  for (int x = 0; x < width; ++x) {
    double end[3];
    EndValues(c.lastInput[x], last1[x], last2[x], last3[x], end);
    c.s1[x] = end[0];
    c.s2[x] = end[1];
    c.s3[x] = end[2];
    last1[x] = static_cast<float>(end[0] + offset);
  }
}

void TRecursiveGaussian::BackwardRow(float* row, int width, double offset, TColumns& c) const {
  BackwardRowRun(TSteps(*this), row, width, offset, c.s1.data(), c.s2.data(), c.s3.data());
  Rotate(c);
}

void TRecursiveGaussian::Rows(const float* src, float* dst, int width, int height) const {
  std::vector<double> scratch;
  for (int row = 0; row < height; row += kLanes) {
    const float* in[kLanes];
    float* out[kLanes];
    const int rows = std::min(kLanes, height - row);
    for (int k = 0; k < rows; ++k) {
      in[k] = src + static_cast<size_t>(row + k) * width;
      out[k] = dst + static_cast<size_t>(row + k) * width;
    }
    RowGroup(in, out, rows, width, scratch);
  }
}

void TRecursiveGaussian::Columns(float* img, int width, int height, double offset) const {
  auto row = [&](int r) { return img + static_cast<size_t>(r) * width; };
  TColumns c;
  c.lastInput.assign(row(height - 1), row(height - 1) + width);
  ForwardStart(row(0), width, c);
  for (int r = 0; r < height; ++r) ForwardRow(row(r), width, c);
  BackwardStart(row(height - 1), row(height - 2), row(height - 3), width, offset, c);
  for (int r = height - 2; r >= 0; --r) BackwardRow(row(r), width, offset, c);
}

}  // namespace zd
