// ZSoft PCX. Reads 1-bit monochrome (as a bilevel picture), 2-bit CGA and 4-bit
// single-plane pictures, 1-bit EGA planes (3 or 4), 8-bit palette pictures with
// the 256-colour table at the end of the file, and 24/32-bit pictures as 3 or 4
// planes of 8 bits (the fourth plane is alpha). Run-length data is decoded a scan
// line at a time into a buffer of exactly one line's planes (a run that goes on
// past the line continues on the next), so a lying run cannot write past it.
// Writes bilevel pictures as 1 bit in one plane and colour as three 8-bit planes.
#include <algorithm>
#include <cstring>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

// The 16 colours of an EGA card (blue, green, red), used when a file carries no palette.
const TRGB kEga[16] = {{0, 0, 0},       {170, 0, 0},     {0, 170, 0},     {170, 170, 0},
                       {0, 0, 170},     {170, 0, 170},   {0, 85, 170},    {170, 170, 170},
                       {85, 85, 85},    {255, 85, 85},   {85, 255, 85},   {255, 255, 85},
                       {85, 85, 255},   {255, 85, 255},  {85, 255, 255},  {255, 255, 255}};

}  // namespace

RawImage DecodePCX(const uint8_t* data, size_t size, const std::string& path) {
  if (size < 128 || data[0] != 0x0A) Fail(path, "not a PCX file");
  ByteReader rd(data, size, path);
  rd.Skip(1);
  int version = rd.U8();
  int encoding = rd.U8();
  int bits = rd.U8();
  int xmin = rd.U16(), ymin = rd.U16(), xmax = rd.U16(), ymax = rd.U16();
  int hdpi = rd.U16(), vdpi = rd.U16();
  const uint8_t* headerPal = rd.Bytes(48);
  rd.Skip(1);
  int planes = rd.U8();
  int bpl = rd.U16();
  if (encoding > 1) Fail(path, "unknown PCX encoding " + std::to_string(encoding));
  if (xmax < xmin || ymax < ymin) Fail(path, "invalid image window");
  int64_t width = int64_t{xmax} - xmin + 1, height = int64_t{ymax} - ymin + 1;
  bool mono = bits == 1 && planes == 1;
  bool supported = mono || (bits == 1 && (planes == 2 || planes == 3 || planes == 4)) ||
                   ((bits == 2 || bits == 4) && planes == 1) || (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
  if (!supported)
    Fail(path, "unsupported PCX layout (" + std::to_string(bits) + " bits x " + std::to_string(planes) + " planes)");
  if (bpl == 0 || static_cast<int64_t>(bpl) * 8 < width * bits)
    Fail(path, "invalid bytes per line " + std::to_string(bpl) + " for width " + std::to_string(width));

  // Each input byte gives at most 63 output bytes: a file far too short for its
  // declared picture is refused before memory is taken for it.
  CheckPictureSize(path, width, height);
  size_t lineBytes = static_cast<size_t>(bpl) * planes;
  uint64_t total = static_cast<uint64_t>(lineBytes) * static_cast<uint64_t>(height);
  RequireData(path, width, height, (size - 128) * (encoding == 1 ? 63 : 1), total);
  RawImage img;
  AllocateImage(img, path, width, height, mono, bits == 8 && planes == 4, lineBytes);
  // Old painting programs store the screen mode (640 x 350, 320 x 200, ...) where
  // later ones store dots per inch; a screen mode is not a resolution.
  static const int kScreens[][2] = {{320, 200}, {640, 200}, {640, 350}, {640, 480}, {800, 600}, {1024, 768}};
  bool screen = false;
  for (const auto& s : kScreens) screen = screen || (hdpi == s[0] && vdpi == s[1]);
  if (!screen && hdpi > 0 && hdpi < 10000) {
    img.dpiX = hdpi;
    img.dpiY = vdpi > 0 && vdpi < 10000 ? vdpi : hdpi;
  }
  int w = img.width, h = img.height;

  // Palette of the picture.
  std::vector<TRGB> pal(256);
  if (bits == 8 && planes == 1) {
    if (size >= 128 + 769 && data[size - 769] == 0x0C) {
      const uint8_t* p = data + size - 768;
      for (int i = 0; i < 256; ++i) pal[i] = TRGB{p[3 * i + 2], p[3 * i + 1], p[3 * i]};
    } else {
      for (int i = 0; i < 256; ++i) pal[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
  } else if (!mono && planes * bits <= 4) {
    bool empty = std::all_of(headerPal, headerPal + 48, [](uint8_t b) { return b == 0; });
    for (int i = 0; i < 16; ++i)
      pal[i] = (version == 3 || empty) ? kEga[i] : TRGB{headerPal[3 * i + 2], headerPal[3 * i + 1], headerPal[3 * i]};
  }

  // Scan lines, the planes one after another on each line.
  std::vector<uint8_t> buf(lineBytes);
  size_t in = 128;
  size_t runLeft = 0;  // bytes of a run that goes on past the previous line
  uint8_t runValue = 0;
  for (int y = 0; y < h; ++y) {
    if (encoding == 0) {
      std::memcpy(buf.data(), data + in, lineBytes);
      in += lineBytes;
    } else {
      size_t out = 0;
      while (out < lineBytes) {
        if (runLeft == 0) {
          if (in >= size) Fail(path, "file is truncated");
          uint8_t c = data[in++];
          if ((c & 0xC0) != 0xC0) {
            buf[out++] = c;
            continue;
          }
          if (in >= size) Fail(path, "file is truncated");
          runLeft = c & 0x3F;
          runValue = data[in++];
        }
        size_t n = std::min(runLeft, lineBytes - out);
        std::memset(buf.data() + out, runValue, n);
        out += n;
        runLeft -= n;
      }
    }
    const uint8_t* line = buf.data();
    uint8_t* dst = img.Row(y);
    if (mono) {
      std::memcpy(dst, line, img.Stride());
      if (w & 7) dst[img.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      TRGB e;
      if (bits == 8 && planes >= 3) {
        e = TRGB{line[2 * bpl + x], line[bpl + x], line[x]};
        if (planes == 4) img.AlphaRow(y)[x] = line[3 * bpl + x];
      } else if (bits == 8) {
        e = pal[line[x]];
      } else if (bits == 1) {
        int v = 0;
        for (int pl = 0; pl < planes; ++pl) v |= ((line[pl * bpl + (x >> 3)] >> (7 - (x & 7))) & 1) << pl;
        e = pal[v];
      } else {
        int bit = x * bits;
        int v = (line[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
        e = pal[v];
      }
      dst[3 * x] = e.b; dst[3 * x + 1] = e.g; dst[3 * x + 2] = e.r;
    }
  }
  return img;
}

namespace {

void EncodeLine(const uint8_t* p, size_t n, EncodedBytes& out) {
  size_t i = 0;
  while (i < n) {
    uint8_t v = p[i];
    size_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == v) ++run;
    if (run > 1 || (v & 0xC0) == 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(v);
    } else {
      out.push_back(v);
    }
    i += run;
  }
}

}  // namespace

EncodedBytes EncodePCX(const RawImage& img, const TIOParams& p, const std::string& path) {
  if (img.width > 65535 || img.height > 65535) Fail(path, "image too large for a PCX file");
  int planes = img.bilevel ? 1 : 3;
  int bpl = img.bilevel ? static_cast<int>((img.width + 15) / 16 * 2) : (img.width + 1) / 2 * 2;
  EncodedBytes out(128, 0);
  out[0] = 0x0A; out[1] = 5; out[2] = 1; out[3] = img.bilevel ? 1 : 8;
  auto put16 = [&](size_t at, int v) { out[at] = static_cast<uint8_t>(v); out[at + 1] = static_cast<uint8_t>(v >> 8); };
  put16(8, img.width - 1);
  put16(10, img.height - 1);
  put16(12, std::clamp(p.DpiX, 1, 65535));
  put16(14, std::clamp(p.DpiY, 1, 65535));
  if (img.bilevel) { out[19] = out[20] = out[21] = 255; }  // entry 0 black, entry 1 white
  out[65] = static_cast<uint8_t>(planes);
  put16(66, bpl);
  put16(68, 1);
  std::vector<uint8_t> line(static_cast<size_t>(bpl) * planes, 0);
  out.reserve(out.size() + img.PixelBytes() + img.PixelBytes() / 8);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* src = img.Row(y);
    if (img.bilevel) {
      std::memcpy(line.data(), src, img.Stride());
    } else {
      for (int x = 0; x < img.width; ++x) {
        line[x] = src[3 * x + 2];
        line[bpl + x] = src[3 * x + 1];
        line[2 * bpl + x] = src[3 * x];
      }
    }
    EncodeLine(line.data(), line.size(), out);
  }
  return out;
}

}  // namespace zd::fileio
