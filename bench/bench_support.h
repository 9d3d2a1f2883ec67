// What every benchmark program shares, so that their figures compare: the
// 12-megapixel benchmark photo, its size, the one throughput counter and the
// CPU clock of the calling thread.
#pragma once

#include <benchmark/benchmark.h>

#include "model/iebitmap.h"

namespace zd::bench {

// The size of the benchmark photo, and of the layers the benchmarks that make
// their own pictures use.
inline constexpr int kWidth = 4000, kHeight = 3000;
inline constexpr double kPixels = double(kWidth) * kHeight;

// The largest test photo (sunset_by_aitzol_berasategi.jpg, 4272 x 2848) read by
// the file component and scaled bilinearly to 4000 x 3000, the whole photo
// stretched to 4:3; ie24RGB. Made on first use, the same pixels in every program.
TIEBitmap& BenchmarkPhoto();

// The name of the throughput counter, in pixels per second (the console shows
// it scaled, "pixels_per_second=18.9M/s", like the library's items_per_second).
inline constexpr const char* kPixelRate = "pixels_per_second";

// Sets the throughput counter from the pixels one iteration handles. It is a
// rate over the benchmark's own time: CPU time, or wall time for benchmarks
// with UseRealTime or UseManualTime.
void SetPixelRate(benchmark::State& state, double pixelsPerIteration = kPixels);

// CPU seconds used so far by the calling thread: steadier than the wall clock
// on a busy machine, and not inflated by other programs.
double ThreadCpuSeconds();

}  // namespace zd::bench
