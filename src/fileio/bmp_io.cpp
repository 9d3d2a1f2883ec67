// Windows and OS/2 bitmaps. Reads every header version (OS/2 12 and 16/64 bytes,
// Windows 40, 52, 56, 108 and 124 bytes), 1, 2, 4 and 8-bit palettes (with RLE8
// and RLE4), 16 and 32 bits with or without bit-field masks, 24 bits, bottom-up
// and top-down rows. A 32-bit file has an alpha channel only when a mask names
// the alpha bits and some pixel's alpha is not zero (many writers leave the
// fourth byte 0). Writes 1-bit for bilevel pictures, 24-bit, or 32-bit with an
// alpha mask when the picture has transparency.
#include <algorithm>
#include <cstring>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

struct Mask {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  void Set(uint32_t m) {
    mask = m;
    shift = 0;
    max = 0;
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;  // may have holes; scaling uses the full value range
  }
  uint8_t Get(uint32_t px) const {
    if (!max) return 0;
    uint64_t v = (px & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Expands palette indices of one RLE-decoded or packed row into the picture.
void DecodeRLE(ByteReader& rd, int bpp, int width, int height, PixelBuffer& idx) {
  // Rows in file order (bottom row first); runs that leave the row are clipped,
  // and the loop ends with the data or at the last row, so it is bounded by both.
  int x = 0, y = 0;
  auto put = [&](uint8_t v) {
    if (x < width && y < height) idx[static_cast<size_t>(y) * width + x] = v;
    ++x;
  };
  while (y < height) {
    uint8_t n = rd.U8();
    uint8_t c = rd.U8();
    if (n > 0) {
      for (int i = 0; i < n && x < width; ++i)
        put(bpp == 8 ? c : static_cast<uint8_t>((i & 1) ? (c & 15) : (c >> 4)));
      continue;
    }
    if (c == 0) { x = 0; ++y; continue; }  // end of line
    if (c == 1) return;                     // end of bitmap
    if (c == 2) {                            // delta
      x += rd.U8();
      y += rd.U8();
      continue;
    }
    // absolute run of c pixels, padded to 16 bits
    int bytes = bpp == 8 ? c : (c + 1) / 2;
    const uint8_t* p = rd.Bytes(static_cast<size_t>(bytes));
    for (int i = 0; i < c; ++i) {
      if (x >= width) break;
      put(bpp == 8 ? p[i] : static_cast<uint8_t>((i & 1) ? (p[i / 2] & 15) : (p[i / 2] >> 4)));
    }
    if (bytes & 1) rd.Skip(1);
  }
}

}  // namespace

RawImage DecodeBMP(const uint8_t* data, size_t size, const std::string& path) {
  ByteReader rd(data, size, path);
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') Fail(path, "not a BMP file");
  rd.Skip(10);
  uint32_t offBits = rd.U32();
  uint32_t headerSize = rd.U32();
  bool os2v1 = headerSize == 12;
  if (!(headerSize == 12 || headerSize == 16 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
        headerSize == 64 || headerSize == 108 || headerSize == 124))
    Fail(path, "unsupported BMP header size " + std::to_string(headerSize));
  size_t headerStart = 14;
  int64_t width, height;
  int planes, bpp;
  uint32_t compression = 0, clrUsed = 0, xppm = 0;
  if (os2v1) {
    width = rd.U16();
    height = static_cast<int16_t>(rd.U16());
    planes = rd.U16();
    bpp = rd.U16();
  } else {
    width = rd.I32();
    height = rd.I32();
    planes = rd.U16();
    bpp = rd.U16();
    if (headerSize >= 20) compression = rd.U32();
    if (headerSize >= 24) rd.U32();  // image size
    if (headerSize >= 28) xppm = rd.U32();
    if (headerSize >= 32) rd.U32();
    if (headerSize >= 36) clrUsed = rd.U32();
  }
  if (planes != 1) Fail(path, "invalid BMP header (planes " + std::to_string(planes) + ")");
  if (width <= 0) Fail(path, "invalid image width " + std::to_string(width));
  bool topDown = height < 0;
  if (topDown) height = -height;

  // OS/2 2.x reuses compression 3 and 4 for Huffman and RLE24.
  if (headerSize == 16 || headerSize == 64) {
    if (compression == 3 || compression == 4) Fail(path, "unsupported BMP compression (OS/2 Huffman or RLE24)");
  }
  if (compression == 4) Fail(path, "unsupported BMP compression (embedded JPEG)");
  if (compression == 5) Fail(path, "unsupported BMP compression (embedded PNG)");
  if (compression > 6) Fail(path, "unknown BMP compression " + std::to_string(compression));
  bool bitfields = compression == 3 || compression == 6;
  if (!(bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
    Fail(path, "unsupported bit depth " + std::to_string(bpp));
  if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) ||
      (bitfields && bpp != 16 && bpp != 32))
    Fail(path, "compression does not match the bit depth");

  // Masks: inside version 2+ headers, else after a 40-byte header.
  Mask masks[4];
  bool haveAlphaMask = false;
  size_t paletteStart = headerStart + headerSize;
  if (bitfields) {
    if (headerSize >= 52) {
      rd.Seek(headerStart + 40);
      for (int i = 0; i < 3; ++i) masks[i].Set(rd.U32());
      if (headerSize >= 56) { masks[3].Set(rd.U32()); haveAlphaMask = masks[3].mask != 0; }
    } else {
      rd.Seek(headerStart + headerSize);
      for (int i = 0; i < 3; ++i) masks[i].Set(rd.U32());
      paletteStart += 12;
      if (compression == 6) { masks[3].Set(rd.U32()); haveAlphaMask = masks[3].mask != 0; paletteStart += 4; }
    }
  } else if (bpp == 16) {
    masks[0].Set(0x7C00); masks[1].Set(0x03E0); masks[2].Set(0x001F);
  } else if (bpp == 32 || bpp == 24) {
    masks[0].Set(0xFF0000); masks[1].Set(0xFF00); masks[2].Set(0xFF);
  }

  // Palette.
  std::vector<TRGB> pal;
  if (bpp <= 8) {
    uint32_t maxColours = 1u << bpp;
    uint32_t n = clrUsed == 0 ? maxColours : clrUsed;
    if (n > maxColours) Fail(path, "invalid palette size " + std::to_string(clrUsed));
    int entry = os2v1 ? 3 : 4;
    rd.Seek(paletteStart);
    // Some writers give fewer entries than declared before the pixels start.
    size_t room = offBits > paletteStart ? (offBits - paletteStart) / entry : n;
    n = static_cast<uint32_t>(std::min<size_t>(n, room));
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = rd.Bytes(static_cast<size_t>(entry));
      pal.push_back(TRGB{e[0], e[1], e[2]});
    }
    pal.resize(maxColours);  // indices beyond the palette read as black
  }
  bool bilevel = bpp == 1 && BlackWhiteOrder(pal[0], pal[1]) >= 0;
  bool invert = bilevel && BlackWhiteOrder(pal[0], pal[1]) == 1;

  if (offBits >= size) Fail(path, "file is truncated (no pixel data)");
  CheckPictureSize(path, width, height);
  uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  bool rle = compression == 1 || compression == 2;
  // Plain rows need all their bytes. Run-length data has no least size (a
  // bitmap may end at once with end-of-bitmap): only the picture limit holds it.
  if (!rle)
    RequireData(path, width, height, size - offBits,
                stride * static_cast<uint64_t>(height - 1) + (static_cast<uint64_t>(width) * bpp + 7) / 8);
  uint64_t indexBytes = rle ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
  RawImage img;
  // Plain rows are all there (checked above) and set every byte of the
  // picture and of its alpha below; runs may leave pixels out, which must
  // then read as zero.
  AllocateImage(img, path, width, height, bilevel, bpp == 32 && haveAlphaMask, indexBytes, rle);
  img.dpiX = img.dpiY = xppm ? DpiFromPerMetre(xppm) : 72;
  int w = img.width, h = img.height;

  if (rle) {
    PixelBuffer idx;  // pixels the runs do not reach keep index 0
    AllocateBuffer(idx, indexBytes, path);
    rd.Seek(offBits);
    DecodeRLE(rd, bpp, w, h, idx);
    for (int fy = 0; fy < h; ++fy) {
      uint8_t* out = img.Row(topDown ? fy : h - 1 - fy);
      const uint8_t* in = idx.data() + static_cast<size_t>(fy) * w;
      for (int x = 0; x < w; ++x) {
        const TRGB& e = pal[in[x]];
        out[3 * x] = e.b; out[3 * x + 1] = e.g; out[3 * x + 2] = e.r;
      }
    }
    return img;
  }

  bool anyAlpha = false;
  for (int fy = 0; fy < h; ++fy) {
    int y = topDown ? fy : h - 1 - fy;
    const uint8_t* in = data + offBits + stride * static_cast<uint64_t>(fy);
    uint8_t* out = img.Row(y);
    if (bilevel) {
      size_t n = img.Stride();
      for (size_t i = 0; i < n; ++i) out[i] = invert ? static_cast<uint8_t>(~in[i]) : in[i];
      if (w & 7) out[n - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
      continue;
    }
    if (bpp == 24) {  // stored blue, green, red: the picture's own order
      std::memcpy(out, in, static_cast<size_t>(w) * 3);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b;
      if (bpp <= 8) {
        int bit = x * bpp;
        int v = (in[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1 << bpp) - 1);
        r = pal[v].r; g = pal[v].g; b = pal[v].b;
      } else if (bpp == 24) {
        b = in[3 * x]; g = in[3 * x + 1]; r = in[3 * x + 2];
      } else {
        uint32_t px = bpp == 16 ? static_cast<uint32_t>(in[2 * x] | (in[2 * x + 1] << 8))
                                : (in[4 * x] | (in[4 * x + 1] << 8) | (in[4 * x + 2] << 16) |
                                   (static_cast<uint32_t>(in[4 * x + 3]) << 24));
        r = masks[0].Get(px); g = masks[1].Get(px); b = masks[2].Get(px);
        if (img.HasAlpha()) {
          uint8_t a = masks[3].Get(px);
          img.AlphaRow(y)[x] = a;
          anyAlpha |= a != 0;
        }
      }
      out[3 * x] = b; out[3 * x + 1] = g; out[3 * x + 2] = r;
    }
  }
  if (!anyAlpha) img.alpha.clear();
  return img;
}

namespace {

// How a picture's rows are stored in a BMP file: 1 bit, 24 bits, or 32 with
// alpha, each row padded to 4 bytes.
struct TBmpRows {
  bool withAlpha;
  int bpp;
  uint64_t stride;
};
TBmpRows BmpRows(const RawImage& img) {
  const bool withAlpha = img.HasAlpha() && !img.bilevel;
  const int bpp = img.bilevel ? 1 : withAlpha ? 32 : 24;
  return {withAlpha, bpp, ((static_cast<uint64_t>(img.width) * bpp + 31) / 32) * 4};
}

}  // namespace

EncodedBytes EncodeBMPHeader(const RawImage& img, const TIOParams& p, const std::string& path, bool reserveRows) {
  const auto [withAlpha, bpp, stride] = BmpRows(img);
  uint32_t headerSize = withAlpha ? 124 : 40;
  uint32_t paletteBytes = img.bilevel ? 8 : 0;
  uint64_t imageBytes = stride * static_cast<uint64_t>(img.height);
  uint64_t offBits = 14 + headerSize + paletteBytes;
  if (offBits + imageBytes > 0xFFFFFFFFull) Fail(path, "image too large for a BMP file");
  ByteWriter w;
  w.out.reserve(static_cast<size_t>(offBits + (reserveRows ? imageBytes : 0)));
  w.U8('B'); w.U8('M');
  w.U32(static_cast<uint32_t>(offBits + imageBytes));
  w.U32(0);
  w.U32(static_cast<uint32_t>(offBits));
  w.U32(headerSize);
  w.U32(static_cast<uint32_t>(img.width));
  w.U32(static_cast<uint32_t>(img.height));
  w.U16(1);
  w.U16(static_cast<uint32_t>(bpp));
  w.U32(withAlpha ? 3 : 0);
  w.U32(static_cast<uint32_t>(imageBytes));
  w.U32(PerMetreFromDpi(p.DpiX));
  w.U32(PerMetreFromDpi(p.DpiY));
  w.U32(img.bilevel ? 2 : 0);
  w.U32(0);
  if (withAlpha) {
    w.U32(0x00FF0000); w.U32(0x0000FF00); w.U32(0x000000FF); w.U32(0xFF000000);
    w.U32(0x73524742);  // 'sRGB'
    for (int i = 0; i < 12; ++i) w.U32(0);  // endpoints, gamma
    w.U32(4);  // rendering intent: perceptual
    w.U32(0); w.U32(0); w.U32(0);
  }
  if (img.bilevel) { w.U32(0); w.U32(0x00FFFFFF); }
  return std::move(w.out);
}

bool BMPRowsAsStored(const RawImage& img) { return !img.bilevel && !img.HasAlpha() && img.Stride() % 4 == 0; }

EncodedBytes EncodeBMP(const RawImage& img, const TIOParams& p, const std::string& path) {
  EncodedBytes out = EncodeBMPHeader(img, p, path, true);
  const auto [withAlpha, bpp, stride] = BmpRows(img);
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (int fy = 0; fy < img.height; ++fy) {
    int y = img.height - 1 - fy;
    const uint8_t* in = img.Row(y);
    if (withAlpha) {
      const uint8_t* a = img.AlphaRow(y);
      for (int x = 0; x < img.width; ++x) {
        row[4 * x] = in[3 * x]; row[4 * x + 1] = in[3 * x + 1]; row[4 * x + 2] = in[3 * x + 2]; row[4 * x + 3] = a[x];
      }
    } else {
      std::memcpy(row.data(), in, img.Stride());
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace zd::fileio
