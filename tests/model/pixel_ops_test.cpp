// Fill, FillRect, Resize, MoveRegion, CopyRectTo with its clipping rule, and
// MergeAlphaRectTo.
#include <gtest/gtest.h>

#include "model/model_fixtures.h"

namespace zd {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Fill, SetsEveryPixelAndFull) {
  struct Case {
    TIEPixelFormat format;
    double value;
    Bytes pixel;
    // `full` is true only where every pixel ends at its format's maximum: 1, 255 or white.
    // `Full()` must report exactly that.
    bool full;
  } cases[] = {
      {ie1g, 1, {1}, true},           {ie1g, 0, {0}, false},          {ie1g, -0.7, {0}, false},
      {ie8g, 255, {255}, true},       {ie8g, 254, {254}, false},      {ie8g, 255.9, {255}, true},
      {ie8g, 0x1FE, {0xFE}, false},   {ie8p, 3, {3}, false},
      {ie24RGB, 0xFFFFFF, {255, 255, 255}, true},
      {ie24RGB, 0x0000FF, {0, 0, 255}, false},  // red in the low byte, stored blue, green, red
      {ie24RGB, 0x123456, {0x12, 0x34, 0x56}, false},
      {ie24RGB, 0x1FFFFFF, {255, 255, 255}, true},
  };
  for (const Case& c : cases) {
    for (bool file : {false, true}) {
      TIEBitmap b;
      // A minimum file size of 0 puts the rows in a file, so Fill is checked in both memory and
      // file storage.
      if (file) b.SetMinFileSize(0);
      b.Allocate(13, 3, c.format);
      // Setting the opposite flag first makes Fill prove that it sets Full both on and off.
      b.SetFull(!c.full);
      b.Fill(c.value);
      SCOPED_TRACE(std::to_string(c.format) + " value " + std::to_string(c.value) + (file ? " file" : ""));
      EXPECT_EQ(b.Full(), c.full);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(test::PixelBytes(b, x, y), c.pixel) << x << "," << y;
      // After Fill, the bitmap's access is set to read and write.
      EXPECT_EQ(b.Access(), iedRead | iedWrite);
    }
  }
}

TEST(Fill, GreyFillCoversThePadding) {
  // A 5-pixel grey row takes ((5*8 + 31) / 32) * 4 = 8 bytes. Byte 7 of row 1 is padding, and Fill
  // covers it too.
  TIEBitmap b(5, 2, ie8g);
  b.Fill(7);
  EXPECT_EQ(b.Scanline(1)[7], 7);
}

TEST(FillRect, ClampsToTheImageAndLeavesFull) {
  TIEBitmap b(1000, 1000, ie24RGB);
  b.Fill(0);
  b.SetFull(false);
  b.FillRect(0, 0, 1000, 1000, clWhite);
  // FillRect does not update the Full flag even when it whitens the whole image; SyncFull
  // recomputes it from the pixels.
  EXPECT_FALSE(b.Full());
  b.SyncFull();
  EXPECT_TRUE(b.Full());
}

TEST(FillRect, InclusiveRectanglePerFormat) {
  struct Case {
    TIEPixelFormat format;
    double value;
    Bytes inside, outside;
  } cases[] = {
      {ie1g, 1, {1}, {0}},
      {ie8g, 200, {200}, {0}},
      {ie24RGB, 0x0A0B0C, {0x0A, 0x0B, 0x0C}, {0, 0, 0}},
      {ie32RGB, 0x0A0B0C, {0x0A, 0x0B, 0x0C, 0x77}, {0, 0, 0, 0x77}},  // the fourth byte is left
  };
  for (const Case& c : cases) {
    TIEBitmap b(13, 6, c.format);
    // The fourth byte is preset to 0x77 so the test can show that FillRect leaves it alone.
    if (c.format == ie32RGB)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 13; ++x) test::SetPixelBytes(b, x, y, {0, 0, 0, 0x77});
    // The corners are inclusive, and y = -2 is clamped to 0, so x 3..10 and y 0..2 are filled.
    b.FillRect(3, -2, 10, 2, c.value);
    b.FillRect(5, 5, 4, 5, c.value);   // x2 < x1: nothing
    b.FillRect(0, 5, 12, 4, c.value);  // y2 < y1: nothing
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x) {
        const bool in = x >= 3 && x <= 10 && y <= 2;
        ASSERT_EQ(test::PixelBytes(b, x, y), in ? c.inside : c.outside) << int(c.format) << " " << x << "," << y;
      }
  }
}

// A source whose pixels all differ: grey value 1 + x + 16 y.
void Numbered(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.Scanline(y)[x] = static_cast<uint8_t>(1 + x + 16 * y);
}

