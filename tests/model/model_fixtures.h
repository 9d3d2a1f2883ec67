// Small fixtures of the model tests: deterministic pixel patterns, the packed
// pixels of a bitmap whatever its location, and a guard for the process-wide
// bitmap settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/iebitmap.h"

namespace zd::test {

// Where a bitmap under test keeps its rows.
enum class Store { Memory, Fragments, File, Surface };
const char* StoreName(Store s);
// Allocates `b` in the given store (fragments and file are forced through the
// settings and MinFileSize); the caller keeps a SettingsGuard alive.
void AllocateIn(Store store, TIEBitmap& b, int width, int height, TIEPixelFormat format);

// Writes a pattern that differs in every pixel byte (seeded), padding left alone.
void FillPattern(TIEBitmap& b, int seed = 0);
// The meaningful bytes of each row, top row first: ceil(width * bits / 8) per row,
// the unused low bits of a 1-bit row's last byte cleared.
std::vector<uint8_t> Pixels(TIEBitmap& b);
// One pixel's bytes (bytes per pixel of the format; 1-bit gives 0 or 1).
std::vector<uint8_t> PixelAt(TIEBitmap& b, int x, int y);
void SetPixel(TIEBitmap& b, int x, int y, std::vector<uint8_t> bytes);

class SettingsGuard {
 public:
  SettingsGuard() : saved_(BitmapSettings()) {}
  ~SettingsGuard() { BitmapSettings() = saved_; }

 private:
  TIEBitmapSettings saved_;
};

}  // namespace zd::test
