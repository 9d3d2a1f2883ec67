// The same sequence of operations gives the same pixels, DIB and RAW record in
// every place the rows can live: one memory block, fragments, a temporary file
// and the platform surface.
#include <gtest/gtest.h>

#include <functional>

#include "model/model_fixtures.h"

namespace zd {
namespace {

using test::Store;
using Step = std::function<void(TIEBitmap&)>;

// A named run of steps applied in order to a bitmap that starts at the given size and format.
struct Sequence {
  const char* name;
  int width, height;
  TIEPixelFormat format;
  std::vector<std::pair<const char*, Step>> steps;
};

// The buffer is sized by CalcRAWSize and filled with a null stream, so the RAW record of every
// store can be compared byte for byte.
std::vector<uint8_t> Raw(TIEBitmap& b) {
  std::vector<uint8_t> raw(static_cast<size_t>(b.CalcRAWSize()));
  b.SaveRAWToBufferOrStream(raw.data(), nullptr);
  return raw;
}

const std::vector<Sequence>& Sequences() {
  // The sequences are built once on the first call and shared by every store in the test.
  static const std::vector<Sequence> sequences = {
      {"colour",
       37,
       23,
       ie24RGB,
       {
           {"pattern", [](TIEBitmap& b) { test::FillPattern(b, 3); }},
           {"FillRect", [](TIEBitmap& b) { b.FillRect(3, 4, 20, 10, 0x102030); }},
           {"CopyRectTo from memory",
            [](TIEBitmap& b) {
              TIEBitmap other(15, 9, ie24RGB);
              test::FillPattern(other, 11);
              // A destination x of -3 skips the first 3 columns of the 12-wide source block, under
              // CopyRectTo's clipping rule.
              other.CopyRectTo(b, 2, 1, -3, 5, 12, 12);
            }},
           {"CopyRectTo to memory and back",
            [](TIEBitmap& b) {
              TIEBitmap other(15, 9, ie24RGB);
              // The 15 x 9 block at (20, 10) fits inside the 37 x 23 image: 35 ≤ 37 and 19 ≤ 23.
              // It is copied back shifted by one pixel.
              b.CopyRectTo(other, 20, 10, 0, 0, 15, 9);
              other.CopyRectTo(b, 0, 0, 1, 1, 15, 9);
            }},
           {"MoveRegion", [](TIEBitmap& b) { b.MoveRegion(0, 0, 10, 10, 5, 5, 0x777777, true); }},
           {"alpha", [](TIEBitmap& b) { b.AlphaChannel()->FillRect(2, 2, 30, 8, 90); }},
           {"Resize centre/bottom",
            [](TIEBitmap& b) { b.Resize(45, 30, clWhite, 128, iehCenter, ievBottom); }},
           {"Width", [](TIEBitmap& b) { b.SetWidth(40); }},
           {"Height", [](TIEBitmap& b) { b.SetHeight(27); }},
           {"merge alpha", [](TIEBitmap& b) { b.RemoveAlphaChannel(true, clGray); }},
           {"to grey", [](TIEBitmap& b) { b.SetPixelFormat(ie8g); }},
           {"grey FillRect", [](TIEBitmap& b) { b.FillRect(-5, 20, 12, 40, 33); }},
           {"to colour", [](TIEBitmap& b) { b.SetPixelFormat(ie24RGB); }},
           {"Resize shrink right", [](TIEBitmap& b) { b.Resize(31, 20, 0, 255, iehRight, ievCenter); }},
           {"Fill", [](TIEBitmap& b) { b.Fill(0x00FF00); }},
       }},
      {"bilevel",
       29,
       11,
       ie1g,
       {
           {"pattern", [](TIEBitmap& b) { test::FillPattern(b, 5); }},
           {"FillRect", [](TIEBitmap& b) { b.FillRect(3, 2, 17, 6, 1); }},
           {"MoveRegion", [](TIEBitmap& b) { b.MoveRegion(1, 0, 20, 5, 6, 3, 0, true); }},
           {"Resize", [](TIEBitmap& b) { b.Resize(35, 14, 1, 255, iehLeft, ievTop); }},
           {"merge alpha into another",
            [](TIEBitmap& b) {
              TIEBitmap other(10, 10, ie1g);
              other.AlphaChannel()->Fill(200);
              // The 10 x 10 block at (30, -4) overlaps the 35 x 14 bitmap only in columns 30..34
              // and rows 0..5. b's alpha channel is created if it is missing.
              other.MergeAlphaRectTo(b, 0, 0, 30, -4, 10, 10);
            }},
           // (a conversion drops the alpha channel except on the surface: tested on its own)
           {"drop alpha", [](TIEBitmap& b) { b.RemoveAlphaChannel(false); }},
           {"to colour", [](TIEBitmap& b) { b.SetPixelFormat(ie24RGB); }},
       }},
  };
  return sequences;
}

TEST(Locations, SameOperationsSamePixelsEverywhere) {
  // Memory is left out because the reference is always built there, and every other store is
  // compared against it.
  const Store stores[] = {Store::Fragments, Store::File, Store::Surface};
  for (const Sequence& seq : Sequences()) {
    for (Store store : stores) {
      test::SettingsGuard guard;
      TIEBitmap reference, b;
      test::AllocateIn(store, b, seq.width, seq.height, seq.format);
      test::AllocateIn(Store::Memory, reference, seq.width, seq.height, seq.format);
      // The reference must be a single block, so that it serves as the plain baseline.
      ASSERT_EQ(reference.FragmentCount(), 0);
      if (store == Store::Fragments) {
        // These guards make sure the fragmented and file stores really ended up where they were
        // meant to be, and did not fall back to one memory block.
        ASSERT_GT(b.FragmentCount(), 0);
      }
      if (store == Store::File) {
        ASSERT_EQ(b.Location(), ieFile);
      }
      for (const auto& [name, step] : seq.steps) {
        // Both bitmaps get the same step before any comparison, so a difference points at that
        // step's name in the trace.
        step(reference);
        step(b);
        SCOPED_TRACE(std::string(seq.name) + " in " + test::StoreName(store) + " after " + name);
        ASSERT_EQ(b.Width(), reference.Width());
        ASSERT_EQ(b.Height(), reference.Height());
        ASSERT_EQ(b.PixelFormat(), reference.PixelFormat());
        ASSERT_EQ(test::Pixels(b), test::Pixels(reference));
        ASSERT_EQ(b.HasAlphaChannel(), reference.HasAlphaChannel());
        if (b.HasAlphaChannel()) {
          ASSERT_EQ(test::Pixels(*b.AlphaChannel()), test::Pixels(*reference.AlphaChannel()));
        }
        // Comparing the DIB and RAW output also covers headers and row layout, not only the pixel
        // bytes.
        ASSERT_EQ(b.CreateDIB(), reference.CreateDIB());
        ASSERT_EQ(Raw(b), Raw(reference));
      }
    }
  }
}

}  // namespace
}  // namespace zd
