// Write, then read back: exact for the lossless formats (GIF while the picture
// has at most 256 colours), within a stated error for JPEG; bilevel pictures stay
// bilevel where the format can hold one bit; alpha and resolution survive where
// the format stores them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fileio/codec.h"
#include "fileio/fileio_support.h"

namespace zd {
namespace {

// Writes test pictures with WriteImageFile and loads them back through test::Load, then checks
// pixels, layer format, alpha and resolution against what each format can hold. The Format rows
// drive a parameterised suite over the lossless writers, and each flag picks the expected outcome:
// bilevel picks ie1g over ie24RGB, alpha says whether the channel must return, and dpi picks the
// written 150 or a read-back 72. GIF and JPEG get their own tests with error bounds. Further tests
// check TIFF and PNG parameters, read the TIFF default compressions from the file bytes, and
// compare BMP output with fileio::EncodeBMP byte for byte.
struct Format {
  const char* ext;
  bool bilevel;  // stores 1-bit pictures as 1 bit
  bool alpha;    // stores an alpha channel
  bool dpi;      // stores the resolution
};

// Both "tif" and "tiff" are listed so each extension gets its own run. tga is the only row that
// stores neither 1-bit pictures nor resolution, and pcx is the only row without alpha.
const Format kLossless[] = {
    {"png", true, true, true},  {"bmp", true, true, true},     {"tga", false, true, false},
    {"pcx", true, false, true}, {"tif", true, true, true},     {"tiff", true, true, true},
};

// Names each instantiated test by its extension, e.g.
// Formats/Lossless.ColourPictureComesBackExactly/png. gtest needs distinct names, and the
// extensions in kLossless are all different.
std::string Name(const ::testing::TestParamInfo<Format>& info) { return info.param.ext; }

class Lossless : public ::testing::TestWithParam<Format> {};

// Three locations, six widths and two heights make 36 pictures per format. Every one must come
// back as opaque ie24RGB with identical pixels, even from formats whose flags allow alpha.
TEST_P(Lossless, ColourPictureComesBackExactly) {
  test::ScratchDir dir;
  // Odd widths exercise row padding and run ends; the writers read rows kept
  // top-down on the surface, bottom-up in memory, and one at a time from a file.
  for (TIELocation location : {ieTBitmap, ieMemory, ieFile}) {
    for (int w : {1, 2, 3, 13, 127, 300}) {
      for (int h : {1, 37}) {
        TIEBitmap src, back;
        // Set before the picture is made, so the writer reads its rows from that kind of storage.
        src.SetLocation(location);
        test::MakeColourPicture(src, w, h);
        // The same name is reused on every pass, so each write replaces the previous picture.
        std::string file = dir.File("pic." + std::string(GetParam().ext));
        TIOParams p;
        WriteImageFile(file, src, p);
        ASSERT_TRUE(test::Load(file, back));
        // The location and size are streamed into the message so a failure names which of the 36
        // cases broke.
        EXPECT_TRUE(test::SamePixels(src, back)) << "location " << location << ", " << w << " x " << h;
        EXPECT_EQ(back.PixelFormat(), ie24RGB);
        EXPECT_FALSE(back.HasAlphaChannel()) << "an opaque picture must not come back with alpha";
      }
    }
  }
}

TEST_P(Lossless, BilevelPictureComesBack) {
  test::ScratchDir dir;
  // Widths 7, 8 and 9 sit on either side of one byte of 1-bit pixels, and 130 spans several bytes,
  // so bit packing and row ends are both exercised.
  for (int w : {1, 7, 8, 9, 130}) {
    TIEBitmap src, back;
    test::MakeBilevelPicture(src, w, 21);
    std::string file = dir.File("bw." + std::string(GetParam().ext));
    TIOParams p;
    WriteImageFile(file, src, p);
    ASSERT_TRUE(test::Load(file, back));
    // A format flagged bilevel must keep one bit per pixel. tga, the only row flagged false, comes
    // back as ie24RGB, yet the comparison below must still find zero difference.
    EXPECT_EQ(back.PixelFormat(), GetParam().bilevel ? ie1g : ie24RGB) << "width " << w;
    // Compare reports size agreement and the largest difference separately, so a result widened to
    // ie24RGB can still be checked for exact values.
    test::Difference d = test::Compare(src, back);
    EXPECT_TRUE(d.sameSize);
    EXPECT_EQ(d.max, 0) << "width " << w;
  }
}

TEST_P(Lossless, AlphaComesBackWhereTheFormatStoresIt) {
  test::ScratchDir dir;
  TIEBitmap src, back;
  test::MakeColourPicture(src, 61, 29);
  test::AddAlphaGradient(src);
  std::string file = dir.File("alpha." + std::string(GetParam().ext));
  TIOParams p;
  WriteImageFile(file, src, p);
  ASSERT_TRUE(test::Load(file, back));
  // A format without alpha must drop the channel, and the colour must still compare with zero
  // difference, so the alpha gradient did not alter the colour on write.
  if (!GetParam().alpha) {
    EXPECT_FALSE(back.HasAlphaChannel());
    EXPECT_EQ(test::Compare(src, back).max, 0);
    return;
  }
  // Where the format stores alpha, the channel must be present before the full pixel comparison
  // runs.
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_TRUE(test::SamePixels(src, back));
}

TEST_P(Lossless, ResolutionComesBack) {
  test::ScratchDir dir;
  TIEBitmap src, back;
  test::MakeColourPicture(src, 20, 10);
  std::string file = dir.File("dpi." + std::string(GetParam().ext));
  TIOParams p;
  p.DpiX = 150;
  p.DpiY = 150;
  WriteImageFile(file, src, p);
  // DpiX is preset to 1 so that a loader which leaves the field untouched cannot pass. The read
  // must write either the stored 150 or, for tga (the only format here without stored resolution),
  // 72.
  TIOParams q;
  q.DpiX = 1;
  ASSERT_TRUE(test::Load(file, back, &q));
  EXPECT_EQ(q.DpiX, GetParam().dpi ? 150 : 72);
}

// Runs every Lossless test once per kLossless row, named by Name.
INSTANTIATE_TEST_SUITE_P(Formats, Lossless, ::testing::ValuesIn(kLossless), Name);

TEST(GifRoundTrip, UpTo256ColoursIsExactAndBilevelStaysBilevel) {
  test::ScratchDir dir;
  TIEBitmap src, back;
  ASSERT_TRUE(src.Allocate(64, 40, ie24RGB));
  // The formula below gives k = 0..63 for y = 0 and 192..255 for y = 3, then starts again at 0 for
  // y = 4, so the 40 rows hold all 256 colours ten times over. The red byte alone equals k, which
  // keeps the colours distinct. k * 37 exceeds 255 for k above 6, and the cast keeps its low byte.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      int k = (x + 64 * y) % 256;  // exactly 256 colours
      uint8_t* p = src.Scanline(y) + 3 * x;
      p[0] = static_cast<uint8_t>(k); p[1] = static_cast<uint8_t>(255 - k); p[2] = static_cast<uint8_t>(k * 37);
    }
  TIOParams p;
  WriteImageFile(dir.File("c.gif"), src, p);
  ASSERT_TRUE(test::Load(dir.File("c.gif"), back));
  EXPECT_TRUE(test::SamePixels(src, back));

