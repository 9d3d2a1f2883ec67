// Small photos made in the test, and views that hold them (comparing layers
// pixel for pixel: support/pixels.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "conversion/conversion.h"
#include "support/pixels.h"

namespace zd::testing {

// A deterministic 24-bit "photo": smooth gradients, a dark disc, a bright bar
// and some texture, so that every filter of the conversion has work to do.
inline std::unique_ptr<TIEBitmap> MakePhoto(int width, int height) {
  auto bmp = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  uint32_t seed = 12345u + static_cast<uint32_t>(width * 31 + height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp->Scanline(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) % 21) - 10;
      int r = 40 + 180 * x / (width > 1 ? width - 1 : 1);
      int g = 30 + 190 * y / (height > 1 ? height - 1 : 1);
      int b = 200 - 150 * (x + y) / (width + height);
      const int dx = x - width / 3, dy = y - height / 2;
      if (dx * dx + dy * dy < (height / 4) * (height / 4)) r = g = b = 25;
      if (x > width * 2 / 3 && x < width * 2 / 3 + width / 10) r = g = b = 235;
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x + 0] = clamp(b + noise);
      row[3 * x + 1] = clamp(g + noise);
      row[3 * x + 2] = clamp(r + noise);
    }
  }
  return bmp;
}

// A view that holds a copy of bmp as its only layer, as after Open.
inline void PutPhoto(TIEImageView& view, TIEBitmap& bmp) {
  view.LayersClear();
  view.IEBitmap()->Assign(bmp);
}

// The photo file at path opened in view as the window opens it (io is the
// view's file component), then converted.
inline void OpenAndConvert(TIEImageView& view, TIEImageIO& io, const std::string& path, bool autoEnhance = false) {
  ConversionOptions options;
  options.autoEnhance = autoEnhance;
  options.outlineWindowSize = OpenPhoto(view, io, path);
  ConvertPhoto(view, options);
}

// A photo of the given size opened and converted in view.
inline void ConvertNew(TIEImageView& view, TIEBitmap& photo, bool autoEnhance = false,
                       bool colourLayerSharesPhoto = false) {
  PutPhoto(view, photo);
  ConversionOptions options;
  options.autoEnhance = autoEnhance;
  options.colourLayerSharesPhoto = colourLayerSharesPhoto;
  options.outlineWindowSize = OutlineWindowSize(photo.Width(), photo.Height());
  ConvertPhoto(view, options);
}

}  // namespace zd::testing
