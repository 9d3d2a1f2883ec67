// dudode's options for the file readers: the picture limit and the orientation.
#include <cstring>

#include "cli_fixture.h"

namespace zd {
namespace {

using testing::CliTest;
using testing::Photo;
using testing::Result;
namespace fs = std::filesystem;

TEST_F(CliTest, MaxMegapixelsSetsThePictureLimit) {
  // evening_glow.jpg is 2560 x 1600, 4.1 megapixels: refused under 4, and no
  // output is left; chelsea.png (0.14 megapixels) converts under 1.
  Result r = Run({"convert", Photo("evening_glow.jpg"), "-o", Path("glow.png"), "--max-megapixels", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("evening_glow.jpg: picture too large (2560 x 1600; the limit is 4 megapixels)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path("glow.png")));
  r = Run({"convert", Photo("chelsea.png"), "-o", Path("cat.png"), "--max-megapixels=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("cat.png")));
  for (const char* bad : {"0", "4296", "x", ""}) {
    r = Run({"convert", Photo("chelsea.png"), "-o", Path("bad.png"), "--max-megapixels", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--max-megapixels"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, PhotosStandUprightUnlessKeepOrientation) {
  // hopper_orientation_6.jpg is stored lying on its side; its layer 0 (the
  // photo as loaded) is turned a quarter clockwise by default and left as
  // stored with --keep-orientation.
  const std::string photo = ZD_TESTDATA "/formats/jpeg/hopper_orientation_6.jpg";
  fs::create_directory(Path("up"));
  fs::create_directory(Path("kept"));
  ASSERT_EQ(Run({"convert", photo, "-o", Path("up.png"), "--layers", Path("up")}).status, 0);
  ASSERT_EQ(Run({"convert", photo, "-o", Path("kept.png"), "--layers", Path("kept"), "--keep-orientation"}).status, 0);
  TIEBitmap up, kept;
  TIOParams p;
  ReadImageFile(Path("up/layer0.png"), up, p);
  ReadImageFile(Path("kept/layer0.png"), kept, p);
  ASSERT_EQ(up.Width(), kept.Height());
  const int h = kept.Height();
  int differ = 0;
  for (int y = 0; y < up.Height(); ++y)
    for (int x = 0; x < up.Width(); ++x) {
      ASSERT_EQ(0, std::memcmp(up.Scanline(y) + 3 * x, kept.Scanline(h - 1 - x) + 3 * y, 3)) << x << "," << y;
      differ += std::memcmp(up.Scanline(y) + 3 * x, kept.Scanline(y) + 3 * x, 3) != 0;
    }
  EXPECT_GT(differ, 0);
}

}  // namespace
}  // namespace zd
