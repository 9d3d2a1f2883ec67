// The Gaussian kernel of Blur and the line convolution it runs on, shared with
// the tests and the benchmarks.
#pragma once

#include <cstdint>

namespace zd {

// Gaussian weights in 16.16 fixed point, K[t] for t = -R..R (symmetric), and the
// half-width R, 1..100.
struct TBlurKernel {
  static constexpr int kMaxRadius = 100;
  int R = 1;
  int32_t K[2 * kMaxRadius + 1] = {};
  int32_t At(int t) const { return K[t + kMaxRadius]; }
};

// Weights of the Gaussian of standard deviation `radius` (> 0) sampled at
// -100..100, normalised to 65536 and rounded half to even; R shrinks from 100
// while both outermost weights are 0.
TBlurKernel MakeBlurKernel(double radius);

// out[i] = (32768 + sum over t = -R..R of K[t] * taps[R + t][i]) >> 16 for
// i = 0..n-1. taps[R + t] is the line that tap t reads; out may not alias any
// tap. The weights are not negative and add up to at most 65536.
// Runs on the fastest of the paths below that the processor has.
void ConvolveLines(const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out, int n);

// The ways of computing ConvolveLines: plain code, or 16-bit multiply-adds
// with AVX2 or AVX-512BW, the last also with VNNI's fused multiply-add of
// pairs. The vector paths take symmetric kernels whose weights are all below
// 32768 and hand any other kernel to the plain code; every path gives the same
// bytes.
enum class TConvolvePath { kPlain, kAvx2, kAvx512, kAvx512Vnni };
// Whether the processor runs `path` and the environment has not turned it off
// (ZD_NO_AVX2, ZD_NO_AVX512).
bool ConvolvePathRuns(TConvolvePath path);
// ConvolveLines on `path`, which must run here.
void ConvolveLinesOn(TConvolvePath path, const TBlurKernel& kernel, const uint8_t* const* taps, uint8_t* out,
                     int n);

}  // namespace zd
