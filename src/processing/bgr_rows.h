// Row kernels over 24-bit pixels (bytes B, G, R), shared by the point filters,
// the thresholds and the mean colour. Each has a plain version and a version
// that separates the three channels of 32 pixels at a time with AVX2 byte
// shuffles; the dispatching one picks the second when the processor has AVX2.
// All of them give exactly the same bytes.
#pragma once

#include <cstdint>

namespace zd {

// True when the processor runs AVX2 instructions and ZD_NO_AVX2 is not set.
bool CpuHasAvx2();
// True when the processor runs AVX-512BW instructions (and AVX2), and neither
// ZD_NO_AVX512 nor ZD_NO_AVX2 is set.
bool CpuHasAvx512bw();
// True when the AVX2 code with fused multiply-add runs on this processor
// (ZD_NO_AVX2 turns it off, for the tests of the plain code).
bool CpuHasAvx2Fma();
// True when, besides, AVX-512 with byte permutes (VBMI) runs on this processor
// (ZD_NO_AVX512 turns it off, for the tests of the AVX2 code).
bool CpuHasAvx512Vbmi();

// The point filters read one row and write another, which may be the same row
// (in place) but must not otherwise overlap it.

// Every pixel becomes the grey (B + G + R) div 3 in all three channels.
void GreyAverageRow(const uint8_t* bgr, uint8_t* out, int width);
void GreyAverageRowPlain(const uint8_t* bgr, uint8_t* out, int width);

// Every byte through its channel's table: blue through tb, green through tg,
// red through tr. With AVX-512 VBMI, 64 pixels take 36 table look-ups of 64
// bytes each.
void MapChannelsRow(const uint8_t* bgr, uint8_t* out, int width, const uint8_t tb[256], const uint8_t tg[256],
                    const uint8_t tr[256]);
void MapChannelsRowPlain(const uint8_t* bgr, uint8_t* out, int width, const uint8_t tb[256],
                         const uint8_t tg[256], const uint8_t tr[256]);

// grey[x] = the grey level (21 R + 71 G + 8 B) div 100 of pixel x.
void GreyLevelRow(const uint8_t* bgr, uint8_t* grey, int width);
void GreyLevelRowPlain(const uint8_t* bgr, uint8_t* grey, int width);

// A 1-bit row, the leftmost pixel in the most significant bit: a pixel is 1
// (white) when its weighted sum 21 R + 71 G + 8 B reaches `limit` (0..25600).
// The unused low bits of the last byte are 0.
void ThresholdRow(const uint8_t* bgr, uint8_t* bits, int width, int limit);
void ThresholdRowPlain(const uint8_t* bgr, uint8_t* bits, int width, int limit);

// cells[x] = the 5-bit colour cell of pixel x: (R >> 3) * 1024 + (G >> 3) * 32
// + (B >> 3).
void CellRow(const uint8_t* bgr, uint16_t* cells, int width);
void CellRowPlain(const uint8_t* bgr, uint16_t* cells, int width);

// Adds each channel's sum over the row to sums (B, G, R). A row of up to 2^23
// pixels is summed exactly.
struct TChannelSums {
  uint64_t b = 0, g = 0, r = 0;
};
void SumChannelsRow(const uint8_t* bgr, int width, TChannelSums& sums);
void SumChannelsRowPlain(const uint8_t* bgr, int width, TChannelSums& sums);

}  // namespace zd
