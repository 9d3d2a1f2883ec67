// Every file of formats/bad either fails with an EIEFileError whose message names
// the file and the reason, or opens whole at its declared size; the table says
// which. A failed load leaves the bitmap exactly as it was. Crash inputs found by
// fuzzing live in fixtures/ and run through the same reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fileio/codec.h"
#include "fileio/fileio_support.h"

namespace zd {
namespace {

struct BadFile {
  const char* path;     // below formats/bad/
  const char* reason;   // part of the message, or nullptr when the file opens
  int width = 0, height = 0;  // size when it opens
};

const BadFile kBad[] = {
    {"bmp/Bad_height.bmp", "image too large (6 x 2147483647)"},
    {"bmp/TALOS-2025-2215.bmp", "invalid BMP header"},
    {"bmp/badbitcount.bmp", "unsupported bit depth 30000"},
    {"bmp/badheadersize.bmp", "unsupported BMP header size 66"},
    {"bmp/badpalettesize.bmp", "invalid palette size"},
    {"bmp/badplanes.bmp", "invalid BMP header (planes"},
    {"bmp/badwidth.bmp", "invalid image width -127"},
    {"bmp/reallybig.bmp", "image too large (3000000 x 2000000)"},
    {"bmp/shortfile.bmp", "file too short for a 127 x 64 picture"},
    // RLE runs that overrun rows or the picture are clipped; undefined pixels
    // and indices past the palette read as the first entry or black.
    {"bmp/badrle.bmp", nullptr, 127, 64},
    {"bmp/hopper_rle8_row_overflow.bmp", nullptr, 128, 128},
    {"bmp/pal8badindex.bmp", nullptr, 127, 64},
    {"bmp/rletopdown.bmp", nullptr, 127, 64},
    {"gif/invalid-code.gif", "invalid LZW code"},
    {"gif/invalid-colors.gif", "pixel index outside the colour table"},
    {"gif/max-size.gif", "contains no image"},
    {"gif/overflow-codes.gif", "LZW code size 12"},
    {"gif/zero-loop-count.gif", "damaged GIF file"},
    {"gif/zero-size.gif", "contains no image"},
    {"gif/zero_width.gif", "invalid frame size"},
    {"gif/corrupted-palette.gif", nullptr, 8, 8},
    {"jpeg/invalid-magic.jpg", "not a JPEG file"},
    {"jpeg/oss-fuzz-36829.jpeg", "file too short for a 3 x 62728 picture"},
    {"jpeg/truncated.jpg", "damaged or unsupported JPEG file"},
    {"jpeg/truncated_jpeg.jpg", "file is truncated"},
    {"jpeg/hopper_bad_exif.jpg", nullptr, 500, 500},  // metadata damage spares the picture
    {"jpeg/invalid-exif.jpg", nullptr, 200, 200},
    {"pcx/01r_00.pcx", "invalid bytes per line 12 for width 88"},
    {"pcx/TALOS-2025-2217.pcx", "invalid bytes per line 1 for width 2"},
    {"pcx/ossfuzz-4836216264589312.pcx", "unknown PCX encoding 32"},
    {"png/bad_iCCP.png", "IHDR: CRC error"},
    {"png/badcrc.png", "CRC error"},
    {"png/broken.png", "file is truncated"},
    {"png/corrupted-compression.png", "file is truncated"},
    {"png/huge_IDAT.png", "file is truncated"},
    {"png/truncated_image.png", "truncated"},
    {"png/x_ihdr_missing.png", "file is truncated"},
    {"png/xc1n0g08.png", "Invalid IHDR data"},
    {"png/xcrn0g04.png", "not a PNG file"},
    {"png/xcsn0g01.png", "CRC error"},
    {"png/xd0n2c08.png", "Invalid IHDR data"},
    {"png/xdtn0g01.png", "damaged PNG file"},
    {"png/xhdn0g08.png", "IHDR: CRC error"},
    {"png/xs1n0g01.png", "not a PNG file"},
    {"png/zero-byte.png", "the file is empty"},
    // The checksum fails only after every row was decoded; the text bomb is an
    // ancillary chunk that is skipped once it passes the chunk limit.
    {"png/badadler.png", nullptr, 1, 1},
    {"png/png_decompression_dos.png", nullptr, 1, 1},
    {"tga/TALOS-2025-2220.tga", "runs past the end of the image"},
    {"tga/bad-color-map.tga", "unsupported colour-mapped TGA"},
    {"tga/cross_scan_line_truncated.tga", "file is truncated"},
    {"tga/overfull-image.tga", "file too short for a 10 x 1 picture"},
    {"tga/p_8.tga", "file is truncated"},
    {"tga/slice-copy-length.tga", "file too short for a 8224 x 32 picture"},
    {"tiff/crash-0c7e0e8e11ce787078f00b5b0ca409a167f070e0.tif", "file too short for a 480 x 360 picture"},
    {"tiff/crash-1152ec2d1a1a71395b6f2ce6721c38924d025bf3.tif", "file too short for a 300 x 225 picture"},
    {"tiff/libtiff_segfault.tif", "65535 samples per pixel"},
    {"tiff/oom-225817ca0f8c663be7ab4b9e717b02c661e66834.tif", "damaged TIFF file"},
    {"tiff/seek_too_large.tif", "damaged TIFF file"},
    {"tiff/timeout-6646305047838720.tif", "damaged TIFF file"},
    // Strips too short for the rows they cover.
    {"tiff/crash-2020-10-test.tif", "file too short for a 20 x 1536 picture"},
    {"tiff/tiff_overflow_rows_per_strip.tif", "file too short for a 278 x 374 picture"},
    // libtiff decodes these whole: the first page of a looping IFD chain, and a
    // sample count mismatch it tolerates.
    {"tiff/test_ifd_loop_to_self.tif", nullptr, 20, 20},
    {"tiff/tiff_wrong_bits_per_sample.tiff", nullptr, 52, 53},
};

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, RefuseWithAReasonOrOpenWhole) {
  const BadFile& f = GetParam();
  // The bitmap holds a picture before the load; a refusal must leave it alone.
  TIEBitmap bmp, before;
  test::MakeColourPicture(bmp, 17, 9);
  test::AddAlphaGradient(bmp);
  before.Assign(bmp);
  TIOParams params;
  params.DpiX = 123;
  std::string path = std::string(ZD_TESTDATA) + "/formats/bad/" + f.path;
  if (f.reason) {
    try {
      ReadImageFile(path, bmp, params);
      ADD_FAILURE() << f.path << " opened (" << bmp.Width() << "x" << bmp.Height() << ")";
    } catch (const EIEFileError& e) {
      std::string msg = e.what();
      EXPECT_EQ(msg.rfind(NameOf(f.path) + ": ", 0), 0u) << msg;
      EXPECT_NE(msg.find(f.reason), std::string::npos) << msg;
    }
    EXPECT_TRUE(test::SamePixels(before, bmp)) << "failed load changed the bitmap: ";
    EXPECT_EQ(params.DpiX, 123) << "failed load changed the parameters";
  } else {
    ReadImageFile(path, bmp, params);
    EXPECT_EQ(bmp.Width(), f.width);
    EXPECT_EQ(bmp.Height(), f.height);
  }
}

INSTANTIATE_TEST_SUITE_P(All, BadFiles, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return test::TestName(info.param.path); });

