// Speed of the eight filters of the conversion on the 12-megapixel benchmark
// photo, single thread, in megapixels per second, each next to the nearest
// OpenCV operation measured in the same run. The local threshold is also
// measured against the plain window-summing computation, on a smaller crop. At
// the end a table gives both figures and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "model/iebitmap.h"
#include "processing/ieimageproc.h"

#if defined(ZD_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace zd::bench {
namespace {

// Runs an operation of ours on a fresh copy of `input` (prepared untimed) in every iteration.
template <class Op>
void RunOurs(benchmark::State& state, TIEBitmap& input, Op op) {
  TIEImageProc proc;
  for (auto _ : state) {
    state.PauseTiming();
    proc.AttachedIEBitmap()->Assign(input);
    state.ResumeTiming();
    op(proc);
  }
  SetPixelRate(state);
}

// The outline layer's window: the longer side div 55.
constexpr int kOutlineWindow = std::max(kWidth, kHeight) / 55;

// The 1-bit outline as the conversion leaves it after the local threshold.
TIEBitmap& Outline() {
  static std::unique_ptr<TIEBitmap> bits = [] {
    TIEImageProc proc;
    proc.AttachedIEBitmap()->Assign(BenchmarkPhoto());
    proc.ConvertToBWLocalThreshold(kOutlineWindow, ietMean, 4);
    return std::make_unique<TIEBitmap>(*proc.AttachedIEBitmap());
  }();
  return *bits;
}

void BM_Contrast(benchmark::State& s) { RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.Contrast(35); }); }
void BM_Greyscale(benchmark::State& s) {
  RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); });
}
void BM_Threshold(benchmark::State& s) { RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }); }
void BM_LocalThreshold(benchmark::State& s) {
  RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.ConvertToBWLocalThreshold(kOutlineWindow, ietMean, 4); });
}
void BM_RemoveNoise(benchmark::State& s) { RunOurs(s, Outline(), [](TIEImageProc& p) { p.RemoveNoise(10, false); }); }
void BM_ConvertTo24Bit(benchmark::State& s) { RunOurs(s, Outline(), [](TIEImageProc& p) { p.ConvertTo24Bit(); }); }
void BM_Blur3(benchmark::State& s) { RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.Blur(3); }); }
void BM_Blur2(benchmark::State& s) { RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.Blur(2); }); }
void BM_AutoEnhance(benchmark::State& s) {
  RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.AutoImageEnhance3(0.35, 80); });
}
void BM_ConvertTo4(benchmark::State& s) { RunOurs(s, BenchmarkPhoto(), [](TIEImageProc& p) { p.ConvertTo(4, ieOrdered); }); }

// The local threshold computed plainly: every pixel sums its whole window.
// Measured on a 400 x 300 crop, where the shrunken windows along the borders
// make it, if anything, faster per pixel than on the whole photo.
void BM_LocalThresholdWindowSum(benchmark::State& state) {
  const int w = 400, h = 300, half = kOutlineWindow / 2;
  std::vector<int> grey(size_t(w) * h);
  TIEBitmap& photo = BenchmarkPhoto();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = photo.Scanline(y + 1000) + 3 * 1500;
    for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = GreyLevel(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
  }
  std::vector<uint8_t> out(size_t(w) * h);
  for (auto _ : state) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        long sum = 0, n = 0;
        for (int wy = std::max(0, y - half + 1); wy <= std::min(h - 1, y + half); ++wy)
          for (int wx = std::max(0, x - half + 1); wx <= std::min(w - 1, x + half); ++wx) {
            sum += grey[size_t(wy) * w + wx];
            ++n;
          }
        out[size_t(y) * w + x] = grey[size_t(y) * w + x] >= sum / n - 4;
      }
    benchmark::DoNotOptimize(out.data());
  }
  SetPixelRate(state, double(w) * h);
}

BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Greyscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalThresholdWindowSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertTo24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoEnhance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertTo4)->Unit(benchmark::kMillisecond);

#if defined(ZD_HAVE_OPENCV)
// ---- OpenCV peers, one thread ----------------------------------------------------

cv::Mat PhotoMat() {
  static cv::Mat mat = [] {
    TIEBitmap& p = BenchmarkPhoto();
    cv::Mat m(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHeight; ++y) std::copy_n(p.Scanline(y), kWidth * 3, m.ptr<uint8_t>(y));
    return m;
  }();
  return mat;
}

cv::Mat OutlineMat() {
  static cv::Mat mat = [] {
    cv::Mat grey, bin;
    cv::cvtColor(PhotoMat(), grey, cv::COLOR_BGR2GRAY);
    cv::adaptiveThreshold(grey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 73, 4);
    return bin;
  }();
  return mat;
}

template <class Op>
void RunPeer(benchmark::State& state, Op op) {
  cv::setNumThreads(1);
  cv::Mat dst;
  for (auto _ : state) {
    op(dst);
    benchmark::DoNotOptimize(dst.data);
  }
  SetPixelRate(state);
}

