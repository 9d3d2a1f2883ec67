// A photo whose orientation tag is not 1 loads upright. The upright picture is
// three labelled blocks over three more:  A B C / D E F. For each of the eight
// orientations the test writes the blocks in the order a camera or scanner
// stores them, worked out by hand from the tag's meaning (where the stored
// first row and first column belong), and the loaded picture must be the
// upright one again; with KeepOrientation it is the stored one.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "fileio/fileio_support.h"

namespace zd {
namespace {

struct Stored {
  int orientation;
  int columns, rows;   // in blocks
  const char* labels;  // row by row
};

const Stored kStored[] = {
    {1, 3, 2, "ABCDEF"},  // as seen
    {2, 3, 2, "CBAFED"},  // mirrored left to right
    {3, 3, 2, "FEDCBA"},  // upside down
    {4, 3, 2, "DEFABC"},  // mirrored top to bottom
    {5, 2, 3, "ADBECF"},  // rows and columns exchanged
    {6, 2, 3, "CFBEAD"},  // lying on its left side: turn a quarter clockwise
    {7, 2, 3, "FCEBDA"},  // exchanged the other way
    {8, 2, 3, "DAEBFC"},  // lying on its right side: turn a quarter counter-clockwise
};
const char* const kUpright = "ABCDEF";

test::BGR Colour(char label) {
  switch (label) {
    case 'A': return {0, 0, 255};      // red
    case 'B': return {0, 255, 0};      // green
    case 'C': return {255, 0, 0};      // blue
    case 'D': return {0, 255, 255};    // yellow
    case 'E': return {255, 255, 0};    // cyan
    default: return {255, 0, 255};     // magenta
  }
}
// One bit a label for bilevel files; no turn or mirror maps 100/111 onto itself.
bool White(char label) { return label != 'B' && label != 'C'; }

// The stored picture as ie24RGB (or ie1g), blocks of `block` pixels.
void Make(TIEBitmap& bmp, const Stored& s, int block, bool bilevel) {
  ASSERT_TRUE(bmp.Allocate(s.columns * block, s.rows * block, bilevel ? ie1g : ie24RGB));
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      char label = s.labels[(y / block) * s.columns + x / block];
      if (bilevel) {
        test::SetRowBit(row, x, White(label));
      } else {
        test::BGR c = Colour(label);
        row[3 * x] = c.b; row[3 * x + 1] = c.g; row[3 * x + 2] = c.r;
      }
    }
  }
}

// Checks every pixel (tolerance 0) or each block's middle against the labels.
void ExpectLabels(TIEBitmap& bmp, const char* labels, int columns, int rows, int block, int tolerance) {
  ASSERT_EQ(bmp.Width(), columns * block);
  ASSERT_EQ(bmp.Height(), rows * block);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      bool middle = x % block == block / 2 && y % block == block / 2;
      if (tolerance > 0 && !middle) continue;
      char label = labels[(y / block) * columns + x / block];
      test::BGR want = Colour(label), got = test::PixelAt(bmp, x, y);
      if (bmp.PixelFormat() == ie1g) want = White(label) ? test::BGR{255, 255, 255} : test::BGR{0, 0, 0};
      ASSERT_LE(std::abs(want.r - got.r) + std::abs(want.g - got.g) + std::abs(want.b - got.b), tolerance)
          << "pixel " << x << "," << y << " should be " << label;
    }
}

// Loads the file upright, then as stored.
void ExpectUprightAndStored(const std::string& file, const Stored& s, int block, int tolerance) {
  TIEBitmap bmp;
  TIOParams p;
  ASSERT_TRUE(test::Load(file, bmp, &p));
  ExpectLabels(bmp, kUpright, 3, 2, block, tolerance);
  p.KeepOrientation = true;
  ASSERT_TRUE(test::Load(file, bmp, &p));
  ExpectLabels(bmp, s.labels, s.columns, s.rows, block, tolerance);
}

// A JPEG with an APP1 EXIF segment holding one directory entry: the tag.
std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian) {
  std::vector<uint8_t> tiff = bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                                        : std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](int v) {
    if (bigEndian) { tiff.push_back(static_cast<uint8_t>(v >> 8)); tiff.push_back(static_cast<uint8_t>(v)); }
    else { tiff.push_back(static_cast<uint8_t>(v)); tiff.push_back(static_cast<uint8_t>(v >> 8)); }
  };
  auto put32 = [&](int v) {
    put16(bigEndian ? v >> 16 : v & 0xFFFF);
    put16(bigEndian ? v & 0xFFFF : v >> 16);
  };
  put16(2);                                   // two entries, the tag second
  put16(0x010F); put16(2); put32(4);          // Make, ASCII, "Cam" held in the entry
  for (char c : {'C', 'a', 'm', '\0'}) tiff.push_back(static_cast<uint8_t>(c));
  put16(0x0112); put16(3); put32(1); put16(orientation); put16(0);
  put32(0);                                   // no next directory
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  size_t length = app1.size() + 2;
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void PrintTo(const Stored& s, std::ostream* os) { *os << "orientation " << s.orientation; }

