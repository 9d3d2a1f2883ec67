// Shared by the fuzz targets: a lower picture limit (so that a header asking for
// gigabytes is refused instead of filling the fuzzer's memory) and the decode
// call (with the turn upright a load makes) that treats a clean refusal as
// success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/codec.h"

namespace zd::fuzz {

inline int Initialize() {
  fileio::Limits().maxImageBytes = uint64_t{256} << 20;
  return 0;
}

inline int Decode(TIOFileType type, const uint8_t* data, size_t size, const char* name, bool rawFax) {
  try {
    fileio::RawImage img = fileio::DecodeMemory(type, data, size, name, rawFax);
    fileio::TurnUpright(img, name);  // as a load does with the file's orientation tag
    // Touch the result so that uninitialised rows would show under sanitizers.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4096) sink = static_cast<uint8_t>(sink ^ img.pixels[i]);
    if (img.HasAlpha() && img.alpha.size() != static_cast<size_t>(img.width) * img.height) __builtin_trap();
    if (img.pixels.size() != img.Stride() * static_cast<size_t>(img.height)) __builtin_trap();
  } catch (const EIEFileError&) {
  }
  return 0;
}

}  // namespace zd::fuzz