TEST(BadFilesTable, NamesEveryBadFile) {
  std::set<std::string> listed;
  for (const auto& f : kBad) listed.insert(f.path);
  for (const auto& folder : std::filesystem::directory_iterator(std::string(ZD_TESTDATA) + "/formats/bad")) {
    if (!folder.is_directory()) continue;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      std::string ext = e.path().extension().string();
      std::string name = e.path().filename().string();
      if (ext == ".txt" || ext == ".md" || ext == ".LICENSE" || ext == ".README" || name.rfind("LICENSE", 0) == 0 ||
          name.rfind("README", 0) == 0 || name.rfind("PngSuite", 0) == 0)
        continue;
      std::string rel = folder.path().filename().string() + "/" + name;
      EXPECT_TRUE(listed.count(rel)) << rel << " is not in the table";
    }
  }
}

// Inputs that once crashed or hung a reader under the fuzzer: each must end in a
// refusal or a whole picture, quickly.
TEST(FuzzFixtures, EveryCrashInputEndsCleanly) {
  std::filesystem::path root = std::filesystem::path(ZD_SOURCE_DIR) / "tests/fileio/fixtures";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no fixtures";
  int count = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++count;
    TIEBitmap bmp;
    TIOParams p;
    try {
      ReadImageFile(e.path().string(), bmp, p);
      EXPECT_GT(bmp.Width(), 0) << e.path();
    } catch (const EIEFileError& err) {
      EXPECT_EQ(std::string(err.what()).rfind(e.path().filename().string() + ": ", 0), 0u) << err.what();
    }
  }
  EXPECT_GT(count, 0);
}

