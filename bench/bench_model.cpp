// Speed of the image model on a 12-megapixel layer (4000 x 3000): Assign between
// locations, Fill, the format conversions the filters rely on and rectangle copies.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "model/iebitmap.h"

namespace {

constexpr int kW = zd::bench::kWidth, kH = zd::bench::kHeight;

void Pattern(zd::TIEBitmap& b) {
  const int n = (b.Width() * b.BitCount() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(i * 7 + y);
  }
}

// A bitmap placed in a location: memory, a temporary file or the surface.
void Place(zd::TIEBitmap& b, zd::TIELocation where) {
  if (where == zd::ieFile) b.SetMinFileSize(0);
  b.SetLocation(where);
}

void BM_Assign(benchmark::State& state) {
  zd::TIEBitmap src, dst;
  Place(src, static_cast<zd::TIELocation>(state.range(0)));
  Place(dst, static_cast<zd::TIELocation>(state.range(1)));
  src.Allocate(kW, kH, zd::ie24RGB);
  Pattern(src);
  for (auto _ : state) {
    dst.Assign(src);
    benchmark::DoNotOptimize(dst.Scanline(0));
  }
  zd::bench::SetPixelRate(state);
}
// (source, target): memory 0, file 1, surface 2
BENCHMARK(BM_Assign)
    ->ArgNames({"from", "to"})
    ->Args({0, 0})
    ->Args({2, 2})
    ->Args({2, 0})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Fill24(benchmark::State& state) {
  zd::TIEBitmap b(kW, kH, zd::ie24RGB);
  for (auto _ : state) b.Fill(0x336699);
  zd::bench::SetPixelRate(state);
}
BENCHMARK(BM_Fill24)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state) {
  const auto from = static_cast<zd::TIEPixelFormat>(state.range(0));
  const auto to = static_cast<zd::TIEPixelFormat>(state.range(1));
  zd::TIEBitmap src(kW, kH, from), dst(kW, kH, to);
  Pattern(src);
  for (auto _ : state) dst.CopyAndConvertFormat(src);
  zd::bench::SetPixelRate(state);
}
// (source, target) formats: 24-bit colour 5 to grey 3, 1-bit 1 to colour 5
BENCHMARK(BM_Convert)->ArgNames({"from", "to"})->Args({5, 3})->Args({1, 5})->Unit(benchmark::kMillisecond);

void BM_CopyRectTo24(benchmark::State& state) {
  zd::TIEBitmap src(kW, kH, zd::ie24RGB), dst(kW, kH, zd::ie24RGB);
  Pattern(src);
  for (auto _ : state) src.CopyRectTo(dst, 0, 0, 0, 0, kW, kH);
  zd::bench::SetPixelRate(state);
}
BENCHMARK(BM_CopyRectTo24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
