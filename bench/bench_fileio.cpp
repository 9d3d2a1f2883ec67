// Load and save speed of the file component on a 12-megapixel photo (4000 x 3000,
// resampled from the sunset photo of the test data), as JPEG (quality 90) and PNG
// (level 6), in megapixels per second. The same run times the peers as external
// commands on the same files: libjpeg-turbo's djpeg and cjpeg (quality 90, full
// chroma like our default) and pngcrush at level 6 (one method, decode plus
// encode). Our saves include writing a temporary file, fsync and rename; the
// peers write without fsync.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fileio/ieimageio.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kPixels = double{kWidth} * kHeight;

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
    zd::TIEBitmap src;
    zd::TIOParams p;
    zd::ReadImageFile(std::string(ZD_TESTDATA) + "/photos/sunset_by_aitzol_berasategi.jpg", src, p);
    // Nearest-neighbour resample to exactly 12 megapixels.
    picture.Allocate(kWidth, kHeight, zd::ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* s = src.Scanline(static_cast<int>(int64_t{y} * src.Height() / kHeight));
      uint8_t* d = picture.Scanline(y);
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* px = s + 3 * (int64_t{x} * src.Width() / kWidth);
        d[3 * x] = px[0]; d[3 * x + 1] = px[1]; d[3 * x + 2] = px[2];
      }
    }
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

void Rate(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
  state.counters["Mpixel/s"] =
      benchmark::Counter(kPixels / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LoadJPEG(benchmark::State& state) {
  Files& f = Data();
  for (auto _ : state) {
    zd::TIEBitmap bmp;
    zd::TIOParams p;
    zd::ReadImageFile(f.jpg, bmp, p);
    benchmark::DoNotOptimize(bmp.Scanline(0));
  }
  Rate(state);
}

void BM_SaveJPEG(benchmark::State& state) {
  Files& f = Data();
  std::string out = (f.dir / "out.jpg").string();
  for (auto _ : state) {
    zd::TIOParams p;
    zd::WriteImageFile(out, f.picture, p);
  }
  Rate(state);
}

void BM_LoadPNG(benchmark::State& state) {
  Files& f = Data();
  for (auto _ : state) {
    zd::TIEBitmap bmp;
    zd::TIOParams p;
    zd::ReadImageFile(f.png, bmp, p);
    benchmark::DoNotOptimize(bmp.Scanline(0));
  }
  Rate(state);
}

void BM_SavePNG(benchmark::State& state) {
  Files& f = Data();
  std::string out = (f.dir / "out.png").string();
  for (auto _ : state) {
    zd::TIOParams p;
    zd::WriteImageFile(out, f.picture, p);
  }
  Rate(state);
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
  Rate(state);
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
  Rate(state);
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

BENCHMARK(BM_LoadJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_djpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SaveJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_cjpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSavePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_pngcrush)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
