// Storage of TIEBitmap: row lengths, the physical row order of each location,
// the location rule, the temporary file, fragments, reallocation and row access.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "model/model_fixtures.h"
#include "model/temp_file.h"

namespace zd {
namespace {

using test::Store;

// Each row is rounded up to whole 4-byte units; for example 13 ie24RGB pixels take 39 bytes,
// padded to 40, and 33 ie1g pixels need 5 bytes, padded to 8.
TEST(RowLength, PaddedToFourBytesPerFormat) {
  struct Case {
    TIEPixelFormat format;
    int width;
    int rowlen;
  } cases[] = {
      {ie1g, 13, 4},     {ie1g, 32, 4},    {ie1g, 33, 8},     {ie24RGB, 13, 40}, {ie24RGB, 1, 4},
      {ie8g, 1, 4},      {ie8g, 5, 8},     {ie8p, 4, 4},      {ie16g, 3, 8},     {ie32RGB, 3, 12},
      {ie48RGB, 1, 8},   {ie32f, 2, 8},    {ieCIELab, 2, 8},
  };
  for (const Case& c : cases) {
    TIEBitmap b(c.width, 2, c.format);
    EXPECT_EQ(b.Rowlen(), c.rowlen) << "format " << int(c.format) << " width " << c.width;
    // For every format in the table, BitCount reports the same depth as BitsPerPixelOf.
    EXPECT_EQ(b.BitCount(), BitsPerPixelOf(c.format));
  }
}

TEST(RowLength, OtherBitAlignment) {
  TIEBitmap b(13, 2, ie24RGB);
  // With 8-bit alignment there is no padding, so the row is exactly 13 × 3 = 39 bytes.
  b.SetBitAlignment(8);
  EXPECT_EQ(b.Rowlen(), 39);
  // 64 bits is 8 bytes, and 39 rounds up to 40.
  b.SetBitAlignment(64);
  EXPECT_EQ(b.Rowlen(), 40);
  // An alignment that is not a whole number of bytes leaves the previous value of 64 in place.
  b.SetBitAlignment(3);  // not whole bytes: refused
  EXPECT_EQ(b.BitAlignment(), 64);
}

TEST(RowOrder, MemoryBlockIsBottomUpAndAligned) {
  TIEBitmap b(5, 3, ie24RGB);
  ASSERT_EQ(b.Location(), ieMemory);
  const int len = b.Rowlen();
  // In the memory location the last row sits lowest in the block, and each higher row index is one
  // Rowlen further on.
  EXPECT_EQ(b.Scanline(0), b.Scanline(2) + 2 * len);
  EXPECT_EQ(b.Scanline(1), b.Scanline(2) + len);
  // The block starts at the bottom row, so its address must be a multiple of 64.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Scanline(2)) % 64, 0u);
}

TEST(RowOrder, TopLeftOriginReadsTheBlockTopDown) {
  std::vector<uint8_t> block(8 * 3);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
  TIEBitmap b;
  // Two ie24RGB pixels take 6 bytes, padded to 8, so the foreign block is 3 rows × 8 = 24 bytes;
  // with a top-left origin row 0 is the block's start.
  b.EncapsulateMemory(block.data(), 2, 3, ie24RGB, true, ieboTOPLEFT);
  EXPECT_EQ(b.Scanline(0), block.data());
  EXPECT_EQ(b.Scanline(2), block.data() + 16);
  // Changing the origin only changes how rows map onto the same block: row 0 moves to offset 16
  // and nothing is copied.
  b.SetOrigin(ieboBOTTOMLEFT);
  EXPECT_EQ(b.Scanline(0), block.data() + 16);
  b.FreeImage(true);  // the foreign block is not ours to free
  // The caller's bytes are left as they were after the free.
  EXPECT_EQ(block[5], 5);
}

TEST(RowOrder, GetRowIgnoresTheTopLeftOrigin) {
  std::vector<uint8_t> block(4 * 3);
  TIEBitmap b;
  b.EncapsulateMemory(block.data(), 4, 3, ie8g, true, ieboTOPLEFT);
  EXPECT_EQ(b.Scanline(0), block.data());
  // GetRow keeps the block's bottom-up numbering even when Scanline uses the top-left origin: with
  // 4-byte rows, row 0 lies at offset 8.
  EXPECT_EQ(b.GetRow(0), block.data() + 8);  // the block's own bottom-up order
  b.FreeRow(0);                               // nothing to release in memory
}

TEST(RowOrder, FileRowsAreTopDownAtRowTimesRowlen) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(7, 4, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  test::FillPattern(b, 3);
  const auto pixels = test::Pixels(b);
  // Mapping a row writes back the row that was mapped before it, so the file reads below see every
  // row FillPattern wrote.
  b.Scanline(0);
  // FileBuffer gives a const pointer, while Read needs a mutable one.
  auto* file = const_cast<TIEFileBuffer*>(b.FileBuffer());
  ASSERT_NE(file, nullptr);
  for (int y = 0; y < 4; ++y) {
    std::vector<uint8_t> row(21);
    // In a file, row y starts at y × Rowlen; here 7 × 3 = 21 bytes are padded to 24, and only the
    // first 21 bytes are compared.
    ASSERT_TRUE(file->Read(int64_t{y} * b.Rowlen(), row.data(), row.size()));
    EXPECT_TRUE(std::equal(row.begin(), row.end(), pixels.begin() + y * 21)) << "row " << y;
  }
}

TEST(RowOrder, SurfaceRowsAreTheSurfaceRowsTopDown) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  // 13 one-bit pixels need 2 bytes, so the surface stride is 4.
  ASSERT_TRUE(b.Allocate(13, 3, ie1g));
  TBitmap* s = b.PlatformBitmap();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->BitsPerPixel(), 1);
  // Rows are the surface's own scanlines, top-down and one stride apart.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(b.Scanline(y), s->Scanline(y));
  EXPECT_EQ(b.Scanline(1) - b.Scanline(0), 4);
}

