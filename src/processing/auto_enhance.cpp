// AutoImageEnhance3: automatic local tone correction. The brightness of every
// pixel is divided by a blurred copy of itself in two stages (a Naka-Rushton
// response, blurred by a recursive Gaussian of sigma 3, then 1.5), so dark
// regions are lifted and bright ones compressed according to their
// surroundings; a gamma curve then darkens again, the colours are re-applied
// through the ratio of new to old brightness, and the saturation is adjusted.
//
// The picture is treated as enlarged by 8 black columns on the left and 8 black
// rows at the bottom (the picture stays at the top right), which is what the
// pixels near those edges see as their surroundings. The enlargement is only
// virtual: the working images have the enlarged size, the bitmap is not
// resized, and only the picture's own pixels are computed into it. Working
// memory is two float images of the enlarged size; when it cannot be had the
// image is left unchanged.
#include "processing/auto_enhance.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "processing/filter_support.h"
#include "processing/ieimageproc.h"
#include "processing/recursive_gaussian.h"

namespace zd {

namespace {

constexpr int kBorder = 8;  // black columns on the left and rows at the bottom

// Rounds half to even and limits to 0..255 (NaN gives 0), without a library
// call: adding and taking away 2^52 + 2^51 leaves a double of magnitude below
// 2^51 rounded to an integer in the current (nearest-even) rounding mode.
inline uint8_t RoundToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  constexpr double kShift = 6755399441055744.0;
  return static_cast<uint8_t>((v + kShift) - kShift);
}

int Brightness(const uint8_t* bgr) {
  const int y = static_cast<int>(0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0]);
  return ClampByte(y);
}

// Progress of the ten stages of 9 points each (brightness, two times three
// blur passes and an adaptation, recombination); the saturation reports its own.
struct TStageProgress {
  TIEImageProc& proc;
  int rows;
  int total = 0;
  void Row(int row) const { proc.DoProgress(total + static_cast<int>(static_cast<double>(row) / (rows - 1) * 9)); }
  void Done() { total += 9; }
  TRecursiveGaussian::RowDone RowFn() const {
    return [this](int row) { Row(row); };
  }
};

// The Naka-Rushton adaptation of `in` (one float image) by its blurred copy
// `blurred`, into `out` (which may be either); returns the sum of the results.
double Adapt(const float* in, const float* blurred, float* out, int width, int height,
             TStageProgress& progress) {
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    const size_t at = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const double v = in[at + x], g = blurred[at + x];
      const float a = v + g > 0 ? static_cast<float>((1 + g) * v / (v + g)) : 0.0f;
      out[at + x] = a;
      sum += a;
    }
    progress.Row(y);
  }
  progress.Done();
  return sum;
}

// The recursive Gaussian of `src` into `dst` plus `offset`, in three stages.
void Gaussian(double sigma, const float* src, float* dst, int width, int height, double offset,
              TStageProgress& progress) {
  const TRecursiveGaussian g(sigma);
  std::vector<float> lastRow;
  g.Rows(src, dst, width, height, progress.RowFn());
  progress.Done();
  g.ColumnsForward(dst, width, height, lastRow, progress.RowFn());
  progress.Done();
  g.ColumnsBackward(dst, width, height, lastRow, offset, progress.RowFn());
  progress.Done();
}

void Enhance(TIEImageProc& proc, TIEBitmap& bmp, double gamma, int saturation,
             std::vector<float>& V, std::vector<float>& T) {
  const int w = bmp.Width(), h = bmp.Height();
  const int W = w + kBorder, H = h + kBorder;
  const double area = static_cast<double>(W - 1) * (H - 1);
  TStageProgress progress{proc, H};

  // Brightness of the enlarged image: black outside the picture.
  double sum = 0;
  for (int y = 0; y < H; ++y) {
    float* v = V.data() + static_cast<size_t>(y) * W;
    std::fill(v, v + W, 0.0f);
    if (y < h) {
      const uint8_t* p = bmp.Scanline(y);
      for (int x = 0; x < w; ++x) {
        v[kBorder + x] = static_cast<float>(Brightness(p + 3 * x) / 255.0);
        sum += v[kBorder + x];
      }
    }
    progress.Row(y);
  }
  progress.Done();

  // First adaptation (V becomes A1), then the second (T becomes A2).
  Gaussian(3, V.data(), T.data(), W, H, 0.5 * sum / area, progress);
  sum = Adapt(V.data(), T.data(), V.data(), W, H, progress);
  Gaussian(1.5, V.data(), T.data(), W, H, 0.5 * sum / area, progress);
  Adapt(V.data(), T.data(), T.data(), W, H, progress);

  uint8_t L1[256], L2[256];
  MakeEnhanceCurves(gamma, L1, L2);

  // Recombination: each channel scaled by the ratio of new to old brightness,
  // through the two curves. Only the picture's pixels are kept.
  for (int y = 0; y < H; ++y) {
    if (y < h) {
      uint8_t* p = bmp.Scanline(y);
      const float* a2 = T.data() + static_cast<size_t>(y) * W + kBorder;
      for (int x = 0; x < w; ++x, p += 3) {
        const double ratio = a2[x] * 255.0 / L1[Brightness(p)];
        for (int c = 0; c < 3; ++c) {
          const double v = L1[p[c]] * ratio;  // truncated by the conversion to int
          p[c] = L2[!(v >= 0) ? 0 : (v >= 255 ? 255 : static_cast<int>(v))];
        }
      }
    }
    progress.Row(y);
  }
  progress.Done();

  // Saturation: each channel moves away from (or towards) the pixel's luminance.
  const double f = saturation / 100.0;
  for (int y = 0; y < H; ++y) {
    if (y < h) {
      uint8_t* p = bmp.Scanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const double B = p[0], G = p[1], R = p[2];
        const double Yl = 0.3 * R + 0.59 * G + 0.11 * B;
        p[2] = RoundToByte(Yl + f * (0.7 * R - 0.59 * G - 0.11 * B));
        p[1] = RoundToByte(Yl + f * (-0.3 * R + 0.41 * G - 0.11 * B));
        p[0] = RoundToByte(Yl + f * (-0.3 * R - 0.59 * G + 0.89 * B));
      }
    }
    proc.DoProgress(90 + static_cast<int>(static_cast<double>(y) / H * 9));
  }
}

}  // namespace

void MakeEnhanceCurves(double gamma, uint8_t L1[256], uint8_t L2[256]) {
  for (int i = 0; i < 256; ++i) {
    L1[i] = RoundClampByte(255 * std::pow(i / 255.0, 1 / 2.2));
    L2[i] = RoundClampByte(255 * std::pow(i / 255.0, 1 / gamma));
  }
  L1[0] = 1;
}

void TIEImageProc::AutoImageEnhance3(double gamma, int saturation) {
  int x1, y1, x2, y2;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing(PixelFormatSet({ie24RGB}), x1, y1, x2, y2, bmp, mask)) return;
  if (bmp->PixelFormat() == ie24RGB && !bmp->IsEmpty()) {
    const size_t size = static_cast<size_t>(bmp->Width() + kBorder) * (bmp->Height() + kBorder);
    std::vector<float> V, T;
    bool haveMemory = true;
    try {
      V.resize(size);
      T.resize(size);
    } catch (const std::bad_alloc&) {
      haveMemory = false;
    }
    if (haveMemory) Enhance(*this, *bmp, gamma, saturation, V, T);
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

}  // namespace zd
