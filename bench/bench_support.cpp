// The benchmark photo, made once with a plain bilinear scaling that must not
// change (the figures in the README were measured on its pixels), and the
// throughput counter of every benchmark program.
#include "bench_support.h"

#include <ctime>
#include <memory>
#include <vector>

#include "fileio/ieimageio.h"

namespace zd::bench {

TIEBitmap& BenchmarkPhoto() {
  static std::unique_ptr<TIEBitmap> photo = [] {
    TIEBitmap source;
    TIOParams params;
    ReadImageFile(ZD_TESTDATA "/photos/sunset_by_aitzol_berasategi.jpg", source, params);
    auto out = std::make_unique<TIEBitmap>(kWidth, kHeight, ie24RGB);
    const int sw = source.Width(), sh = source.Height();
    for (int y = 0; y < kHeight; ++y) {
      const double fy = (y + 0.5) * sh / kHeight - 0.5;
      const int y0 = fy < 0 ? 0 : static_cast<int>(fy), y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
      const double wy = fy < 0 ? 0 : fy - y0;
      // A copy of the upper row: in file storage a row address lasts until the next Scanline.
      std::vector<uint8_t> r0(source.Scanline(y0), source.Scanline(y0) + 3 * sw);
      const uint8_t* r1 = source.Scanline(y1);
      uint8_t* dst = out->Scanline(y);
      for (int x = 0; x < kWidth; ++x) {
        const double fx = (x + 0.5) * sw / kWidth - 0.5;
        const int x0 = fx < 0 ? 0 : static_cast<int>(fx), x1 = x0 + 1 < sw ? x0 + 1 : sw - 1;
        const double wx = fx < 0 ? 0 : fx - x0;
        for (int c = 0; c < 3; ++c) {
          const double top = r0[3 * x0 + c] * (1 - wx) + r0[3 * x1 + c] * wx;
          const double bottom = r1[3 * x0 + c] * (1 - wx) + r1[3 * x1 + c] * wx;
          dst[3 * x + c] = static_cast<uint8_t>(top * (1 - wy) + bottom * wy + 0.5);
        }
      }
    }
    return out;
  }();
  return *photo;
}

void SetPixelRate(benchmark::State& state, double pixelsPerIteration) {
  state.counters[kPixelRate] = benchmark::Counter(pixelsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace zd::bench
