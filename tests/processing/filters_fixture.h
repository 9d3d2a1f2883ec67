// Small images for the filter tests: random or hand-made pixels in a processing
// object's own bitmap, and whole-image comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "model/iebitmap.h"
#include "processing/ieimageproc.h"
#include "support/pixels.h"

namespace zd::testing_filters {

// Rows without their padding (support/pixels.h).
using test::Pixels;
using test::SetPixels;

// A bitmap of random bytes; `levels` > 0 limits each byte to that many values
// spread over 0..255 (smooth-ish images give more interesting colour boxes).
inline void FillRandom(TIEBitmap& bmp, uint32_t seed, int levels = 0) {
  std::mt19937 rng(seed);
  const int n = (bmp.Width() * bmp.BitCount() + 7) / 8;
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int i = 0; i < n; ++i) {
      const uint32_t v = rng() & 255;
      row[i] = static_cast<uint8_t>(levels > 0 ? (v % levels) * 255 / (levels > 1 ? levels - 1 : 1) : v);
    }
  }
}

// A processing object whose own bitmap holds an image of the given size and format.
inline TIEBitmap& Prepare(TIEImageProc& proc, int width, int height, TIEPixelFormat format) {
  TIEBitmap& bmp = *proc.AttachedIEBitmap();
  bmp.Allocate(width, height, format);
  return bmp;
}

// Runs `op` on the same random 24-bit picture held in memory, in a temporary
// file (one row mapped at a time) and on the platform surface; the results
// must agree.
template <class Op>
void ExpectSameInEveryLocation(int width, int height, Op op) {
  std::vector<uint8_t> expected;
  for (TIELocation location : {ieMemory, ieFile, ieTBitmap}) {
    TIEImageProc proc;
    TIEBitmap& bmp = *proc.AttachedIEBitmap();
    if (location == ieFile) bmp.SetMinFileSize(0);
    bmp.SetLocation(location);
    bmp.Allocate(width, height, ie24RGB);
    ASSERT_EQ(bmp.Location(), location);
    FillRandom(bmp, 77, 6);
    op(proc);
    const std::vector<uint8_t> got = Pixels(bmp);
    if (location == ieMemory)
      expected = got;
    else
      EXPECT_TRUE(got == expected) << "location " << int(location);
  }
}

// Records every progress report and the finish notification.
struct ProgressLog {
  std::vector<int> values;
  int finished = 0;
  void Attach(TIEImageProc& proc) {
    proc.OnProgress = [this](void*, int per) { values.push_back(per); };
    proc.OnFinishWork = [this](void*) { ++finished; };
  }
};

// `op` leaves the image as it was, yet reports completion (progress 100 only,
// then the finish notification).
template <class Op>
void ExpectNoChangeButFinish(TIEImageProc& proc, Op op) {
  TIEBitmap& bmp = *proc.AttachedIEBitmap();
  const std::vector<uint8_t> before = Pixels(bmp);
  ProgressLog log;
  log.Attach(proc);
  op(proc);
  EXPECT_TRUE(Pixels(bmp) == before);
  EXPECT_EQ(log.values, std::vector<int>{100});
  EXPECT_EQ(log.finished, 1);
}

}  // namespace zd::testing_filters
