// TIEBitmap: the raster image of the whole program. Width, height, pixel format,
// rows padded to 4 bytes with row 0 at the top, an optional palette and an
// optional alpha channel (a second TIEBitmap in ie8g, 255 opaque). The rows live
// in one of three places: a memory block (rows bottom-up, 64-byte aligned, or
// fragments when no single block can be had), a temporary file with one working
// row, or our platform surface TBitmap (rows top-down).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "model/ietypes.h"
#include "model/tbitmap.h"

namespace zd {

class TIEFileBuffer;  // temporary-file store of the file location

// Process-wide settings of the bitmap unit, fixed at start-up.
struct TIEBitmapSettings {
  int64_t DefaultMinFileSize = -1;   // -1: total physical memory / 1.3
  const char* TempFolder = nullptr;  // null or empty: $TMPDIR, else /tmp
  bool FileFallback = true;          // a failed memory allocation may use a file
  bool AllowFragmented = true;       // rows may be spread over fragments
  // Largest single memory block the allocator hands out (0 = no limit). Only
  // tests lower it, to reach the fragment and file fallbacks.
  int64_t MaxBlockSize = 0;
};
TIEBitmapSettings& BitmapSettings();
int64_t TotalPhysicalMemory();

class TIEBitmap {
 public:
  TIEBitmap();                                                     // empty, location ieFile
  TIEBitmap(int width, int height, TIEPixelFormat format);         // Create + Allocate
  explicit TIEBitmap(TIEBitmap& image);                            // Create + Assign
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;
  ~TIEBitmap();

  // An alpha-channel bitmap: IsAlpha, ie8g filled with 255, Full; placed in
  // memory when ieTBitmap is asked.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int width, int height, TIELocation location);

  // ---- storage ---------------------------------------------------------------
  bool Allocate(int width, int height, TIEPixelFormat format);
  // Allocate for a caller that then writes every pixel of every row: on the
  // drawing surface the pixels are left as they come (bytes past a row's last
  // pixel still read as cleared); elsewhere the rows are cleared as ever.
  bool AllocateForWriting(int width, int height, TIEPixelFormat format);
  void FreeImage(bool freeAlpha);
  bool IsEmpty();
  void SwitchTo(TIEBitmap& target);

  // Row access. Scanline in ieFile location is valid until the next Scanline on
  // this bitmap; GetRow keeps several rows mapped until FreeRow.
  uint8_t* Scanline(int row);
  // The rows as one block in memory: the first row, with `stride` set to the
  // distance from one row to the next (negative when they lie bottom-up).
  // Null when they do not lie evenly in memory (a temporary file, fragments)
  // or there are none.
  uint8_t* EvenRows(ptrdiff_t& stride);
  uint8_t* GetRow(int row);
  void FreeRow(int row);

  // ---- geometry and format (reads re-synchronise from the platform surface) ---
  int Width();
  int Height();
  void SetWidth(int value);
  void SetHeight(int value);
  TIEPixelFormat PixelFormat();
  void SetPixelFormat(TIEPixelFormat value);  // converts the pixels
  int BitCount();
  int ChannelCount();
  int Rowlen();
  TIELocation Location() const { return location_; }
  void SetLocation(TIELocation value);
  int BitAlignment() const { return bitAlignment_; }
  void SetBitAlignment(int value);

  // ---- copies ----------------------------------------------------------------
  void Assign(TIEBitmap& source);      // full copy: alpha, palette, alignment, dither
  void Assign(TBitmap& source);        // CopyFromTBitmap
  void AssignImage(TIEBitmap& source);  // size, format, rows and palette only
  // Assign without the pixels, for a caller that then writes every pixel of
  // every row itself (an operation reading source and writing here): bytes
  // past a row's last pixel read as cleared, the pixels are left as they come.
  void AssignAllButPixels(TIEBitmap& source);
  // Assign, for a 24-bit source without alpha whose pixels lie in `rows` as a
  // drawing surface's would (top row first, each row a whole number of 4-byte
  // words): a bitmap on its own drawing surface takes the block itself as its
  // rows instead of a copy, and `rows` is left empty. False, with both left
  // as they were, when it cannot; the caller then copies.
  bool AssignTakingRows(TIEBitmap& source, TPixelBuffer& rows);
  void CopyPaletteTo(TIEBitmap& dest);

  // ---- palette ---------------------------------------------------------------
  TRGB* PaletteBuffer() { return palette_.empty() ? nullptr : palette_.data(); }
  int PaletteLength() const { return static_cast<int>(palette_.size()); }
  TRGB Palette(int index) const;  // outside the palette: a zero entry
  bool GetPalette(int index, TRGB& out) const;  // false (out unchanged) outside
  void SetPalette(int index, TRGB value);        // ignored outside
  void SetPaletteLength(int n);                  // reallocates the palette

