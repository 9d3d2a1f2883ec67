// GIF. The reader is our own: it walks the records up to the first image and
// decodes its LZW data straight onto the logical screen, so nothing is allocated
// for frames we do not show and no frame buffer is sized from the frame header
// (codes of up to 12 bits, minimum code sizes up to 11). The picture is the
// first frame placed on the screen: areas it does not cover take the background
// colour, or are transparent when the frame has a transparent index. A file
// with no colour table at all gets the default one (black, white, then black),
// as the format allows. Interlaced rows are put back in order; a pixel index
// outside the colour table, an invalid code or LZW data that breaks off fails
// the load. A two-entry black-and-white table gives a bilevel picture.
//
// Writing (through giflib): bilevel pictures as two colours; colour pictures
// with their exact palette when they hold 256 colours or fewer, otherwise a
// median-cut palette of 256. A picture with transparency keeps one entry for the
// transparent index (alpha below 128).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

int WriteFn(GifFileType* gif, const GifByteType* src, int n) {
  auto* out = static_cast<EncodedBytes*>(gif->UserData);
  out->insert(out->end(), src, src + n);
  return n;
}

std::string GifReason(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "unreadable GIF data";
}

}  // namespace

namespace {

// Reads the bytes of a chain of data sub-blocks as one stream.
class SubBlocks {
 public:
  SubBlocks(ByteReader& rd) : rd_(rd) {}
  // Next byte, or -1 at the block terminator.
  int Next() {
    if (left_ == 0) {
      if (ended_) return -1;
      left_ = rd_.U8();
      if (left_ == 0) { ended_ = true; return -1; }
    }
    --left_;
    return rd_.U8();
  }
  // Skips to the end of the chain.
  void Finish() {
    while (Next() >= 0) {}
  }

 private:
  ByteReader& rd_;
  int left_ = 0;
  bool ended_ = false;
};

}  // namespace

