// TIFF through libtiff, from and to memory. The first page is read. Bilevel
// strips (CCITT RLE/G3/G4, none, PackBits, LZW, ...) are read line by line into a
// bilevel picture; 8-bit RGB(A) strips are read directly so that alpha comes back
// exactly; every other layout (palette, grey of any depth, 16-bit, YCbCr, CMYK,
// tiles, separate planes, old JPEG) goes through libtiff's RGBA reader into a
// raster we size ourselves after the size checks. Rows come as stored; the
// orientation tag goes with the picture to the file component, which turns it
// upright. libtiff's messages go to
// per-file handlers (the first error becomes the reason in our message) and a
// single-allocation limit stops strips that claim absurd sizes. Some decoders
// (CCITT's "Bad code word", a strip that ends early) report an error and still
// return the row, and the RGBA reader is asked to stop at the first failing
// strip: an error reported while the pixels are decoded fails the load,
// whatever the call returned. Warnings do not.
//
// Before memory is taken for the picture, every strip (or tile) must be able to
// decode to the rows it covers: see StripCanHold.
//
// G3 strips in one-dimensional coding without end-of-line codes (several fax
// programs write them) are read as modified Huffman rows when G3 decoding fails
// on the first row.
//
// Raw CCITT G3 fax data (.fax/.g3n/.g3f without a TIFF header) is wrapped in a
// TIFF in memory: the line width is learnt from libtiff's own complaint about the
// first line when decoded at the widest width, the height from the number of
// end-of-line codes.
//
// Writing: TIFF_Compression chooses the scheme; by default bilevel pictures get
// CCITT G4 and colour gets LZW with the horizontal predictor. G3/G4 on a colour
// picture falls back to LZW, JPEG on a bilevel picture to G4. Alpha is stored as
// an unassociated extra sample; the resolution in dots per inch.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

struct MemFile {
  const uint8_t* data = nullptr;   // reading
  EncodedBytes* out = nullptr;  // writing
  size_t size = 0, pos = 0;
  std::string error;
  std::string firstWarning;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  size_t k = std::min<size_t>(static_cast<size_t>(n), f->size - f->pos);
  std::memcpy(buf, (f->out ? f->out->data() : f->data) + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (!f->out || n < 0) return -1;
  size_t end = f->pos + static_cast<size_t>(n);
  if (end > f->out->size()) f->out->resize(end);
  std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(n));
  f->pos = end;
  f->size = std::max(f->size, end);
  return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  uint64_t target = base + off;
  if (whence != SEEK_SET && static_cast<int64_t>(off) < 0 && static_cast<uint64_t>(-static_cast<int64_t>(off)) > base)
    return static_cast<toff_t>(-1);
  if (!f->out && target > f->size) target = f->size;
  if (f->out && target > (uint64_t{1} << 32) * 4) return static_cast<toff_t>(-1);
  f->pos = static_cast<size_t>(target);
  return target;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Keeps the first message of its kind; libtiff then stays quiet.
int Keep(std::string& slot, const char* fmt, va_list ap) {
  if (slot.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    slot = buf;
  }
  return 1;
}
int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  return Keep(static_cast<MemFile*>(user)->error, fmt, ap);
}
int OnWarning(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  return Keep(static_cast<MemFile*>(user)->firstWarning, fmt, ap);
}

struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() { if (tif) TIFFClose(tif); }
};

TIFF* OpenMem(MemFile& f, const char* mode) {
  static bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &f);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &f);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t{1} << 30);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

std::string Reason(const MemFile& f, const char* fallback) {
  return f.error.empty() ? fallback : f.error;
}

[[noreturn]] void FailDecoding(const MemFile& f, const std::string& path) {
  Fail(path, "damaged TIFF file (" + Reason(f, "cannot decode the image data") + ")");
}

