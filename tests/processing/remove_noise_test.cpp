// RemoveNoise: specks go, blocks and one-pixel lines stay, the outer frame is
// never touched, and the result equals the plain reference on real outlines.
#include <gtest/gtest.h>

#include <random>

#include "processing/ieimageproc.h"
#include "reference_filters.h"
#include "test_images.h"

namespace zd::test {
namespace {

BitImage RemoveNoise(const BitImage& img, int iterations, bool invert) {
  TIEImageProc proc;
  WriteTo(img, *proc.AttachedIEBitmap());
  proc.RemoveNoise(iterations, invert);
  return ReadBits(*proc.AttachedIEBitmap());
}

// A picture from rows of text: '#' white, '.' black.
BitImage FromText(const std::vector<std::string>& rows) {
  BitImage img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) img.At(x, y) = rows[y][x] == '#';
  return img;
}

TEST(RemoveNoise, Shapes) {
  struct Case {
    const char* name;
    int iterations;
    bool invert;
    std::vector<std::string> in, out;
  };
  const std::vector<Case> cases = {
      {"white speck on black goes in the first pass", 1, false,
       {".......", ".......", "...#...", ".......", "......."},
       {".......", ".......", ".......", ".......", "......."}},
      {"black speck on white stays with one pass", 1, false,
       {"#######", "#######", "###.###", "#######", "#######"},
       {"#######", "#######", "###.###", "#######", "#######"}},
      {"black speck on white goes in the second pass", 2, false,
       {"#######", "#######", "###.###", "#######", "#######"},
       {"#######", "#######", "#######", "#######", "#######"}},
      {"inverted: black speck goes in the first pass", 1, true,
       {"#######", "#######", "###.###", "#######", "#######"},
       {"#######", "#######", "#######", "#######", "#######"}},
      {"2 x 2 white block stays", 10, false,
       {"......", "......", "..##..", "..##..", "......", "......"},
       {"......", "......", "..##..", "..##..", "......", "......"}},
      {"one-pixel white line stays", 10, false,
       {"...........", "...........", "..#######..", "...........", "..........."},
       {"...........", "...........", "..#######..", "...........", "..........."}},
      {"one-pixel white column stays", 10, false,
       {".....", "..#..", "..#..", "..#..", "..#..", "....."},
       {".....", "..#..", "..#..", "..#..", "..#..", "....."}},
      {"black line keeps its width, loses one pixel at each free end", 10, false,
       {"###########", "###########", "##.......##", "###########", "###########"},
       {"###########", "###########", "###.....###", "###########", "###########"}},
      {"black line touching the frame loses only its free end", 10, false,
       {"###########", "###########", ".......####", "###########", "###########"},
       {"###########", "###########", "......#####", "###########", "###########"}},
      {"specks in the outer frame stay", 10, false,
       {"#.....#", ".......", ".......", ".......", "...#..."},
       {"#.....#", ".......", ".......", ".......", "...#..."}},
      {"too small for an interior", 10, false, {"#.#", ".#."}, {"#.#", ".#."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BitImage in = FromText(c.in);
    const BitImage out = RemoveNoise(in, c.iterations, c.invert);
    EXPECT_EQ(FirstDifference(out, FromText(c.out)), "");
    EXPECT_EQ(FirstDifference(RefRemoveNoise(in, c.iterations, c.invert), FromText(c.out)), "");
  }
}

TEST(RemoveNoise, OuterRowsAndColumnsNeverChange) {
  for (bool invert : {false, true})
    for (int w : {3, 9, 13, 40}) {
      SCOPED_TRACE(std::to_string(w) + (invert ? " inverted" : ""));
      const BitImage in = SyntheticBits(w, 23, static_cast<uint32_t>(w));
      const BitImage out = RemoveNoise(in, 10, invert);
      ASSERT_EQ(out.w, w);
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(out.At(x, 0), in.At(x, 0));
        EXPECT_EQ(out.At(x, in.h - 1), in.At(x, in.h - 1));
      }
      for (int y = 0; y < in.h; ++y) {
        EXPECT_EQ(out.At(0, y), in.At(0, y));
        EXPECT_EQ(out.At(w - 1, y), in.At(w - 1, y));
      }
      EXPECT_NE(out, in);  // the interior did change
    }
}

TEST(RemoveNoise, EqualsReferenceOnSyntheticImages) {
  for (int w : {1, 2, 3, 8, 9, 13, 17, 64, 131})
    for (int h : {1, 3, 4, 29})
      for (int iterations : {1, 2, 3, 4, 7, 10})
        for (bool invert : {false, true}) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " passes " + std::to_string(iterations) +
                       (invert ? " inverted" : ""));
          const BitImage in = SyntheticBits(w, h, static_cast<uint32_t>(w * 31 + h));
          EXPECT_EQ(FirstDifference(RemoveNoise(in, iterations, invert), RefRemoveNoise(in, iterations, invert)), "");
        }
}

TEST(RemoveNoise, EqualsReferenceOnRandomImages) {
  // Dense random pictures keep changing for many passes, and some pass sequences
  // repeat a kind; both must match the plain version.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    const int w = 3 + static_cast<int>(rng() % 40), h = 3 + static_cast<int>(rng() % 30);
    const int density = 5 + static_cast<int>(rng() % 90);
    BitImage in(w, h);
    for (auto& v : in.v) v = static_cast<uint8_t>(static_cast<int>(rng() % 100) < density);
    const int iterations = 1 + static_cast<int>(rng() % 60);
    const bool invert = rng() % 2;
    SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(w) + "x" + std::to_string(h) + " passes " +
                 std::to_string(iterations));
    ASSERT_EQ(FirstDifference(RemoveNoise(in, iterations, invert), RefRemoveNoise(in, iterations, invert)), "");
  }
}

TEST(RemoveNoise, EqualsReferenceOnPhotoOutlines) {
  for (const std::string& name : SmallPhotoNames()) {
    const RgbImage photo = LoadPhoto(name);
    ASSERT_GT(photo.w, 0) << name;
    // The outline the conversion makes (local threshold), and a shading split.
    const BitImage outline = RefLocalThreshold(Crop(photo, 0, 0, 300, 200), 9, 4);
    const BitImage shading = RefThreshold(photo, -1);
    for (const BitImage* in : {&outline, &shading})
      for (int iterations : {1, 2, 10, 40, 1000})
        for (bool invert : {false, true}) {
          SCOPED_TRACE(name + " passes " + std::to_string(iterations) + (invert ? " inverted" : ""));
          EXPECT_EQ(FirstDifference(RemoveNoise(*in, iterations, invert), RefRemoveNoise(*in, iterations, invert)),
                    "");
        }
  }
}

TEST(RemoveNoise, ZeroOrNegativeIterationsDoNothing) {
  const BitImage in = SyntheticBits(20, 20, 4);
  EXPECT_EQ(RemoveNoise(in, 0, false), in);
  EXPECT_EQ(RemoveNoise(in, -3, true), in);
}

}  // namespace
}  // namespace zd::test