class Orientations : public ::testing::TestWithParam<Stored> {};

TEST_P(Orientations, JpegWithExifLoadsUpright) {
  const Stored& s = GetParam();
  test::ScratchDir dir;
  TIEBitmap stored;
  Make(stored, s, 16, false);
  TIOParams p;
  p.JPEG_Quality = 100;
  WriteImageFile(dir.File("plain.jpg"), stored, p);
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian EXIF" : "little-endian EXIF");
    std::string file = dir.File("photo.jpg");
    test::WriteBytes(file, WithExifOrientation(test::ReadBytes(dir.File("plain.jpg")), s.orientation, bigEndian));
    ExpectUprightAndStored(file, s, 16, 24);
  }
}

TEST_P(Orientations, TiffLoadsUprightOnEveryPath) {
  const Stored& s = GetParam();
  test::ScratchDir dir;
  const int block = 5;
  TIEBitmap colour, bw;
  Make(colour, s, block, false);
  Make(bw, s, block, true);
  int w = s.columns * block, h = s.rows * block;
  // 8-bit RGB (read row by row), 16-bit RGB (libtiff's RGBA reader) and
  // bilevel G4 (read row by row as one bit).
  std::vector<uint8_t> rgb8, rgb16, bits;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      test::BGR c = test::PixelAt(colour, x, y);
      for (uint8_t v : {c.r, c.g, c.b}) {
        rgb8.push_back(v);
        uint16_t wide = static_cast<uint16_t>(v * 257);
        rgb16.push_back(static_cast<uint8_t>(wide));  // native order: little-endian here
        rgb16.push_back(static_cast<uint8_t>(wide >> 8));
      }
    }
    const uint8_t* row = bw.Scanline(y);
    bits.insert(bits.end(), row, row + (w + 7) / 8);
  }
  struct Kind { const char* name; test::TiffSpec spec; const std::vector<uint8_t>& rows; };
  const Kind kinds[] = {
      {"rgb8", {w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, s.orientation}, rgb8},
      {"rgb16", {w, h, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, s.orientation}, rgb16},
      {"g4", {w, h, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, s.orientation}, bits},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::string file = dir.File(std::string(k.name) + ".tif");
    test::WriteTiff(file, k.spec, k.rows);
    ExpectUprightAndStored(file, s, block, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Orientations, ::testing::ValuesIn(kStored),
                         [](const auto& info) { return "orientation" + std::to_string(info.param.orientation); });

TEST(Orientation, CameraPhotoFromTheSuitesStandsUpright) {
  // hopper_orientation_6.jpg is stored lying on its side: the upright picture
  // is the stored one turned a quarter clockwise.
  TIEBitmap upright, stored;
  TIOParams keep;
  keep.KeepOrientation = true;
  ASSERT_TRUE(test::Load(test::Formats("jpeg/hopper_orientation_6.jpg"), upright));
  ASSERT_TRUE(test::Load(test::Formats("jpeg/hopper_orientation_6.jpg"), stored, &keep));
  int h = stored.Height();
  ASSERT_EQ(upright.Width(), h);
  for (int y = 0; y < upright.Height(); ++y)
    for (int x = 0; x < upright.Width(); ++x)
      ASSERT_EQ(test::PixelAt(upright, x, y), test::PixelAt(stored, y, h - 1 - x)) << x << "," << y;
}

TEST(Orientation, ASavedPictureCarriesNoTurn) {
  // Loaded upright and saved, the photo loads again the same: nothing in the
  // saved file asks for another turn.
  test::ScratchDir dir;
  TIEBitmap upright, again;
  ASSERT_TRUE(test::Load(test::Formats("jpeg/hopper_orientation_6.jpg"), upright));
  for (const char* name : {"saved.tif", "saved.jpg", "saved.png"}) {
    WriteImageFile(dir.File(name), upright, TIOParams());
    ASSERT_TRUE(test::Load(dir.File(name), again));
    test::Difference d = test::Compare(upright, again);
    EXPECT_TRUE(d.sameSize) << name;
    EXPECT_LT(d.mean, 3.0) << name;
  }
}

}  // namespace
}  // namespace zd