// Whether `have` bytes of a strip or tile can decode to its `need` bytes in
// `rows` rows: plain data needs every byte, PackBits gives at most 128 bytes for
// 2, LZW what its codes of 9 bits and more can stand for, Deflate 1032 bytes for
// one, JPEG at least a bit for each block of 64 samples (1024 bytes for one
// leaves room for colour subsampling), CCITT at least a bit for each row (a G4
// row that repeats the row above is one code of one bit). Other schemes have no
// bound here; the picture limit holds them.
bool StripCanHold(uint16_t compression, uint64_t have, uint64_t need, uint64_t rows) {
  switch (compression) {
    case COMPRESSION_NONE: return have >= need;
    case COMPRESSION_PACKBITS: return have * 64 >= need;
    case COMPRESSION_LZW: return LzwMostOutput(have * 8, 9) >= need;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return have * 1032 >= need;
    case COMPRESSION_JPEG: return have * 1024 >= need;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return have * 8 >= rows;
    default: return true;
  }
}

// Refuses the picture when one of its strips or tiles cannot hold its part.
void CheckStrips(TIFF* tif, size_t fileSize, uint16_t compression, const std::string& path, uint32_t w, uint32_t h) {
  bool tiled = TIFFIsTiled(tif);
  uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint32_t rowsPerStrip = h, tileLength = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
  }
  uint32_t stripsPerPlane = (h + rowsPerStrip - 1) / rowsPerStrip;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
    uint64_t have = offset < fileSize ? std::min<uint64_t>(bytes, fileSize - offset) : 0;
    uint64_t rows, need;
    if (tiled) {
      rows = tileLength;
      need = TIFFTileSize64(tif);
    } else {
      uint32_t first = (i % stripsPerPlane) * rowsPerStrip;
      rows = std::min(rowsPerStrip, h - first);
      need = TIFFVStripSize64(tif, static_cast<uint32_t>(rows));
    }
    RequireData(path, w, h, StripCanHold(compression, have, need, rows) ? need : 0, need);
  }
}

// ---- raw CCITT G3 ------------------------------------------------------------

bool HasTiffHeader(const uint8_t* d, size_t n) {
  return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                    (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
}

// Bit positions of end-of-line codes (eleven or more zero bits, then a one).
std::vector<size_t> FindEols(const uint8_t* d, size_t n, bool lsbFirst) {
  std::vector<size_t> eols;
  int zeros = 0;
  for (size_t i = 0; i < n * 8; ++i) {
    int bit = lsbFirst ? (d[i >> 3] >> (i & 7)) & 1 : (d[i >> 3] >> (7 - (i & 7))) & 1;
    if (bit) {
      if (zeros >= 11) eols.push_back(i);
      zeros = 0;
    } else {
      ++zeros;
    }
  }
  return eols;
}

// A little-endian TIFF holding `data` as one CCITT G3 strip.
EncodedBytes WrapG3(const uint8_t* data, size_t n, uint32_t width, uint32_t height, bool lsbFirst,
                            uint32_t g3options) {
  ByteWriter w;
  struct Tag { uint16_t tag, type; uint32_t count, value; };
  const uint32_t entries = 11;
  uint32_t ifdSize = 2 + entries * 12 + 4;
  uint32_t dataOffset = 8 + ifdSize;
  Tag tags[entries] = {{256, 4, 1, width},       {257, 4, 1, height},     {258, 3, 1, 1},
                       {259, 3, 1, 3},           {262, 3, 1, 0},          {266, 3, 1, lsbFirst ? 2u : 1u},
                       {273, 4, 1, dataOffset},  {277, 3, 1, 1},          {278, 4, 1, height},
                       {279, 4, 1, static_cast<uint32_t>(n)}, {292, 4, 1, g3options}};
  w.U8('I'); w.U8('I'); w.U16(42); w.U32(8);
  w.U16(entries);
  for (const Tag& t : tags) { w.U16(t.tag); w.U16(t.type); w.U32(t.count); w.U32(t.value); }
  w.U32(0);
  w.Bytes(data, n);
  return std::move(w.out);
}

RawImage DecodeTiffBytes(const uint8_t* data, size_t size, const std::string& path);

RawImage DecodeRawG3(const uint8_t* data, size_t size, const std::string& path) {
  if (size > (uint64_t{1} << 31)) Fail(path, "file too large");
  bool lsb = false;
  std::vector<size_t> eols = FindEols(data, size, false);
  if (eols.empty() || eols[0] > 64) {
    std::vector<size_t> other = FindEols(data, size, true);
    if (!other.empty() && (eols.empty() || other[0] < eols[0])) { eols = std::move(other); lsb = true; }
  }
  if (eols.empty()) Fail(path, "not a TIFF or fax file");
  // Lines = end-of-line codes, less the six of the return-to-control sequence.
  size_t lines = eols.size();
  if (lines > 6) {
    bool rtc = true;
    for (size_t i = lines - 5; i < lines; ++i) rtc = rtc && eols[i] - eols[i - 1] <= 16;
    if (rtc) lines -= 6;
  }
  if (lines == 0) Fail(path, "the fax file contains no lines");
  for (uint32_t options : {0u, 1u}) {
    // Learn the width: decode one line at the widest width; libtiff tells how far it got.
    EncodedBytes probe = WrapG3(data, size, kMaxSide, 1, lsb, options);
    MemFile f;
    f.data = probe.data();
    f.size = probe.size();
    TiffHandle h;
    h.tif = OpenMem(f, "r");
    if (!h.tif) continue;
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(h.tif)) + 16);
    TIFFReadScanline(h.tif, line.data(), 0, 0);
    const char* got = std::strstr(f.firstWarning.c_str(), "got ");
    long width = got ? std::strtol(got + 4, nullptr, 10) : 0;
    if (width <= 0 || width >= kMaxSide) continue;
    EncodedBytes tiff = WrapG3(data, size, static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(std::min<size_t>(lines, kMaxSide + 1)), lsb, options);
    RawImage img = DecodeTiffBytes(tiff.data(), tiff.size(), path);
    img.dpiX = img.dpiY = 72;
    return img;
  }
  Fail(path, "unreadable fax data");
}

