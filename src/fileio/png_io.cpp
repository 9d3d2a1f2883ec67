// PNG through libpng. Every colour type and bit depth is read: 16-bit samples are
// scaled to 8 bits, palettes and low-depth grey expanded, grey turned into
// colour, interlaced pictures assembled by libpng's own pass handling; 1-bit grey
// (and a 1-bit black-and-white palette) stays a bilevel picture. An alpha channel
// or a tRNS chunk gives the picture an alpha channel. libpng reports errors with
// longjmp, so the code between setjmp and the libpng calls holds no C++ objects
// of its own; damaged ancillary chunks (CRC, ICC, text) are skipped, and
// png_set_user_limits / chunk limits keep a hostile file from asking for more
// memory than its picture needs. Deflate gives at most 1032 bytes for one, so
// image data that cannot hold the declared picture is refused from the chunk
// lengths, before any pixel memory is taken.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

struct PngIO {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  EncodedBytes* out = nullptr;
  char message[256] = {0};
};

void OnError(png_structp png, png_const_charp msg) {
  auto* io = static_cast<PngIO*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", msg);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep dst, png_size_t n) {
  auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
  if (n > io->size - io->pos) png_error(png, "file is truncated");
  std::memcpy(dst, io->data + io->pos, n);
  io->pos += n;
}

void WriteData(png_structp png, png_bytep src, png_size_t n) {
  auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
  io->out->insert(io->out->end(), src, src + n);
}
void FlushData(png_structp) {}

// The part that runs under setjmp: C-style, results through `img` and `io`.
bool ReadPng(PngIO& io, RawImage& img, const std::string& path, PixelBuffer& buf, bool& sizeError) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  if (!png) { std::snprintf(io.message, sizeof io.message, "out of memory"); return false; }
  png_infop info = png_create_info_struct(png);
  if (!info) { png_destroy_read_struct(&png, nullptr, nullptr); return false; }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &io, ReadData);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
  png_set_benign_errors(png, 1);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_OFF);
#endif
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
  bool bilevel = false, invert = false;
  if (depth == 1 && !trns) {
    if (colour == PNG_COLOR_TYPE_GRAY) {
      bilevel = true;
    } else if (colour == PNG_COLOR_TYPE_PALETTE) {
      png_colorp pal = nullptr;
      int n = 0;
      if (png_get_PLTE(png, info, &pal, &n) && n >= 2) {
        int order = BlackWhiteOrder(TRGB{pal[0].blue, pal[0].green, pal[0].red},
                                    TRGB{pal[1].blue, pal[1].green, pal[1].red});
        bilevel = order >= 0;
        invert = order == 1;
      }
    }
  }
  bool alpha = trns || (colour & PNG_COLOR_MASK_ALPHA);
  // Rows as we ask libpng for them; an interlaced picture is assembled whole in
  // a buffer of such rows beside the picture.
  int channels = bilevel ? 1 : alpha ? 4 : 3;
  uint64_t rowBytes = bilevel ? (uint64_t{w} + 7) / 8 : uint64_t{w} * static_cast<uint64_t>(channels);
  bool whole = interlace != PNG_INTERLACE_NONE;
  uint64_t bufBytes = rowBytes * (whole ? h : 1);
  // Size checks (libpng has already refused sides over the user limit).
  try {
    AllocateImage(img, path, w, h, bilevel, alpha && !bilevel, bufBytes);
  } catch (const EIEFileError& e) {
    std::snprintf(io.message, sizeof io.message, "%s", e.Reason().c_str());
    sizeError = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
    img.dpiX = DpiFromPerMetre(xres);
    img.dpiY = DpiFromPerMetre(yres);
  }
  if (!bilevel) {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes || png_get_channels(png, info) != channels || (passes > 1) != whole)
    png_error(png, "unexpected pixel layout");
  if (!buf.Allocate(bufBytes)) png_error(png, "not enough memory for the image");
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) {
      uint8_t* row = buf.data() + (whole ? rowBytes * y : 0);
      png_read_row(png, row, nullptr);
      if (whole && pass + 1 < passes) continue;
      uint8_t* dst = img.Row(static_cast<int>(y));
      if (bilevel) {
        for (size_t i = 0; i < img.Stride(); ++i) dst[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
        if (w & 7) dst[img.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
      } else if (channels == 3) {
        std::memcpy(dst, row, static_cast<size_t>(w) * 3);
      } else {
        uint8_t* a = img.AlphaRow(static_cast<int>(y));
        for (png_uint_32 x = 0; x < w; ++x) {
          dst[3 * x] = row[4 * x]; dst[3 * x + 1] = row[4 * x + 1]; dst[3 * x + 2] = row[4 * x + 2];
          a[x] = row[4 * x + 3];
        }
      }
    }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool WritePng(PngIO& io, const RawImage& img, const TIOParams& p, std::vector<uint8_t>& row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) { png_destroy_write_struct(&png, nullptr); return false; }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &io, WriteData, FlushData);
  png_set_compression_level(png, std::clamp(p.PNG_Compression, 0, 9));
  bool alpha = img.HasAlpha();
  bool bilevel = img.bilevel && !alpha;
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), bilevel ? 1 : 8,
               bilevel ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, PerMetreFromDpi(p.DpiX), PerMetreFromDpi(p.DpiY), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  if (!bilevel) png_set_bgr(png);
  row.resize(static_cast<size_t>(img.width) * 4 + 8);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* src = img.Row(y);
    if (bilevel) {
      std::memcpy(row.data(), src, img.Stride());
    } else if (img.bilevel) {  // bilevel with alpha: expand to colour
      const uint8_t* a = img.AlphaRow(y);
      for (int x = 0; x < img.width; ++x) {
        uint8_t v = GetBit(src, x) ? 255 : 0;
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
        row[4 * x + 3] = a[x];
      }
    } else if (alpha) {
      const uint8_t* a = img.AlphaRow(y);
      for (int x = 0; x < img.width; ++x) {
        row[4 * x] = src[3 * x]; row[4 * x + 1] = src[3 * x + 1]; row[4 * x + 2] = src[3 * x + 2];
        row[4 * x + 3] = a[x];
      }
    } else {
      std::memcpy(row.data(), src, static_cast<size_t>(img.width) * 3);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Bytes of filtered rows a picture inflates to: a filter byte and the packed
// pixels of each row, pass by pass when interlaced.
uint64_t InflatedSize(uint64_t w, uint64_t h, uint64_t bitsPerPixel, bool interlaced) {
  auto rows = [&](uint64_t pw, uint64_t ph) { return pw == 0 ? 0 : ph * (1 + (pw * bitsPerPixel + 7) / 8); };
  if (!interlaced) return rows(w, h);
  static const int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    uint64_t pw = w > static_cast<uint64_t>(kX0[p]) ? (w - kX0[p] + kDx[p] - 1) / kDx[p] : 0;
    uint64_t ph = h > static_cast<uint64_t>(kY0[p]) ? (h - kY0[p] + kDy[p] - 1) / kDy[p] : 0;
    total += rows(pw, ph);
  }
  return total;
}

}  // namespace

