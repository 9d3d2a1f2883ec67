// Helpers of the file component's tests (see fileio_support.h).
#include "fileio/fileio_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zd::test {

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

void MakeColourPicture(TIEBitmap& bmp, int width, int height) {
  ASSERT_TRUE(bmp.Allocate(width, height, ie24RGB));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = 0; x < width; ++x) {
      int r = (x * 255) / std::max(1, width - 1);
      int g = (y * 255) / std::max(1, height - 1);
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
    for (int x = 0; x < (width + 7) / 8; ++x) row[x] = 0;
    for (int x = 0; x < width; ++x) {
      bool white = ((x / 4 + y / 3) & 1) != 0 || x == y;
      if (white) SetRowBit(row, x, true);
    }
  }
}

void AddAlphaGradient(TIEBitmap& bmp) {
  TIEBitmap* a = bmp.AlphaChannel();
  ASSERT_NE(a, nullptr);
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = a->Scanline(y);
    for (int x = 0; x < bmp.Width(); ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
  }
  a->SetFull(false);
}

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

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zd-fileio-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zd::test