// ---- reading -----------------------------------------------------------------

// How the rows of a bilevel or 8-bit RGB(A) picture are laid out in the file.
struct RowLayout {
  uint32_t width, height;
  uint16_t samples;
  bool bilevel, invert, associatedAlpha;
};

// Reads the rows into img; the first row that fails (libtiff's message stays
// in f.error), or the height when every row decodes.
uint32_t ReadRows(TIFF* tif, MemFile& f, RawImage& img, const RowLayout& l, const std::string& path) {
  tmsize_t lineSize = TIFFScanlineSize(tif);
  size_t need = l.bilevel ? img.Stride() : static_cast<size_t>(l.width) * l.samples;
  if (lineSize <= 0 || static_cast<size_t>(lineSize) < need) Fail(path, "damaged TIFF file (" + Reason(f, "bad line size") + ")");
  std::vector<uint8_t> line(static_cast<size_t>(lineSize));
  f.error.clear();
  for (uint32_t y = 0; y < l.height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0 || !f.error.empty()) return y;
    uint8_t* dst = img.Row(static_cast<int>(y));
    if (l.bilevel) {
      for (size_t i = 0; i < img.Stride(); ++i) dst[i] = l.invert ? static_cast<uint8_t>(~line[i]) : line[i];
      if (l.width & 7) dst[img.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (l.width & 7));
      continue;
    }
    uint8_t* a = img.HasAlpha() ? img.AlphaRow(static_cast<int>(y)) : nullptr;
    for (uint32_t x = 0; x < l.width; ++x) {
      const uint8_t* s = line.data() + static_cast<size_t>(x) * l.samples;
      uint8_t r = s[0], g = s[1], b = s[2];
      if (a) {
        uint8_t al = s[3];
        a[x] = al;
        if (l.associatedAlpha && al && al < 255) {
          r = static_cast<uint8_t>(std::min(255, (r * 255 + al / 2) / al));
          g = static_cast<uint8_t>(std::min(255, (g * 255 + al / 2) / al));
          b = static_cast<uint8_t>(std::min(255, (b * 255 + al / 2) / al));
        }
      }
      dst[3 * x] = b; dst[3 * x + 1] = g; dst[3 * x + 2] = r;
    }
  }
  return l.height;
}

