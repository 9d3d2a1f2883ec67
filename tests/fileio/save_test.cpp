// Saving never destroys a good file: the picture goes to a temporary file in the
// same folder that replaces the target only when it is complete. Every failure
// (unknown extension, nothing to save, a folder that does not exist, a target
// that is a folder, the disk refusing more bytes) leaves an existing file
// byte-identical and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "fileio/fileio_support.h"

namespace zd {
namespace {

std::string SaveError(const std::string& path, TIEBitmap& bmp, const TIOParams& p = TIOParams()) {
  try {
    WriteImageFile(path, bmp, p);
  } catch (const EIEFileError& e) {
    return e.what();
  }
  return "saved";
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeColourPicture(picture_, 300, 200);
    old_ = {1, 2, 3, 4, 5, 6, 7, 8};
  }
  test::ScratchDir dir_;
  TIEBitmap picture_;
  std::vector<uint8_t> old_;
};

TEST_F(SaveTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
  std::string target = dir_.File("out.png");
  test::WriteBytes(target, old_);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  TIOParams p;
  WriteImageFile(target, picture_, p);
  TIEBitmap back;
  ASSERT_TRUE(test::Load(target, back));
  EXPECT_TRUE(test::SamePixels(picture_, back));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.png"});
}

TEST_F(SaveTest, UnknownExtensionIsAnErrorNotAGuess) {
  std::string target = dir_.File("out.xyz");
  test::WriteBytes(target, old_);
  EXPECT_EQ(SaveError(target, picture_), "out.xyz: unknown file type (extension \"xyz\")");
  EXPECT_EQ(test::ReadBytes(target), old_);
  EXPECT_EQ(SaveError(dir_.File("noextension"), picture_), "noextension: unknown file type (extension \"\")");
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.xyz"});
}

TEST_F(SaveTest, EmptyBitmapIsRefused) {
  std::string target = dir_.File("out.bmp");
  test::WriteBytes(target, old_);
  TIEBitmap empty;
  EXPECT_EQ(SaveError(target, empty), "out.bmp: there is no image to save");
  EXPECT_EQ(test::ReadBytes(target), old_);
}

TEST_F(SaveTest, MissingFolderAndFolderTargetFailCleanly) {
  std::string msg = SaveError(dir_.File("no/such/folder/out.png"), picture_);
  EXPECT_EQ(msg.rfind("out.png: cannot create a file in ", 0), 0u) << msg;
  std::filesystem::create_directory(dir_.File("taken.png"));
  msg = SaveError(dir_.File("taken.png"), picture_);
  EXPECT_EQ(msg.rfind("taken.png: cannot replace the file", 0), 0u) << msg;
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"taken.png"});
}

TEST_F(SaveTest, ReadOnlyFolderFailsCleanly) {
  // Root ignores folder permissions; a folder of /proc cannot take files for anyone.
  std::string msg = SaveError("/proc/zd-not-writable.png", picture_);
  EXPECT_EQ(msg.rfind("zd-not-writable.png: cannot create a file in /proc", 0), 0u) << msg;
}

TEST_F(SaveTest, DiskFullDuringTheWriteKeepsTheOldFile) {
  // A file-size limit makes write() fail part-way, as a full disk would.
  std::string target = dir_.File("big.bmp");
  test::WriteBytes(target, old_);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string msg = SaveError(target, picture_);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(msg.rfind("big.bmp: cannot write the file (", 0), 0u) << msg;
  EXPECT_EQ(test::ReadBytes(target), old_);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"big.bmp"});
}

