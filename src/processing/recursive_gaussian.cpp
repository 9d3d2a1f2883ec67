// Recursive Gaussian: coefficients from sigma, the end matrix, and the forward
// and backward recursions over rows and columns of a float image. The columns
// run all at once, row by row, so both vertical passes read memory in order.
#include "processing/recursive_gaussian.h"

#include <vector>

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

void TRecursiveGaussian::Line(const float* x, float* y, int n) const {
  std::vector<double> w(n);
  double w1 = x[0] / beta, w2 = w1, w3 = w1;  // w[n-1], w[n-2], w[n-3]
  for (int i = 0; i < n; ++i) {
    w[i] = x[i] + a1 * w1 + a2 * w2 + a3 * w3;
    w3 = w2;
    w2 = w1;
    w1 = w[i];
  }
  double end[3];
  EndValues(x[n - 1], w[n - 1], w[n - 2], w[n - 3], end);
  const double b2 = beta * beta;
  double y1 = end[0], y2 = end[1], y3 = end[2];  // y[i+1], y[i+2], y[i+3]
  y[n - 1] = static_cast<float>(y1);
  for (int i = n - 2; i >= 0; --i) {
    const double v = b2 * w[i] + a1 * y1 + a2 * y2 + a3 * y3;
    y3 = y2;
    y2 = y1;
    y1 = v;
    y[i] = static_cast<float>(v);
  }
}

void TRecursiveGaussian::Rows(const float* src, float* dst, int width, int height,
                              const RowDone& onRow) const {
  // Four rows at a time, interleaved, so that the four independent recursions
  // run side by side (in vector lanes) instead of one long chain of
  // dependent operations; each lane computes exactly what Line computes.
  constexpr int kLanes = 4;
  std::vector<double> x(static_cast<size_t>(width) * kLanes), w(x.size());
  const double b2 = beta * beta;
  int row = 0;
  for (; row + kLanes <= height && width >= 3; row += kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      const float* in = src + static_cast<size_t>(row + k) * width;
      for (int i = 0; i < width; ++i) x[static_cast<size_t>(i) * kLanes + k] = in[i];
    }
    double w1[kLanes], w2[kLanes], w3[kLanes];
    for (int k = 0; k < kLanes; ++k) w1[k] = w2[k] = w3[k] = x[k] / beta;
    for (int i = 0; i < width; ++i) {
      for (int k = 0; k < kLanes; ++k) {
        const double v = x[static_cast<size_t>(i) * kLanes + k] + a1 * w1[k] + a2 * w2[k] + a3 * w3[k];
        w3[k] = w2[k];
        w2[k] = w1[k];
        w1[k] = v;
        w[static_cast<size_t>(i) * kLanes + k] = v;
      }
    }
    double y1[kLanes], y2[kLanes], y3[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      const auto at = [&](int i) { return w[static_cast<size_t>(i) * kLanes + k]; };
      double end[3];
      EndValues(x[static_cast<size_t>(width - 1) * kLanes + k], at(width - 1), at(width - 2), at(width - 3), end);
      y1[k] = end[0];
      y2[k] = end[1];
      y3[k] = end[2];
      x[static_cast<size_t>(width - 1) * kLanes + k] = end[0];
    }
    for (int i = width - 2; i >= 0; --i) {
      for (int k = 0; k < kLanes; ++k) {
        const double v = b2 * w[static_cast<size_t>(i) * kLanes + k] + a1 * y1[k] + a2 * y2[k] + a3 * y3[k];
        y3[k] = y2[k];
        y2[k] = y1[k];
        y1[k] = v;
        x[static_cast<size_t>(i) * kLanes + k] = v;  // the output, over the spent input
      }
    }
    for (int k = 0; k < kLanes; ++k) {
      float* out = dst + static_cast<size_t>(row + k) * width;
      for (int i = 0; i < width; ++i) out[i] = static_cast<float>(x[static_cast<size_t>(i) * kLanes + k]);
      if (onRow) onRow(row + k);
    }
  }
  for (; row < height; ++row) {
    const size_t at = static_cast<size_t>(row) * width;
    Line(src + at, dst + at, width);
    if (onRow) onRow(row);
  }
}

void TRecursiveGaussian::ColumnsForward(float* img, int width, int height,
                                        std::vector<float>& lastInputRow,
                                        const RowDone& onRow) const {
  const float* last = img + static_cast<size_t>(height - 1) * width;
  lastInputRow.assign(last, last + width);
  // The previous three forward rows, in double precision.
  std::vector<double> p1(width), p2(width), p3(width);
  for (int x = 0; x < width; ++x) p1[x] = p2[x] = p3[x] = img[x] / beta;
  for (int row = 0; row < height; ++row) {
    float* r = img + static_cast<size_t>(row) * width;
    for (int x = 0; x < width; ++x) {
      const double v = r[x] + a1 * p1[x] + a2 * p2[x] + a3 * p3[x];
      p3[x] = p2[x];
      p2[x] = p1[x];
      p1[x] = v;
      r[x] = static_cast<float>(v);
    }
    if (onRow) onRow(row);
  }
}

void TRecursiveGaussian::ColumnsBackward(float* img, int width, int height,
                                         const std::vector<float>& lastInputRow, double offset,
                                         const RowDone& onRow) const {
  auto row = [&](int r) { return img + static_cast<size_t>(r) * width; };
  // The following three backward rows (without the offset), in double precision.
  std::vector<double> n1(width), n2(width), n3(width);
  {
    float* r1 = row(height - 1);
    const float* r2 = row(height - 2);
    const float* r3 = row(height - 3);
    for (int x = 0; x < width; ++x) {
      double end[3];
      EndValues(lastInputRow[x], r1[x], r2[x], r3[x], end);
      n1[x] = end[0];
      n2[x] = end[1];
      n3[x] = end[2];
      r1[x] = static_cast<float>(end[0] + offset);
    }
    if (onRow) onRow(0);
  }
  const double b2 = beta * beta;
  for (int r = height - 2, done = 1; r >= 0; --r, ++done) {
    float* p = row(r);
    for (int x = 0; x < width; ++x) {
      const double v = b2 * p[x] + a1 * n1[x] + a2 * n2[x] + a3 * n3[x];
      n3[x] = n2[x];
      n2[x] = n1[x];
      n1[x] = v;
      p[x] = static_cast<float>(v + offset);
    }
    if (onRow) onRow(done);
  }
}

}  // namespace zd