  // ---- alpha channel ---------------------------------------------------------
  TIEBitmap* AlphaChannel();  // created (255, Full) on first request; null on an alpha channel
  void SetAlphaChannel(std::unique_ptr<TIEBitmap> alpha);
  bool HasAlphaChannel() const { return static_cast<bool>(alpha_); }
  void RemoveAlphaChannel(bool merge = false, TColor backgroundColor = clBlack);
  // An alpha channel may be of another size than the image (AssignImage keeps
  // the old one): the part it has counts from the top left, and pixels of the
  // image that it lacks count as opaque. This brings it to the image's size by
  // that rule (pixels past the image are dropped), so that operations that move
  // pixels can move the alpha channel with them. Without room for the new alpha
  // channel it stays as it was.
  void FitAlphaChannel();
  void SyncFull();
  bool Full() const { return full_; }
  void SetFull(bool value) { full_ = value; }
  bool IsAlpha() const { return isAlpha_; }

  // ---- platform surface ------------------------------------------------------
  void EncapsulateTBitmap(TBitmap* obj, bool doFreeImage);
  void EncapsulateMemory(void* mem, int width, int height, TIEPixelFormat format, bool doFreeImage,
                         TIEBitmapOrigin origin);
  TBitmap* PlatformBitmap();  // moves the bitmap to ieTBitmap first
  bool EncapsulatedFromTBitmap() const { return encapsulatedFromTBitmap_; }
  bool EncapsulatedFromMemory() const { return encapsulatedFromMemory_; }

  // ---- pixel operations ------------------------------------------------------
  void CopyAndConvertFormat(TIEBitmap& source);
  void Fill(double value);
  void FillRect(int x1, int y1, int x2, int y2, double value);
  void Resize(int newWidth, int newHeight, double backgroundValue, double alphaValue,
              TIEHAlign horizAlign, TIEVAlign vertAlign);
  void MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double backgroundValue,
                  bool fillSource);
  void CopyRectTo(TIEBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth,
                  int rectHeight);
  void MergeAlphaRectTo(TIEBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth,
                        int rectHeight);
  void CopyFromTBitmap(TBitmap& source);

  // The packed device-independent bitmap (clipboard form) of the whole image or
  // of the rectangle (x1, y1)-(x2, y2) exclusive, 0 for x2/y2 meaning full size.
  // An empty vector means no block could be built.
  std::vector<uint8_t> CreateDIB(int x1 = 0, int y1 = 0, int x2 = 0, int y2 = 0, int dpiX = 300,
                                 int dpiY = 300);
  // The RAW record, little-endian, to the buffer when given, else to the stream.
  void SaveRAWToBufferOrStream(uint8_t* buffer, std::ostream* stream);
  int64_t CalcRAWSize();

  // ---- plain properties ------------------------------------------------------
  TIEBitmapOrigin Origin() const { return origin_; }
  void SetOrigin(TIEBitmapOrigin value) { origin_ = value; }
  int64_t MinFileSize() const { return minFileSize_; }
  void SetMinFileSize(int64_t value) { minFileSize_ = value; }
  TIEDitherMethod DefaultDitherMethod() const { return defaultDitherMethod_; }
  void SetDefaultDitherMethod(TIEDitherMethod v) { defaultDitherMethod_ = v; }
  int PaletteUsed() const { return paletteUsed_; }
  void SetPaletteUsed(int v) { paletteUsed_ = v; }
  TIEMemoryAllocator MemoryAllocator() const { return memoryAllocator_; }
  void SetMemoryAllocator(TIEMemoryAllocator v) { memoryAllocator_ = v; }
  TIEDataAccessSet Access() const { return access_; }
  void SetAccess(TIEDataAccessSet v) { access_ = v; }
  void* UndoInfo() const { return undoInfo_; }
  void SetUndoInfo(void* v) { undoInfo_ = v; }
  double BlackValue() const { return blackValue_; }
  void SetBlackValue(double v) { blackValue_ = v; }
  double WhiteValue() const { return whiteValue_; }
  void SetWhiteValue(double v) { whiteValue_ = v; }
  int ChannelOffset(int channel) const { return channelOffset_[channel & 3]; }
  void SetChannelOffset(int channel, int v) { channelOffset_[channel & 3] = v; }
  bool EnableChannelOffset() const { return enableChannelOffset_; }
  void SetEnableChannelOffset(bool v) { enableChannelOffset_ = v; }
  int Contrast() const { return contrast_; }
  void SetContrast(int v) { contrast_ = v; }
  int FragmentCount() const { return fragmentCount_; }  // 0 unless fragmented
  // The temporary file of the file location, or null (for inspection).
  const TIEFileBuffer* FileBuffer() const { return fileBuffer_.get(); }

