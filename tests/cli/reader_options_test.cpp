// dudode's options for the file readers: the picture limit.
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

}  // namespace
}  // namespace zd
