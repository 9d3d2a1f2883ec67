// Per-format tables, the bit-expansion table that turns a 1-bit row into 24-bit
// black and white pixels eight at a time, and round-half-to-even.
#include "model/ietypes.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zd {

namespace {

constexpr int kBits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kChannels[] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

using ExpansionTable = std::array<std::array<uint8_t, 24>, 256>;

constexpr ExpansionTable BuildExpansionTable() {
  ExpansionTable t{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit) {
      const uint8_t v = (b & (0x80 >> bit)) ? 255 : 0;
      t[b][bit * 3] = t[b][bit * 3 + 1] = t[b][bit * 3 + 2] = v;
    }
  return t;
}

constexpr ExpansionTable kExpansion = BuildExpansionTable();

}  // namespace

int BitsPerPixelOf(TIEPixelFormat f) { return f <= ie32RGB ? kBits[f] : 0; }
int ChannelsOf(TIEPixelFormat f) { return f <= ie32RGB ? kChannels[f] : 0; }

const uint8_t* BitExpansionEntry(uint8_t b) { return kExpansion[b].data(); }

void ExpandBitsTo24(const uint8_t* src, uint8_t* dst, int width) {
  if (width <= 0) return;
  const int full = width / 8;
  for (int i = 0; i < full; ++i, dst += 24) std::memcpy(dst, kExpansion[src[i]].data(), 24);
  const int rest = width % 8;
  if (rest) std::memcpy(dst, kExpansion[src[full]].data(), static_cast<size_t>(rest) * 3);
}

double RoundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  const double r = std::round(v);  // half away from zero
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return r;
}

}  // namespace zd
