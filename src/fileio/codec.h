// Inside the file component: the decoded picture every reader produces and every
// writer takes, the checks that guard each size read from a file, and the
// per-format entry points that work on bytes in memory (the file side, the
// choice by extension and the atomic save live in ieimageio.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fileio/ieimageio.h"
#include "model/pixel_memory.h"

namespace zd::fileio {

// Memory for pixels or a working buffer, from the model's pixel memory: a large
// block fresh from the system is not touched, and costs nothing, before it is
// written, so a picture is never filled up front; a block kept from earlier
// work is cleared, so the array always starts zeroed (a reader that stops at
// the end of a truncated file leaves the rest of the picture black). Only a
// caller that writes every element itself asks for it uncleared.
template <class T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  // Never copied by accident: a picture's array is moved.
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ZeroedArray(ZeroedArray&&) noexcept = default;
  ZeroedArray& operator=(ZeroedArray&&) noexcept = default;

  // False, and empty, when the memory is not there.
  bool Allocate(size_t count, bool zeroed = true) {
    clear();
    if (count == 0) return true;
    if (count > SIZE_MAX / sizeof(T)) return false;
    const size_t bytes = count * sizeof(T);
    block_ = TPixelBuffer::Adopt(zeroed ? AllocateZeroedBlock(bytes) : AllocateUninitialisedBlock(bytes), bytes);
    return !empty();
  }
  void clear() { block_ = TPixelBuffer(); }
  // The block itself, for a bitmap that takes it over as its rows (the array
  // is then empty).
  TPixelBuffer& Block() { return block_; }
  T* data() { return reinterpret_cast<T*>(block_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(block_.data()); }
  size_t size() const { return block_.size() / sizeof(T); }
  bool empty() const { return block_.size() == 0; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

 private:
  TPixelBuffer block_;
};
using PixelBuffer = ZeroedArray<uint8_t>;

// A standard-library allocator over the pixel memory, for an encoded file that
// grows to the size of a picture: its blocks come from, and go back to, the
// blocks kept for reuse. Every element is written before it is read.
template <class T>
struct PixelMemoryAllocator {
  using value_type = T;
  PixelMemoryAllocator() = default;
  template <class U>
  PixelMemoryAllocator(const PixelMemoryAllocator<U>&) {}  // NOLINT(google-explicit-constructor)
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    uint8_t* p = AllocateUninitialisedBlock(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { FreeBlock(reinterpret_cast<uint8_t*>(p)); }
  friend bool operator==(const PixelMemoryAllocator&, const PixelMemoryAllocator&) { return true; }
};
// The bytes of an encoded file.
using EncodedBytes = std::vector<uint8_t, PixelMemoryAllocator<uint8_t>>;

// A decoded picture: rows top-down without padding. Colour rows hold blue,
// green, red bytes; a bilevel picture packs eight pixels a byte, leftmost in the
// most significant bit, a set bit white. `alpha` is empty or one byte a pixel
// (255 opaque).
struct RawImage {
  int width = 0, height = 0;
  bool bilevel = false;
  PixelBuffer pixels;
  PixelBuffer alpha;
  int dpiX = 72, dpiY = 72;
  int orientation = 1;  // the file's orientation tag (1 to 8): how to turn it upright

  size_t Stride() const { return bilevel ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * 3; }
  // A picture to be written may leave its colour rows where they are (a
  // bitmap's own rows, read in place instead of copied): the first row, and
  // the distance from one row to the next, which may be negative.
  const uint8_t* borrowedRows = nullptr;
  ptrdiff_t borrowedStride = 0;

  uint8_t* Row(int y) { return pixels.data() + Stride() * static_cast<size_t>(y); }
  const uint8_t* Row(int y) const {
    if (borrowedRows) return borrowedRows + borrowedStride * y;
    return pixels.data() + Stride() * static_cast<size_t>(y);
  }
  size_t PixelBytes() const { return Stride() * static_cast<size_t>(height); }
  uint8_t* AlphaRow(int y) { return alpha.data() + static_cast<size_t>(width) * y; }
  const uint8_t* AlphaRow(int y) const { return alpha.data() + static_cast<size_t>(width) * y; }
  bool HasAlpha() const { return !alpha.empty(); }
};

// Largest side a reader accepts.
inline constexpr int kMaxSide = 65535;

// Limits a decoder works under. The byte limit defaults to what the machine can
// hold; the fuzz targets lower it. The pixel limit is the setting behind
// SetMaxPicturePixels.
struct DecodeLimits {
  uint64_t maxImageBytes = 0;  // 0: derived from physical memory
  std::atomic<uint64_t> maxPixels{kDefaultMaxPicturePixels};
};
DecodeLimits& Limits();
// Most bytes a decoded picture (with its working buffers) may take.
uint64_t MaxImageBytes();

// Raises EIEFileError("<file name>: <reason>"); the name is the path's last part.
[[noreturn]] void Fail(const std::string& path, const std::string& reason);
std::string BaseName(const std::string& path);

// Refuses, from the header, a width or height outside 1..65535 and a picture of
// more pixels than the limit.
void CheckPictureSize(const std::string& path, int64_t width, int64_t height);

// Refuses a declared picture that the bytes on hand cannot fill: after
// CheckPictureSize, the readers call it with the most bytes (or rows, or
// pixels) their data could decode to and what the picture needs, before any
// memory is taken for it.
void RequireData(const std::string& path, int64_t width, int64_t height, uint64_t most, uint64_t need);

// Most symbols (bytes or pixels) an LZW stream of `bits` bits can give when its
// codes are at least `codeBits` wide: the n-th code after a clear stands for
// at most n symbols, and no string is longer than the 4096-entry table.
uint64_t LzwMostOutput(uint64_t bits, int codeBits);

// Checks the picture as CheckPictureSize does and that the picture (with alpha
// when asked) and `workingBytes` of buffers the reader takes beside it fit the
// memory budget, then sizes `img` with zeroed memory; uncleared only for a
// reader that writes every byte of the picture (and of its alpha) itself.
void AllocateImage(RawImage& img, const std::string& path, int64_t width, int64_t height, bool bilevel,
                   bool withAlpha, uint64_t workingBytes = 0, bool zeroed = true);
// A working buffer of the reader, counted in AllocateImage's workingBytes.
template <class T>
void AllocateBuffer(ZeroedArray<T>& buf, size_t count, const std::string& path) {
  if (!buf.Allocate(count)) Fail(path, "not enough memory for the image");
}


// Palette helpers shared by the palette formats (entries are the model's TRGB).
// 0 when the two entries are black then white, 1 when white then black, -1 otherwise.
int BlackWhiteOrder(const TRGB& e0, const TRGB& e1);

// A colour picture whose colours all come from a palette of at most 256 entries
// (as when writing GIF or 8-bit PCX/BMP/TGA): index per pixel and the palette.
struct Indexed {
  std::vector<uint8_t> index;  // width*height
  std::vector<TRGB> palette;
};
// Exact palette when the picture has no more than maxColours colours, else false.
bool ExactPalette(const RawImage& img, int maxColours, Indexed& out);
// Median-cut palette of maxColours entries, then every pixel mapped to its
// nearest entry.
Indexed Quantize(const RawImage& img, int maxColours);

// Bounds-checked little-endian reader over a byte buffer; reading past the end
// raises the "truncated" error of the file.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size, const std::string& path) : data_(data), size_(size), path_(path) {}
  size_t Pos() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Left() const { return size_ - pos_; }
  void Seek(size_t pos) {
    if (pos > size_) Fail(path_, "file is truncated");
    pos_ = pos;
  }
  void Skip(size_t n) {
    if (n > Left()) Fail(path_, "file is truncated");
    pos_ += n;
  }
  uint8_t U8() {
    if (pos_ >= size_) Fail(path_, "file is truncated");
    return data_[pos_++];
  }
  uint16_t U16() { uint16_t a = U8(); return static_cast<uint16_t>(a | (U8() << 8)); }
  uint32_t U32() { uint32_t a = U16(); return a | (static_cast<uint32_t>(U16()) << 16); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  const uint8_t* Bytes(size_t n) {
    if (n > Left()) Fail(path_, "file is truncated");
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  const uint8_t* Data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  const std::string& path_;
};

// Little-endian writer into a growing buffer.
struct ByteWriter {
  EncodedBytes out;
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint32_t v) { U8(static_cast<uint8_t>(v)); U8(static_cast<uint8_t>(v >> 8)); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void Bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
};

// Turns a picture stored in orientation 2 to 8 upright (mirrored ones too), so
// that it then has orientation 1.
void TurnUpright(RawImage& img, const std::string& path);

// dots per inch <-> pixels per metre, rounded.
int DpiFromPerMetre(double perMetre);
uint32_t PerMetreFromDpi(int dpi);

// ---- per-format entry points (the path only names the file in messages) ----
RawImage DecodeBMP(const uint8_t* data, size_t size, const std::string& path);
RawImage DecodePCX(const uint8_t* data, size_t size, const std::string& path);
RawImage DecodeTGA(const uint8_t* data, size_t size, const std::string& path);
RawImage DecodePNG(const uint8_t* data, size_t size, const std::string& path);
RawImage DecodeJPEG(const uint8_t* data, size_t size, const std::string& path);
RawImage DecodeGIF(const uint8_t* data, size_t size, const std::string& path);
// rawFax: the extension names a fax file, which may hold raw CCITT G3 data.
RawImage DecodeTIFF(const uint8_t* data, size_t size, const std::string& path, bool rawFax);

EncodedBytes EncodeBMP(const RawImage& img, const TIOParams& p, const std::string& path);
// The BMP header alone (with room reserved for the rows when asked). A colour
// picture without alpha whose rows are whole 4-byte words is stored as that
// header followed by its own rows, bottom row first (BMPRowsAsStored), so it
// can be written from where its rows are.
EncodedBytes EncodeBMPHeader(const RawImage& img, const TIOParams& p, const std::string& path, bool reserveRows);
bool BMPRowsAsStored(const RawImage& img);
EncodedBytes EncodePCX(const RawImage& img, const TIOParams& p, const std::string& path);
EncodedBytes EncodeTGA(const RawImage& img, const TIOParams& p, const std::string& path);
EncodedBytes EncodePNG(const RawImage& img, const TIOParams& p, const std::string& path);
EncodedBytes EncodeJPEG(const RawImage& img, const TIOParams& p, const std::string& path);
EncodedBytes EncodeGIF(const RawImage& img, const TIOParams& p, const std::string& path);
EncodedBytes EncodeTIFF(const RawImage& img, const TIOParams& p, const std::string& path);

// Lower-case extension of a path ("" when there is none), and whether it names
// a fax file.
std::string LowerExtension(const std::string& path);
bool IsFaxExtension(const std::string& path);

// Decodes bytes as the given type (the fuzz targets and the file reader meet here).
RawImage DecodeMemory(TIOFileType type, const uint8_t* data, size_t size, const std::string& path,
                      bool rawFax = false);
EncodedBytes EncodeMemory(TIOFileType type, const RawImage& img, const TIOParams& p,
                                  const std::string& path);

}  // namespace zd::fileio
