// Flattening a converted 12-megapixel picture: seven 4000 x 3000 layers set up
// as a conversion leaves them (layer 1 a 1-bit shading, layers 2 to 6 darken,
// layer 5 half opaque), drawn with every layer shown and with the layers that
// styles 0 and 9 show. Reported as a multiple of one memcpy of the seven
// layers' bytes (both in thread CPU time, timed side by side so that both see
// the same machine load), and in megapixels of flattened picture per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "layers/ieimageview.h"

namespace {

using namespace zd;
using bench::kHeight;
using bench::kWidth;

constexpr int kLayers = 7;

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

// One memcpy of the seven layers' bytes. Returns CPU seconds.
double TimeMemcpy() {
  static const size_t bytes = size_t(kLayers) * kWidth * kHeight * 3;
  static std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  const double t0 = bench::ThreadCpuSeconds();
  std::memcpy(to.data(), from.data(), bytes);
  benchmark::DoNotOptimize(to.data());
  benchmark::ClobberMemory();
  return bench::ThreadCpuSeconds() - t0;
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
    const double t0 = bench::ThreadCpuSeconds();
    view.LayersDrawTo(dest);
    benchmark::ClobberMemory();
    flatten += bench::ThreadCpuSeconds() - t0;
    state.PauseTiming();
    copy += TimeMemcpy();
    state.ResumeTiming();
  }
  state.counters["x_memcpy"] = flatten / copy;
  bench::SetPixelRate(state);
}

void BM_FlattenAllVisible(benchmark::State& s) { Flatten(s, {true, true, true, true, true}); }
void BM_FlattenStyle0(benchmark::State& s) { Flatten(s, {true, false, false, false, false}); }
void BM_FlattenStyle9(benchmark::State& s) { Flatten(s, {true, false, false, true, false}); }

// The window's painting of the same stack (style 9) into a 1600 x 1200 view:
// every shown layer rendered at the view's zoom, the whole view repainted.
void Paint(benchmark::State& state, int percent) {
  TIEImageView& view = Stack();
  SetVisible(view, {true, false, false, true, false});
  const int vw = 1600, vh = 1200;
  const int zw = int(int64_t(kWidth) * percent / 100), zh = int(int64_t(kHeight) * percent / 100);
  // Scrolled to the middle of the picture when it is larger than the view.
  const int left = -std::max(0, (zw - vw) / 2), top = -std::max(0, (zh - vh) / 2);
  TIEBitmap screen(vw, vh, ie24RGB);
  for (auto _ : state) {
    screen.Fill(view.Background());
    for (int i = 0; i < view.LayersCount(); ++i) {
      TIELayer& l = view.Layers(i);
      if (!l.Visible) continue;
      RenderToTIEBitmap(*l.Bitmap, screen, left, top, zw, zh, 0, 0, kWidth, kHeight, true,
                        l.Transparency, l.Operation, TRect{0, 0, vw - 1, vh - 1});
    }
    benchmark::ClobberMemory();
  }
  bench::SetPixelRate(state, double(vw) * vh);
}

void BM_PaintFit(benchmark::State& s) { Paint(s, 40); }
void BM_Paint100(benchmark::State& s) { Paint(s, 100); }
void BM_Paint300(benchmark::State& s) { Paint(s, 300); }

void BM_MemcpySevenLayers(benchmark::State& state) {
  TimeMemcpy();  // the buffers are made and touched before timing
  for (auto _ : state) TimeMemcpy();
  state.SetBytesProcessed(int64_t(kLayers) * kWidth * kHeight * 3 * state.iterations());
}

BENCHMARK(BM_MemcpySevenLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenAllVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenStyle0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenStyle9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
