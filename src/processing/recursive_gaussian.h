// Recursive Gaussian filter (Young and van Vliet) with the end conditions of
// Triggs and Sdika: a third-order forward and backward recursion whose cost per
// sample does not depend on sigma, and whose output at the line ends is what an
// infinitely extended constant continuation would give.
//
// Besides whole lines, the filter works in pieces that a caller can interleave
// with its own work on the same rows while they are in cache: a group of rows
// filtered along x, and the recursions down and up all columns one row at a time.
#pragma once

#include <vector>
#include "processing/bgr_rows.h"

namespace zd {

struct TRecursiveGaussian {
  explicit TRecursiveGaussian(double sigma);

  double a1 = 0, a2 = 0, a3 = 0, beta = 0;  // feedback coefficients and gain
  double M[3][3] = {};                      // end matrix of the backward pass

  // One line x[0..n-1] (n >= 3) into y[0..n-1], evaluated in double precision;
  // y may be x.
  void Line(const float* x, float* y, int n) const;

  // Up to kGroupRows rows along x at once, src[k] into dst[k] (dst[k] may be
  // src[k]), all of `width` >= 3 samples. The rows run side by side in vector
  // lanes; `scratch` is reused between calls.
  static constexpr int kGroupRows = 16;
  void RowGroup(const float* const* src, float* const* dst, int rows, int width,
                std::vector<double>& scratch) const;

  // The recursions along all columns at once, a row at a time, in place.
  struct TColumns {
    std::vector<double> s1, s2, s3;  // the last three rows of the recursion, newest first
    std::vector<float> lastInput;    // the last input row, for the backward end values
  };
  // Forward, from the top row down: Start with the first input row, then
  // ForwardRow on every row from the top. Keep the last input row in
  // columns.lastInput before it is overwritten.
  void ForwardStart(const float* firstRow, int width, TColumns& columns) const;
  void ForwardRow(float* row, int width, TColumns& columns) const;
  // Backward, from the bottom row up, over the forward results: BackwardStart
  // turns the bottom row (last1) into output from the three bottom rows, then
  // BackwardRow on every row above it. Every output value gets `offset` added
  // (the recursion's state does not).
  void BackwardStart(float* last1, const float* last2, const float* last3, int width, double offset,
                     TColumns& columns) const;
  void BackwardRow(float* row, int width, double offset, TColumns& columns) const;

  // Whole images of floats stored row after row, built from the pieces above.
  void Rows(const float* src, float* dst, int width, int height) const;
  void Columns(float* img, int width, int height, double offset) const;

  // The three values past the end of a line, y[n-1], y[n], y[n+1], from the last
  // input sample and the last three forward values.
  void EndValues(double xLast, double w1, double w2, double w3, double out[3]) const;
};

// A loop body compiled twice, for any x86-64 processor and for one with the
// instructions of `isa`, chosen when called: ZD_TWO_PATHS(isa, Name,
// (parameters), (arguments)) defines Name from an always-inline NameBody. On
// other processors Name is NameBody itself.
#if defined(__GNUC__) && defined(__x86_64__)
#define ZD_BODY __attribute__((always_inline)) inline
#define ZD_TWO_PATHS(isa, name, params, args)                      \
  void name##Plain params { name##Body args; }                         \
  __attribute__((target(isa))) void name##Fast params { name##Body args; } \
  void name params {                                                   \
    if (CpuHasAvx2Fma())                                               \
      name##Fast args;                                                 \
    else                                                               \
      name##Plain args;                                                \
  }
#else
#define ZD_BODY inline
#define ZD_TWO_PATHS(isa, name, params, args) \
  void name params { name##Body args; }
#endif

}  // namespace zd