// The first six numbers are the call's arguments, and the last six are the clipped result that is
// expected.
struct ClipCase {
  const char* name;
  int srcX, srcY, dstX, dstY, w, h;
  // Expected: the source block at (sx, sy) lands at (dx, dy), ew x eh pixels.
  int sx, sy, dx, dy, ew, eh;
};
// Source 10 x 4, destination 8 x 5.
const ClipCase kClipCases[] = {
    {"inside", 1, 1, 2, 2, 3, 2, 1, 1, 2, 2, 3, 2},
    {"negative DstX skips source columns", 0, 0, -5, 0, 10, 2, 5, 0, 0, 0, 5, 2},
    {"negative DstY skips source rows", 2, 0, 1, -2, 3, 4, 2, 2, 1, 0, 3, 2},
    {"runs past the source", 7, 2, 0, 0, 9, 9, 7, 2, 0, 0, 3, 2},
    {"runs past the destination", 0, 0, 6, 3, 10, 4, 0, 0, 6, 3, 2, 2},
    {"partly left of and above the destination", 2, 1, -1, -1, 4, 3, 3, 2, 0, 0, 3, 2},
    {"negative SrcX starts at column 0", -3, 0, 0, 0, 4, 1, 0, 0, 0, 0, 4, 1},
    // A rectangle wholly outside either bitmap copies nothing.
    {"DstX past the destination", 0, 0, 20, 0, 3, 1, 0, 0, 0, 0, 0, 0},
    {"right of the destination", 0, 0, 8, 1, 3, 2, 0, 0, 0, 0, 0, 0},
    {"below the destination", 1, 0, 2, 5, 3, 2, 0, 0, 0, 0, 0, 0},
    {"left of the destination", 0, 0, -3, 1, 3, 2, 0, 0, 0, 0, 0, 0},
    {"above the destination", 0, 0, 2, -2, 3, 2, 0, 0, 0, 0, 0, 0},
    {"nothing left", 0, 0, -10, 0, 10, 1, 0, 0, 0, 0, 0, 0},
    {"SrcX past the source", 10, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0},
    {"SrcY past the source", 0, 4, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0},
    {"negative DstX skips the whole source", 0, 0, -12, 0, 15, 1, 0, 0, 0, 0, 0, 0},
};

TEST(CopyRectTo, ClippingRuleForEveryFormatPair) {
  struct FormatPair {
    TIEPixelFormat from, to;
  } pairs[] = {{ie8g, ie8g}, {ie24RGB, ie24RGB}, {ie1g, ie1g}, {ie1g, ie24RGB}, {ie32RGB, ie32RGB}};
  for (const FormatPair& fp : pairs) {
    for (const ClipCase& c : kClipCases) {
      TIEBitmap numbered(10, 4, ie8g);
      Numbered(numbered);
      // The source in its format: bits from the numbers' lowest bit, colours from them.
      TIEBitmap src(10, 4, fp.from), dst(8, 5, fp.to);
      auto sourcePixel = [&](int x, int y) -> Bytes {
        const uint8_t v = numbered.Scanline(y)[x];
        // A 1-bit source takes the lowest bit of each number, so neighbouring pixels alternate.
        if (fp.from == ie1g) return {uint8_t(v & 1)};
        if (fp.from == ie8g) return {v};
        if (fp.from == ie24RGB) return {v, uint8_t(v + 1), uint8_t(v + 2)};
        return {v, uint8_t(v + 1), uint8_t(v + 2), uint8_t(v + 3)};
      };
      auto asDest = [&](Bytes p) -> Bytes {
        // A 1-bit to 24-bit copy expands each bit to black or white.
        if (fp.from == ie1g && fp.to == ie24RGB) return Bytes(3, p[0] ? 255 : 0);
        return p;
      };
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) test::SetPixelBytes(src, x, y, sourcePixel(x, y));
      src.CopyRectTo(dst, c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h);
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(fp.from) + "->" + std::to_string(fp.to));
      // The untouched background is all zero bytes: one byte per pixel for 1-bit and grey, three
      // or four for colour.
      const Bytes zero = asDest(Bytes(static_cast<size_t>(std::max(1, dst.BitCount() / 8)), 0));
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool in = x >= c.dx && x < c.dx + c.ew && y >= c.dy && y < c.dy + c.eh;
          // Inside the expected block, destination (x, y) shows source (sx + x - dx, sy + y - dy).
          const Bytes expected = in ? asDest(sourcePixel(c.sx + x - c.dx, c.sy + y - c.dy)) : zero;
          ASSERT_EQ(test::PixelBytes(dst, x, y), expected) << x << "," << y;
        }
    }
  }
}

TEST(CopyRectTo, UnlistedPairsCopyNothing) {
  TIEBitmap src(4, 4, ie8g), dst(4, 4, ie24RGB);
  src.Fill(200);
  src.CopyRectTo(dst, 0, 0, 0, 0, 4, 4);
  // Grey to 24-bit is not a copy pair, so all 4*4*3 = 48 destination bytes stay zero.
  EXPECT_EQ(test::Pixels(dst), Bytes(48, 0));
}

