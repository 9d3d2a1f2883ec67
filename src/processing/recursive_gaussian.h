// Recursive Gaussian filter (Young and van Vliet) with the end conditions of
// Triggs and Sdika: a third-order forward and backward recursion whose cost per
// sample does not depend on sigma, and whose output at the line ends is what an
// infinitely extended constant continuation would give.
#pragma once

#include <functional>
#include <vector>

namespace zd {

struct TRecursiveGaussian {
  explicit TRecursiveGaussian(double sigma);

  double a1 = 0, a2 = 0, a3 = 0, beta = 0;  // feedback coefficients and gain
  double M[3][3] = {};                      // end matrix of the backward pass

  // One line x[0..n-1] (n >= 3) into y[0..n-1], evaluated in double precision;
  // y may be x.
  void Line(const float* x, float* y, int n) const;

  // Passes over a width x height image of floats stored row after row. After
  // each row, onRow(number of rows done so far - 1) is called when given.
  using RowDone = std::function<void(int row)>;
  // Every row of src into dst (a separate image).
  void Rows(const float* src, float* dst, int width, int height, const RowDone& onRow) const;
  // The forward recursion down all columns at once, in place; keeps a copy of
  // the last input row, which the backward pass needs.
  void ColumnsForward(float* img, int width, int height, std::vector<float>& lastInputRow,
                      const RowDone& onRow) const;
  // The backward recursion up all columns, in place, adding `offset` to every
  // output value (not to the recursion's state).
  void ColumnsBackward(float* img, int width, int height, const std::vector<float>& lastInputRow,
                       double offset, const RowDone& onRow) const;

 private:
  // The three values past the end of a line, y[n-1], y[n], y[n+1], from the last
  // input sample and the last three forward values.
  void EndValues(double xLast, double w1, double w2, double w3, double out[3]) const;
};

}  // namespace zd
