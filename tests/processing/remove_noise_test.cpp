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

TEST(RemoveNoise, EqualsReferenceAcrossWordBoundaries) {
  // The filter handles 64 pixels at once: widths and heights around multiples
  // of 64, rows of white runs whose gaps sit just below and above the merging
  // limit of three pixels, and runs that start or end next to the outer columns.
  std::mt19937 rng(777);
  const auto runRows = [&rng](int w, int h) {
    BitImage img(w, h);
    for (int y = 0; y < h; ++y) {
      int x = static_cast<int>(rng() % 4);
      bool white = rng() % 2;
      while (x < w) {
        const int len = white ? 1 + static_cast<int>(rng() % 70) : 1 + static_cast<int>(rng() % 6);
        for (int i = x; i < std::min(w, x + len); ++i) img.At(i, y) = white;
        x += len;
        white = !white;
      }
    }
    for (int i = 0; i < w * h / 40; ++i) img.At(static_cast<int>(rng() % w), static_cast<int>(rng() % h)) ^= 1;
    return img;
  };
  const auto noise = [&rng](int w, int h) {
    BitImage img(w, h);
    const int density = 5 + static_cast<int>(rng() % 90);
    for (auto& v : img.v) v = static_cast<uint8_t>(static_cast<int>(rng() % 100) < density);
    return img;
  };
  for (int w : {2, 3, 62, 63, 64, 65, 66, 127, 128, 129, 130, 191, 192, 193, 250})
    for (int h : {1, 2, 3, 4, 9, 40})
      for (int round = 0; round < 4; ++round) {
        const BitImage in = round % 2 ? noise(w, h) : runRows(w, h);
        const int iterations = 1 + static_cast<int>(rng() % 60);
        const bool invert = round >= 2;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (round % 2 ? " noise" : " runs") + " passes " +
                     std::to_string(iterations) + (invert ? " inverted" : ""));
        ASSERT_EQ(FirstDifference(RemoveNoise(in, iterations, invert), RefRemoveNoise(in, iterations, invert)), "");
      }
}

TEST(RemoveNoise, LaterPassesVisitOnlyColumnsNextToTheFirstPassRuns) {
  // A black stretch in row 2 of a white area; the rows below are black with a
  // white speck, whose removal keeps the passes going. Each white pass after a
  // black one eats one more pixel at a free end of the stretch, as far as the
  // visited columns reach: one column either side of the row's white runs,
  // where runs separated by at most three black pixels merge and the last run
  // reaches the right end of the row.
  struct Case {
    const char* name;
    int width, first, last;         // the black stretch in row 2
    int firstKept, lastKept;        // the part of it that stays black
  };
  const Case cases[] = {
      {"a gap of three merges its runs and closes", 9, 2, 4, 1, 0},
      {"a gap of four keeps its middle", 9, 2, 5, 3, 4},
      {"a stretch into the right frame shortens twice", 9, 5, 8, 7, 8},
      {"a gap of three across a word boundary closes", 130, 62, 64, 1, 0},
      {"a gap of four across a word boundary keeps its middle", 130, 61, 64, 62, 63},
      {"a stretch into the right frame reaches into the next word", 130, 64, 129, 66, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitImage in(c.width, 9);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < c.width; ++x) in.At(x, y) = 1;
    for (int x = c.first; x <= c.last; ++x) in.At(x, 2) = 0;
    in.At(4, 7) = 1;
    BitImage expected(c.width, 9);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < c.width; ++x) expected.At(x, y) = 1;
    for (int x = c.firstKept; x <= c.lastKept; ++x) expected.At(x, 2) = 0;
    EXPECT_EQ(FirstDifference(RemoveNoise(in, 10, false), expected), "");
    EXPECT_EQ(FirstDifference(RefRemoveNoise(in, 10, false), expected), "");
  }
}

TEST(RemoveNoise, ZeroOrNegativeIterationsDoNothing) {
  const BitImage in = SyntheticBits(20, 20, 4);
  EXPECT_EQ(RemoveNoise(in, 0, false), in);
  EXPECT_EQ(RemoveNoise(in, -3, true), in);
}

}  // namespace
}  // namespace zd::test
