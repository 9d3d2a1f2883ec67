// What every reader and writer shares: the error that names the file, the size
// checks made before any pixel memory is taken (the picture limit, the least
// data a declared picture needs, the memory budget), and small palette helpers.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "fileio/codec.h"

namespace zd::fileio {

// A single shared instance, built on first call, holds the limits that every reader and writer
// checks.
DecodeLimits& Limits() {
  static DecodeLimits limits;
  return limits;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Fail(const std::string& path, const std::string& reason) {
  throw EIEFileError(path, reason);
}

}  // namespace zd::fileio

namespace zd {

void SetMaxPicturePixels(uint64_t pixels) { fileio::Limits().maxPixels.store(pixels, std::memory_order_relaxed); }
uint64_t MaxPicturePixels() { return fileio::Limits().maxPixels.load(std::memory_order_relaxed); }

}  // namespace zd

namespace zd::fileio {

// Half the physical memory, or less when the address space is limited: a
// decoded picture is copied once more into the bitmap.
uint64_t MaxImageBytes() {
  // A nonzero configured budget wins over the computed one. The computed value is worked out once
  // on first use and then cached. Without a page count it assumes 4 GiB of memory.
  if (Limits().maxImageBytes) return Limits().maxImageBytes;
  static uint64_t cached = [] {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    uint64_t phys = (pages > 0 && pageSize > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                                 : (uint64_t{4} << 30);
    uint64_t limit = phys / 2;
    rlimit rl{};
    // An address-space limit caps the budget at a third of that limit. For example, 16 GiB of
    // memory gives 8 GiB, but a 6 GiB address-space limit lowers this to 2 GiB.
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      limit = std::min<uint64_t>(limit, static_cast<uint64_t>(rl.rlim_cur) / 3);
    return limit;
  }();
  return cached;
}

namespace {

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Checks run in order: sizes of zero or less, then either side above kMaxSide, then the pixel
// count against the picture limit. The message gives the limit in whole megapixels, rounded down.
void CheckPictureSize(const std::string& path, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) Fail(path, "invalid image size (" + SizeText(width, height) + ")");
  if (width > kMaxSide || height > kMaxSide) Fail(path, "image too large (" + SizeText(width, height) + ")");
  uint64_t limit = Limits().maxPixels.load(std::memory_order_relaxed);
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limit)
    Fail(path, "picture too large (" + SizeText(width, height) + "; the limit is " + std::to_string(limit / 1000000) +
                   " megapixels)");
}

// Width and height only go into the message; the check is that the bytes needed do not exceed the
// most the data can give.
void RequireData(const std::string& path, int64_t width, int64_t height, uint64_t most, uint64_t need) {
  if (need > most) Fail(path, "file too short for a " + SizeText(width, height) + " picture");
}

// Upper bound on the pixels that a given number of bits of LZW codes can produce. While the
// 4096-entry table grows, the k-th code expands to at most k pixels, so the first codes give at
// most 1 + 2 + … + codes. After that, each code gives at most 4096. Example: 80 bits at 8 bits a
// code is 10 codes, so at most 55 pixels. A code size below 1 counts as 1.
uint64_t LzwMostOutput(uint64_t bits, int codeBits) {
  constexpr uint64_t kTable = 4096;
  uint64_t codes = bits / static_cast<uint64_t>(std::max(codeBits, 1));
  if (codes <= kTable) return codes * (codes + 1) / 2;
  return kTable * (kTable + 1) / 2 + (codes - kTable) * kTable;
}

void AllocateImage(RawImage& img, const std::string& path, int64_t width, int64_t height, bool bilevel,
                   bool withAlpha, uint64_t workingBytes, bool zeroed) {
  CheckPictureSize(path, width, height);
  // Bilevel rows pack 8 pixels a byte, rounded up (width 10 gives 2 bytes); colour rows take 3
  // bytes a pixel.
  uint64_t stride = bilevel ? (static_cast<uint64_t>(width) + 7) / 8 : static_cast<uint64_t>(width) * 3;
  uint64_t bytes = stride * static_cast<uint64_t>(height);
  uint64_t alphaBytes = withAlpha ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
  // workingBytes is compared first so that the subtraction that follows cannot wrap. The alpha
  // plane takes one byte a pixel.
  if (workingBytes > MaxImageBytes() || bytes + alphaBytes > MaxImageBytes() - workingBytes)
    Fail(path, "image too large (" + SizeText(width, height) + ")");
  img.width = static_cast<int>(width);
  img.height = static_cast<int>(height);
  img.bilevel = bilevel;
  img.alpha.clear();
  // If either allocation fails, both buffers are released, so the picture keeps no half-made
  // buffers.
  if (!img.pixels.Allocate(bytes, zeroed) || !img.alpha.Allocate(alphaBytes, zeroed)) {
    img.pixels.clear();
    img.alpha.clear();
    Fail(path, "not enough memory for the image (" + SizeText(width, height) + ")");
  }
}

// Returns 0 for black then white, 1 for white then black, and -1 for any other pair.
int BlackWhiteOrder(const TRGB& e0, const TRGB& e1) {
  auto black = [](const TRGB& e) { return e.r == 0 && e.g == 0 && e.b == 0; };
  auto white = [](const TRGB& e) { return e.r == 255 && e.g == 255 && e.b == 255; };
  if (black(e0) && white(e1)) return 0;
  if (white(e0) && black(e1)) return 1;
  return -1;
}

int DpiFromPerMetre(double perMetre) {
  // NaN, zero, negative or implausibly large values fall back to 72. Example: 2835 per metre gives
  // 72.01, rounded to 72.
  if (!(perMetre > 0) || perMetre > 1e7) return 72;
  int dpi = static_cast<int>(std::lround(perMetre * 0.0254));
  return dpi > 0 ? dpi : 72;
}

uint32_t PerMetreFromDpi(int dpi) {
  if (dpi <= 0) dpi = 72;
  // Example: 300 dpi gives 11811.02, rounded to 11811 per metre; zero or negative dpi counts as
  // 72.
  return static_cast<uint32_t>(std::lround(dpi / 0.0254));
}

}  // namespace zd::fileio
