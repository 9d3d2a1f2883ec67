// Flattening a converted 12-megapixel picture: seven 4000 x 3000 layers set up
// as a conversion leaves them (layer 1 a 1-bit shading, layers 2 to 6 darken,
// layer 5 half opaque), drawn with every layer shown and with the layers that
// styles 0 and 9 show. Reported as a multiple of one memcpy of the seven
// layers' bytes, and in megapixels of flattened picture per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "layers/ieimageview.h"

namespace {

using namespace zd;

constexpr int kWidth = 4000, kHeight = 3000, kLayers = 7;

void FillRandom(TIEBitmap& b, uint64_t seed) {
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i + 8 <= b.Rowlen(); i += 8) {
      s ^= s << 13, s ^= s >> 7, s ^= s << 17;
      std::memcpy(row + i, &s, 8);
    }
  }
}

// The converted stack, built once for all benchmarks.
TIEImageView& Stack() {
  static TIEImageView* view = [] {
    auto* v = new TIEImageView();
    for (int i = 0; i < kLayers; ++i) {
      if (i > 0) v->LayersCreateFromSelection();
      TIEBitmap picture(kWidth, kHeight, i == 1 ? ie1g : ie24RGB);
      FillRandom(picture, i + 1);
      v->IEBitmap()->Assign(picture);
      if (i >= 2) v->CurrentLayer().Operation = ielMIN;
    }
    v->Layers(5).Transparency = 128;
    return v;
  }();
  return *view;
}

// One memcpy of the seven layers' bytes, timed next to each flattening so that
// both see the same machine load. Returns seconds.
double TimeMemcpy() {
  static const size_t bytes = size_t(kLayers) * kWidth * kHeight * 3;
  static std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  const auto t0 = std::chrono::steady_clock::now();
  std::memcpy(to.data(), from.data(), bytes);
  benchmark::DoNotOptimize(to.data());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void SetVisible(TIEImageView& v, std::initializer_list<bool> shown2to6) {
  int i = 2;
  for (bool s : shown2to6) v.Layers(i++).Visible = s;
}

void Flatten(benchmark::State& state, std::initializer_list<bool> shown2to6) {
  TIEImageView& view = Stack();
  SetVisible(view, shown2to6);
  TIEBitmap dest(kWidth, kHeight, ie24RGB);
  dest.Fill(clWhite);
  double flatten = 0, copy = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    view.LayersDrawTo(dest);
    benchmark::ClobberMemory();
    flatten += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    copy += TimeMemcpy();
    state.ResumeTiming();
  }
  state.counters["x_memcpy"] = flatten / copy;
  state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_FlattenAllVisible(benchmark::State& s) { Flatten(s, {true, true, true, true, true}); }
void BM_FlattenStyle0(benchmark::State& s) { Flatten(s, {true, false, false, false, false}); }
void BM_FlattenStyle9(benchmark::State& s) { Flatten(s, {true, false, false, true, false}); }

void BM_MemcpySevenLayers(benchmark::State& state) {
  TimeMemcpy();  // the buffers are made and touched before timing
  for (auto _ : state) TimeMemcpy();
  state.SetBytesProcessed(int64_t(kLayers) * kWidth * kHeight * 3 * state.iterations());
}

BENCHMARK(BM_MemcpySevenLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlattenAllVisible)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlattenStyle0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlattenStyle9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