TEST(Unreadable, MissingFolderFileAndUnknownExtensionNameTheFile) {
  test::ScratchDir dir;
  TIEBitmap bmp;
  TIOParams p;
  auto message = [&](const std::string& path) -> std::string {
    try {
      ReadImageFile(path, bmp, p);
    } catch (const EIEFileError& e) {
      return e.what();
    }
    return "opened";
  };
  EXPECT_EQ(message(dir.File("missing.png")), "missing.png: cannot open the file (No such file or directory)");
  std::filesystem::create_directory(dir.File("folder.png"));
  EXPECT_EQ(message(dir.File("folder.png")), "folder.png: is a folder, not an image file");
  test::WriteBytes(dir.File("photo.xyz"), test::ReadBytes(test::Formats("png/basn2c08.png")));
  EXPECT_EQ(message(dir.File("photo.xyz")), "photo.xyz: unknown file type (extension \"xyz\")");
  test::WriteBytes(dir.File("noext"), {1, 2, 3});
  EXPECT_EQ(message(dir.File("noext")), "noext: unknown file type (extension \"\")");
  // A PNG named .jpg is not guessed at: the JPEG reader refuses it.
  test::WriteBytes(dir.File("photo.jpg"), test::ReadBytes(test::Formats("png/basn2c08.png")));
  EXPECT_EQ(message(dir.File("photo.jpg")), "photo.jpg: not a JPEG file");
}

TEST(Unreadable, TruncationAtEveryLengthIsRefusedOrWhole) {
  // Cutting a valid file anywhere must never crash, and a truncated picture
  // never opens at a different size.
  test::ScratchDir dir;
  for (const char* rel : {"bmp/pal8rle.bmp", "bmp/rgb24.bmp", "pcx/marbles.pcx", "tga/ctc24.tga", "gif/hopper.gif",
                          "png/basi6a08.png", "jpeg/testorig.jpg", "tiff/hopper_lzw.tif"}) {
    std::vector<uint8_t> bytes = test::ReadBytes(test::Formats(rel));
    TIEBitmap whole;
    ASSERT_TRUE(test::Load(test::Formats(rel), whole));
    std::string name = dir.File("cut" + std::filesystem::path(rel).extension().string());
    for (size_t n = 1; n < bytes.size(); n += std::max<size_t>(1, bytes.size() / 97)) {
      test::WriteBytes(name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
      TIEBitmap bmp;
      TIOParams p;
      try {
        ReadImageFile(name, bmp, p);
        EXPECT_EQ(bmp.Width(), whole.Width()) << rel << " cut at " << n;
        EXPECT_EQ(bmp.Height(), whole.Height()) << rel << " cut at " << n;
      } catch (const EIEFileError&) {
      }
    }
  }
}

TEST(Limits, EveryReaderRefusesAPictureOverTheMemoryBudgetBeforeDecoding) {
  // The budget stands for "more than this process can hold": a 600 x 600 picture
  // (1 080 000 bytes) must be refused by its size alone under a 1 MB budget.
  test::ScratchDir dir;
  TIEBitmap pic, bw;
  test::MakeColourPicture(pic, 600, 600);
  test::MakeBilevelPicture(bw, 3000, 3000);  // 1 125 000 bytes at one bit
  for (const char* ext : {"bmp", "pcx", "tga", "png", "jpg", "gif", "tif"}) {
    TIOParams p;
    WriteImageFile(dir.File(std::string("big.") + ext), pic, p);
  }
  WriteImageFile(dir.File("bw.tif"), bw, TIOParams());
  uint64_t saved = fileio::Limits().maxImageBytes;
  fileio::Limits().maxImageBytes = 1000000;
  for (const std::string name : {"big.bmp", "big.pcx", "big.tga", "big.png", "big.jpg", "big.gif", "big.tif", "bw.tif"}) {
    TIEBitmap bmp;
    TIOParams p;
    try {
      ReadImageFile(dir.File(name), bmp, p);
      ADD_FAILURE() << name << " opened";
    } catch (const EIEFileError& e) {
      std::string expect = name == "bw.tif" ? "image too large (3000 x 3000)" : "image too large (600 x 600)";
      EXPECT_EQ(std::string(e.what()), name + ": " + expect);
    }
  }
  fileio::Limits().maxImageBytes = saved;
}

TEST(Limits, SidesOver65535AreRefused) {
  // A TGA header of 65535 x 1 is fine; the format cannot say more, so build a
  // BMP that claims 70000 x 70000 over enough bytes for its first rows.
  std::vector<uint8_t> bmp = test::ReadBytes(test::Formats("bmp/rgb24.bmp"));
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(18, 70000);
  put32(22, 70000);
  test::ScratchDir dir;
  test::WriteBytes(dir.File("big.bmp"), bmp);
  TIEBitmap out;
  TIOParams p;
  try {
    ReadImageFile(dir.File("big.bmp"), out, p);
    ADD_FAILURE() << "opened";
  } catch (const EIEFileError& e) {
    EXPECT_EQ(std::string(e.what()), "big.bmp: image too large (70000 x 70000)");
  }
}

}  // namespace
}  // namespace zd
