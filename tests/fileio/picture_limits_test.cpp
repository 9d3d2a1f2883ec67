// Pictures a file cannot hold are refused from the header, before memory is
// taken for them. The bombs are well-formed headers made here that declare
// tens of thousands of pixels a side over a few bytes of data, one per format
// and compression; each is loaded in a child process, whose peak memory (and
// time, printed for the record) is what the refusal cost. With the picture
// limit raised out of the way, every reader must see that its data cannot
// fill the picture; under the default limit, files that may legally declare a
// huge picture over a few bytes are stopped by the limit.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

#include "fileio/codec.h"
#include "fileio/fileio_support.h"

namespace zd {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- headers -------------------------------------------------------------------

Bytes Bmp(uint32_t w, uint32_t h, bool rle8) {
  fileio::ByteWriter b;
  uint32_t palette = rle8 ? 8 : 0, offBits = 54 + palette;
  b.U8('B'); b.U8('M'); b.U32(offBits + 3); b.U32(0); b.U32(offBits);
  b.U32(40); b.U32(w); b.U32(h); b.U16(1); b.U16(rle8 ? 8 : 24);
  b.U32(rle8 ? 1 : 0); b.U32(0); b.U32(2835); b.U32(2835); b.U32(rle8 ? 2 : 0); b.U32(0);
  if (rle8) { b.U32(0); b.U32(0x00FFFFFF); }
  if (rle8) { b.U8(0); b.U8(1); b.U8(0); }  // end of bitmap at once
  else { b.U8(1); b.U8(2); b.U8(3); }
  return {b.out.begin(), b.out.end()};
}

Bytes Pcx(uint32_t w, uint32_t h, bool rle) {
  Bytes b(128, 0);
  b[0] = 0x0A; b[1] = 5; b[2] = rle ? 1 : 0; b[3] = 8;
  auto put16 = [&](size_t at, uint32_t v) { b[at] = static_cast<uint8_t>(v); b[at + 1] = static_cast<uint8_t>(v >> 8); };
  put16(8, w - 1); put16(10, h - 1); put16(12, 72); put16(14, 72);
  b[65] = 3; put16(66, (w + 1) / 2 * 2); put16(68, 1);
  for (uint8_t v : {0xFF, 0x10, 0xFF, 0x20}) b.push_back(v);
  return b;
}

Bytes Tga(uint32_t w, uint32_t h, bool rle) {
  fileio::ByteWriter b;
  b.U8(0); b.U8(0); b.U8(rle ? 10 : 2); b.U16(0); b.U16(0); b.U8(0); b.U16(0); b.U16(0);
  b.U16(w); b.U16(h); b.U8(24); b.U8(0x20);
  for (uint8_t v : {0xFF, 1, 2, 3}) b.U8(v);
  return {b.out.begin(), b.out.end()};
}

// A screen of sw x sh with a two-colour table and one frame of fw x fh whose
// LZW data is a clear code and a few pixels.
Bytes Gif(uint32_t sw, uint32_t sh, uint32_t fw, uint32_t fh) {
  fileio::ByteWriter b;
  for (char c : std::string("GIF89a")) b.U8(static_cast<uint8_t>(c));
  b.U16(sw); b.U16(sh); b.U8(0x80); b.U8(0); b.U8(0);
  b.U8(0); b.U8(0); b.U8(0); b.U8(255); b.U8(255); b.U8(255);
  b.U8(0x2C); b.U16(0); b.U16(0); b.U16(fw); b.U16(fh); b.U8(0);
  b.U8(2);                          // minimum code size
  b.U8(3); b.U8(0x44); b.U8(0x01); b.U8(0x05);  // clear, 0, 1, 0, end
  b.U8(0); b.U8(0x3B);
  return {b.out.begin(), b.out.end()};
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  auto be32 = [&](uint32_t v) { for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s)); };
  be32(static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An 8-bit RGB PNG whose image data holds one row of zeros.
Bytes Png(uint32_t w, uint32_t h, bool interlaced) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
  for (uint8_t v : {8, 2, 0, 0, interlaced ? 1 : 0}) ihdr.push_back(v);
  PngChunk(out, "IHDR", ihdr);
  Bytes row(1 + static_cast<size_t>(w) * 3, 0), z(compressBound(static_cast<uLong>(row.size())));
  uLongf n = static_cast<uLongf>(z.size());
  compress(z.data(), &n, row.data(), static_cast<uLong>(row.size()));
  z.resize(n);
  PngChunk(out, "IDAT", z);
  PngChunk(out, "IEND", {});
  return out;
}

