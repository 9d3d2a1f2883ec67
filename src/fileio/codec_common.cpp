// What every reader and writer shares: the error that names the file, the size
// checks made before any pixel memory is taken, and small palette helpers.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "fileio/codec.h"

namespace zd::fileio {

DecodeLimits& Limits() {
  static DecodeLimits limits;
  return limits;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Fail(const std::string& path, const std::string& reason) {
  throw EIEFileError(BaseName(path) + ": " + reason);
}

bool MulFits(uint64_t a, uint64_t b, uint64_t& out) {
  if (a != 0 && b > UINT64_MAX / a) return false;
  out = a * b;
  return true;
}

// Half the physical memory, or less when the address space is limited: a
// decoded picture is copied once more into the bitmap.
uint64_t MaxImageBytes() {
  if (Limits().maxImageBytes) return Limits().maxImageBytes;
  static uint64_t cached = [] {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    uint64_t phys = (pages > 0 && pageSize > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                                 : (uint64_t{4} << 30);
    uint64_t limit = phys / 2;
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      limit = std::min<uint64_t>(limit, static_cast<uint64_t>(rl.rlim_cur) / 3);
    return limit;
  }();
  return cached;
}

void AllocateImage(RawImage& img, const std::string& path, int64_t width, int64_t height, bool bilevel,
                   bool withAlpha, uint8_t fill) {
  if (width <= 0 || height <= 0)
    Fail(path, "invalid image size (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide)
    Fail(path, "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  uint64_t stride = bilevel ? (static_cast<uint64_t>(width) + 7) / 8 : static_cast<uint64_t>(width) * 3;
  uint64_t bytes = 0, alphaBytes = 0;
  bool ok = MulFits(stride, static_cast<uint64_t>(height), bytes);
  if (withAlpha) ok = ok && MulFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), alphaBytes);
  if (!ok || bytes + alphaBytes > MaxImageBytes())
    Fail(path, "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  img.width = static_cast<int>(width);
  img.height = static_cast<int>(height);
  img.bilevel = bilevel;
  try {
    img.pixels.assign(bytes, fill);
    if (withAlpha) img.alpha.assign(alphaBytes, 255);
    else img.alpha.clear();
  } catch (const std::bad_alloc&) {
    img.pixels = {};
    img.alpha = {};
    Fail(path, "not enough memory for the image (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  }
}

int BlackWhiteOrder(const TRGB& e0, const TRGB& e1) {
  auto black = [](const TRGB& e) { return e.r == 0 && e.g == 0 && e.b == 0; };
  auto white = [](const TRGB& e) { return e.r == 255 && e.g == 255 && e.b == 255; };
  if (black(e0) && white(e1)) return 0;
  if (white(e0) && black(e1)) return 1;
  return -1;
}

int DpiFromPerMetre(double perMetre) {
  if (!(perMetre > 0) || perMetre > 1e7) return 72;
  int dpi = static_cast<int>(std::lround(perMetre * 0.0254));
  return dpi > 0 ? dpi : 72;
}

uint32_t PerMetreFromDpi(int dpi) {
  if (dpi <= 0) dpi = 72;
  return static_cast<uint32_t>(std::lround(dpi / 0.0254));
}

}  // namespace zd::fileio