TEST(CopyRectTo, OneBitSpansAtEveryBitOffset) {
  // Copies between unaligned columns must move every bit, not just whole bytes.
  for (int sx = 0; sx < 9; ++sx)
    for (int dx = 0; dx < 9; ++dx) {
      TIEBitmap src(40, 1, ie1g), dst(40, 1, ie1g);
      for (int x = 0; x < 40; ++x) test::SetPixelBytes(src, x, 0, {uint8_t((x * 7 + x / 3) % 3 == 0)});
      // The destination starts all 1. Copied zeros then show, and any bit outside the span must
      // still read 1.
      dst.Fill(1);
      src.CopyRectTo(dst, sx, 0, dx, 0, 21, 1);
      for (int x = 0; x < 40; ++x) {
        const Bytes expected = (x >= dx && x < dx + 21) ? test::PixelBytes(src, sx + x - dx, 0) : Bytes{1};
        ASSERT_EQ(test::PixelBytes(dst, x, 0), expected) << "sx " << sx << " dx " << dx << " x " << x;
      }
    }
}

TEST(MoveRegion, OverlappingMoveWithFilledSource) {
  TIEBitmap b(10, 4, ie8g);
  Numbered(b);
  TIEBitmap original;
  original.Assign(b);
  // The inclusive source (1..5, 0..2) is filled with 0xEE, and its old content lands at (3, 1).
  // The two overlap, so the moved pixels must win where they meet, with an offset of (2, 1).
  b.MoveRegion(1, 0, 5, 2, 3, 1, 0xEE, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      uint8_t expected = original.Scanline(y)[x];
      if (x >= 1 && x <= 5 && y <= 2) expected = 0xEE;
      if (x >= 3 && x <= 7 && y >= 1 && y <= 3) expected = original.Scanline(y - 1)[x - 2];
      ASSERT_EQ(b.Scanline(y)[x], expected) << x << "," << y;
    }
}

TEST(Resize, TwoByTwoToThreeByThreeTopLeft) {
  TIEBitmap b(2, 2, ie24RGB);
  test::SetPixelBytes(b, 0, 0, {1, 2, 3});
  test::SetPixelBytes(b, 1, 0, {4, 5, 6});
  test::SetPixelBytes(b, 0, 1, {7, 8, 9});
  test::SetPixelBytes(b, 1, 1, {10, 11, 12});
  b.AlphaChannel()->Fill(17);
  b.Resize(3, 3, clWhite, 255, iehLeft, ievTop);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(test::PixelBytes(b, 1, 1), (Bytes{10, 11, 12}));
  EXPECT_EQ(test::PixelBytes(b, 0, 0), (Bytes{1, 2, 3}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(test::PixelBytes(b, 2, i), (Bytes{255, 255, 255}));
    EXPECT_EQ(test::PixelBytes(b, i, 2), (Bytes{255, 255, 255}));
    // New columns and rows get both the white background and the given alpha, 255.
    EXPECT_EQ(b.AlphaChannel()->Scanline(i)[2], 255);
    EXPECT_EQ(b.AlphaChannel()->Scanline(2)[i], 255);
  }
  EXPECT_EQ(b.AlphaChannel()->Scanline(1)[1], 17);
}

TEST(Resize, BitmapWithoutPixelsBecomesAFilledCanvas) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  // Allocate returns false for 0 x 0 but records the format, so Resize builds a 24-bit canvas
  // filled entirely with the background.
  ASSERT_FALSE(b.Allocate(0, 0, ie24RGB));  // no pixels, the format is kept
  b.Resize(3, 2, 0x0A0B0C, 255, iehCenter, ievCenter);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(test::PixelBytes(b, x, y), (Bytes{0x0A, 0x0B, 0x0C})) << x << "," << y;
}

