// Speed and memory of the whole conversion on a 12-megapixel photo (the largest
// test photo scaled to 4000 x 3000), without and with the enhancement, on one
// thread. Reports seconds, megapixels per second, the share of every filter of
// the run (timed between the filters' finish notices, so a layer copy counts
// toward the filter that follows it) and the peak memory of a run, measured in
// a child process so that earlier runs do not hide it.
//
//   bench_conversion [benchmark flags]
//   bench_conversion --prepare-bmp=PATH   writes the 4000 x 3000 photo as a BMP
//                                         (input of scripts/bench-e2e) and exits
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/conversion.h"
#include "fileio/ieimageio.h"
#include "model/pixel_memory.h"

namespace {

using namespace zd;
using bench::BenchmarkPhoto;
using bench::kHeight;
using bench::kWidth;
using bench::ThreadCpuSeconds;
using Clock = std::chrono::steady_clock;

const char* const kSteps[] = {"enhance",   "bw_threshold", "local_threshold", "remove_noise", "to_24bit",
                              "greyscale", "contrast",     "blur_3",          "blur_2",       "four_colours"};

struct Timing {
  double wall = 0, cpu = 0;
  std::vector<double> stepCpu;  // per filter, in the order they run
};

// One conversion of the photo in a fresh view.
Timing ConvertOnce(bool autoEnhance, int threads = 1) {
  TIEImageView view;
  view.LayersClear();
  view.IEBitmap()->Assign(BenchmarkPhoto());
  std::vector<double> marks;
  view.OnFinishWork = [&](void*) { marks.push_back(ThreadCpuSeconds()); };
  ConversionOptions options;
  options.autoEnhance = autoEnhance;
  options.outlineWindowSize = OutlineWindowSize(kWidth, kHeight);
  options.threads = threads;
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  ConvertPhoto(view, options);
  Timing t;
  t.cpu = ThreadCpuSeconds() - cpuStart;
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  double previous = cpuStart;
  for (double mark : marks) {
    t.stepCpu.push_back(mark - previous);
    previous = mark;
  }
  return t;
}

void BM_Conversion(benchmark::State& state) {
  const bool autoEnhance = state.range(0) != 0;
  BenchmarkPhoto();
  std::vector<double> totals;
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const Timing t = ConvertOnce(autoEnhance);
    state.SetIterationTime(t.wall);
    seconds += t.wall;
    cpu += t.cpu;
    if (totals.size() < t.stepCpu.size()) totals.resize(t.stepCpu.size(), 0.0);
    for (size_t i = 0; i < t.stepCpu.size(); ++i) totals[i] += t.stepCpu[i];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / n;
  state.counters["cpu_seconds"] = cpu / n;
  bench::SetPixelRate(state);
  // Share of each filter in percent of the CPU time, in the order they run.
  const size_t first = autoEnhance ? 0 : 1;
  for (size_t i = 0; i < totals.size() && first + i < std::size(kSteps); ++i)
    state.counters[std::string("%") + kSteps[first + i]] = 100.0 * totals[i] / cpu;
}
BENCHMARK(BM_Conversion)->ArgName("auto_enhance")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)
    ->Iterations(3);

// Wall time with the six layers' chains on several threads (no auto-enhance).
void BM_ConversionThreads(benchmark::State& state) {
  BenchmarkPhoto();
  for (auto _ : state) state.SetIterationTime(ConvertOnce(false, static_cast<int>(state.range(0))).wall);
  bench::SetPixelRate(state);
}
BENCHMARK(BM_ConversionThreads)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->UseManualTime()
    ->Unit(benchmark::kSecond)->Iterations(3);

// Peak resident memory of one conversion, in a child process: the photo is
// made before the fork, so the child's peak is the photo plus the conversion
// (with every block the conversion keeps for reuse counted).
void BM_PeakMemory(benchmark::State& state) {
  const bool autoEnhance = state.range(0) != 0;
  BenchmarkPhoto();
  double peakMB = 0, baseMB = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    // The blocks that earlier runs keep for reuse go back first: the child
    // starts with the parent's resident memory.
    ReleaseKeptBlocks();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      rusage before{};
      getrusage(RUSAGE_SELF, &before);
      ConvertOnce(autoEnhance);
      rusage after{};
      getrusage(RUSAGE_SELF, &after);
      const long values[2] = {before.ru_maxrss, after.ru_maxrss};
      if (write(fds[1], values, sizeof values) != sizeof values) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    long values[2] = {0, 0};
    const bool ok = read(fds[0], values, sizeof values) == sizeof values;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ok) {
      state.SkipWithError("child failed");
      return;
    }
    baseMB = values[0] / 1024.0;
    peakMB = values[1] / 1024.0;
  }
  const double layersMB = 7.0 * kWidth * kHeight * 3 / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = peakMB;
  state.counters["before_MiB"] = baseMB;
  state.counters["layers_MiB"] = layersMB;
  state.counters["peak/layers"] = peakMB / layersMB;
}
BENCHMARK(BM_PeakMemory)->ArgName("auto_enhance")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const char* prefix = "--prepare-bmp=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
      TIOParams params;
      WriteImageFile(argv[i] + std::strlen(prefix), BenchmarkPhoto(), params);
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