RawImage DecodeTiffBytes(const uint8_t* data, size_t size, const std::string& path) {
  MemFile f;
  f.data = data;
  f.size = size;
  TiffHandle h;
  h.tif = OpenMem(f, "r");
  TIFF* tif = h.tif;
  if (!tif) Fail(path, "damaged TIFF file (" + Reason(f, "cannot read the header") + ")");
  uint32_t w = 0, hgt = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &hgt))
    Fail(path, "damaged TIFF file (no image size)");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  if (spp == 0 || spp > 8) Fail(path, "unsupported TIFF layout (" + std::to_string(spp) + " samples per pixel)");
  if (!(bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16))
    Fail(path, "unsupported TIFF bit depth " + std::to_string(bps));
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  bool associated = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  bool hasAlpha = (extraCount > 0 && extra && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) ||
                  (photometric == PHOTOMETRIC_RGB && spp == 4 && extraCount == 0);
  bool tiled = TIFFIsTiled(tif);

  // Bilevel: one bit, one sample, black-and-white.
  bool bilevel = false, invert = false;
  if (bps == 1 && spp == 1 && !tiled) {
    if (photometric == PHOTOMETRIC_MINISWHITE) { bilevel = true; invert = true; }
    else if (photometric == PHOTOMETRIC_MINISBLACK) { bilevel = true; }
    else if (photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
        auto e = [&](int i) { return TRGB{uint8_t(b[i] >> 8), uint8_t(g[i] >> 8), uint8_t(r[i] >> 8)}; };
        int order = BlackWhiteOrder(e(0), e(1));
        bilevel = order >= 0;
        invert = order == 1;
      }
    }
  }
  bool direct = !bilevel && !tiled && bps == 8 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB &&
                (spp == 3 || (spp == 4 && hasAlpha)) && compression != COMPRESSION_OJPEG;

  CheckPictureSize(path, w, hgt);
  CheckStrips(tif, size, compression, path, w, hgt);
  // Rows are read through a line buffer; every other layout through an RGBA
  // raster of the whole picture.
  uint64_t working = bilevel || direct ? static_cast<uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 0))
                                       : uint64_t{w} * hgt * 4;
  RawImage img;
  AllocateImage(img, path, w, hgt, bilevel, hasAlpha && !bilevel, working);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  img.orientation = orientation;
  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0 && xres < 1e6 && unit != RESUNIT_NONE) {
    img.dpiX = static_cast<int>(unit == RESUNIT_CENTIMETER ? xres * 2.54f + 0.5f : xres + 0.5f);
    float yres = 0;
    img.dpiY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0 && yres < 1e6
                   ? static_cast<int>(unit == RESUNIT_CENTIMETER ? yres * 2.54f + 0.5f : yres + 0.5f)
                   : img.dpiX;
    if (img.dpiX <= 0) img.dpiX = 72;
    if (img.dpiY <= 0) img.dpiY = img.dpiX;
  }

  if (bilevel || direct) {
    RowLayout layout{w, hgt, spp, bilevel, invert, associated};
    uint32_t failed = ReadRows(tif, f, img, layout, path);
    if (failed == hgt) return img;
    // G3 data in one-dimensional coding that a fax program wrote without
    // end-of-line codes fails on its first row: it is read again as modified
    // Huffman rows without end-of-line codes and without alignment, and taken
    // when every row decodes that way.
    uint32_t g3options = 0;
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3options);
    if (failed == 0 && compression == COMPRESSION_CCITTFAX3 && !(g3options & GROUP3OPT_2DENCODING)) {
      MemFile again;
      again.data = data;
      again.size = size;
      TiffHandle plain;
      plain.tif = OpenMem(again, "r");
      if (plain.tif && TIFFSetField(plain.tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE) &&
          TIFFSetField(plain.tif, TIFFTAG_FAXMODE, FAXMODE_NORTC | FAXMODE_NOEOL) &&
          ReadRows(plain.tif, again, img, layout, path) == hgt)
        return img;
    }
    FailDecoding(f, path);
  }

  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif, emsg)) Fail(path, std::string("unsupported TIFF layout (") + emsg + ")");
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, emsg)) Fail(path, std::string("unsupported TIFF layout (") + emsg + ")");
  // The rows as stored: the file component turns the picture upright.
  rgba.req_orientation = rgba.orientation;
  ZeroedArray<uint32_t> raster;
  if (!raster.Allocate(static_cast<size_t>(w) * hgt)) {
    TIFFRGBAImageEnd(&rgba);
    Fail(path, "not enough memory for the image");
  }
  f.error.clear();
  int ok = TIFFRGBAImageGet(&rgba, raster.data(), w, hgt);
  TIFFRGBAImageEnd(&rgba);
  if (!ok || !f.error.empty()) FailDecoding(f, path);
  for (uint32_t y = 0; y < hgt; ++y) {
    uint8_t* dst = img.Row(static_cast<int>(y));
    uint8_t* a = img.HasAlpha() ? img.AlphaRow(static_cast<int>(y)) : nullptr;
    const uint32_t* s = raster.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t px = s[x];
      int r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px), al = TIFFGetA(px);
      if (a) {
        a[x] = static_cast<uint8_t>(al);
        if (al && al < 255) {  // the RGBA reader hands out premultiplied colour
          r = std::min(255, (r * 255 + al / 2) / al);
          g = std::min(255, (g * 255 + al / 2) / al);
          b = std::min(255, (b * 255 + al / 2) / al);
        }
      }
      dst[3 * x] = static_cast<uint8_t>(b); dst[3 * x + 1] = static_cast<uint8_t>(g); dst[3 * x + 2] = static_cast<uint8_t>(r);
    }
  }
  return img;
}

}  // namespace

