// Truevision TGA. Reads colour-mapped (8-bit indices into 15/16/24/32-bit maps),
// true-colour 15/16/24/32-bit and greyscale 8-bit (16-bit grey with alpha),
// uncompressed or run-length encoded, in any of the four origins. Run-length
// packets may cross scan lines, but none may run past the end of the picture.
// Alpha comes from the attribute bits when the descriptor announces them and
// they are not all zero (writers that leave the bits 0 mean "opaque").
// Writes 24-bit, or 32-bit with 8 alpha bits, uncompressed, bottom-up.
#include <algorithm>
#include <cstring>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

// Pixel in R, G, B, A order with alpha opaque by default; every reader path produces one, and
// `store` writes it into the picture's blue-green-red rows.
struct Px {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The 16-bit value is little-endian with 5 bits per channel, red highest; `s` widens 5 bits to 8
// by repeating the top bits (31 gives 255, 16 gives 132), and the top bit becomes alpha 255 or 0.
Px From16(const uint8_t* p) {
  uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  auto s = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  return Px{s((v >> 10) & 31), s((v >> 5) & 31), s(v & 31), static_cast<uint8_t>((v & 0x8000) ? 255 : 0)};
}

// File bytes come as blue, green, red and then alpha; one byte is grey, and any count other than 1
// to 3 is read as 4.
Px FromBytes(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return Px{p[0], p[0], p[0], 255};
    case 2: return From16(p);
    case 3: return Px{p[2], p[1], p[0], 255};
    default: return Px{p[2], p[1], p[0], p[3]};
  }
}

}  // namespace

RawImage DecodeTGA(const uint8_t* data, size_t size, const std::string& path) {
  ByteReader rd(data, size, path);
  if (size < 18) Fail(path, "not a TGA file");
  int idLength = rd.U8();
  int cmType = rd.U8();
  int type = rd.U8();
  int cmFirst = rd.U16(), cmLength = rd.U16(), cmBits = rd.U8();
  rd.U16(); rd.U16();
  int width = rd.U16(), height = rd.U16();
  int depth = rd.U8(), desc = rd.U8();
  // Types 9 to 11 are the run-length forms of types 1 to 3, so `base` is the layout and `rle` the
  // packing.
  bool rle = type >= 9;
  int base = rle ? type - 8 : type;
  if (cmType > 1 || !(base == 1 || base == 2 || base == 3) || (type != base && type != base + 8))
    Fail(path, "not a TGA file (image type " + std::to_string(type) + ")");
  if (base == 1 && (cmType != 1 || depth != 8)) Fail(path, "unsupported colour-mapped TGA (" + std::to_string(depth) + " bits)");
  if (base == 2 && !(depth == 15 || depth == 16 || depth == 24 || depth == 32))
    Fail(path, "unsupported TGA bit depth " + std::to_string(depth));
  if (base == 3 && !(depth == 8 || depth == 16)) Fail(path, "unsupported TGA grey depth " + std::to_string(depth));
  // The low four descriptor bits count the attribute bits; bit 4 mirrors columns and bit 5 puts
  // the first row at the top.
  int alphaBits = desc & 15;
  bool rightToLeft = desc & 0x10, topDown = desc & 0x20;
  if (width == 0 || height == 0)
    Fail(path, "invalid image size (" + std::to_string(width) + " x " + std::to_string(height) + ")");

  rd.Skip(static_cast<size_t>(idLength));
  std::vector<Px> map;
  bool mapAlpha = false;
  if (cmType == 1) {
    if (!(cmBits == 15 || cmBits == 16 || cmBits == 24 || cmBits == 32))
      Fail(path, "unsupported TGA colour map entry size " + std::to_string(cmBits));
    int eb = (cmBits + 7) / 8;
    const uint8_t* m = rd.Bytes(static_cast<size_t>(cmLength) * eb);
    if (base == 1) {
      // All 256 slots exist, so any 8-bit index is in range; slots the map does not fill stay
      // opaque black, and entries past index 255 are dropped.
      map.resize(256);
      for (int i = 0; i < cmLength; ++i) {
        int at = cmFirst + i;
        if (at > 255) break;
        map[at] = FromBytes(m + static_cast<size_t>(i) * eb, eb);
        // A 15-bit entry has no attribute bit, so its top bit is not taken as alpha.
        if (cmBits == 15) map[at].a = 255;
      }
      mapAlpha = (cmBits == 32 || cmBits == 16) && alphaBits > 0;
    }
  }
  int pixelBytes = (depth + 7) / 8;
  uint64_t count = static_cast<uint64_t>(width) * height;
  // Refuse a picture the remaining bytes cannot describe (RLE packs at most 128
  // pixels into 1 + pixelBytes bytes) before taking memory for it.
  CheckPictureSize(path, width, height);
  // For example, 1000 pixels at 24 bits need at least 8 run packets of 4 bytes, so 32 bytes under
  // RLE, or 3000 bytes uncompressed.
  uint64_t minBytes = rle ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
  RequireData(path, width, height, rd.Left(), minBytes);

  bool wantAlpha = (base == 2 && (depth == 32 || depth == 16) && alphaBits > 0) || (base == 3 && depth == 16) || mapAlpha;
  RawImage img;
  AllocateImage(img, path, width, height, false, wantAlpha);

  const uint8_t* src = data + rd.Pos();
  size_t left = rd.Left();
  size_t pos = 0;
  // 16-bit grey is a grey byte followed by an alpha byte.
  auto pixelAt = [&](const uint8_t* p) -> Px {
    if (base == 1) return map[p[0]];
    if (base == 3) return depth == 16 ? Px{p[0], p[0], p[0], p[1]} : Px{p[0], p[0], p[0], 255};
    if (depth == 15) { Px x = From16(p); x.a = 255; return x; }
    return FromBytes(p, pixelBytes);
  };
  bool anyAlpha = false;
  // Maps the pixel's place in file order to the picture: with the bottom-left origin of a 4-row
  // picture, file row 0 lands in row 3.
  auto store = [&](uint64_t i, const Px& px) {
    int fy = static_cast<int>(i / width), fx = static_cast<int>(i % width);
    int y = topDown ? fy : height - 1 - fy;
    int x = rightToLeft ? width - 1 - fx : fx;
    uint8_t* d = img.Row(y) + 3 * x;
    d[0] = px.b; d[1] = px.g; d[2] = px.r;
    if (wantAlpha) { img.AlphaRow(y)[x] = px.a; anyAlpha |= px.a != 0; }
  };
  uint64_t i = 0;
  while (i < count) {
    // Uncompressed pixels are read without a per-pixel bound, relying on the earlier RequireData
    // check against count * pixelBytes.
    if (!rle) {
      store(i, pixelAt(src + pos));
      pos += pixelBytes;
      ++i;
      continue;
    }
    if (pos >= left) Fail(path, "file is truncated");
    // A packet header's low seven bits plus one give 1 to 128 pixels; 0x83, for example, repeats
    // one pixel 4 times, while 0x03 is followed by 4 literal pixels.
    uint8_t h = src[pos++];
    uint64_t n = (h & 127) + 1u;
    if (n > count - i) Fail(path, "run-length data runs past the end of the image");
    if (h & 0x80) {
      if (left - pos < static_cast<size_t>(pixelBytes)) Fail(path, "file is truncated");
      Px px = pixelAt(src + pos);
      pos += pixelBytes;
      for (uint64_t k = 0; k < n; ++k) store(i++, px);
    } else {
      // Dividing the remaining bytes avoids multiplying `n` by the pixel size.
      if ((left - pos) / pixelBytes < n) Fail(path, "file is truncated");
      for (uint64_t k = 0; k < n; ++k, pos += pixelBytes) store(i++, pixelAt(src + pos));
    }
  }
  // Attribute bits that are all zero are taken as opaque, so the alpha channel is dropped.
  if (wantAlpha && !anyAlpha) img.alpha.clear();
  return img;
}