RawImage DecodeGIF(const uint8_t* data, size_t size, const std::string& path) {
  if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
    Fail(path, "not a GIF file");
  ByteReader rd(data, size, path);
  rd.Skip(6);
  int64_t sw = rd.U16(), sh = rd.U16();
  uint8_t flags = rd.U8();
  int bg = rd.U8();
  rd.U8();
  std::vector<TRGB> global;
  if (flags & 0x80) {
    int n = 2 << (flags & 7);
    const uint8_t* t = rd.Bytes(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) global.push_back(TRGB{t[3 * i + 2], t[3 * i + 1], t[3 * i]});
  }
  // Records up to the first image; a graphic control extension before it gives
  // the transparent index.
  int transparent = -1;
  for (;;) {
    if (rd.Left() == 0) Fail(path, "the file contains no image");
    uint8_t b = rd.U8();
    if (b == 0x3B) Fail(path, "the file contains no image");
    if (b == 0x2C) break;
    if (b != 0x21) Fail(path, "damaged GIF file (unknown block)");
    uint8_t label = rd.U8();
    SubBlocks blocks(rd);
    if (label == 0xF9) {
      int v[4];
      for (int& x : v) x = blocks.Next();
      if (v[3] >= 0) transparent = (v[0] & 1) ? v[3] : -1;
    }
    blocks.Finish();
  }
  int64_t left = rd.U16(), top = rd.U16(), fw = rd.U16(), fh = rd.U16();
  uint8_t iflags = rd.U8();
  bool interlaced = iflags & 0x40;
  std::vector<TRGB> pal = global;
  if (iflags & 0x80) {
    int n = 2 << (iflags & 7);
    const uint8_t* t = rd.Bytes(static_cast<size_t>(n) * 3);
    pal.clear();
    for (int i = 0; i < n; ++i) pal.push_back(TRGB{t[3 * i + 2], t[3 * i + 1], t[3 * i]});
  }
  if (fw == 0 || fh == 0) Fail(path, "invalid frame size");
  // A screen of size 0 takes the size of the frame, which then starts at the origin.
  if (sw == 0 || sh == 0) { sw = fw; sh = fh; left = top = 0; }
  int minCode = rd.U8();
  if (minCode < 1 || minCode > 11) Fail(path, "damaged GIF file (LZW code size " + std::to_string(minCode) + ")");
  // Neither a global nor a local table: the default table, as large as the
  // codes' pixel values, black and white first and black after.
  if (pal.empty()) {
    pal.assign(size_t{1} << minCode, TRGB{});
    pal[1] = TRGB{255, 255, 255};
  }
  int colours = static_cast<int>(pal.size());
  int order = colours == 2 ? BlackWhiteOrder(pal[0], pal[1]) : -1;
  bool bilevel = order >= 0 && transparent < 0;
  // The frame must be filled from the LZW data that follows; a screen larger
  // than its frame is held only by the picture limit.
  CheckPictureSize(path, sw, sh);
  RequireData(path, fw, fh, LzwMostOutput(static_cast<uint64_t>(rd.Left()) * 8, minCode + 1),
              static_cast<uint64_t>(fw) * static_cast<uint64_t>(fh));
  RawImage img;
  AllocateImage(img, path, sw, sh, bilevel, transparent >= 0);

  // Areas the frame does not cover: the background colour, or transparent.
  TRGB bgColour = bg < static_cast<int>(global.size()) ? global[bg] : TRGB{};
  if (!(left == 0 && top == 0 && fw >= sw && fh >= sh)) {
    uint8_t* first = img.Row(0);
    for (int x = 0; x < img.width; ++x) {
      if (bilevel) SetBit(first, x, bgColour.r == 255);
      else { first[3 * x] = bgColour.b; first[3 * x + 1] = bgColour.g; first[3 * x + 2] = bgColour.r; }
    }
    for (int y = 1; y < img.height; ++y) std::memcpy(img.Row(y), first, img.Stride());
    if (img.HasAlpha()) std::fill(img.alpha.begin(), img.alpha.end(), 0);
  }

  // Pixel sink: file order -> screen position, interlaced rows in their passes.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int64_t fx = 0, fileRow = 0, row = 0;
  int pass = 0;
  uint64_t total = static_cast<uint64_t>(fw) * static_cast<uint64_t>(fh), written = 0;
  auto put = [&](int px) {
    int64_t x = left + fx, y = top + row;
    if (px == transparent) {
      if (x < img.width && y < img.height) img.AlphaRow(static_cast<int>(y))[x] = 0;
    } else {
      if (px >= colours) Fail(path, "pixel index outside the colour table");
      if (x < img.width && y < img.height) {
        uint8_t* d = img.Row(static_cast<int>(y));
        if (bilevel) {
          SetBit(d, static_cast<int>(x), (px == 1) != (order == 1));
        } else {
          d[3 * x] = pal[px].b; d[3 * x + 1] = pal[px].g; d[3 * x + 2] = pal[px].r;
          if (img.HasAlpha()) img.AlphaRow(static_cast<int>(y))[x] = 255;
        }
      }
    }
    ++written;
    if (++fx == fw) {
      fx = 0;
      ++fileRow;
      if (!interlaced) {
        row = fileRow;
      } else {
        row += kStep[pass];
        while (row >= fh && pass < 3) { ++pass; row = kStart[pass]; }
      }
    }
  };

  // LZW with variable code size up to 12 bits. When the table is full the
  // encoder may go on without a clear code; codes then keep 12 bits.
  SubBlocks blocks(rd);
  const int clear = 1 << minCode, eoi = clear + 1;
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), first(4096), stack(4097);
  for (int i = 0; i < clear; ++i) { suffix[i] = static_cast<uint8_t>(i); first[i] = static_cast<uint8_t>(i); }
  int codeSize = minCode + 1, next = clear + 2, prev = -1;
  uint32_t bits = 0;
  int nbits = 0;
  while (written < total) {
    while (nbits < codeSize) {
      int byte = blocks.Next();
      if (byte < 0) Fail(path, "file is truncated (image data ends early)");
      bits |= static_cast<uint32_t>(byte) << nbits;
      nbits += 8;
    }
    int code = static_cast<int>(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    nbits -= codeSize;
    if (code == clear) { codeSize = minCode + 1; next = clear + 2; prev = -1; continue; }
    if (code == eoi) break;
    int sp = 0, c;
    if (prev < 0) {
      if (code >= clear) Fail(path, "damaged GIF file (invalid LZW code)");
      put(code);
      prev = code;
      continue;
    }
    if (code < next && code != clear && code != eoi) {
      c = code;
    } else if (code == next && next < 4096) {
      stack[sp++] = first[prev];
      c = prev;
    } else {
      Fail(path, "damaged GIF file (invalid LZW code)");
    }
    uint8_t head = first[c];
    while (c >= clear) { stack[sp++] = suffix[c]; c = prefix[c]; }
    stack[sp++] = suffix[c];
    if (next < 4096) {
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = code == next ? first[prev] : head;
      first[next] = first[prev];
      ++next;
      if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    while (sp > 0 && written < total) put(stack[--sp]);
    prev = code;
  }
  if (written < total) Fail(path, "file is truncated (image data ends early)");
  return img;
}

EncodedBytes EncodeGIF(const RawImage& img, const TIOParams&, const std::string& path) {
  if (img.width > 65535 || img.height > 65535) Fail(path, "image too large for a GIF file");
  bool transparency = false;
  if (img.HasAlpha())
    transparency = std::any_of(img.alpha.begin(), img.alpha.end(), [](uint8_t a) { return a < 128; });
  int room = transparency ? 255 : 256;
  Indexed ix;
  if (!ExactPalette(img, room, ix)) ix = Quantize(img, room);
  int transparentIndex = -1;
  if (transparency) {
    transparentIndex = static_cast<int>(ix.palette.size());
    ix.palette.push_back(TRGB{});
    for (size_t i = 0; i < ix.index.size(); ++i)
      if (img.alpha[i] < 128) ix.index[i] = static_cast<uint8_t>(transparentIndex);
  }
  int bits = 1;
  while ((1 << bits) < static_cast<int>(ix.palette.size())) ++bits;
  std::vector<GifColorType> colours(static_cast<size_t>(1) << bits);
  for (size_t i = 0; i < ix.palette.size(); ++i)
    colours[i] = GifColorType{ix.palette[i].r, ix.palette[i].g, ix.palette[i].b};

  EncodedBytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteFn, &err);
  if (!gif) Fail(path, "cannot write GIF (" + GifReason(err) + ")");
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, img.width, img.height, bits, 0, map) != GIF_ERROR;
  if (ok && transparency) {
    GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(transparentIndex)};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_ERROR;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, img.width, img.height, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < img.height; ++y)
    ok = EGifPutLine(gif, ix.index.data() + static_cast<size_t>(y) * img.width, img.width) != GIF_ERROR;
  int code = gif->Error;
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &err) == GIF_ERROR && ok) { ok = false; code = err; }
  if (!ok) Fail(path, "cannot write GIF (" + GifReason(code) + ")");
  return out;
}

}  // namespace zd::fileio
