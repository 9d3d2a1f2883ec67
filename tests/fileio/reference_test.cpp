// Pixels checked against the suites' own references: the suites store one picture
// in many encodings (bmpsuite around pal8.bmp, PngSuite's interlaced and
// non-interlaced twins, the Truevision set, the hopper portrait in TIFF and PNG),
// so each encoding must decode to exactly the same pixels as its reference.
// Pictures with a known content are checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>

#include "fileio/fileio_support.h"

namespace zd {
namespace {

struct SamePicture {
  const char* reference;
  const char* other;
};

const SamePicture kSame[] = {
    // bmpsuite: palette, RLE, top-down, header versions, bit fields and 24/32 bits
    {"bmp/pal8.bmp", "bmp/pal8-0.bmp"},
    {"bmp/pal8.bmp", "bmp/pal8rle.bmp"},
    {"bmp/pal8.bmp", "bmp/pal8topdown.bmp"},
    {"bmp/pal8.bmp", "bmp/pal8os2.bmp"},
    {"bmp/pal8.bmp", "bmp/pal8os2v2.bmp"},
    {"bmp/pal8.bmp", "bmp/pal8v5.bmp"},
    {"bmp/rgb24.bmp", "bmp/rgb32.bmp"},
    {"bmp/rgb24.bmp", "bmp/rgb32bf.bmp"},
    {"bmp/rgb24.bmp", "bmp/rgb32fakealpha.bmp"},
    {"bmp/pal8.bmp", "bad/bmp/rletopdown.bmp"},
    {"bmp/pal4.bmp", "bmp/pal4rle.bmp"},
    {"bmp/pal1.bmp", "bmp/pal1wb.bmp"},
    {"bmp/hopper_rle8.bmp", "bad/bmp/hopper_rle8_row_overflow.bmp"},
    // PngSuite
    {"png/basn0g08.png", "png/basi0g08.png"},
    {"png/basn2c16.png", "png/basi2c16.png"},
    {"png/basn2c16.png", "png/oi4n2c16.png"},
    {"png/basn2c16.png", "png/z00n2c08.png"},
    {"png/basn2c16.png", "png/z09n2c08.png"},
    {"png/basn3p08.png", "png/basi3p08.png"},
    {"png/basn6a08.png", "png/basi6a08.png"},
    {"png/basn0g08.png", "png/ps1n0g08.png"},
    {"png/basn3p04.png", "png/ch1n3p04.png"},
    // one portrait in TIFF (plain, LZW, BigTIFF) and PNG
    {"png/hopper.png", "tiff/hopper.tif"},
    {"png/hopper.png", "tiff/hopper_lzw.tif"},
    {"png/hopper.png", "tiff/hopper_bigtiff.tif"},
    // one picture as Deflate strips, planar LZW strips and raw tiles
    {"tiff/tiff_adobe_deflate.tif", "tiff/tiff_strip_planar_lzw.tiff"},
    {"tiff/tiff_adobe_deflate.tif", "tiff/tiff_tiled_raw.tif"},
    // Truevision suite: one picture in every TGA encoding
    {"tga/utc24.tga", "tga/ctc24.tga"},
    {"tga/utc24.tga", "tga/utc32.tga"},
    {"tga/utc24.tga", "tga/utc16.tga"},
    {"tga/utc24.tga", "tga/ucm8.tga"},
    {"tga/utc24.tga", "tga/ccm8.tga"},
    {"tga/ubw8.tga", "tga/cbw8.tga"},
    // GIF: 12-bit codes reached with and without a large minimum code size
    {"gif/4095-codes.gif", "gif/max-codes.gif"},
};

class SameAsReference : public ::testing::TestWithParam<SamePicture> {};

TEST_P(SameAsReference, DecodesToTheSamePixels) {
  TIEBitmap ref, other;
  ASSERT_TRUE(test::Load(test::Formats(GetParam().reference), ref));
  ASSERT_TRUE(test::Load(test::Formats(GetParam().other), other));
  EXPECT_TRUE(test::SamePixels(ref, other)) << GetParam().other;
}

INSTANTIATE_TEST_SUITE_P(Suites, SameAsReference, ::testing::ValuesIn(kSame),
                         [](const auto& info) { return test::TestName(info.param.other); });

// Colour equal to the reference where both are opaque; the picture's alpha may
// differ (a grey+alpha file against its grey twin, 16-bit 5-6-5 against 8-bit).
struct NearPicture {
  const char* reference;
  const char* other;
  int maxDiff;
};

const NearPicture kNear[] = {
    {"bmp/rgb24.bmp", "bmp/rgb16.bmp", 8},          // 5 bits per channel
    {"bmp/rgb24.bmp", "bmp/rgb16-565.bmp", 8},
    {"tga/200x32_l_tl_rle.tga", "tga/200x32_la_bl_raw.tga", 0},
    {"tga/200x32_rgb_bl_rle.tga", "tga/200x32_rgba_tl_rle.tga", 0},
    {"jpeg/testorig.jpg", "jpeg/testimgari.jpg", 20},  // Huffman and arithmetic coding of one photo
};

TEST(NearReference, ColoursAgreeWithinTheEncodingsPrecision) {
  for (const NearPicture& n : kNear) {
    TIEBitmap ref, other;
    ASSERT_TRUE(test::Load(test::Formats(n.reference), ref));
    ASSERT_TRUE(test::Load(test::Formats(n.other), other));
    test::Difference d = test::Compare(ref, other);
    ASSERT_TRUE(d.sameSize) << n.other;
    EXPECT_LE(d.max, n.maxDiff) << n.other;
    EXPECT_LT(d.mean, n.maxDiff == 0 ? 0.001 : 4.0) << n.other;
  }
}

TEST(KnownPixels, SmallFilesDecodeToTheirDocumentedContent) {
  TIEBitmap bmp;
  // 1x1, four 1-bit planes: value 3, entry 3 of the header palette (red).
  ASSERT_TRUE(test::Load(test::Formats("pcx/p_4_planes.pcx"), bmp));
  EXPECT_EQ(test::PixelAt(bmp, 0, 0), (test::BGR{0, 0, 255}));
  // libtiff's CMYK to RGB conversion of this pixel gives 126 grey.
  ASSERT_TRUE(test::Load(test::Formats("tiff/cmyk_u8_trunc_case.tif"), bmp));
  EXPECT_EQ(test::PixelAt(bmp, 0, 0), (test::BGR{126, 126, 126}));
  // 16-bit TGA with one attribute bit: the second pixel is transparent.
  ASSERT_TRUE(test::Load(test::Formats("tga/rgba16.tga"), bmp));
  ASSERT_TRUE(bmp.HasAlphaChannel());
  EXPECT_NE(test::AlphaAt(bmp, 0, 0), test::AlphaAt(bmp, 1, 0));
  // A frame placed wholly outside the screen leaves only the background.
  ASSERT_TRUE(test::Load(test::Formats("gif/image-outside-bg.gif"), bmp));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(test::PixelAt(bmp, x, y), test::PixelAt(bmp, 0, 0));
  // Transparent index: alpha 0 exactly where the index was used.
  ASSERT_TRUE(test::Load(test::Formats("gif/transparent.gif"), bmp));
  ASSERT_TRUE(bmp.HasAlphaChannel());
  int transparent = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) transparent += test::AlphaAt(bmp, x, y) == 0;
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, 4);
}

