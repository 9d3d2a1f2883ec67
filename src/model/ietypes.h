// Basic types of the image model: pixel formats, storage locations, colours and
// the grey level that every part of the program computes the same way.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zd {

enum TIEPixelFormat : uint8_t {
  ienull = 0,
  ie1g = 1,
  ie8p = 2,
  ie8g = 3,
  ie16g = 4,
  ie24RGB = 5,
  ie32f = 6,
  ieCMYK = 7,
  ie48RGB = 8,
  ieCIELab = 9,
  ie32RGB = 10,
};

// A set of pixel formats: bit n stands for the format of value n. Empty = all.
using TIEPixelFormatSet = uint16_t;
constexpr TIEPixelFormatSet PixelFormatSet(std::initializer_list<TIEPixelFormat> formats) {
  TIEPixelFormatSet s = 0;
  for (auto f : formats) s = static_cast<TIEPixelFormatSet>(s | (1u << f));
  return s;
}
constexpr bool InSet(TIEPixelFormatSet set, TIEPixelFormat f) { return (set >> f) & 1u; }

enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };
enum TIEBitmapOrigin : uint8_t { ieboBOTTOMLEFT = 0, ieboTOPLEFT = 1 };
enum TIEDitherMethod : uint8_t { ieOrdered = 0, ieThreshold = 1 };
enum TIEMemoryAllocator : uint8_t { iemaRuntime = 0, iemaSystem = 1, iemaAuto = 2 };
enum TIEHAlign : uint8_t { iehLeft = 0, iehCenter = 1, iehRight = 2 };
enum TIEVAlign : uint8_t { ievTop = 0, ievCenter = 1, ievBottom = 2 };

// Directions the file location honours when a row is mapped and released.
enum TIEDataAccess : uint8_t { iedRead = 1, iedWrite = 2 };
using TIEDataAccessSet = uint8_t;

// A colour number: red in the low byte, then green, then blue (0x00BBGGRR).
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr uint8_t ColorRed(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t ColorGreen(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t ColorBlue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr TColor MakeColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

// One palette entry, stored blue, green, red.
struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};

// Bits per pixel and channel count of each format.
int BitsPerPixelOf(TIEPixelFormat f);
int ChannelsOf(TIEPixelFormat f);

// Grey level of a colour pixel, with the weights fixed at start-up (they add up
// to 100): (21 R + 71 G + 8 B) div 100.
inline constexpr int kGreyWeightRed = 21;
inline constexpr int kGreyWeightGreen = 71;
inline constexpr int kGreyWeightBlue = 8;
// 100 times the grey level before the division: 21 R + 71 G + 8 B.
constexpr int GreyWeightedSum(int r, int g, int b) {
  return kGreyWeightRed * r + kGreyWeightGreen * g + kGreyWeightBlue * b;
}
constexpr uint8_t GreyLevel(int r, int g, int b) {
  return static_cast<uint8_t>(GreyWeightedSum(r, g, b) / 100);
}

// One pixel of a 1-bit row: the leftmost pixel is the most significant bit of
// the first byte, a set bit is white.
constexpr bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
constexpr void SetBit(uint8_t* row, int x, bool white) {
  const auto mask = static_cast<uint8_t>(0x80u >> (x & 7));
  if (white)
    row[x >> 3] |= mask;
  else
    row[x >> 3] &= static_cast<uint8_t>(~mask);
}

// Bit-expansion table: entry b holds eight 3-byte pixels, the first for the most
// significant bit of b, white (255,255,255) for a set bit and black for a clear one.
const uint8_t* BitExpansionEntry(uint8_t b);  // 24 bytes
// Expands a 1-bit row of `width` pixels into 24-bit pixels: whole table entries for
// the full bytes and the first (width mod 8) pixels of the entry of the last byte.
void ExpandBitsTo24(const uint8_t* src, uint8_t* dst, int width);

// Round half to even, as every rounding of this program does.
double RoundHalfEven(double v);
inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace zd
