// Every valid file of the shared test data decodes to the size, layer format and
// alpha channel listed here; a file added to the data without a row here fails
// the completeness check, so the table stays the list of what we read.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fileio/fileio_support.h"

namespace zd {
namespace {

// Decodes each listed file of the shared formats data through test::Load and checks its width,
// height, layer format, alpha channel and a positive horizontal resolution against its kValid row.
// Each row gives a path below formats/, the expected size, ie1g or ie24RGB, and whether an alpha
// channel must come back. Files a reader may refuse are listed in kRefused and must throw an
// EIEFileError that starts with the file name and contains "unsupported". kElsewhere only marks
// files covered by another test. A last test walks the seven format folders and fails on any image
// file missing from all three lists.
struct ValidFile {
  const char* path;  // below formats/
  int width, height;
  TIEPixelFormat format;
  bool alpha;
};

// Every expected layer is ie1g or ie24RGB. 1-bit grey or bilevel sources such as pal1.bmp,
// basn0g01.png and the G4 TIFFs stay ie1g, while basn3p01.png, a 1-bit palette PNG, widens to
// ie24RGB, as do 2-, 4- and 8-bit palettes and greys, 16-bit channels and CMYK. Alpha is expected
// even where it comes from a tRNS chunk or a GIF transparent colour, e.g. gray-8-tRNS.png or
// transparent.gif, while rgb32fakealpha.bmp must come back without one.
const ValidFile kValid[] = {
    {"bmp/QC.BMP", 58, 79, ie24RGB, false},
    {"bmp/bpp24-bgr.not4.bmp", 33, 32, ie24RGB, false},
    {"bmp/bpp8-indexed.rle.not4.bmp", 35, 32, ie24RGB, false},
    {"bmp/hopper_rle8.bmp", 128, 128, ie24RGB, false},
    {"bmp/pal1.bmp", 127, 64, ie1g, false},
    {"bmp/pal1wb.bmp", 127, 64, ie1g, false},
    {"bmp/pal2.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal4.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal4rle.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8-0.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8nonsquare.bmp", 127, 32, ie24RGB, false},
    {"bmp/pal8os2.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8os2v2.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8rle.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8rletrns.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8topdown.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8v5.bmp", 127, 64, ie24RGB, false},
    {"bmp/pal8w126.bmp", 126, 63, ie24RGB, false},
    {"bmp/rgb16-565.bmp", 127, 64, ie24RGB, false},
    {"bmp/rgb16.bmp", 127, 64, ie24RGB, false},
    {"bmp/rgb24.bmp", 127, 64, ie24RGB, false},
    {"bmp/rgb32.bmp", 127, 64, ie24RGB, false},
    {"bmp/rgb32bf.bmp", 127, 64, ie24RGB, false},
    {"bmp/rgb32fakealpha.bmp", 127, 64, ie24RGB, false},
    {"bmp/rgba32.bmp", 127, 64, ie24RGB, true},
    {"bmp/shira_bird8.bmp", 192, 144, ie24RGB, false},
    {"gif/4095-codes.gif", 100, 100, ie24RGB, false},
    {"gif/animated_loop.gif", 100, 100, ie24RGB, false},
    {"gif/animated_transparent_frame_restorebackground_loop.gif", 100, 100, ie24RGB, true},
    {"gif/animation.gif", 2, 2, ie1g, false},
    {"gif/chi.gif", 320, 240, ie24RGB, true},
    {"gif/comment.gif", 1, 1, ie24RGB, false},
    {"gif/depth1.gif", 1, 1, ie1g, false},
    {"gif/depth4.gif", 1, 1, ie24RGB, false},
    {"gif/depth8.gif", 1, 1, ie24RGB, false},
    {"gif/dispose-restore-previous.gif", 2, 2, ie1g, false},
    {"gif/dispose_bgnd.gif", 100, 100, ie24RGB, false},
    {"gif/extra-data.gif", 1, 1, ie24RGB, false},
    {"gif/first_frame_transparency.gif", 75, 50, ie24RGB, true},
    {"gif/gif87a.gif", 1, 1, ie1g, false},
    {"gif/hopper.gif", 128, 128, ie24RGB, false},
    {"gif/image-outside-bg.gif", 2, 2, ie24RGB, false},
    {"gif/interlace.gif", 16, 16, ie24RGB, false},
    {"gif/iss634.gif", 245, 245, ie24RGB, false},
    {"gif/large-gif-anim-combine.gif", 1000, 1000, ie24RGB, true},
    {"gif/local-color-table.gif", 1, 1, ie24RGB, false},
    {"gif/loop-infinite.gif", 1, 1, ie24RGB, false},
    {"gif/max-codes.gif", 100, 100, ie24RGB, false},
    {"gif/missing-pixels.gif", 2, 2, ie24RGB, false},
    {"gif/mspaint-10x10.gif", 10, 10, ie24RGB, true},
    {"gif/no-global-color-table.gif", 1, 1, ie24RGB, false},
    {"gif/oob.gif", 32, 32, ie24RGB, true},
    {"gif/photoshop-8x12-32colors-alpha.gif", 8, 12, ie24RGB, true},
    {"gif/static_transparent.gif", 100, 100, ie24RGB, true},
    {"gif/test.colors.gif", 807, 606, ie24RGB, false},
    {"gif/transparent.gif", 2, 2, ie24RGB, true},
    {"jpeg/3.jpg", 650, 470, ie24RGB, false},
    {"jpeg/bpp24-ycbcr.422.jpeg", 16, 16, ie24RGB, false},
    {"jpeg/bpp24-ycbcr.444.jpeg", 16, 16, ie24RGB, false},
    {"jpeg/cat.jpg", 320, 240, ie24RGB, false},
    {"jpeg/flower.jpg", 480, 360, ie24RGB, false},
    {"jpeg/hopper_16bit_qtables.jpg", 128, 128, ie24RGB, false},
    {"jpeg/hopper_gray.jpg", 128, 128, ie24RGB, false},
    {"jpeg/hopper_orientation_6.jpg", 128, 128, ie24RGB, false},
    {"jpeg/icc_profile_big.jpg", 425, 250, ie24RGB, false},
    {"jpeg/junk_jpeg_header.jpg", 1024, 768, ie24RGB, false},
    {"jpeg/pil_sample_cmyk.jpg", 100, 100, ie24RGB, false},
    {"jpeg/testimgari.jpg", 227, 149, ie24RGB, false},
    {"jpeg/testorig.jpg", 227, 149, ie24RGB, false},
    {"pcx/16color.pcx", 200, 168, ie24RGB, false},
    {"pcx/CGA_BW.PCX", 640, 200, ie1g, false},
    {"pcx/CGA_FSD.PCX", 320, 200, ie24RGB, false},
    {"pcx/ICONDOC.pcx", 640, 350, ie24RGB, false},
    {"pcx/dice_rgba.pcx", 63, 47, ie24RGB, true},
    {"pcx/gmarbles.pcx", 141, 99, ie24RGB, false},
    {"pcx/indexed4.pcx", 32, 32, ie24RGB, false},
    {"pcx/marbles.pcx", 143, 101, ie24RGB, false},
    {"pcx/mysha.pcx", 320, 200, ie24RGB, false},
    {"pcx/p_4_planes.pcx", 1, 1, ie24RGB, false},
    {"pcx/pil184.pcx", 447, 144, ie1g, false},
    {"pcx/planet.pcx", 49, 49, ie24RGB, false},
    {"pcx/tiny.pcx", 3, 3, ie24RGB, false},
    {"png/basi0g08.png", 32, 32, ie24RGB, false},
    {"png/basi2c16.png", 32, 32, ie24RGB, false},
    {"png/basi3p08.png", 32, 32, ie24RGB, false},
    {"png/basi6a08.png", 32, 32, ie24RGB, true},
    {"png/basn0g01.png", 32, 32, ie1g, false},
    {"png/basn0g02.png", 32, 32, ie24RGB, false},
    {"png/basn0g04.png", 32, 32, ie24RGB, false},
    {"png/basn0g08.png", 32, 32, ie24RGB, false},
    {"png/basn0g16.png", 32, 32, ie24RGB, false},
    {"png/basn2c08.png", 32, 32, ie24RGB, false},
    {"png/basn2c16.png", 32, 32, ie24RGB, false},
    {"png/basn3p01.png", 32, 32, ie24RGB, false},
    {"png/basn3p02.png", 32, 32, ie24RGB, false},
    {"png/basn3p04.png", 32, 32, ie24RGB, false},
    {"png/basn3p08.png", 32, 32, ie24RGB, false},
    {"png/basn4a08.png", 32, 32, ie24RGB, true},
    {"png/basn4a16.png", 32, 32, ie24RGB, true},
    {"png/basn6a08.png", 32, 32, ie24RGB, true},
    {"png/basn6a16.png", 32, 32, ie24RGB, true},
    {"png/bgwn6a08.png", 32, 32, ie24RGB, true},
    {"png/ccwn2c08.png", 32, 32, ie24RGB, false},
    {"png/ch1n3p04.png", 32, 32, ie24RGB, false},
    {"png/cs3n2c16.png", 32, 32, ie24RGB, false},
    {"png/cten0g04.png", 32, 32, ie24RGB, false},
    {"png/delay.png", 128, 64, ie24RGB, true},
    {"png/exif.png", 512, 512, ie24RGB, false},
    {"png/f00n2c08.png", 32, 32, ie24RGB, false},
    {"png/f01n2c08.png", 32, 32, ie24RGB, false},
    {"png/f02n2c08.png", 32, 32, ie24RGB, false},
    {"png/f03n2c08.png", 32, 32, ie24RGB, false},
    {"png/f04n2c08.png", 32, 32, ie24RGB, false},
    {"png/g04n2c08.png", 32, 32, ie24RGB, false},
    {"png/gray-8-tRNS.png", 256, 1, ie24RGB, true},
    {"png/hopper.png", 128, 128, ie24RGB, false},
    {"png/icc_profile.png", 57, 57, ie24RGB, true},
    {"png/oi4n2c16.png", 32, 32, ie24RGB, false},
    {"png/palette-1-sRGB-tRNS.png", 2, 1, ie24RGB, true},
    {"png/pp0n6a08.png", 32, 32, ie24RGB, true},
    {"png/ps1n0g08.png", 32, 32, ie24RGB, false},
    {"png/s01n3p01.png", 1, 1, ie24RGB, false},
    {"png/s09n3p02.png", 9, 9, ie24RGB, false},
    {"png/s35i3p04.png", 35, 35, ie24RGB, false},
    {"png/tbbn3p08.png", 32, 32, ie24RGB, true},
    {"png/tp0n2c08.png", 32, 32, ie24RGB, false},
    {"png/z00n2c08.png", 32, 32, ie24RGB, false},
    {"png/z09n2c08.png", 32, 32, ie24RGB, false},
    {"tga/1x1_l_bl_rle.tga", 1, 1, ie24RGB, false},
    {"tga/200x32_l_tl_rle.tga", 200, 32, ie24RGB, false},
    {"tga/200x32_la_bl_raw.tga", 200, 32, ie24RGB, true},
    {"tga/200x32_p_bl_raw.tga", 200, 32, ie24RGB, false},
    {"tga/200x32_rgb_bl_rle.tga", 200, 32, ie24RGB, false},
    {"tga/200x32_rgba_tl_rle.tga", 200, 32, ie24RGB, true},
    {"tga/POOL_4.TGA", 200, 200, ie24RGB, false},
    {"tga/b5-cmap.tga", 4, 4, ie24RGB, false},
    {"tga/cbw8.tga", 128, 128, ie24RGB, false},
    {"tga/ccm8.tga", 128, 128, ie24RGB, false},
    {"tga/colormapped.tga", 48, 48, ie24RGB, false},
    {"tga/cross_scan_line.tga", 2, 2, ie24RGB, false},
    {"tga/ctc24.tga", 128, 128, ie24RGB, false},
    {"tga/devarea.tga", 131, 131, ie24RGB, true},
    {"tga/rgb-gimp-2.8.10-top-left.tga", 32, 32, ie24RGB, false},
    {"tga/rgb16.tga", 96, 96, ie24RGB, false},
    {"tga/rgb32rle.tga", 199, 199, ie24RGB, false},
    {"tga/rgba16.tga", 2, 1, ie24RGB, true},
    {"tga/tga_id_field.tga", 100, 100, ie24RGB, false},
    {"tga/top_left.tga", 75, 70, ie24RGB, true},
    {"tga/top_right.tga", 75, 70, ie24RGB, true},
    {"tga/ubw8.tga", 128, 128, ie24RGB, false},
    {"tga/ucm8.tga", 128, 128, ie24RGB, false},
    {"tga/utc16.tga", 128, 128, ie24RGB, false},
    {"tga/utc24.tga", 128, 128, ie24RGB, false},
    {"tga/utc32.tga", 128, 128, ie24RGB, false},
    {"tiff/16bit.MM.deflate.tif", 64, 64, ie24RGB, false},
    {"tiff/bpp1.fax.tiff", 16, 16, ie1g, false},
    {"tiff/cmyk_u8_trunc_case.tif", 1, 1, ie24RGB, false},
    {"tiff/compression.tif", 10, 10, ie1g, false},
    {"tiff/copyleft.tiff", 220, 220, ie24RGB, false},
    {"tiff/fax4.tiff", 460, 307, ie1g, false},
    {"tiff/g4-fillorder-test.tif", 218, 84, ie1g, false},
    {"tiff/hopper.tif", 128, 128, ie24RGB, false},
    {"tiff/hopper_bigtiff.tif", 128, 128, ie24RGB, false},
    {"tiff/hopper_g4.tif", 128, 128, ie1g, false},
    {"tiff/hopper_gray_4bpp.tif", 128, 128, ie24RGB, false},
    {"tiff/hopper_jpg.tif", 128, 128, ie24RGB, false},
    {"tiff/hopper_lzw.tif", 128, 128, ie24RGB, false},
    {"tiff/hpredict_packbits.tiff", 32, 32, ie24RGB, true},
    {"tiff/minisblack-1c-8b.tiff", 157, 151, ie24RGB, false},
    {"tiff/multipage.tiff", 10, 10, ie24RGB, false},
    {"tiff/ojpeg_zackthecat_subsamp22_single_strip.tiff", 234, 213, ie24RGB, false},
    {"tiff/palette-1c-4b.tiff", 157, 151, ie24RGB, false},
    {"tiff/palette-1c-8b.tiff", 157, 151, ie24RGB, false},
    {"tiff/rgb-3c-16b.tiff", 157, 151, ie24RGB, false},
    {"tiff/tiff_adobe_deflate.tif", 278, 374, ie24RGB, false},
    {"tiff/tiff_strip_cmyk_jpeg.tif", 100, 100, ie24RGB, false},
    {"tiff/tiff_strip_planar_lzw.tiff", 278, 374, ie24RGB, false},
    {"tiff/tiff_strip_ycbcr_jpeg_2x2_sampling.tif", 480, 360, ie24RGB, false},
    {"tiff/tiff_tiled_raw.tif", 278, 374, ie24RGB, false},
};

// Valid files that a reader may refuse cleanly: printer-only BMP compressions
// and 12-bit JPEG, which an 8-bit libjpeg cannot decode. The G3 file has no
// extension of ours and is read under a fax name in its own test.
const char* const kRefused[] = {"bmp/rgb24jpeg.bmp", "bmp/rgb24png.bmp", "jpeg/monkey12.jpg"};
// Named here only so the completeness check counts it as listed; no test in this file decodes it.
const char* const kElsewhere[] = {"tiff/miniswhite-1c-1b.g3"};

class ValidFiles : public ::testing::TestWithParam<ValidFile> {};

// Runs once per kValid row. Any mismatch is reported separately, so one file can fail several
// checks at once.
TEST_P(ValidFiles, DecodeToTheListedSizeFormatAndAlpha) {
  const ValidFile& f = GetParam();
  TIEBitmap bmp;
  TIOParams params;
  // test::Formats turns the path below formats/ into a full path, and params receives what the
  // reader reports, including the resolution.
  ASSERT_TRUE(test::Load(test::Formats(f.path), bmp, &params));
  EXPECT_EQ(bmp.Width(), f.width);
  EXPECT_EQ(bmp.Height(), f.height);
  // A reader that kept an 8-bit grey layer would fail here, e.g. for basn0g08.png, which must
  // widen to ie24RGB.
  EXPECT_EQ(bmp.PixelFormat(), f.format);
  EXPECT_EQ(bmp.HasAlphaChannel(), f.alpha);
  // The alpha checks run only when a channel exists; a missing expected channel has already failed
  // at the check above.
  if (bmp.HasAlphaChannel()) {
    // The alpha layer must match the picture's width and be an 8-bit grey layer; its height is not
    // checked.
    EXPECT_EQ(bmp.AlphaChannel()->Width(), f.width);
    EXPECT_EQ(bmp.AlphaChannel()->PixelFormat(), ie8g);
  }
  // Every reader must report a positive DpiX, including for files that store no resolution.
  EXPECT_GT(params.DpiX, 0);
}

// Test names come from test::TestName applied to the path, so each instance is named after its
// file.
INSTANTIATE_TEST_SUITE_P(All, ValidFiles, ::testing::ValuesIn(kValid),
                         [](const auto& info) { return test::TestName(info.param.path); });

// Each refused file must throw an EIEFileError whose message starts with the bare file name and a
// colon, e.g. "rgb24png.bmp: ", and contains "unsupported". If the file opens without a throw, a
// failure is recorded and the loop moves on to the next file.
TEST(ValidFiles, QuestionableFilesAreRefusedWithTheirReason) {
  for (const char* rel : kRefused) {
    // A fresh bitmap and params for each file, so a partial read of one cannot affect the next.
    TIEBitmap bmp;
    TIOParams p;
    try {
      // The read must throw; reaching the next line means the file opened.
      ReadImageFile(test::Formats(rel), bmp, p);
      ADD_FAILURE() << rel << " opened";
    } catch (const EIEFileError& e) {
      std::string msg = e.what();
      // Requiring find to return 0 demands the name at the very start of the message, not anywhere
      // in it.
      EXPECT_EQ(msg.find(std::filesystem::path(rel).filename().string() + ": "), 0u) << msg;
      EXPECT_NE(msg.find("unsupported"), std::string::npos) << msg;
    }
  }
}

// Builds one set of every path named in kValid, kRefused and kElsewhere, then lists each folder's
// entries without recursing. Any entry missing from the set fails with its folder and name.
TEST(ValidFiles, TableCoversEveryImageFileOfTheData) {
  std::set<std::string> listed;
  for (const auto& f : kValid) listed.insert(f.path);
  // Refused and elsewhere files count as listed, so they need no kValid row.
  for (const char* r : kRefused) listed.insert(r);
  for (const char* r : kElsewhere) listed.insert(r);
  for (const char* folder : {"bmp", "gif", "jpeg", "pcx", "png", "tga", "tiff"}) {
    for (const auto& e : std::filesystem::directory_iterator(test::Formats(folder))) {
      std::string name = e.path().filename().string();
      std::string ext = e.path().extension().string();
      // Documentation and licence files are skipped by extension or by name prefix. Both
      // comparisons are case-sensitive, so a file named Readme or notes.TXT would still need a
      // row.
      if (ext == ".txt" || ext == ".md" || ext == ".ijg" || ext == ".json" || name.rfind("LICENSE", 0) == 0 ||
          name.rfind("README", 0) == 0 || name.rfind("NOTICE", 0) == 0 || name.rfind("COPYRIGHT", 0) == 0 ||
          name.rfind("PngSuite", 0) == 0)
        continue;
      // The key is built as folder/name, the same form as the table paths, e.g. "png/hopper.png".
      EXPECT_TRUE(listed.count(std::string(folder) + "/" + name)) << folder << "/" << name << " is not in the table";
    }
  }
}

}  // namespace
}  // namespace zd
