// Small fixtures of the model tests: bitmaps in each store, deterministic pixel
// patterns, and a guard for the process-wide bitmap settings (pixel access and
// comparison: support/pixels.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/iebitmap.h"
#include "support/pixels.h"

namespace zd::test {

// Where a bitmap under test keeps its rows.
enum class Store { Memory, Fragments, File, Surface };
const char* StoreName(Store s);
// Allocates `b` in the given store (fragments and file are forced through the
// settings and MinFileSize); the caller keeps a SettingsGuard alive.
void AllocateIn(Store store, TIEBitmap& b, int width, int height, TIEPixelFormat format);

// Writes a pattern that differs in every pixel byte (seeded), padding left alone.
void FillPattern(TIEBitmap& b, int seed = 0);

class SettingsGuard {
 public:
  SettingsGuard() : saved_(BitmapSettings()) {}
  ~SettingsGuard() { BitmapSettings() = saved_; }

 private:
  TIEBitmapSettings saved_;
};

}  // namespace zd::test