TEST(KnownPixels, TopRightOriginStoresColumnsRightToLeft) {
  // The two files hold the same bytes and differ only in the descriptor's
  // right-to-left bit, so the pictures are mirror images of each other.
  TIEBitmap a, b;
  ASSERT_TRUE(test::Load(test::Formats("tga/top_left.tga"), a));
  ASSERT_TRUE(test::Load(test::Formats("tga/top_right.tga"), b));
  ASSERT_EQ(a.Width(), b.Width());
  int w = a.Width();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(test::AlphaAt(a, x, y), test::AlphaAt(b, w - 1 - x, y)) << x << "," << y;
      ASSERT_EQ(test::PixelAt(a, x, y), test::PixelAt(b, w - 1 - x, y)) << x << "," << y;
    }
}

TEST(KnownPixels, GreyFilesComeOutGrey) {
  for (const char* rel : {"jpeg/hopper_gray.jpg", "pcx/gmarbles.pcx", "tga/ubw8.tga", "png/basn0g16.png",
                          "tiff/minisblack-1c-8b.tiff", "tiff/16bit.MM.deflate.tif", "tiff/hopper_gray_4bpp.tif"}) {
    TIEBitmap bmp;
    ASSERT_TRUE(test::Load(test::Formats(rel), bmp));
    bool grey = true;
    for (int y = 0; y < bmp.Height() && grey; ++y)
      for (int x = 0; x < bmp.Width() && grey; ++x) {
        test::BGR p = test::PixelAt(bmp, x, y);
        grey = p.r == p.g && p.g == p.b;
      }
    EXPECT_TRUE(grey) << rel;
  }
}