void BM_Contrast_OpenCV(benchmark::State& s) {  // mean colour, then a table per channel
  RunPeer(s, [](cv::Mat& d) {
    const cv::Scalar mean = cv::mean(PhotoMat());
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c)
        lut.at<cv::Vec3b>(i)[c] = cv::saturate_cast<uint8_t>(mean[c] + (i - mean[c]) * 4.5);
    cv::LUT(PhotoMat(), lut, d);
  });
}
void BM_Greyscale_OpenCV(benchmark::State& s) {
  RunPeer(s, [](cv::Mat& d) { cv::cvtColor(PhotoMat(), d, cv::COLOR_BGR2GRAY); });
}
void BM_Threshold_OpenCV(benchmark::State& s) {
  RunPeer(s, [](cv::Mat& d) {
    cv::Mat grey;
    cv::cvtColor(PhotoMat(), grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, d, cv::mean(grey)[0] - 0.5, 255, cv::THRESH_BINARY);
  });
}
void BM_LocalThreshold_OpenCV(benchmark::State& s) {
  RunPeer(s, [](cv::Mat& d) {
    cv::Mat grey;
    cv::cvtColor(PhotoMat(), grey, cv::COLOR_BGR2GRAY);
    cv::adaptiveThreshold(grey, d, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 73, 4);
  });
}
void BM_RemoveNoise_OpenCV(benchmark::State& s) {  // 3 x 3 median on the binary outline
  RunPeer(s, [](cv::Mat& d) { cv::medianBlur(OutlineMat(), d, 3); });
}
void BM_ConvertTo24Bit_OpenCV(benchmark::State& s) {
  RunPeer(s, [](cv::Mat& d) { cv::cvtColor(OutlineMat(), d, cv::COLOR_GRAY2BGR); });
}
void BM_Blur3_OpenCV(benchmark::State& s) {
  RunPeer(s, [](cv::Mat& d) { cv::GaussianBlur(PhotoMat(), d, cv::Size(0, 0), 3); });
}
void BM_Blur2_OpenCV(benchmark::State& s) {
  RunPeer(s, [](cv::Mat& d) { cv::GaussianBlur(PhotoMat(), d, cv::Size(0, 0), 2); });
}
void BM_AutoEnhance_OpenCV(benchmark::State& s) {  // brightness, two float blurs, recombination
  RunPeer(s, [](cv::Mat& d) {
    cv::Mat grey, v, g1, a1, g2;
    cv::cvtColor(PhotoMat(), grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(v, CV_32F, 1 / 255.0);
    cv::GaussianBlur(v, g1, cv::Size(0, 0), 3);
    cv::divide(v.mul(g1 + 1), v + g1, a1);
    cv::GaussianBlur(a1, g2, cv::Size(0, 0), 1.5);
    cv::Mat a2;
    cv::divide(a1.mul(g2 + 1), a1 + g2, a2);
    cv::Mat ratio;
    cv::divide(a2 * 255, grey + 1, ratio, 1, CV_32F);
    cv::Mat planes[3], scaled[3];
    cv::split(PhotoMat(), planes);
    for (int c = 0; c < 3; ++c) cv::multiply(planes[c], ratio, scaled[c], 1, CV_8U);
    cv::merge(scaled, 3, d);
  });
}

BENCHMARK(BM_Contrast_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Greyscale_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Threshold_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalThreshold_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveNoise_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertTo24Bit_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur3_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur2_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoEnhance_OpenCV)->Unit(benchmark::kMillisecond);
#endif

// Prints the usual lines, then a table of ours against the peer (or, for the
// window-summing local threshold, our speed-up over it).
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps one rate per benchmark in megapixels per second: the median when
  // repetitions are asked for, else the single run's.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find(kPixelRate);
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      const double megapixels = it->second.value / 1e6;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        rates_[name] = megapixels;
      else if (run.run_type == Run::RT_Iteration && !rates_.count(name))
        rates_[name] = megapixels;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %14s %14s %9s\n", "operation", "ours Mpixel/s", "peer Mpixel/s", "ours/peer");
    for (const auto& [name, rate] : rates_) {
      if (name.find("_OpenCV") != std::string::npos || name.find("WindowSum") != std::string::npos) continue;
      const std::string& base = name;
      const std::string peer = base + "_OpenCV";
      if (base == "BM_LocalThreshold") {
        const double ref = Rate(base + "WindowSum");
        if (ref > 0) std::printf("%-28s %14.1f %14.3f %9.0f  (window-summing reference)\n", base.c_str(), rate, ref, rate / ref);
      }
      const double other = Rate(peer);
      if (other > 0)
        std::printf("%-28s %14.1f %14.1f %9.2f\n", base.c_str(), rate, other, rate / other);
      else
        std::printf("%-28s %14.1f %14s %9s\n", base.c_str(), rate, "-", "-");
    }
  }

 private:
  double Rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace zd::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zd::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
