// A TIFF whose rows fail to decode is refused with libtiff's own reason, also
// where libtiff reports the error through its handler and still hands back the
// row (CCITT's bad code words), and where the RGBA reader would go on past a
// failing strip. The files are written in the test and their strip data
// overwritten with a byte that no decoder of that scheme can make sense of.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "fileio/fileio_support.h"

namespace zd {
namespace {

struct DamagedTiff {
  const char* name;
  test::TiffSpec spec;
  uint8_t garbage;     // every byte of the strip becomes this
  const char* reason;  // part of libtiff's message
};

// 64 x 32 pictures; min-is-black 1-bit goes through the bilevel rows, RGB
// through the direct rows, grey through libtiff's RGBA reader.
const DamagedTiff kDamaged[] = {
    {"g4_bilevel", {64, 32, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4}, 0x01, "Bad code word"},
    {"g4_uncompressed_mode", {64, 32, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4}, 0x02, "Uncompressed data"},
    {"lzw_grey", {64, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW}, 0x00, "Using code not yet in table"},
    {"deflate_grey", {64, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE}, 0x13, "Decoding error"},
    {"packbits_grey", {64, 32, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS}, 0x00, "Not enough data"},
    {"packbits_rgb", {64, 32, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS}, 0x00, "Not enough data"},
    {"lzw_rgb", {64, 32, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW}, 0x00, "Using code not yet in table"},
};

void PrintTo(const DamagedTiff& c, std::ostream* os) { *os << c.name; }

class DamagedTiffs : public ::testing::TestWithParam<DamagedTiff> {};

TEST_P(DamagedTiffs, AreRefusedWithLibtiffsReason) {
  const DamagedTiff& c = GetParam();
  test::ScratchDir dir;
  std::string file = dir.File("damaged.tif");
  size_t line = (static_cast<size_t>(c.spec.width) * c.spec.bitsPerSample * c.spec.samplesPerPixel + 7) / 8;
  std::vector<uint8_t> rows(line * c.spec.height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 / 5);
  test::WriteTiff(file, c.spec, rows);
  // The undamaged file opens.
  TIEBitmap bmp;
  ASSERT_TRUE(test::Load(file, bmp));
  std::vector<uint8_t> bytes = test::ReadBytes(file);
  auto [offset, count] = test::TiffStrip(file, 0);
  ASSERT_GT(count, 2u);
  ASSERT_LE(offset + count, bytes.size());
  std::memset(bytes.data() + offset, c.garbage, count);
  test::WriteBytes(file, bytes);

  TIEBitmap before;
  before.Assign(bmp);
  TIOParams p;
  try {
    ReadImageFile(file, bmp, p);
    ADD_FAILURE() << c.name << " opened although its strip is garbage";
  } catch (const EIEFileError& e) {
    std::string msg = e.what();
    EXPECT_EQ(msg.rfind("damaged.tif: damaged TIFF file (", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
  }
  EXPECT_TRUE(test::SamePixels(before, bmp));
}

INSTANTIATE_TEST_SUITE_P(All, DamagedTiffs, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zd