TEST(KnownPixels, CgaPcxUsesTheFourHeaderColours) {
  TIEBitmap bmp;
  ASSERT_TRUE(test::Load(test::Formats("pcx/CGA_FSD.PCX"), bmp));
  const test::BGR allowed[] = {{0, 0, 0}, {255, 255, 0}, {255, 0, 255}, {255, 255, 255}};  // black, cyan, magenta, white
  int seen[4] = {0, 0, 0, 0};
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      test::BGR p = test::PixelAt(bmp, x, y);
      int k = 0;
      while (k < 4 && !(allowed[k] == p)) ++k;
      ASSERT_LT(k, 4) << "unexpected colour at " << x << "," << y;
      ++seen[k];
    }
  for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 0) << k;
}

TEST(KnownPixels, BilevelFilesKeepWhiteAsSetBits) {
  // pal1wb stores white as index 0; after reading, white is a set bit as in pal1.
  TIEBitmap a, b;
  ASSERT_TRUE(test::Load(test::Formats("bmp/pal1.bmp"), a));
  ASSERT_TRUE(test::Load(test::Formats("bmp/pal1wb.bmp"), b));
  ASSERT_EQ(a.PixelFormat(), ie1g);
  ASSERT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(std::memcmp(a.Scanline(10), b.Scanline(10), 16), 0);
  // A CCITT G4 file with min-is-black and one with min-is-white fill order 2.
  for (const char* rel : {"tiff/fax4.tiff", "tiff/g4-fillorder-test.tif", "tiff/hopper_g4.tif", "png/basn0g01.png",
                          "pcx/CGA_BW.PCX"}) {
    TIEBitmap bmp;
    ASSERT_TRUE(test::Load(test::Formats(rel), bmp));
    EXPECT_EQ(bmp.PixelFormat(), ie1g) << rel;
    // Mostly-white pages: more set bits than clear ones in these files.
    int64_t white = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) white += test::PixelAt(bmp, x, y).r == 255;
    EXPECT_GT(white * 2, int64_t{bmp.Width()} * bmp.Height() / 2) << rel;
  }
}

TEST(KnownPixels, RawFaxDataOpensUnderEveryFaxExtension) {
  test::ScratchDir dir;
  std::vector<uint8_t> g3 = test::ReadBytes(test::Formats("tiff/miniswhite-1c-1b.g3"));
  for (const char* name : {"page.fax", "page.G3N", "page.g3f"}) {
    test::WriteBytes(dir.File(name), g3);
    TIEBitmap bmp;
    ASSERT_TRUE(test::Load(dir.File(name), bmp)) << name;
    EXPECT_EQ(bmp.PixelFormat(), ie1g);
    EXPECT_EQ(bmp.Width(), 1728);  // the line width the data encodes
    ASSERT_GE(bmp.Height(), 1728);
    // The page is a one-pixel diagonal on white.
    for (int y : {0, 1, 500, 1727}) {
      EXPECT_EQ(test::PixelAt(bmp, y, y).r, 0) << y;
      EXPECT_EQ(test::PixelAt(bmp, (y + 9) % 1728, y).r, 255) << y;
    }
  }
  // Under a TIFF extension the same bytes are no TIFF file.
  test::WriteBytes(dir.File("page.tif"), g3);
  TIEBitmap bmp;
  TIOParams p;
  EXPECT_THROW(ReadImageFile(dir.File("page.tif"), bmp, p), EIEFileError);
}

}  // namespace
}  // namespace zd