RawImage DecodeTIFF(const uint8_t* data, size_t size, const std::string& path, bool rawFax) {
  if (HasTiffHeader(data, size)) return DecodeTiffBytes(data, size, path);
  if (rawFax) return DecodeRawG3(data, size, path);
  Fail(path, "not a TIFF file");
}

// ---- writing -----------------------------------------------------------------

EncodedBytes EncodeTIFF(const RawImage& img, const TIOParams& p, const std::string& path) {
  bool alpha = img.HasAlpha();
  bool bilevel = img.bilevel && !alpha;
  TIOTIFFCompression c = p.TIFF_Compression;
  uint16_t compression;
  switch (c) {
    case ioTIFF_None: compression = COMPRESSION_NONE; break;
    case ioTIFF_LZW: compression = COMPRESSION_LZW; break;
    case ioTIFF_Deflate: compression = COMPRESSION_ADOBE_DEFLATE; break;
    case ioTIFF_PackBits: compression = COMPRESSION_PACKBITS; break;
    case ioTIFF_JPEG: compression = bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_JPEG; break;
    case ioTIFF_G3: compression = bilevel ? COMPRESSION_CCITTFAX3 : COMPRESSION_LZW; break;
    case ioTIFF_G4: compression = bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW; break;
    default: compression = bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW; break;
  }
  bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  EncodedBytes out;
  out.reserve(img.PixelBytes() / 2 + 4096);
  MemFile f;
  f.out = &out;
  TiffHandle h;
  h.tif = OpenMem(f, "w");
  TIFF* tif = h.tif;
  if (!tif) Fail(path, "cannot write TIFF (" + Reason(f, "libtiff refused") + ")");
  int spp = bilevel ? 1 : alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               bilevel ? (fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK) : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, bilevel ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
  if (compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(p.JPEG_Quality, 1, 100));
  if (alpha) {
    uint16_t es[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, es);
  }
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(p.DpiX > 0 ? p.DpiX : 72));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(p.DpiY > 0 ? p.DpiY : 72));
  uint32_t rows = compression == COMPRESSION_JPEG ? 16 : TIFFDefaultStripSize(tif, 0);
  if (fax) rows = static_cast<uint32_t>(img.height);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  std::vector<uint8_t> line(static_cast<size_t>(img.width) * spp + 8);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* s = img.Row(y);
    if (bilevel) {
      for (size_t i = 0; i < img.Stride(); ++i) line[i] = fax ? static_cast<uint8_t>(~s[i]) : s[i];
    } else {
      const uint8_t* a = alpha ? img.AlphaRow(y) : nullptr;
      for (int x = 0; x < img.width; ++x) {
        uint8_t* d = line.data() + static_cast<size_t>(x) * spp;
        if (img.bilevel) { d[0] = d[1] = d[2] = GetBit(s, x) ? 255 : 0; }
        else { d[0] = s[3 * x + 2]; d[1] = s[3 * x + 1]; d[2] = s[3 * x]; }
        if (a) d[3] = a[x];
      }
    }
    if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) < 0)
      Fail(path, "cannot write TIFF (" + Reason(f, "encoding failed") + ")");
  }
  if (!TIFFWriteDirectory(tif)) Fail(path, "cannot write TIFF (" + Reason(f, "directory") + ")");
  TIFFClose(tif);
  h.tif = nullptr;
  out.resize(f.size);
  return out;
}

}  // namespace zd::fileio