TEST(FileRows, ScanlineWritesBackAndGetRowHoldsSeveralRows) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(4, 3, ie8g));
  ASSERT_EQ(b.Location(), ieFile);
  b.Scanline(0)[0] = 10;
  // Scanline maps one row at a time, while GetRow rows stay mapped until their FreeRow, so rows 0
  // and 2 are held at the same time.
  b.Scanline(1)[0] = 11;  // row 0 goes back to the file here
  uint8_t* r0 = b.GetRow(0);
  uint8_t* r2 = b.GetRow(2);
  EXPECT_EQ(r0[0], 10);
  r2[1] = 22;
  r0[1] = 20;
  b.FreeRow(2);
  b.FreeRow(0);
  EXPECT_EQ(b.Scanline(2)[1], 22);
  EXPECT_EQ(b.Scanline(0)[1], 20);
  EXPECT_EQ(b.Scanline(1)[0], 11);
  // Without iedWrite a mapped row is not written back.
  b.SetAccess(iedRead);
  // With read-only access, this change is dropped when the mapping moves to row 0, so row 2 reads
  // back as 0.
  b.Scanline(2)[2] = 99;
  b.Scanline(0);
  b.SetAccess(iedRead | iedWrite);
  EXPECT_EQ(b.Scanline(2)[2], 0);
}

TEST(TempFile, ExclusiveNameInTheFolderAndGoneFromIt) {
  test::SettingsGuard guard;
  char dir[] = "/tmp/zdtestXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  BitmapSettings().TempFolder = dir;
  {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
    ASSERT_EQ(b.Location(), ieFile);
    const std::string name = b.FileBuffer()->Name();
    // The name is the folder, then "IMG-", eight uppercase hex digits and ".tmp".
    EXPECT_TRUE(std::regex_match(name, std::regex(std::string(dir) + "/IMG-[0-9A-F]{8}\\.tmp"))) << name;
    struct stat st;
    // The file is removed from the folder right after creation while its handle stays open.
    EXPECT_NE(::stat(name.c_str(), &st), 0) << "the file must not stay visible in the folder";
    // Ten rows of 30 bytes, each padded to 32, give 320 bytes.
    EXPECT_EQ(b.FileBuffer()->Size(), 320);  // rows of 32 bytes
  }
  // rmdir succeeds only on an empty folder.
  EXPECT_EQ(::rmdir(dir), 0) << "nothing may be left in the folder";
}

// Counts this process's open descriptors through /proc. Only differences between two calls are
// compared, so any descriptor the listing itself holds cancels out.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
  return n;
}

