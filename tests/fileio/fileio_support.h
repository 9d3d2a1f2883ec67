// Helpers of the file component's tests: loading a test file into a bitmap,
// pictures made in the test, how far two pictures differ, and a scratch folder
// that disappears afterwards (pixels by value and comparison: support/pixels.h).
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fileio/ieimageio.h"
#include "support/pixels.h"

namespace zd::test {

inline std::string Formats(const std::string& rel) { return std::string(ZD_TESTDATA) + "/formats/" + rel; }

// A test name made of a file path: every character that is not a letter or a
// digit becomes '_'.
inline std::string TestName(std::string path) {
  for (char& c : path)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return path;
}

// Loads a file; fails the test (and returns false) when it cannot be read.
bool Load(const std::string& path, TIEBitmap& bmp, TIOParams* params = nullptr);

// A colour test picture: smooth gradients with some hard edges, so that every
// channel value and run lengths of all sizes appear.
void MakeColourPicture(TIEBitmap& bmp, int width, int height);
// A bilevel picture of a checkerboard with a diagonal.
void MakeBilevelPicture(TIEBitmap& bmp, int width, int height);
// Gives bmp an alpha channel with a gradient from 0 to 255.
void AddAlphaGradient(TIEBitmap& bmp);

// Largest and mean absolute difference over all channels (sizes must match).
struct Difference {
  int max = 0;
  double mean = 0;
  bool sameSize = false;
};
Difference Compare(TIEBitmap& a, TIEBitmap& b);

// A scratch folder removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Names of the files now in the folder.
  std::vector<std::string> List() const;

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A TIFF written in the test with libtiff: one strip unless rowsPerStrip says
// otherwise; `rows` holds the packed scanlines one after another (height x
// scanline bytes, eight 1-bit pixels a byte). faxMode, when not 0, replaces
// libtiff's CCITT mode (TIFFTAG_FAXMODE), so fax data can be written without
// end-of-line codes.
struct TiffSpec {
  int width = 1, height = 1;
  int bitsPerSample = 8, samplesPerPixel = 1;
  int photometric = 1;  // min-is-black
  int compression = 1;  // none
  int orientation = 1;
  int rowsPerStrip = 0;  // 0: all rows in one strip
  int faxMode = 0;
};
void WriteTiff(const std::string& path, const TiffSpec& spec, const std::vector<uint8_t>& rows);
// Offset and length of strip i of a TIFF file.
std::pair<uint64_t, uint64_t> TiffStrip(const std::string& path, int i);

}  // namespace zd::test
