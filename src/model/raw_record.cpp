// The RAW record, the program's own lossless form of a bitmap for the clipboard:
// signature, fixed fields, palette, rows top row first with their padding, then
// the optional alpha channel; every integer little-endian whatever the host.
#include <bit>
#include <cstring>
#include <ostream>

#include "model/iebitmap.h"

namespace zd {

namespace {

// Writes to a buffer when given, else to the stream.
class RecordWriter {
 public:
  RecordWriter(uint8_t* buffer, std::ostream* stream) : at_(buffer), stream_(stream) {}

  void Bytes(const void* data, size_t n) {
    if (n == 0) return;
    if (at_) {
      std::memcpy(at_, data, n);
      at_ += n;
    } else if (stream_) {
      stream_->write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    }
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void I32(int32_t v) { LittleEndian(static_cast<uint32_t>(v), 4); }
  void F64(double v) { LittleEndian(std::bit_cast<uint64_t>(v), 8); }

 private:
  void LittleEndian(uint64_t v, int n) {
    uint8_t b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Bytes(b, static_cast<size_t>(n));
  }
  uint8_t* at_;
  std::ostream* stream_;
};

void WriteRows(RecordWriter& out, TIEBitmap& b) {
  const int h = b.Height();
  const size_t len = static_cast<size_t>(b.Rowlen());
  for (int y = 0; y < h; ++y) out.Bytes(b.Scanline(y), len);
}

}  // namespace

int64_t TIEBitmap::CalcRAWSize() {
  int64_t size = 3 * static_cast<int64_t>(PaletteLength()) + static_cast<int64_t>(Rowlen()) * Height() + 76;
  if (alpha_) size += static_cast<int64_t>(alpha_->Rowlen()) * alpha_->Height() + 1;
  return size;
}

void TIEBitmap::SaveRAWToBufferOrStream(uint8_t* buffer, std::ostream* stream) {
  RecordWriter out(buffer, stream);
  const TIEPixelFormat format = PixelFormat();  // also re-reads a surface
  out.Bytes("TIEBITMAPRAW", 12);
  out.I32(0);
  out.I32(PaletteLength());
  for (const TRGB& e : palette_) {
    const uint8_t bgr[3] = {e.b, e.g, e.r};
    out.Bytes(bgr, 3);
  }
  out.I32(width_);
  out.I32(height_);
  out.U8(format);
  out.U8(full_ ? 1 : 0);
  out.I32(paletteUsed_);
  out.F64(blackValue_);
  out.F64(whiteValue_);
  for (int c : channelOffset_) out.I32(c);
  out.U8(enableChannelOffset_ ? 1 : 0);
  out.I32(contrast_);
  out.I32(bitAlignment_);
  WriteRows(out, *this);
  ReleaseWorkingRow();
  out.U8(alpha_ ? 1 : 0);
  if (alpha_) {
    WriteRows(out, *alpha_);
    alpha_->ReleaseWorkingRow();
    out.U8(alpha_->Full() ? 1 : 0);
  }
}

}  // namespace zd