// A test JPEG with its frame header saying w x h.
Bytes Jpeg(const char* rel, uint32_t w, uint32_t h) {
  Bytes b = test::ReadBytes(test::Formats(rel));
  for (size_t pos = 2; pos + 9 < b.size();) {
    uint8_t m = b[pos + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      b[pos + 5] = static_cast<uint8_t>(h >> 8); b[pos + 6] = static_cast<uint8_t>(h);
      b[pos + 7] = static_cast<uint8_t>(w >> 8); b[pos + 8] = static_cast<uint8_t>(w);
      return b;
    }
    pos += 2 + ((b[pos + 2] << 8) | b[pos + 3]);
  }
  ADD_FAILURE() << rel << " has no frame header";
  return b;
}

// A little-endian TIFF of one strip (or one tile as large as the picture) of
// three bytes.
Bytes Tiff(uint32_t w, uint32_t h, uint16_t compression, uint16_t bits, uint16_t samples, bool tiled = false) {
  struct Tag { uint16_t tag, type; uint32_t value; };
  uint16_t photometric = samples == 3 ? 2 : bits == 1 ? 0 : 1;
  uint32_t tile = (std::max(w, h) + 15) / 16 * 16;
  std::vector<Tag> tags = {{256, 4, w}, {257, 4, h}, {258, 3, bits}, {259, 3, compression}, {262, 3, photometric},
                           {277, 3, samples}};
  const uint32_t dataAt = 8;
  if (tiled) {
    tags.insert(tags.end(), {{322, 4, tile}, {323, 4, tile}, {324, 4, dataAt}, {325, 4, 3}});
  } else {
    tags.insert(tags.begin() + 5, Tag{273, 4, dataAt});
    tags.insert(tags.end(), {{278, 4, h}, {279, 4, 3}});
  }
  fileio::ByteWriter b;
  b.U8('I'); b.U8('I'); b.U16(42); b.U32(dataAt + 4);
  b.U8(0x80); b.U8(0x01); b.U8(0x02); b.U8(0);  // the three bytes, padded
  b.U16(static_cast<uint16_t>(tags.size()));
  for (const Tag& t : tags) {
    b.U16(t.tag); b.U16(t.type); b.U32(1);
    if (t.type == 3) { b.U16(t.value); b.U16(0); } else { b.U32(t.value); }
  }
  b.U32(0);
  return {b.out.begin(), b.out.end()};
}

// ---- the load in a child process ---------------------------------------------------

constexpr rlim_t kChildAddressSpace = rlim_t{1} << 30;

struct ChildLoad {
  std::string message;  // the error, or "opened"
  long peakKb = 0;      // what the load took: the child's peak resident memory above its start
  double cpuSeconds = 0, wallSeconds = 0;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmSize"), or 0.
long StatusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kb = std::atol(line + length + 1);
      break;
    }
  std::fclose(f);
  return kb;
}

