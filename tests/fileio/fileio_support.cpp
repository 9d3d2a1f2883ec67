// Helpers of the file component's tests (see fileio_support.h).
#include "fileio/fileio_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zd::test {

// Uses the caller's parameters when given, else a local default set. Only EIEFileError is caught:
// it is recorded as a non-fatal failure so the test goes on, and the caller sees false. Any other
// exception propagates.
bool Load(const std::string& path, TIEBitmap& bmp, TIOParams* params) {
  TIOParams local;
  try {
    ReadImageFile(path, bmp, params ? *params : local);
  } catch (const EIEFileError& e) {
    ADD_FAILURE() << "cannot load " << path << ": " << e.what();
    return false;
  }
  return true;
}

// An ASSERT failure here returns only from this function, so the caller keeps running with an
// unallocated bitmap. Red ramps across x and green down y; std::max(1, ...) keeps a one-pixel side
// from dividing by zero. Pixels are stored in b, g, r byte order.
void MakeColourPicture(TIEBitmap& bmp, int width, int height) {
  ASSERT_TRUE(bmp.Allocate(width, height, ie24RGB));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = 0; x < width; ++x) {
      int r = (x * 255) / std::max(1, width - 1);
      int g = (y * 255) / std::max(1, height - 1);
      // Blue takes 0, 120 or 240 in 7 x 5 cells. Every 16 x 16 block whose (x/16 + y/16) is a
      // multiple of 5, the top-left one for instance, has its red ramp reversed.
      int b = ((x / 7 + y / 5) % 3) * 120;
      if ((x / 16 + y / 16) % 5 == 0) r = 255 - r;
      row[3 * x] = static_cast<uint8_t>(b);
      row[3 * x + 1] = static_cast<uint8_t>(g);
      row[3 * x + 2] = static_cast<uint8_t>(r);
    }
  }
}

void MakeBilevelPicture(TIEBitmap& bmp, int width, int height) {
  ASSERT_TRUE(bmp.Allocate(width, height, ie1g));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.Scanline(y);
    // The row is cleared first because only white pixels are set below; (width + 7) / 8 bytes
    // cover a row, e.g. 2 bytes for width 9.
    for (int x = 0; x < (width + 7) / 8; ++x) row[x] = 0;
    for (int x = 0; x < width; ++x) {
      bool white = ((x / 4 + y / 3) & 1) != 0 || x == y;
      if (white) SetRowBit(row, x, true);
    }
  }
}

// The alpha value is (x*7 + y*3) mod 256, e.g. 13 at x=1, y=2, and it wraps back to 0 across wide
// pictures.
void AddAlphaGradient(TIEBitmap& bmp) {
  TIEBitmap* a = bmp.AlphaChannel();
  ASSERT_NE(a, nullptr);
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = a->Scanline(y);
    for (int x = 0; x < bmp.Width(); ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
  }
  a->SetFull(false);
}

// On a size mismatch it returns early with max 0 and mean 0, so callers must check sameSize before
// trusting the other fields. The mean divides the summed differences by three channels times the
// pixel count.
Difference Compare(TIEBitmap& a, TIEBitmap& b) {
  Difference d;
  d.sameSize = a.Width() == b.Width() && a.Height() == b.Height();
  if (!d.sameSize) return d;
  int64_t sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const BGR p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      for (int c : {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) {
        d.max = std::max(d.max, c);
        sum += c;
      }
    }
  d.mean = static_cast<double>(sum) / (3.0 * a.Width() * a.Height());
  return d;
}

// mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
// template. If no folder can be made, the whole process aborts.
ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zd-fileio-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  path_ = buf.data();
}

// Owner permissions are restored first so remove_all can enter and delete anything a test made
// unreadable. The error_code overloads keep the destructor from throwing.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Sorted, so the result does not depend on the order the directory yields.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteTiff(const std::string& path, const TiffSpec& spec, const std::vector<uint8_t>& rows) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  // A rowsPerStrip of 0 puts every row in one strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip ? spec.rowsPerStrip : spec.height);
  if (spec.faxMode) TIFFSetField(tif, TIFFTAG_FAXMODE, spec.faxMode);
  // The scanline size depends on the tags set above, so it must be asked for after them. For a 64
  // x 32 one-bit picture it is 8 bytes, and rows must hold 256.
  size_t line = static_cast<size_t>(TIFFScanlineSize(tif));
  ASSERT_EQ(rows.size(), line * spec.height);
  std::vector<uint8_t> buf(line);
  for (int y = 0; y < spec.height; ++y) {
    std::copy(rows.begin() + static_cast<long>(line * y), rows.begin() + static_cast<long>(line * (y + 1)), buf.begin());
    ASSERT_GE(TIFFWriteScanline(tif, buf.data(), static_cast<uint32_t>(y), 0), 0);
  }
  TIFFClose(tif);
}

std::pair<uint64_t, uint64_t> TiffStrip(const std::string& path, int i) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // An unreadable file gives {0, 0}, which callers catch with their count checks.
  if (!tif) return {0, 0};
  std::pair<uint64_t, uint64_t> extent{TIFFGetStrileOffset(tif, static_cast<uint32_t>(i)),
                                       TIFFGetStrileByteCount(tif, static_cast<uint32_t>(i))};
  TIFFClose(tif);
  return extent;
}

}  // namespace zd::test