  // The second half checks that a 1-bit picture written to GIF comes back as ie1g rather than
  // widened, with identical pixels.
  TIEBitmap bw, bwBack;
  test::MakeBilevelPicture(bw, 33, 17);
  WriteImageFile(dir.File("bw.gif"), bw, p);
  ASSERT_TRUE(test::Load(dir.File("bw.gif"), bwBack));
  EXPECT_EQ(bwBack.PixelFormat(), ie1g);
  EXPECT_TRUE(test::SamePixels(bw, bwBack));
}

// A photo has far more than 256 colours, so only the mean difference reported by Compare is
// bounded, not exact equality.
TEST(GifRoundTrip, ManyColoursAreQuantizedCloselyAndTransparencyKept) {
  test::ScratchDir dir;
  TIEBitmap photo, back;
  ASSERT_TRUE(test::Load(std::string(ZD_TESTDATA) + "/photos/chelsea.png", photo));
  TIOParams p;
  WriteImageFile(dir.File("photo.gif"), photo, p);
  ASSERT_TRUE(test::Load(dir.File("photo.gif"), back));
  test::Difference d = test::Compare(photo, back);
  ASSERT_TRUE(d.sameSize);
  EXPECT_LT(d.mean, 6.0);  // 256 median-cut colours for a photo

  TIEBitmap src, tback;
  test::MakeColourPicture(src, 40, 30);
  test::AddAlphaGradient(src);
  WriteImageFile(dir.File("t.gif"), src, p);
  ASSERT_TRUE(test::Load(dir.File("t.gif"), tback));
  ASSERT_TRUE(tback.HasAlphaChannel());
  // GIF keeps a single transparent index, so alpha below 128 must come back as 0 and 128 or more
  // as 255. For example, 127 gives 0 and 128 gives 255.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      EXPECT_EQ(test::AlphaAt(tback, x, y), test::AlphaAt(src, x, y) < 128 ? 0 : 255) << x << "," << y;
}

// At quality 95 the mean difference must stay under 2.0, no sample may differ by 40 or more, and
// the decoded layer must be ie24RGB.
TEST(JpegRoundTrip, Quality95StaysWithinTheStatedError) {
  test::ScratchDir dir;
  TIEBitmap photo, back;
  ASSERT_TRUE(test::Load(std::string(ZD_TESTDATA) + "/photos/coffee.png", photo));
  TIOParams p;
  p.JPEG_Quality = 95;
  WriteImageFile(dir.File("coffee.jpg"), photo, p);
  ASSERT_TRUE(test::Load(dir.File("coffee.jpg"), back));
  test::Difference d = test::Compare(photo, back);
  ASSERT_TRUE(d.sameSize);
  EXPECT_LT(d.mean, 2.0);
  EXPECT_LT(d.max, 40);
  EXPECT_EQ(back.PixelFormat(), ie24RGB);
}

// Quality 30 must produce a smaller file than the default. The default must also be byte-identical
// to an explicit 90, which shows the writer treats an untouched field as 90.
TEST(JpegRoundTrip, QualityChangesTheFileAndDefaultsTo90) {
  test::ScratchDir dir;
  TIEBitmap photo;
  ASSERT_TRUE(test::Load(std::string(ZD_TESTDATA) + "/photos/coffee.png", photo));
  TIOParams low, def, high;
  low.JPEG_Quality = 30;
  high.JPEG_Quality = 90;
  EXPECT_EQ(def.JPEG_Quality, 90);
  WriteImageFile(dir.File("low.jpg"), photo, low);
  WriteImageFile(dir.File("def.jpg"), photo, def);
  WriteImageFile(dir.File("high.jpg"), photo, high);
  EXPECT_LT(test::ReadBytes(dir.File("low.jpg")).size(), test::ReadBytes(dir.File("def.jpg")).size());
  EXPECT_EQ(test::ReadBytes(dir.File("def.jpg")), test::ReadBytes(dir.File("high.jpg")));
}

// JPEG has no 1-bit form, so the bilevel picture is only held to a mean error under 12.0. Only the
// horizontal resolution of 300 is checked after the read.
TEST(JpegRoundTrip, BilevelIsWrittenAsGreyAndResolutionKept) {
  test::ScratchDir dir;
  TIEBitmap bw, back;
  test::MakeBilevelPicture(bw, 64, 64);
  TIOParams p;
  p.DpiX = p.DpiY = 300;
  WriteImageFile(dir.File("bw.jpg"), bw, p);
  TIOParams q;
  ASSERT_TRUE(test::Load(dir.File("bw.jpg"), back, &q));
  EXPECT_EQ(q.DpiX, 300);
  EXPECT_LT(test::Compare(bw, back).mean, 12.0);
}

// Level 0 must make a strictly larger file than level 9 for the same photo, and the level 0 file
// must still decode to identical pixels.
TEST(PngParams, CompressionLevelChangesSizeNotPixels) {
  test::ScratchDir dir;
  TIEBitmap photo, back;
  ASSERT_TRUE(test::Load(std::string(ZD_TESTDATA) + "/photos/chelsea.png", photo));
  TIOParams fast, best;
  fast.PNG_Compression = 0;
  best.PNG_Compression = 9;
  WriteImageFile(dir.File("fast.png"), photo, fast);
  WriteImageFile(dir.File("best.png"), photo, best);
  EXPECT_GT(test::ReadBytes(dir.File("fast.png")).size(), test::ReadBytes(dir.File("best.png")).size());
  ASSERT_TRUE(test::Load(dir.File("fast.png"), back));
  EXPECT_TRUE(test::SamePixels(photo, back));
}

// Each compression writes both a colour and a 1-bit picture. ioTIFF_JPEG is the only mode allowed
// an error (mean under 4.0), and every other mode, G3 and G4 included, must match the colour
// picture exactly. The bilevel picture must come back as ie1g with zero difference under every
// mode.
TEST(TiffParams, EveryCompressionReadsBack) {
  test::ScratchDir dir;
  TIEBitmap colour, bw;
  test::MakeColourPicture(colour, 45, 33);
  test::MakeBilevelPicture(bw, 45, 33);
  for (TIOTIFFCompression c : {ioTIFF_Default, ioTIFF_None, ioTIFF_LZW, ioTIFF_Deflate, ioTIFF_PackBits, ioTIFF_JPEG,
                               ioTIFF_G3, ioTIFF_G4}) {
    TIOParams p;
    p.TIFF_Compression = c;
    TIEBitmap back;
    // c.tif and b.tif are overwritten on each pass, so every iteration reads only what it has just
    // written.
    WriteImageFile(dir.File("c.tif"), colour, p);
    ASSERT_TRUE(test::Load(dir.File("c.tif"), back));
    test::Difference d = test::Compare(colour, back);
    if (c == ioTIFF_JPEG) EXPECT_LT(d.mean, 4.0);
    else EXPECT_EQ(d.max, 0) << int(c);
    WriteImageFile(dir.File("b.tif"), bw, p);
    ASSERT_TRUE(test::Load(dir.File("b.tif"), back));
    EXPECT_EQ(back.PixelFormat(), ie1g) << int(c);
    EXPECT_EQ(test::Compare(bw, back).max, 0) << int(c);
  }
}

TEST(WriterChoices, BilevelTiffDefaultsToG4AndColourToLzw) {
  test::ScratchDir dir;
  TIEBitmap colour, bw;
  test::MakeColourPicture(colour, 40, 20);
  test::MakeBilevelPicture(bw, 40, 20);
  TIOParams p;
  // Both writes use default params, so the TIFF compression each file gets is the writer's own
  // choice.
  WriteImageFile(dir.File("c.tif"), colour, p);
  WriteImageFile(dir.File("b.tif"), bw, p);
  // Compression tag 259 in the first IFD entry list (little-endian files).
  auto compressionOf = [](const std::vector<uint8_t>& t) -> int {
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 128 or more does
    // not overflow int.
    uint32_t ifd = t[4] | (t[5] << 8) | (t[6] << 16) | (uint32_t(t[7]) << 24);
    int n = t[ifd] | (t[ifd + 1] << 8);
    for (int i = 0; i < n; ++i) {
      // Entries start 2 bytes after the count. For example, an IFD at offset 8 puts entry 0 at
      // byte 10 and entry 1 at byte 22.
      size_t e = ifd + 2 + 12 * i;
      if ((t[e] | (t[e + 1] << 8)) == 259) return t[e + 8] | (t[e + 9] << 8);
    }
    return -1;
  };
  EXPECT_EQ(compressionOf(test::ReadBytes(dir.File("c.tif"))), 5);  // LZW
  EXPECT_EQ(compressionOf(test::ReadBytes(dir.File("b.tif"))), 4);  // CCITT G4
}

// An 8-bit grey picture is saved as colour. Row 2 must read back with B, G and R all equal to x *
// 16 + 2, so x = 3 gives 50 and x = 15 gives 242.
TEST(WriterChoices, OtherLayerFormatsAreSavedAsColour) {
  test::ScratchDir dir;
  TIEBitmap grey, back;
  ASSERT_TRUE(grey.Allocate(16, 4, ie8g));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) grey.Scanline(y)[x] = static_cast<uint8_t>(x * 16 + y);
  TIOParams p;
  WriteImageFile(dir.File("g.png"), grey, p);
  ASSERT_TRUE(test::Load(dir.File("g.png"), back));
  for (int x = 0; x < 16; ++x) EXPECT_EQ(test::PixelAt(back, x, 2), (test::BGR{uint8_t(x * 16 + 2), uint8_t(x * 16 + 2), uint8_t(x * 16 + 2)}));
}