ChildLoad LoadInChild(const std::string& file, uint64_t maxPixels) {
  ChildLoad r;
  int fds[2];
  if (pipe(fds) != 0) { r.message = "no pipe"; return r; }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A reader that misses its check fails here for want of memory instead of
    // taking gigabytes of the machine: the child may map 1 GiB more than it
    // has (a sanitizer's runtime already maps a great deal). A forked child
    // starts with its parent's resident pages, so what the load takes is the
    // child's peak less what it holds now.
    const rlim_t space = static_cast<rlim_t>(StatusKb("VmSize")) * 1024 + kChildAddressSpace;
    rlimit cap{space, space};
    setrlimit(RLIMIT_AS, &cap);
    SetMaxPicturePixels(maxPixels);
    const std::string startKb = std::to_string(StatusKb("VmRSS")) + "\n";
    std::string msg = "opened";
    try {
      TIEBitmap bmp;
      TIOParams p;
      ReadImageFile(file, bmp, p);
    } catch (const std::exception& e) {
      msg = e.what();
    }
    msg = startKb + msg;
    ssize_t ignored = write(fds[1], msg.data(), msg.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.message.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long startKb = 0;
  if (const size_t eol = r.message.find('\n'); eol != std::string::npos) {
    startKb = std::atol(r.message.substr(0, eol).c_str());
    r.message.erase(0, eol + 1);
  }
  r.peakKb = ru.ru_maxrss - startKb;
  r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.message += " (the child did not end normally)";
  return r;
}

constexpr long kPeakLimitKb = 100 * 1024;
constexpr uint64_t kNoLimit = uint64_t{65535} * 65535;

struct Bomb {
  const char* file;
  std::function<Bytes()> make;
  uint64_t maxPixels;   // the picture limit the child loads under
  const char* reason;   // the message after "<file>: "
};

const std::string kShort = "file too short for a 60000 x 60000 picture";

const Bomb kBombs[] = {
    // Data that cannot fill the picture, the limit out of the way.
    {"plain.bmp", [] { return Bmp(60000, 60000, false); }, kNoLimit, kShort.c_str()},
    {"rle.pcx", [] { return Pcx(60000, 60000, true); }, kNoLimit, kShort.c_str()},
    {"plain.pcx", [] { return Pcx(60000, 60000, false); }, kNoLimit, kShort.c_str()},
    {"plain.tga", [] { return Tga(60000, 60000, false); }, kNoLimit, kShort.c_str()},
    {"rle.tga", [] { return Tga(60000, 60000, true); }, kNoLimit, kShort.c_str()},
    {"lzw.gif", [] { return Gif(60000, 60000, 60000, 60000); }, kNoLimit, kShort.c_str()},
    {"onerow.png", [] { return Png(60000, 60000, false); }, kNoLimit, kShort.c_str()},
    {"interlaced.png", [] { return Png(60000, 60000, true); }, kNoLimit, kShort.c_str()},
    {"baseline.jpg", [] { return Jpeg("jpeg/testorig.jpg", 60000, 60000); }, kNoLimit, kShort.c_str()},
    {"progressive.jpg", [] { return Jpeg("jpeg/cat.jpg", 60000, 60000); }, kNoLimit, kShort.c_str()},
    {"none.tif", [] { return Tiff(60000, 60000, 1, 8, 3); }, kNoLimit, kShort.c_str()},
    {"tiled.tif", [] { return Tiff(60000, 60000, 1, 8, 3, true); }, kNoLimit, kShort.c_str()},
    {"lzw.tif", [] { return Tiff(60000, 60000, 5, 8, 3); }, kNoLimit, kShort.c_str()},
    {"lzwgrey.tif", [] { return Tiff(60000, 60000, 5, 8, 1); }, kNoLimit, kShort.c_str()},
    {"deflate.tif", [] { return Tiff(60000, 60000, 8, 8, 3); }, kNoLimit, kShort.c_str()},
    {"adobedeflate.tif", [] { return Tiff(60000, 60000, 32946, 8, 3); }, kNoLimit, kShort.c_str()},
    {"packbits.tif", [] { return Tiff(60000, 60000, 32773, 8, 3); }, kNoLimit, kShort.c_str()},
    {"jpeg.tif", [] { return Tiff(60000, 60000, 7, 8, 3); }, kNoLimit, kShort.c_str()},
    {"ccittrle.tif", [] { return Tiff(60000, 60000, 2, 1, 1); }, kNoLimit, kShort.c_str()},
    {"g3.tif", [] { return Tiff(60000, 60000, 3, 1, 1); }, kNoLimit, kShort.c_str()},
    {"g4.tif", [] { return Tiff(60000, 60000, 4, 1, 1); }, kNoLimit, kShort.c_str()},
    // Files that may declare a huge picture over a few bytes: the limit.
    {"endsatonce.bmp", [] { return Bmp(60000, 60000, true); }, kDefaultMaxPicturePixels,
     "picture too large (60000 x 60000; the limit is 268 megapixels)"},
    // Arithmetic coding may spend far less than a bit on a block, and decodes
    // the rest of a scan from nothing once its data ends.
    {"arithmetic.jpg", [] { return Jpeg("jpeg/testimgari.jpg", 60000, 60000); }, kDefaultMaxPicturePixels,
     "picture too large (60000 x 60000; the limit is 268 megapixels)"},
    {"smallframe.gif", [] { return Gif(50000, 50000, 1, 1); }, kDefaultMaxPicturePixels,
     "picture too large (50000 x 50000; the limit is 268 megapixels)"},
    {"default.png", [] { return Png(60000, 60000, false); }, kDefaultMaxPicturePixels,
     "picture too large (60000 x 60000; the limit is 268 megapixels)"},
    {"default.tif", [] { return Tiff(60000, 60000, 5, 8, 3); }, kDefaultMaxPicturePixels,
     "picture too large (60000 x 60000; the limit is 268 megapixels)"},
    {"raised.bmp", [] { return Bmp(8000, 8000, true); }, 50000000,
     "picture too large (8000 x 8000; the limit is 50 megapixels)"},
};

void PrintTo(const Bomb& b, std::ostream* os) { *os << b.file; }

class Bombs : public ::testing::TestWithParam<Bomb> {};

TEST_P(Bombs, AreRefusedBeforeTheirMemoryIsTaken) {
  const Bomb& b = GetParam();
  test::ScratchDir dir;
  std::string file = dir.File(b.file);
  test::WriteBytes(file, b.make());
  ChildLoad r = LoadInChild(file, b.maxPixels);
  EXPECT_EQ(r.message, std::string(b.file) + ": " + b.reason);
  EXPECT_LT(r.peakKb, kPeakLimitKb) << b.file << " took " << r.peakKb / 1024 << " MB to refuse";
  RecordProperty("peak_kb", std::to_string(r.peakKb));
  RecordProperty("cpu_ms", std::to_string(static_cast<int>(r.cpuSeconds * 1000)));
  std::cout << b.file << ": peak " << r.peakKb / 1024 << " MB, " << static_cast<int>(r.cpuSeconds * 1000)
            << " ms CPU, " << static_cast<int>(r.wallSeconds * 1000) << " ms wall\n";
}

INSTANTIATE_TEST_SUITE_P(All, Bombs, ::testing::ValuesIn(kBombs), [](const auto& info) {
  return test::TestName(info.param.file);
});

// ---- the limit and the budget on real pictures -----------------------------------

const char* const kExtensions[] = {"bmp", "pcx", "tga", "png", "jpg", "gif", "tif"};

TEST(PictureLimit, EveryReaderOpensUpToTheLimitAndRefusesOnePixelRowMore) {
  test::ScratchDir dir;
  TIEBitmap pic;
  test::MakeColourPicture(pic, 10, 11);
  for (const char* ext : kExtensions) WriteImageFile(dir.File(std::string("pic.") + ext), pic, TIOParams());
  for (const char* ext : kExtensions) {
    std::string name = std::string("pic.") + ext;
    TIEBitmap bmp;
    TIOParams p;
    SetMaxPicturePixels(110);
    EXPECT_NO_THROW(ReadImageFile(dir.File(name), bmp, p)) << name;
    SetMaxPicturePixels(109);
    try {
      ReadImageFile(dir.File(name), bmp, p);
      ADD_FAILURE() << name << " opened over the limit";
    } catch (const EIEFileError& e) {
      EXPECT_EQ(std::string(e.what()), name + ": picture too large (10 x 11; the limit is 0 megapixels)");
    }
  }
  SetMaxPicturePixels(kDefaultMaxPicturePixels);
}

// A reader's working buffer beside the picture counts against the memory budget:
// the picture alone fits, the picture and its buffer do not.
struct Working {
  const char* file;  // below formats/
  uint64_t pictureBytes, workingBytes;
};

const Working kWorking[] = {
    {"png/basi2c16.png", 32 * 32 * 3, 32 * 32 * 3},      // interlaced rows assembled whole
    {"bmp/pal8rle.bmp", 127 * 64 * 3, 127 * 64},         // palette indices of the runs
    {"tiff/palette-1c-8b.tiff", 157 * 151 * 3, 157 * 151 * 4},  // the RGBA raster
};

TEST(MemoryBudget, WorkingBuffersCountBesideThePicture) {
  uint64_t saved = fileio::Limits().maxImageBytes;
  for (const Working& c : kWorking) {
    TIEBitmap bmp;
    TIOParams p;
    fileio::Limits().maxImageBytes = c.pictureBytes + c.workingBytes;
    EXPECT_NO_THROW(ReadImageFile(test::Formats(c.file), bmp, p)) << c.file;
    fileio::Limits().maxImageBytes = c.pictureBytes + c.workingBytes - 1;
    EXPECT_THROW(ReadImageFile(test::Formats(c.file), bmp, p), EIEFileError) << c.file;
  }
  fileio::Limits().maxImageBytes = saved;
}

}  // namespace
}  // namespace zd