TEST(TempFile, HandlesCloseWithTheirStorage) {
  const int before = OpenDescriptors();
  {
    TIEBitmap a, b;
    a.SetMinFileSize(0);
    b.SetMinFileSize(0);
    a.Allocate(9, 9, ie24RGB);
    b.Assign(a);
    // The rebuilt storage replaces the old file, and the format change and the move to a surface
    // follow; none of them may leave a stray handle.
    a.SetWidth(12);        // rebuilt through a temporary bitmap
    a.SetPixelFormat(ie8g);
    a.SetLocation(ieTBitmap);
    // b's file-backed storage goes to a, so the one file left is the one a now owns.
    b.SwitchTo(a);
    EXPECT_EQ(OpenDescriptors(), before + 1);  // only the file now held by `a`
    a.FreeImage(true);
    EXPECT_EQ(OpenDescriptors(), before);
    // This new file storage has to close when b is destroyed at the end of the scope.
    b.Allocate(5, 5, ie1g);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(TempFile, UsesTmpdirWhenNoFolderIsSet) {
  test::SettingsGuard guard;
  BitmapSettings().TempFolder = nullptr;
  char dir[] = "/tmp/zdtmpdirXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir, 1);
  TIEFileBuffer f;
  EXPECT_TRUE(f.Create(nullptr, "IMG", 100));
  EXPECT_EQ(f.Name().rfind(std::string(dir) + "/IMG-", 0), 0u) << f.Name();
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  f.Close();
  ::rmdir(dir);
}

TEST(TempFile, UncreatableFileFallsBackToMemory) {
  // A folder that cannot exist makes file creation fail.
  test::SettingsGuard guard;
  BitmapSettings().TempFolder = "/nonexistent-folder/for/sure";
  TIEBitmap b;
  b.SetMinFileSize(10);
  // The 320-byte image is above the 10-byte threshold, so it asks for a file; when the file cannot
  // be made, Allocate still succeeds and the image is placed in memory.
  ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
  EXPECT_EQ(b.Location(), ieMemory);
}

TEST(LocationRule, SizeAgainstMinFileSize) {
  struct Case {
    TIELocation asked;
    int64_t minFileSize;
    TIELocation expected;
  } cases[] = {
      {ieFile, 1000, ieMemory},   // 10x10 ie24RGB is 320 bytes: smaller than the threshold
      {ieFile, 320, ieFile},      // equal keeps the location asked for
      {ieMemory, 320, ieMemory},
      {ieMemory, 319, ieFile},    // larger goes to a file
      {ieFile, 0, ieFile},
  };
  // Size above the threshold forces a file, size below forces memory, and an equal size keeps the
  // location asked for.
  for (const Case& c : cases) {
    TIEBitmap b;
    b.SetMinFileSize(c.minFileSize);
    b.SetLocation(c.asked);
    ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
    EXPECT_EQ(b.Location(), c.expected) << "asked " << int(c.asked) << " threshold " << c.minFileSize;
  }
}

TEST(LocationRule, DefaultThresholdKeepsOrdinaryImagesInMemory) {
  // 100 rows of 300 bytes make 30000 bytes, which is below the default threshold, so the image
  // stays in memory.
  TIEBitmap b(100, 100, ie24RGB);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_GT(b.MinFileSize(), 30000);
}

TEST(Fragments, MaxBlockSizeSpreadsRowsAndTheyStaySeparate) {
  test::SettingsGuard guard;
  TIEBitmap b;
  // A 9-pixel ie24RGB row pads 27 bytes to 28; the fragment store spreads the 10 rows over four
  // blocks.
  test::AllocateIn(Store::Fragments, b, 9, 10, ie24RGB);
  ASSERT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.FragmentCount(), 4);  // 3 + 3 + 3 + 1 rows
  test::FillPattern(b, 5);
  TIEBitmap reference(9, 10, ie24RGB);
  test::FillPattern(reference, 5);
  // Fragmented storage must read back exactly like one contiguous block filled with the same
  // pattern.
  EXPECT_EQ(test::Pixels(b), test::Pixels(reference));
  // Rows inside a fragment are top-down.
  EXPECT_EQ(b.Scanline(1), b.Scanline(0) + b.Rowlen());
}

TEST(Fragments, NoFragmentPossibleFallsBackToFileOrFails) {
  test::SettingsGuard guard;
  // A 16-byte limit is smaller than one 28-byte row, so no fragment layout is possible.
  BitmapSettings().MaxBlockSize = 16;  // not even a quarter fits
  {
    TIEBitmap b;
    b.SetMinFileSize(int64_t{1} << 40);
    // The huge threshold would keep the image in memory, but with no fragment possible the
    // fallback still moves it to a file.
    ASSERT_TRUE(b.Allocate(9, 10, ie24RGB));
    EXPECT_EQ(b.Location(), ieFile);
  }
  BitmapSettings().FileFallback = false;
  TIEBitmap b;
  b.SetMinFileSize(int64_t{1} << 40);
  // Without the file fallback the allocation fails and leaves the bitmap empty.
  EXPECT_FALSE(b.Allocate(9, 10, ie24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
}

TEST(Allocate, SecondCallKeepsPixelsUntilAnAssignRebuilds) {
  TIEBitmap b(4, 4, ie8g);
  b.Fill(77);
  // The same size and format keep the existing storage, and the pixels stay 77.
  EXPECT_TRUE(b.Allocate(4, 4, ie8g));
  EXPECT_EQ(b.Scanline(3)[3], 77);
  TIEBitmap other(4, 4, ie8g);
  other.Fill(5);
  b.Assign(other);
  EXPECT_EQ(b.Scanline(0)[0], 5);
  // After an Assign the same call builds new storage, which starts zeroed.
  EXPECT_TRUE(b.Allocate(4, 4, ie8g));  // rebuilt after the Assign
  EXPECT_EQ(b.Scanline(0)[0], 0);
  b.Fill(9);
  EXPECT_TRUE(b.Allocate(4, 5, ie8g));  // another size always rebuilds
  EXPECT_EQ(b.Scanline(0)[0], 0);
}

TEST(Allocate, RefusedInputsLeaveAnEmptyBitmap) {
  struct Case {
    int w, h;
    TIEPixelFormat f;
  } cases[] = {{0, 5, ie24RGB}, {5, 0, ie24RGB}, {-3, 5, ie8g}, {5, 5, ienull}, {1 << 30, 8, ie48RGB}};
  for (const Case& c : cases) {
    TIEBitmap b(3, 3, ie24RGB);
    // Creates an alpha channel, so the test can check that a refused Allocate drops it too.
    b.AlphaChannel();
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.f));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_FALSE(b.HasAlphaChannel());
  }
}

TEST(Allocate, SurfaceRefusesRowsItCannotHold) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  // 1<<30 pixels × 3 bytes is a 3 GiB row, which the surface refuses; a small Allocate afterwards
  // still works.
  EXPECT_FALSE(b.Allocate(1 << 30, 1, ie24RGB));  // a row of 3 GiB
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(b.Allocate(3, 1, ie24RGB));
}