// A colour BMP whose rows are whole 4-byte words is written from the
// picture's own rows; every other one through the encoder's buffer. Both must
// give the encoder's bytes, from every location's row order.
TEST(BmpFromTheRows, SameBytesAsTheEncoder) {
  test::ScratchDir dir;
  for (TIELocation location : {ieTBitmap, ieMemory, ieFile}) {
    // Width 4 gives 12-byte rows and 300 gives 900, both whole words, while 301 gives 903 bytes
    // and needs padding, so both writer paths run.
    for (int w : {4, 300, 301}) {
      for (int h : {1, 37}) {
        // Attaches the location and size to every failure in this iteration, including the ASSERT
        // below.
        SCOPED_TRACE(testing::Message() << "location " << location << ", " << w << " x " << h);
        TIEBitmap src;
        src.SetLocation(location);
        test::MakeColourPicture(src, w, h);
        const std::string file = dir.File("rows.bmp");
        TIOParams p;
        p.DpiX = 150;
        p.DpiY = 200;
        WriteImageFile(file, src, p);
        // A RawImage built from the same rows gives the expected bytes through EncodeBMP, with the
        // same params and file name.
        fileio::RawImage raw;
        raw.width = w;
        raw.height = h;
        ASSERT_TRUE(raw.pixels.Allocate(raw.PixelBytes()));
        // Row y of the raw image gets Stride() bytes from Scanline(y), so it holds the same rows
        // in the same order whatever the location.
        for (int y = 0; y < h; ++y) std::memcpy(raw.Row(y), src.Scanline(y), raw.Stride());
        const fileio::EncodedBytes expected = fileio::EncodeBMP(raw, p, file);
        // The file must equal the encoder output byte for byte, including the 150 by 200
        // resolution set above.
        EXPECT_EQ(test::ReadBytes(file), std::vector<uint8_t>(expected.begin(), expected.end()));
      }
    }
  }
}

}  // namespace
}  // namespace zd