 private:
  // Frees a block of memory storage or a fragment (see pixel_memory.h).
  struct FreeDeleter {
    void operator()(uint8_t* p) const noexcept;
  };
  using Block = std::unique_ptr<uint8_t, FreeDeleter>;

  void SyncFromPlatform();
  void AdoptPlatformGeometry();  // fields from the platform bitmap, alpha untouched
  // With `written`, surface rows that the caller fills whole are not cleared.
  bool AllocateRows(int width, int height, TIEPixelFormat format, bool written);
  bool BuildStorage(bool written = false);
  bool BuildMemoryStorage(int64_t size);
  bool BuildFileStorage(int64_t size);
  bool BuildPlatformStorage(bool written);
  void ReleaseStorage();  // rows of every location, not palette or alpha
  void ReleaseWorkingRow();
  void ResetGeometry();
  void ComputeRowGeometry();
  // With `adopt`, the surface takes that block as its rows.
  void ReshapePlatform(TIEPixelFormat format, int width, int height, bool overwritten,
                       TPixelBuffer* adopt = nullptr);
  void SetPlatformColorsFromPalette();
  TBitmap& EnsurePlatform();
  void AssignCommon(TIEBitmap& source, bool image, bool pixels = true, TPixelBuffer* adopt = nullptr);
  void CopyRowsFrom(TIEBitmap& source);  // row i to row i, the shorter row length
  void ConvertPlatformFormat(TIEPixelFormat value);
  void ResizeDimension(int newWidth, int newHeight);
  // Hands the storage to `old` and builds new storage of the given shape; when
  // that cannot be had, the storage comes back and the image is as it was.
  bool RebuildStorage(TIEBitmap& old, int width, int height, TIEPixelFormat format);
  // The alpha channel at a new image size: within the old image its pixels, or
  // opaque where it has none; beyond the old image 0. Null when there is no room.
  std::unique_ptr<TIEBitmap> ResizedAlphaChannel(int newWidth, int newHeight);
  void ClearPastColumn(int column, int rows);

  TIEDataAccessSet access_ = iedRead | iedWrite;
  std::unique_ptr<TIEFileBuffer> fileBuffer_;
  std::unique_ptr<uint8_t[]> workingRow_;
  int workingRowIndex_ = -1;
  std::vector<TRGB> palette_;
  std::unique_ptr<TIEBitmap> alpha_;
  uint8_t* memory_ = nullptr;  // row start: inside block_, or a foreign block
  Block block_;                // the memory block as allocated
  std::unique_ptr<TBitmap> ownedPlatform_;
  TBitmap* platform_ = nullptr;  // ownedPlatform_ or a foreign surface
  std::vector<std::unique_ptr<uint8_t[]>> mappedRowBuffers_;
  std::vector<int> mappedRowNumbers_;
  TIEBitmapOrigin origin_ = ieboBOTTOMLEFT;
  int width_ = 0, height_ = 0, bitCount_ = 0, channelCount_ = 0, rowlen_ = 0;
  TIEPixelFormat pixelFormat_ = ienull;
  bool isAlpha_ = false;
  TIELocation location_ = ieFile;
  bool full_ = false;
  bool encapsulatedFromTBitmap_ = false;
  bool encapsulatedFromMemory_ = false;
  int64_t minFileSize_ = 0;
  TIEDitherMethod defaultDitherMethod_ = ieThreshold;
  int paletteUsed_ = 256;
  double blackValue_ = 0, whiteValue_ = 0;
  int channelOffset_[4] = {0, 0, 0, 0};
  bool enableChannelOffset_ = false;
  int contrast_ = 0;
  int bitAlignment_ = 32;
  TIEMemoryAllocator memoryAllocator_ = iemaAuto;
  bool fullReallocation_ = true;
  void* undoInfo_ = nullptr;
  int fragmentCount_ = 0, rowsPerFragment_ = 0;
  std::vector<Block> fragments_;
  // The surface colour table last examined and the 8-bit format it gave.
  std::vector<TRGBQuad> syncedTable_;
  TIEPixelFormat syncedTableFormat_ = ie8g;
  bool syncedTableValid_ = false;
};

}  // namespace zd