// A file written but not committed sits beside the target under a temporary
// name; the target changes only on Commit. Dropped, or failing to commit, it
// leaves nothing behind and the target as it was.
TEST_F(SaveTest, AnUncommittedFileReplacesTheTargetOnlyOnCommit) {
  const std::string target = dir_.File("out.bmp");
  test::WriteBytes(target, old_);
  TIOParams p;
  TPendingFile pending = WriteImageFileUncommitted(target, picture_, p);
  EXPECT_EQ(pending.Path(), target);
  EXPECT_EQ(test::ReadBytes(target), old_);
  std::vector<std::string> listing = dir_.List();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].rfind(".out.bmp.", 0), 0u) << listing[0];
  TPendingFile moved = std::move(pending);
  moved.Commit();
  TIEBitmap back;
  ASSERT_TRUE(test::Load(target, back));
  EXPECT_TRUE(test::SamePixels(picture_, back));
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.bmp"});

  // Dropped without Commit, and overwritten by another before its Commit.
  test::WriteBytes(target, old_);
  { TPendingFile dropped = WriteImageFileUncommitted(target, picture_, p); }
  TPendingFile first = WriteImageFileUncommitted(target, picture_, p);
  first = WriteImageFileUncommitted(dir_.File("other.png"), picture_, p);
  listing = dir_.List();  // out.bmp and one temporary file, for other.png
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].rfind(".other.png.", 0), 0u) << listing[0];
  first = TPendingFile();
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.bmp"});
  EXPECT_EQ(test::ReadBytes(target), old_);

  // The target becomes a folder before the commit: the folder stays as it was.
  const std::string taken = dir_.File("taken.png");
  TPendingFile late = WriteImageFileUncommitted(taken, picture_, p);
  std::filesystem::create_directory(taken);
  test::WriteBytes(taken + "/inside", old_);
  try {
    late.Commit();
    ADD_FAILURE() << "committed over a folder";
  } catch (const EIEFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("taken.png: cannot replace the file (", 0), 0u) << e.what();
  }
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"out.bmp", "taken.png"}));
  EXPECT_EQ(test::ReadBytes(taken + "/inside"), old_);
}

TEST_F(SaveTest, EveryExtensionOfTheSaveListWritesItsFormat) {
  const struct { const char* name; std::vector<uint8_t> magic; } kFiles[] = {
      {"a.jpg", {0xFF, 0xD8}}, {"a.gif", {'G', 'I', 'F', '8', '9', 'a'}}, {"a.tif", {'I', 'I', 42, 0}},
      {"a.pcx", {0x0A, 5}},    {"a.png", {0x89, 'P', 'N', 'G'}},         {"a.bmp", {'B', 'M'}},
      {"a.TGA", {0, 0, 2}},    {"a.JPEG", {0xFF, 0xD8}},                 {"a.dib", {'B', 'M'}},
  };
  for (const auto& f : kFiles) {
    TIOParams p;
    WriteImageFile(dir_.File(f.name), picture_, p);
    std::vector<uint8_t> bytes = test::ReadBytes(dir_.File(f.name));
    ASSERT_GE(bytes.size(), f.magic.size());
    EXPECT_TRUE(std::equal(f.magic.begin(), f.magic.end(), bytes.begin())) << f.name;
  }
}

TEST(FileTypes, EveryExtensionOfTheOpenListIsKnownInAnyCase) {
  const struct { const char* ext; TIOFileType type; } kExt[] = {
      {"tif", ioTIFF}, {"tiff", ioTIFF}, {"fax", ioTIFF}, {"g3n", ioTIFF}, {"g3f", ioTIFF}, {"xif", ioTIFF},
      {"gif", ioGIF},  {"jpg", ioJPEG},  {"jpeg", ioJPEG}, {"jpe", ioJPEG}, {"jif", ioJPEG}, {"pcx", ioPCX},
      {"bmp", ioBMP},  {"dib", ioBMP},   {"rle", ioBMP},  {"png", ioPNG},  {"tga", ioTGA},  {"targa", ioTGA},
      {"vda", ioTGA},  {"icb", ioTGA},   {"vst", ioTGA},  {"pix", ioTGA}};
  for (const auto& e : kExt) {
    std::string lower = std::string("/some/dir.x/photo.") + e.ext, upper = lower;
    for (size_t i = upper.rfind('.'); i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    EXPECT_EQ(FileTypeFromExtension(lower), e.type) << lower;
    EXPECT_EQ(FileTypeFromExtension(upper), e.type) << upper;
  }
  EXPECT_EQ(FileTypeFromExtension("photo.webp"), ioUnknown);
  EXPECT_EQ(FileTypeFromExtension("dir.png/photo"), ioUnknown);
  EXPECT_EQ(FileTypeFromExtension("png"), ioUnknown);
}

}  // namespace
}  // namespace zd