EncodedBytes EncodeTGA(const RawImage& img, const TIOParams&, const std::string& path) {
  // Width and height are 16-bit header fields.
  if (img.width > 65535 || img.height > 65535) Fail(path, "image too large for a TGA file");
  bool withAlpha = img.HasAlpha();
  int bytes = withAlpha ? 4 : 3;
  ByteWriter w;
  // 18 header bytes, the pixels, and 26 footer bytes: two 4-byte offsets and the 18-byte signature
  // with its terminating zero.
  w.out.reserve(18 + static_cast<size_t>(img.width) * img.height * bytes + 26);
  // No image ID, no colour map, type 2 uncompressed true colour; then an empty colour map
  // specification and a 0,0 origin.
  w.U8(0); w.U8(0); w.U8(2);
  w.U16(0); w.U16(0); w.U8(0);
  w.U16(0); w.U16(0);
  w.U16(static_cast<uint32_t>(img.width)); w.U16(static_cast<uint32_t>(img.height));
  w.U8(static_cast<uint8_t>(bytes * 8));
  // With bits 4 and 5 clear, the first stored row is the bottom one, so rows are written from the
  // last up.
  w.U8(withAlpha ? 8 : 0);  // bottom-left origin
  std::vector<uint8_t> row(static_cast<size_t>(img.width) * bytes);
  for (int fy = 0; fy < img.height; ++fy) {
    int y = img.height - 1 - fy;
    const uint8_t* s = img.Row(y);
    for (int x = 0; x < img.width; ++x) {
      uint8_t b, g, r;
      // Bilevel bits become black or white.
      if (img.bilevel) b = g = r = GetBit(s, x) ? 255 : 0;
      else { b = s[3 * x]; g = s[3 * x + 1]; r = s[3 * x + 2]; }
      uint8_t* d = row.data() + static_cast<size_t>(x) * bytes;
      d[0] = b; d[1] = g; d[2] = r;
      if (withAlpha) d[3] = img.AlphaRow(y)[x];
    }
    w.Bytes(row.data(), row.size());
  }
  // TGA 2.0 footer without extension or developer area.
  w.U32(0); w.U32(0);
  const char sig[] = "TRUEVISION-XFILE.";
  w.Bytes(reinterpret_cast<const uint8_t*>(sig), sizeof sig);
  return std::move(w.out);
}

}  // namespace zd::fileio
