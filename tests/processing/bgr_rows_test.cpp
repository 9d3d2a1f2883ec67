// The row kernels over B, G, R pixels: the vector versions against the plain
// arithmetic on every colour, at every width up to a few vector steps and at
// every start offset, so that the remainders and unaligned rows are covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "model/ietypes.h"
#include "processing/bgr_rows.h"
#include "support/pixels.h"

namespace zd {
namespace {

// All 2^24 colours, one a pixel, in a single row (B, G, R).
const std::vector<uint8_t>& EveryColour() {
  static const std::vector<uint8_t> row = [] {
    std::vector<uint8_t> r(size_t(3) << 24);
    for (uint32_t c = 0; c < (1u << 24); ++c) {
      r[3 * c] = uint8_t(c);
      r[3 * c + 1] = uint8_t(c >> 8);
      r[3 * c + 2] = uint8_t(c >> 16);
    }
    return r;
  }();
  return row;
}

constexpr int kColours = 1 << 24;

TEST(BgrRows, GreyAverageOfEveryColour) {
  const std::vector<uint8_t>& src = EveryColour();
  std::vector<uint8_t> row(src.size());
  GreyAverageRow(src.data(), row.data(), kColours);
  for (int c = 0; c < kColours; ++c) {
    const int expected = (src[3 * c] + src[3 * c + 1] + src[3 * c + 2]) / 3;
    ASSERT_TRUE(row[3 * c] == expected && row[3 * c + 1] == expected && row[3 * c + 2] == expected)
        << "colour " << c;
  }
}

TEST(BgrRows, GreyLevelOfEveryColour) {
  std::vector<uint8_t> grey(kColours);
  GreyLevelRow(EveryColour().data(), grey.data(), kColours);
  for (int c = 0; c < kColours; ++c)
    ASSERT_EQ(grey[c], (21 * (c >> 16) + 71 * ((c >> 8) & 255) + 8 * (c & 255)) / 100) << "colour " << c;
}

TEST(BgrRows, ThresholdOfEveryColourAtTheLimits) {
  // 0 and 25600: all white and all black; the others split inside the range.
  for (int limit : {0, 1, 100, 12345, 12800, 25500, 25501, 25600}) {
    std::vector<uint8_t> bits(kColours / 8);
    ThresholdRow(EveryColour().data(), bits.data(), kColours, limit);
    for (int c = 0; c < kColours; ++c) {
      const bool white = 21 * (c >> 16) + 71 * ((c >> 8) & 255) + 8 * (c & 255) >= limit;
      ASSERT_EQ(test::RowBit(bits.data(), c), white) << "colour " << c << " limit " << limit;
    }
  }
}

TEST(BgrRows, CellOfEveryColour) {
  std::vector<uint16_t> cells(kColours);
  CellRow(EveryColour().data(), cells.data(), kColours);
  for (int c = 0; c < kColours; ++c)
    ASSERT_EQ(cells[c], (c >> 19) * 1024 + ((c >> 11) & 31) * 32 + ((c >> 3) & 31)) << "colour " << c;
}

TEST(BgrRows, ChannelSumsOfEveryColour) {
  TChannelSums sums;
  SumChannelsRow(EveryColour().data(), kColours, sums);
  const uint64_t each = uint64_t(255) * 256 / 2 * 65536;  // every value 65536 times
  EXPECT_EQ(sums.b, each);
  EXPECT_EQ(sums.g, each);
  EXPECT_EQ(sums.r, each);
}

// Three different tables, none the identity, so that a byte looked up in
// another channel's table shows.
struct TChannelTables {
  uint8_t b[256], g[256], r[256];
};
const TChannelTables& Tables() {
  static const TChannelTables t = [] {
    TChannelTables t{};
    for (int i = 0; i < 256; ++i) {
      t.b[i] = uint8_t(255 - i);
      t.g[i] = uint8_t(i * 7 + 3);
      t.r[i] = uint8_t((i * i) >> 8 ^ 0x55);
    }
    return t;
  }();
  return t;
}

TEST(BgrRows, ChannelTablesOnEveryColour) {
  const std::vector<uint8_t>& src = EveryColour();
  std::vector<uint8_t> row(src.size());
  MapChannelsRow(src.data(), row.data(), kColours, Tables().b, Tables().g, Tables().r);
  for (size_t i = 0; i < row.size(); i += 3)
    ASSERT_TRUE(row[i] == Tables().b[src[i]] && row[i + 1] == Tables().g[src[i + 1]] &&
                row[i + 2] == Tables().r[src[i + 2]])
        << "pixel " << i / 3;
}

// Widths 0..140 at start offsets 0..3 on random pixels: the dispatching kernel
// equals the plain one byte for byte, writes nothing beyond the row, and sets
// no bit past the last pixel. The point filters give the same row in place
// and into another row.
TEST(BgrRows, EveryWidthAndOffsetEqualsThePlainKernel) {
  std::mt19937 rng(7);
  std::vector<uint8_t> pixels(3 * 150);
  for (uint8_t& b : pixels) b = uint8_t(rng());
  for (int offset = 0; offset < 4; ++offset)
    for (int width = 0; width <= 140; ++width) {
      SCOPED_TRACE(testing::Message() << "width " << width << " offset " << offset);
      const uint8_t* src = pixels.data() + offset;

      std::vector<uint8_t> fast(src, src + 3 * width + 8), plain = fast, apart(fast.size(), 0xAB);
      GreyAverageRow(fast.data(), fast.data(), width);
      GreyAverageRowPlain(plain.data(), plain.data(), width);
      EXPECT_EQ(fast, plain);
      GreyAverageRow(src, apart.data(), width);
      EXPECT_TRUE(std::equal(apart.begin(), apart.begin() + 3 * width, fast.begin()));
      EXPECT_EQ(apart[3 * width], 0xAB);

      std::vector<uint8_t> greyFast(width + 8, 0xAB), greyPlain(width + 8, 0xAB);
      GreyLevelRow(src, greyFast.data(), width);
      GreyLevelRowPlain(src, greyPlain.data(), width);
      EXPECT_EQ(greyFast, greyPlain);

      std::vector<uint8_t> bitsFast((width + 7) / 8 + 4, 0xAB), bitsPlain = bitsFast;
      ThresholdRow(src, bitsFast.data(), width, 9000);
      ThresholdRowPlain(src, bitsPlain.data(), width, 9000);
      EXPECT_EQ(bitsFast, bitsPlain);
      if (width % 8) {
        EXPECT_EQ(bitsFast[width / 8] & (0xFF >> (width % 8)), 0);
      }

      std::vector<uint16_t> cellsFast(width + 8, 0xABCD), cellsPlain = cellsFast;
      CellRow(src, cellsFast.data(), width);
      CellRowPlain(src, cellsPlain.data(), width);
      EXPECT_EQ(cellsFast, cellsPlain);

      std::vector<uint8_t> mappedFast(src, src + 3 * width + 8), mappedPlain = mappedFast;
      std::vector<uint8_t> mappedApart(mappedFast.size(), 0xAB);
      MapChannelsRow(mappedFast.data(), mappedFast.data(), width, Tables().b, Tables().g, Tables().r);
      MapChannelsRowPlain(mappedPlain.data(), mappedPlain.data(), width, Tables().b, Tables().g, Tables().r);
      EXPECT_EQ(mappedFast, mappedPlain);
      MapChannelsRow(src, mappedApart.data(), width, Tables().b, Tables().g, Tables().r);
      EXPECT_TRUE(std::equal(mappedApart.begin(), mappedApart.begin() + 3 * width, mappedFast.begin()));
      EXPECT_EQ(mappedApart[3 * width], 0xAB);

      TChannelSums sumFast, sumPlain;
      SumChannelsRow(src, width, sumFast);
      SumChannelsRowPlain(src, width, sumPlain);
      EXPECT_TRUE(sumFast.b == sumPlain.b && sumFast.g == sumPlain.g && sumFast.r == sumPlain.r);
    }
}

// The plain kernels are the fallback on processors without AVX2: they too must
// give the arithmetic's result on every colour.
TEST(BgrRows, PlainKernelsOnEveryColour) {
  std::vector<uint8_t> fast = EveryColour(), plain = EveryColour();
  GreyAverageRow(fast.data(), fast.data(), kColours);
  GreyAverageRowPlain(plain.data(), plain.data(), kColours);
  EXPECT_TRUE(fast == plain);
  std::vector<uint8_t> greyFast(kColours), greyPlain(kColours);
  GreyLevelRow(EveryColour().data(), greyFast.data(), kColours);
  GreyLevelRowPlain(EveryColour().data(), greyPlain.data(), kColours);
  EXPECT_TRUE(greyFast == greyPlain);
  std::vector<uint8_t> bitsFast(kColours / 8), bitsPlain(kColours / 8);
  ThresholdRow(EveryColour().data(), bitsFast.data(), kColours, 12345);
  ThresholdRowPlain(EveryColour().data(), bitsPlain.data(), kColours, 12345);
  EXPECT_TRUE(bitsFast == bitsPlain);
  std::vector<uint16_t> cellsFast(kColours), cellsPlain(kColours);
  CellRow(EveryColour().data(), cellsFast.data(), kColours);
  CellRowPlain(EveryColour().data(), cellsPlain.data(), kColours);
  EXPECT_TRUE(cellsFast == cellsPlain);
}

}  // namespace
}  // namespace zd