TEST(Allocate, SurfaceRefusesFormatsItHasNoDepthFor) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  EXPECT_FALSE(b.Allocate(4, 4, ie32f));
  EXPECT_TRUE(b.IsEmpty());
  // The surface has no 16-bit grey depth, so the image becomes 8-bit grey, while ie32f is refused
  // outright.
  EXPECT_TRUE(b.Allocate(4, 4, ie16g));  // becomes 8-bit grey
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.PlatformBitmap()->BitsPerPixel(), 8);
}

TEST(FreeImage, EmptiesButKeepsFormatAndLocation) {
  TIEBitmap b(5, 5, ie8p);
  b.AlphaChannel();
  // FreeImage(false) clears the pixels and the palette but keeps the format, the location and the
  // alpha channel; only FreeImage(true) drops the alpha channel.
  b.FreeImage(false);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_TRUE(b.HasAlphaChannel());
  b.FreeImage(true);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST(SwitchTo, HandsOverStorageAndEmptiesTheGiver) {
  TIEBitmap a(6, 4, ie24RGB);
  test::FillPattern(a, 1);
  a.AlphaChannel()->Fill(40);
  const auto pixels = test::Pixels(a);
  TIEBitmap b(2, 2, ie8g);
  // a's storage and alpha channel go to b in place of b's own content, and a is reset to an empty
  // ienull bitmap.
  a.SwitchTo(b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.PixelFormat(), ienull);
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(test::Pixels(b), pixels);
  EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 40);
}

TEST(Palette, AccessOutsideIsIgnored) {
  TIEBitmap b(2, 2, ie8p);
  EXPECT_EQ(b.PaletteLength(), 256);
  b.SetPalette(3, TRGB{1, 2, 3});
  // Indexes outside 0..255 are ignored when writing.
  b.SetPalette(256, TRGB{9, 9, 9});
  b.SetPalette(-1, TRGB{9, 9, 9});
  TRGB out{7, 7, 7};
  // A failed GetPalette returns false and leaves out untouched.
  EXPECT_FALSE(b.GetPalette(256, out));
  EXPECT_EQ(out, (TRGB{7, 7, 7}));
  EXPECT_TRUE(b.GetPalette(3, out));
  EXPECT_EQ(out, (TRGB{1, 2, 3}));
  // Palette with a bad index returns a default TRGB.
  EXPECT_EQ(b.Palette(-5), TRGB{});
}

}  // namespace
}  // namespace zd
