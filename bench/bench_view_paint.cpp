// One full repaint of the window's image view showing a converted 12-megapixel
// photo, on Qt's offscreen platform: the real widget, its compositing of the
// shown layers at the zoom into a viewport-sized canvas and Qt's drawing of it.
// The view is the size it has in the window at its designed size, at Fit zoom,
// in "Cartoon Colours" and in "Vivid Airbrush" (a half-opaque colour layer);
// once more at 100 %, where the cost follows the viewport, not the photo.
// Each repaint is also given as a ratio to flattening the same stack at 100 %
// (what Save does), measured in the same run. Throughput: photo pixels shown
// per second.
#include <QApplication>
#include <memory>
#include <thread>

#include "bench_support.h"
#include "conversion/conversion.h"
#include "platform/platform.h"

namespace {

using namespace zd;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_view_paint";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The widget with the converted benchmark photo, made once.
TImageViewWidget& Widget() {
  static TImageViewWidget* widget = [] {
    App();
    auto* w = new TImageViewWidget();
    w->resize(642, 354);  // the view's share of the window at its designed size
    w->SetBackgroundStyle(iebsSoftShadow);
    w->show();
    w->View().IEBitmap()->Assign(bench::BenchmarkPhoto());
    ConversionOptions options;
    options.outlineWindowSize = OutlineWindowSize(bench::kWidth, bench::kHeight);
    options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    ConvertPhoto(w->View(), options);
    QApplication::processEvents();
    return w;
  }();
  return *widget;
}

// CPU seconds of one flatten of the stack as it stands (the fastest of three).
double FlattenSeconds(TIEImageView& view) {
  double best = 1e9;
  TIEBitmap picture;
  for (int i = 0; i < 3; ++i) {
    const double t0 = bench::ThreadCpuSeconds();
    view.LayersDrawTo(picture);
    best = std::min(best, bench::ThreadCpuSeconds() - t0);
  }
  return best;
}

void Repaint(benchmark::State& state, int style, bool fit) {
  TImageViewWidget& w = Widget();
  TOpacityTrackBar trackBar;
  ColourComboChange(w.View(), trackBar, style);
  if (fit)
    w.Fit();
  else
    w.SetZoom(100);
  QApplication::processEvents();
  const double flatten = FlattenSeconds(w.View());
  const double t0 = bench::ThreadCpuSeconds();
  for (auto _ : state) w.viewport()->repaint();
  const double perRepaint = (bench::ThreadCpuSeconds() - t0) / double(state.iterations());
  state.counters["flatten_ms"] = flatten * 1e3;
  state.counters["ratio_to_flatten"] = perRepaint / flatten;
  state.counters["zoom_percent"] = w.Zoom();
  bench::SetPixelRate(state);
}

void BM_RepaintFitCartoonColours(benchmark::State& s) { Repaint(s, 3, true); }
void BM_RepaintFitVividAirbrush(benchmark::State& s) { Repaint(s, 9, true); }
void BM_Repaint100CartoonColours(benchmark::State& s) { Repaint(s, 3, false); }

BENCHMARK(BM_RepaintFitCartoonColours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintFitVividAirbrush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint100CartoonColours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