TEST(Resize, AlignmentsPlaceTheOldContent) {
  struct Case {
    int w, h;
    TIEHAlign ha;
    TIEVAlign va;
  } cases[] = {{7, 3, iehCenter, ievCenter}, {9, 8, iehRight, ievBottom}, {3, 2, iehCenter, ievBottom},
               {4, 7, iehRight, ievTop},     {12, 2, iehLeft, ievCenter}, {6, 4, iehLeft, ievTop}};
  // The alignment is compared as an integer: 1 is read as centre (half the difference) and 2 as
  // right or bottom (the whole difference). Anything else places the content at 0.
  auto offset = [](int align, int diff) { return align == 1 ? diff / 2 : (align == 2 ? diff : 0); };
  for (const Case& c : cases) {
    TIEBitmap b(6, 4, ie8g);
    Numbered(b);
    b.AlphaChannel()->Fill(50);
    TIEBitmap original;
    original.Assign(b);
    b.Resize(c.w, c.h, 0xF0, 0xA0, c.ha, c.va);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    // New pixel (x, y) shows old pixel (x - ox, y - oy) where that exists.
    const int ox = c.w >= 6 ? offset(c.ha, c.w - 6) : -offset(c.ha, 6 - c.w);
    const int oy = c.h >= 4 ? offset(c.va, c.h - 4) : -offset(c.va, 4 - c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const int px = x - ox, py = y - oy;
        const bool old = px >= 0 && px < 6 && py >= 0 && py < 4;
        ASSERT_EQ(b.Scanline(y)[x], old ? original.Scanline(py)[px] : 0xF0) << x << "," << y;
        // Old pixels keep alpha 50, and new ones get 0xA0 next to the 0xF0 background.
        ASSERT_EQ(b.AlphaChannel()->Scanline(y)[x], old ? 50 : 0xA0) << x << "," << y;
      }
  }
}

TEST(MergeAlphaRectTo, ClipsLikeCopyRectToAndMakesNoAlphaChannelForNothing) {
  for (const ClipCase& c : kClipCases) {
    for (bool destHasAlpha : {true, false}) {
      TIEBitmap src(10, 4, ie24RGB), dst(8, 5, ie24RGB);
      Numbered(*src.AlphaChannel());
      if (destHasAlpha) dst.AlphaChannel()->Fill(0);
      src.MergeAlphaRectTo(dst, c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h);
      SCOPED_TRACE(std::string(c.name) + (destHasAlpha ? "" : ", destination without alpha channel"));
      const bool nothing = c.ew == 0 || c.eh == 0;
      // An alpha channel is created only when the clipped block is not empty.
      ASSERT_EQ(dst.HasAlphaChannel(), destHasAlpha || !nothing);
      if (!dst.HasAlphaChannel()) continue;
      // A newly created alpha channel starts at 255. Since the result is the maximum, every merged
      // value there stays 255.
      const uint8_t outside = destHasAlpha ? 0 : 255;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool in = x >= c.dx && x < c.dx + c.ew && y >= c.dy && y < c.dy + c.eh;
          const uint8_t from = in ? src.AlphaChannel()->Scanline(c.sy + y - c.dy)[c.sx + x - c.dx] : 0;
          const uint8_t merged = std::max(outside, from);
          ASSERT_EQ(dst.AlphaChannel()->Scanline(y)[x], merged) << x << "," << y;
        }
    }
  }
}

TEST(MergeAlphaRectTo, KeepsTheMaximumAndClipsLikeCopyRectTo) {
  TIEBitmap src(4, 2, ie24RGB), dst(4, 2, ie24RGB);
  src.AlphaChannel()->Fill(100);
  dst.AlphaChannel()->Fill(200);
  const uint8_t srcRow[4] = {10, 120, 90, 255}, dstRow[4] = {50, 100, 150, 200};
  std::copy(srcRow, srcRow + 4, src.AlphaChannel()->Scanline(0));
  std::copy(dstRow, dstRow + 4, dst.AlphaChannel()->Scanline(0));
  src.MergeAlphaRectTo(dst, 0, 0, -1, 0, 4, 1);  // source columns 1..3 onto 0..2
  const uint8_t* merged = dst.AlphaChannel()->Scanline(0);
  // Source columns 1..3 (120, 90, 255) meet the destination's (50, 100, 150): the maxima are 120,
  // 100 and 255, and column 3 keeps 200.
  EXPECT_EQ((Bytes{merged[0], merged[1], merged[2], merged[3]}), (Bytes{120, 100, 255, 200}));
  EXPECT_EQ(dst.AlphaChannel()->Scanline(1)[0], 200);  // outside the rectangle
  TIEBitmap fresh(4, 2, ie24RGB);  // alpha channels are created when missing
  src.MergeAlphaRectTo(fresh, 0, 0, 0, 0, 4, 2);
  ASSERT_TRUE(fresh.HasAlphaChannel());
  // The created channel starts at 255, so merging 100 into it gives 255.
  EXPECT_EQ(fresh.AlphaChannel()->Scanline(1)[1], 255);
  // Both orders give 200, which shows the merge is a maximum and not a copy.
  for (auto [from, onto] : {std::pair{100, 200}, std::pair{200, 100}}) {
    TIEBitmap a(2, 2, ie24RGB), b(2, 2, ie24RGB);
    a.AlphaChannel()->Fill(from);
    b.AlphaChannel()->Fill(onto);
    a.MergeAlphaRectTo(b, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(test::Pixels(*b.AlphaChannel()), Bytes(4, 200)) << from << " onto " << onto;
  }
}

}  // namespace
}  // namespace zd
