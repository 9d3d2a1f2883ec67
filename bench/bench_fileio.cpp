// Load and save speed of the file component on the 12-megapixel benchmark photo,
// as JPEG (quality 90) and PNG (level 6), in megapixels per second. The same run
// times the peers as external commands on the same files: libjpeg-turbo's djpeg
// and cjpeg (quality 90, full chroma like our default) and pngcrush at level 6
// (one method, decode plus encode). Our saves include writing a temporary file,
// fsync and rename; the peers write without fsync. All figures are wall-clock
// time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "fileio/ieimageio.h"

namespace {

using zd::bench::kHeight;
using zd::bench::kWidth;

struct Files {
  std::filesystem::path dir;
  std::string jpg, png, ppm;
  zd::TIEBitmap picture;
  Files() {
    dir = std::filesystem::temp_directory_path() / "zd-bench-fileio";
    std::filesystem::create_directories(dir);
    jpg = (dir / "photo.jpg").string();
    png = (dir / "photo.png").string();
    ppm = (dir / "photo.ppm").string();
    picture.Assign(zd::bench::BenchmarkPhoto());
    zd::TIOParams q;
    zd::WriteImageFile(jpg, picture, q);
    zd::WriteImageFile(png, picture, q);
    // Binary PPM for cjpeg.
    FILE* f = std::fopen(ppm.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> row(3 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* s = picture.Scanline(y);
      for (int x = 0; x < kWidth; ++x) { row[3 * x] = s[3 * x + 2]; row[3 * x + 1] = s[3 * x + 1]; row[3 * x + 2] = s[3 * x]; }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Files& Data() {
  static Files files;
  return files;
}

void BM_LoadJPEG(benchmark::State& state) {
  Files& f = Data();
  for (auto _ : state) {
    zd::TIEBitmap bmp;
    zd::TIOParams p;
    zd::ReadImageFile(f.jpg, bmp, p);
    benchmark::DoNotOptimize(bmp.Scanline(0));
  }
  zd::bench::SetPixelRate(state);
}

void BM_SaveJPEG(benchmark::State& state) {
  Files& f = Data();
  std::string out = (f.dir / "out.jpg").string();
  for (auto _ : state) {
    zd::TIOParams p;
    zd::WriteImageFile(out, f.picture, p);
  }
  zd::bench::SetPixelRate(state);
}

void BM_LoadPNG(benchmark::State& state) {
  Files& f = Data();
  for (auto _ : state) {
    zd::TIEBitmap bmp;
    zd::TIOParams p;
    zd::ReadImageFile(f.png, bmp, p);
    benchmark::DoNotOptimize(bmp.Scanline(0));
  }
  zd::bench::SetPixelRate(state);
}

void BM_SavePNG(benchmark::State& state) {
  Files& f = Data();
  std::string out = (f.dir / "out.png").string();
  for (auto _ : state) {
    zd::TIOParams p;
    zd::WriteImageFile(out, f.picture, p);
  }
  zd::bench::SetPixelRate(state);
}

void BM_LoadSavePNG(benchmark::State& state) {
  Files& f = Data();
  std::string out = (f.dir / "out.png").string();
  for (auto _ : state) {
    zd::TIEBitmap bmp;
    zd::TIOParams p;
    zd::ReadImageFile(f.png, bmp, p);
    zd::WriteImageFile(out, bmp, p);
  }
  zd::bench::SetPixelRate(state);
}

// An external command, timed by hand around the whole process.
void RunPeer(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto stop = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError(("command failed: " + command).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  zd::bench::SetPixelRate(state);
}

void BM_Peer_djpeg(benchmark::State& state) {
  RunPeer(state, "djpeg -bmp -outfile /dev/null " + Data().jpg);
}

void BM_Peer_cjpeg(benchmark::State& state) {
  RunPeer(state, "cjpeg -quality 90 -sample 1x1 -outfile " + (Data().dir / "peer.jpg").string() + " " + Data().ppm);
}

void BM_Peer_pngcrush(benchmark::State& state) {
  RunPeer(state, "pngcrush -q -force -m 1 -l 6 " + Data().png + " " + (Data().dir / "peer.png").string());
}

}  // namespace

BENCHMARK(BM_LoadJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_djpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SaveJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_cjpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSavePNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_pngcrush)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