RawImage DecodePNG(const uint8_t* data, size_t size, const std::string& path) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) Fail(path, "not a PNG file");
  // libpng takes (and clears) a buffer of a text chunk's declared length before
  // it reads the data; a chunk that claims more bytes than the file holds is
  // refused here instead.
  auto be32 = [&](size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
  };
  uint64_t idatBytes = 0;
  for (size_t pos = 8; size - pos >= 8;) {
    uint32_t length = be32(pos);
    if (length > size - pos - 8 || size - pos - 8 - length < 4) Fail(path, "file is truncated");
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) idatBytes += length;
    pos += 12 + static_cast<size_t>(length);
  }
  // A well-formed header whose picture the image data cannot hold; anything
  // odd about the header is left to libpng to name.
  if (size >= 33 && be32(8) == 13 && std::memcmp(data + 12, "IHDR", 4) == 0 && idatBytes > 0) {
    uint32_t w = be32(16), h = be32(20);
    int depth = data[24], colour = data[25], interlace = data[28];
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    int channels = colour <= 6 ? kChannels[colour] : 0;
    bool known = channels > 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) &&
                 interlace <= 1 && w >= 1 && h >= 1 && w <= 0x7FFFFFFFu && h <= 0x7FFFFFFFu;
    if (known) {
      CheckPictureSize(path, w, h);
      RequireData(path, w, h, idatBytes * 1032, InflatedSize(w, h, static_cast<uint64_t>(depth) * channels, interlace == 1));
    }
  }
  PngIO io;
  io.data = data;
  io.size = size;
  RawImage img;
  PixelBuffer buf;
  bool sizeError = false;
  if (!ReadPng(io, img, path, buf, sizeError)) {
    if (sizeError) Fail(path, io.message);
    std::string why = io.message[0] ? io.message : "unreadable PNG data";
    if (why.find("user limit") != std::string::npos || why.find("too large") != std::string::npos)
      Fail(path, "image too large (" + why + ")");
    Fail(path, "damaged PNG file (" + why + ")");
  }
  return img;
}

EncodedBytes EncodePNG(const RawImage& img, const TIOParams& p, const std::string& path) {
  EncodedBytes out;
  std::vector<uint8_t> row;
  out.reserve(img.PixelBytes() / 2 + 1024);
  PngIO io;
  io.out = &out;
  if (!WritePng(io, img, p, row)) Fail(path, std::string("cannot write PNG (") + io.message + ")");
  return out;
}

}  // namespace zd::fileio
