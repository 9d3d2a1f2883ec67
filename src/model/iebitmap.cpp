// TIEBitmap storage: creation, the location rule, building and freeing the rows
// in memory (one 64-byte aligned block stored bottom-up, or top-down fragments),
// in a temporary file (one working row plus rows mapped by GetRow) or in the
// platform surface, row access, SwitchTo and the palette.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/iebitmap.h"
#include "model/pixel_memory.h"
#include "model/temp_file.h"

namespace zd {

namespace {

// After the first fragment plan, the search stops once each fragment would be smaller than this.
constexpr int64_t kMinFragmentSize = 10485760;  // 10 MiB
// Used when the amount of physical memory cannot be read.
constexpr int64_t kFallbackMinFileSize = 33554432;  // 32 MiB

// One zeroed block, or null. MaxBlockSize caps it.
uint8_t* AllocateBlock(int64_t size) {
  // A cap of 0 or less means no cap. Sizes above SIZE_MAX are rejected before the cast.
  const int64_t cap = BitmapSettings().MaxBlockSize;
  if (size <= 0 || (cap > 0 && size > cap)) return nullptr;
  if (static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
  return AllocateZeroedBlock(static_cast<size_t>(size));
}

// A setting of -1 means the value comes from physical memory: total / 1.3, so 8 GiB gives about
// 6.15 GiB.
int64_t DefaultMinFileSize() {
  const int64_t d = BitmapSettings().DefaultMinFileSize;
  if (d != -1) return d;
  const int64_t total = TotalPhysicalMemory();
  if (total == 0) return kFallbackMinFileSize;
  return static_cast<int64_t>(static_cast<double>(total) / 1.3);
}

}  // namespace

void TIEBitmap::FreeDeleter::operator()(uint8_t* p) const noexcept { FreeBlock(p); }

// One settings object for the whole process, built on the first call.
TIEBitmapSettings& BitmapSettings() {
  static TIEBitmapSettings settings;
  return settings;
}

// Computed once; it stays 0 when sysconf reports no page count or page size.
int64_t TotalPhysicalMemory() {
  static const int64_t total = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return int64_t{0};
    return static_cast<int64_t>(pages) * pageSize;
  }();
  return total;
}

// ---- creation ---------------------------------------------------------------

TIEBitmap::TIEBitmap() : minFileSize_(DefaultMinFileSize()) {}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat format) : TIEBitmap() {
  Allocate(width, height, format);
}

TIEBitmap::TIEBitmap(TIEBitmap& image) : TIEBitmap() { Assign(image); }

TIEBitmap::~TIEBitmap() = default;

// The alpha channel is 8-bit grey filled with 255. A request for the surface location is turned
// into memory.
std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int width, int height, TIELocation location) {
  auto a = std::make_unique<TIEBitmap>();
  a->isAlpha_ = true;
  a->location_ = location == ieTBitmap ? ieMemory : location;
  a->Allocate(width, height, ie8g);
  a->Fill(255);
  return a;
}

// ---- storage ----------------------------------------------------------------

void TIEBitmap::ComputeRowGeometry() {
  bitCount_ = BitsPerPixelOf(pixelFormat_);
  channelCount_ = ChannelsOf(pixelFormat_);
  const int64_t a = bitAlignment_;
  // The row length is rounded up to bitAlignment_ bits and given in bytes. For example, width 10
  // at 24 bits with alignment 32 gives 8 words, which is 32 bytes. An out-of-range length becomes
  // 0, which BuildStorage rejects.
  const int64_t len = ((static_cast<int64_t>(width_) * bitCount_ + a - 1) / a) * (a / 8);
  rowlen_ = (len > INT_MAX || len < 0) ? 0 : static_cast<int>(len);
}

void TIEBitmap::ResetGeometry() {
  width_ = height_ = rowlen_ = bitCount_ = channelCount_ = 0;
}

// The row is written back only with write access. The index is reset so the next Scanline does not
// write it a second time.
void TIEBitmap::ReleaseWorkingRow() {
  if (workingRowIndex_ >= 0 && fileBuffer_ && workingRow_ && (access_ & iedWrite))
    fileBuffer_->Write(static_cast<int64_t>(workingRowIndex_) * rowlen_, workingRow_.get(),
                       static_cast<size_t>(rowlen_));
  workingRowIndex_ = -1;
}

// Drops every kind of storage. platform_ is only cleared; ownedPlatform_ frees just a surface this
// bitmap created.
void TIEBitmap::ReleaseStorage() {
  mappedRowBuffers_.clear();
  mappedRowNumbers_.clear();
  workingRow_.reset();
  workingRowIndex_ = -1;
  fileBuffer_.reset();
  block_.reset();
  memory_ = nullptr;
  ownedPlatform_.reset();
  platform_ = nullptr;
  fragments_.clear();
  fragmentCount_ = rowsPerFragment_ = 0;
}

// With freeAlpha false, the alpha channel survives.
void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) alpha_.reset();
  palette_.clear();
  ReleaseStorage();  // a foreign block or surface is only let go, never freed
  ResetGeometry();
  full_ = false;
  encapsulatedFromTBitmap_ = false;
  encapsulatedFromMemory_ = false;
}

// In the surface location the geometry is read back from the surface first.
bool TIEBitmap::IsEmpty() {
  if (location_ == ieTBitmap) SyncFromPlatform();
  return width_ == 0 || height_ == 0 || rowlen_ == 0 || bitCount_ == 0;
}

bool TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  return AllocateRows(width, height, format, false);
}

bool TIEBitmap::AllocateForWriting(int width, int height, TIEPixelFormat format) {
  return AllocateRows(width, height, format, true);
}

// An unchanged size and format returns true with the pixels untouched, unless fullReallocation_
// asks for a rebuild. An encapsulated foreign surface keeps its pointer and is reshaped; anything
// else is freed, alpha included.
bool TIEBitmap::AllocateRows(int width, int height, TIEPixelFormat format, bool written) {
  if (!fullReallocation_ && width == Width() && height == Height() && format == PixelFormat())
    return true;
  if (encapsulatedFromTBitmap_) {
    // The foreign surface stays and is reshaped below.
    TBitmap* foreign = platform_;
    alpha_.reset();
    palette_.clear();
    ReleaseStorage();
    platform_ = foreign;
    full_ = false;
  } else {
    FreeImage(true);
  }
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  const bool ok = BuildStorage(written);
  // On failure the image is left empty, but a foreign surface is still pointed to and still marked
  // as encapsulated.
  if (!ok) {
    const bool foreign = encapsulatedFromTBitmap_;
    TBitmap* surface = platform_;
    FreeImage(false);
    if (foreign) {
      platform_ = surface;
      encapsulatedFromTBitmap_ = true;
    }
  }
  fullReallocation_ = false;
  return ok;
}

bool TIEBitmap::BuildStorage(bool written) {
  // Formats after ie32RGB in the enumeration are rejected.
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == ienull || pixelFormat_ > ie32RGB) return false;
  // Palette images start with 256 zeroed entries.
  if (pixelFormat_ == ie8p) palette_.assign(256, TRGB{});
  ComputeRowGeometry();
  if (rowlen_ <= 0) return false;
  const int64_t size = static_cast<int64_t>(rowlen_) * height_;
  // The requested location yields to size. Above minFileSize_ memory becomes file, below it file
  // becomes memory, and an exact match keeps the request. With 32 MiB, a 40 MiB memory request
  // goes to a file.
  if (location_ == ieFile && size < minFileSize_) location_ = ieMemory;
  if (location_ == ieMemory && size > minFileSize_) location_ = ieFile;
  bool ok = false;
  switch (location_) {
    case ieFile:
      ok = BuildFileStorage(size);
      // If the temporary file cannot be made, memory is tried.
      if (!ok) {
        location_ = ieMemory;
        ok = BuildMemoryStorage(size);
      }
      break;
    case ieMemory: ok = BuildMemoryStorage(size); break;
    case ieTBitmap: ok = BuildPlatformStorage(written); break;
  }
  full_ = false;
  return ok;
}

// A temporary file of size bytes, plus one zeroed row buffer that Scanline reads rows into.
bool TIEBitmap::BuildFileStorage(int64_t size) {
  auto file = std::make_unique<TIEFileBuffer>();
  if (!file->Create(BitmapSettings().TempFolder, "IMG", size)) return false;
  workingRow_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowlen_)]());
  if (!workingRow_) return false;
  fileBuffer_ = std::move(file);
  workingRowIndex_ = -1;
  location_ = ieFile;
  return true;
}

bool TIEBitmap::BuildMemoryStorage(int64_t size) {
  // 128 spare bytes leave room to move the start to a 64-byte boundary. For example, an address 40
  // past a boundary is moved on by 24 bytes.
  if (uint8_t* raw = AllocateBlock(size + 128)) {
    block_.reset(raw);
    const auto addr = reinterpret_cast<uintptr_t>(raw);
    memory_ = raw + ((64 - addr % 64) % 64);
    return true;
  }
  // Splits the rows into n fragments, with n = 4, 8, 16 and so on, each holding ceil(height / n)
  // rows; 1000 rows at n = 4 give four fragments of 250. Doubling stops when n reaches the height,
  // or when fragments drop below 10 MiB after the first plan.
  if (BitmapSettings().AllowFragmented) {
    for (int n = 4; n == 4 || n < height_; n *= 2) {
      const int rows = (height_ + n - 1) / n;
      const int64_t fragmentSize = static_cast<int64_t>(rows) * rowlen_;
      if (fragmentSize < kMinFragmentSize && n > 4) break;
      std::vector<Block> fragments;
      bool ok = true;
      // One failed fragment discards the whole plan; the Blocks already made free themselves.
      for (int first = 0; first < height_ && ok; first += rows) {
        const int count = std::min(rows, height_ - first);
        Block b(AllocateBlock(static_cast<int64_t>(count) * rowlen_));
        ok = static_cast<bool>(b);
        if (ok) fragments.push_back(std::move(b));
      }
      if (ok) {
        fragments_ = std::move(fragments);
        fragmentCount_ = static_cast<int>(fragments_.size());
        rowsPerFragment_ = rows;
        return true;
      }
      // Stops before doubling n would overflow.
      if (n > INT_MAX / 2) break;
    }
  }
  // As a last resort, and only when FileFallback is set, a temporary file is used.
  if (BitmapSettings().FileFallback && BuildFileStorage(size)) return true;
  return false;
}

bool TIEBitmap::BuildPlatformStorage(bool written) {
  // When physical memory is known, a surface larger than all of it is refused.
  if (TotalPhysicalMemory() > 0 && TotalPhysicalMemory() < static_cast<int64_t>(rowlen_) * height_)
    return false;
  int bpp = 0;
  switch (pixelFormat_) {
    case ie1g: bpp = 1; break;
    case ie8p:
    case ie8g: bpp = 8; break;
    // 16-bit grey is stored on the surface as 8-bit grey, and the format is changed to match.
    case ie16g:
      bpp = 8;
      pixelFormat_ = ie8g;
      break;
    case ie24RGB: bpp = 24; break;
    case ie32RGB: bpp = 32; break;
    default: return false;  // the surface has no such depth
  }
  try {
    TBitmap& surface = EnsurePlatform();
    // Rows that the caller fills from end to end need no clearing first.
    surface.Reshape(width_, height_, bpp, !(written && TBitmap::Unpadded(width_, bpp)));
    if (pixelFormat_ == ie8g) {
      auto& table = surface.ColorTable();
      table.resize(256);
      // The grey format gets a 0..255 ramp as its colour table.
      for (int i = 0; i < 256; ++i) table[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    } else if (pixelFormat_ == ie8p) {
      SetPlatformColorsFromPalette();
    }
    AdoptPlatformGeometry();
    return true;
  } catch (const std::exception&) {
    if (!encapsulatedFromTBitmap_) {
      ownedPlatform_.reset();
      platform_ = nullptr;
    }
    return false;
  }
}

// A surface is created on demand, owned by this bitmap.
TBitmap& TIEBitmap::EnsurePlatform() {
  if (!platform_) {
    ownedPlatform_ = std::make_unique<TBitmap>();
    platform_ = ownedPlatform_.get();
  }
  return *platform_;
}

// The palette goes to the colour table in blue, green, red order with the reserved byte 0, at the
// same length as the palette.
void TIEBitmap::SetPlatformColorsFromPalette() {
  if (!platform_) return;
  auto& table = platform_->ColorTable();
  table.resize(palette_.size());
  for (size_t i = 0; i < palette_.size(); ++i)
    table[i] = TRGBQuad{palette_[i].b, palette_[i].g, palette_[i].r, 0};
}

// Moves all storage, palette, alpha channel and geometry into target, whose own image, alpha
// included, is freed first. The working row is written back before the file moves. location_,
// origin_ and bitAlignment_ stay as they are here.
void TIEBitmap::SwitchTo(TIEBitmap& target) {
  if (&target == this) return;
  target.FreeImage(true);
  ReleaseWorkingRow();
  target.fileBuffer_ = std::move(fileBuffer_);
  target.workingRow_ = std::move(workingRow_);
  target.workingRowIndex_ = -1;
  target.palette_ = std::move(palette_);
  target.paletteUsed_ = paletteUsed_;
  target.alpha_ = std::move(alpha_);
  target.memory_ = memory_;
  target.block_ = std::move(block_);
  target.ownedPlatform_ = std::move(ownedPlatform_);
  target.platform_ = platform_;
  target.mappedRowBuffers_ = std::move(mappedRowBuffers_);
  target.mappedRowNumbers_ = std::move(mappedRowNumbers_);
  target.origin_ = origin_;
  target.width_ = width_;
  target.height_ = height_;
  target.bitCount_ = bitCount_;
  target.channelCount_ = channelCount_;
  target.rowlen_ = rowlen_;
  target.pixelFormat_ = pixelFormat_;
  target.location_ = location_;
  target.full_ = full_;
  target.encapsulatedFromTBitmap_ = encapsulatedFromTBitmap_;
  target.encapsulatedFromMemory_ = encapsulatedFromMemory_;
  target.bitAlignment_ = bitAlignment_;
  target.fragments_ = std::move(fragments_);
  target.fragmentCount_ = fragmentCount_;
  target.rowsPerFragment_ = rowsPerFragment_;
  // This bitmap is now empty; its location stays for the next allocation.
  palette_.clear();
  mappedRowBuffers_.clear();
  mappedRowNumbers_.clear();
  fragments_.clear();
  memory_ = nullptr;
  platform_ = nullptr;
  fragmentCount_ = rowsPerFragment_ = 0;
  ResetGeometry();
  pixelFormat_ = ienull;
  full_ = false;
  encapsulatedFromTBitmap_ = encapsulatedFromMemory_ = false;
}

// ---- row access -------------------------------------------------------------

uint8_t* TIEBitmap::Scanline(int row) {
  // With the top-left origin the index is mirrored. The memory block is stored bottom-up, so with
  // height 4, row 0 lies at offset 3 * rowlen.
  if (origin_ == ieboTOPLEFT) row = height_ - 1 - row;
  switch (location_) {
    case ieMemory:
      // Fragments are stored top-down: row r is in fragment r / rowsPerFragment_.
      if (fragmentCount_ > 0)
        return fragments_[row / rowsPerFragment_].get() +
               static_cast<size_t>(row % rowsPerFragment_) * rowlen_;
      if (!memory_) return nullptr;
      return memory_ + static_cast<int64_t>(rowlen_) * (height_ - 1 - row);
    case ieFile:
      // Only one file row is live at a time. The previous one is written back, and the returned
      // pointer is stale after the next Scanline.
      ReleaseWorkingRow();
      if (!fileBuffer_ || !workingRow_) return nullptr;
      if (access_ & iedRead)
        fileBuffer_->Read(static_cast<int64_t>(row) * rowlen_, workingRow_.get(), static_cast<size_t>(rowlen_));
      workingRowIndex_ = row;
      return workingRow_.get();
    case ieTBitmap:
      if (!platform_) return nullptr;
      return platform_->Scanline(row);
  }
  return nullptr;
}

// Returns the first row and the stride when every row lies at equal spacing; the stride is
// negative for the bottom-up block. Returns null for file storage, for unevenly spaced fragments
// and for an empty image.
uint8_t* TIEBitmap::EvenRows(ptrdiff_t& stride) {
  if ((location_ != ieTBitmap && location_ != ieMemory) || IsEmpty()) return nullptr;
  uint8_t* first = Scanline(0);
  // A single row takes rowlen_ as its stride.
  stride = height_ > 1 ? Scanline(1) - first : rowlen_;
  if (!first || (stride < 0 ? -stride : stride) < rowlen_) return nullptr;
  for (int y = 2; y < height_; ++y)
    if (Scanline(y) != first + stride * y) return nullptr;
  return first;
}

// Memory and surface rows are returned in place. For file storage, each call gets its own buffer,
// which stays until FreeRow. No path here applies the top-left mirroring.
uint8_t* TIEBitmap::GetRow(int row) {
  if (location_ != ieFile) {
    // Other locations hand out the row itself, without the top-left mirroring.
    const TIEBitmapOrigin saved = origin_;
    origin_ = ieboBOTTOMLEFT;
    uint8_t* p = Scanline(row);
    origin_ = saved;
    return p;
  }
  if (!fileBuffer_) return nullptr;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(rowlen_)]());
  if (access_ & iedRead)
    fileBuffer_->Read(static_cast<int64_t>(row) * rowlen_, buffer.get(), static_cast<size_t>(rowlen_));
  uint8_t* p = buffer.get();
  mappedRowBuffers_.push_back(std::move(buffer));
  mappedRowNumbers_.push_back(row);
  return p;
}

// Searches the newest mapping of row first, writes it back when write access is set, and releases
// it. A row that is not mapped is ignored.
void TIEBitmap::FreeRow(int row) {
  if (location_ != ieFile) return;
  for (size_t i = mappedRowNumbers_.size(); i-- > 0;) {
    if (mappedRowNumbers_[i] != row) continue;
    if ((access_ & iedWrite) && fileBuffer_)
      fileBuffer_->Write(static_cast<int64_t>(row) * rowlen_, mappedRowBuffers_[i].get(),
                         static_cast<size_t>(rowlen_));
    mappedRowBuffers_.erase(mappedRowBuffers_.begin() + static_cast<std::ptrdiff_t>(i));
    mappedRowNumbers_.erase(mappedRowNumbers_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// ---- geometry ---------------------------------------------------------------

int TIEBitmap::Width() {
  // In the surface location the geometry is read back from the surface before it is returned.
  if (location_ == ieTBitmap) SyncFromPlatform();
  return width_;
}
int TIEBitmap::Height() {
  if (location_ == ieTBitmap) SyncFromPlatform();
  return height_;
}
TIEPixelFormat TIEBitmap::PixelFormat() {
  if (location_ == ieTBitmap) SyncFromPlatform();
  return pixelFormat_;
}
int TIEBitmap::BitCount() {
  if (location_ == ieTBitmap) SyncFromPlatform();
  return bitCount_;
}
int TIEBitmap::ChannelCount() {
  if (location_ == ieTBitmap) SyncFromPlatform();
  return channelCount_;
}
int TIEBitmap::Rowlen() {
  if (location_ == ieTBitmap) SyncFromPlatform();
  return rowlen_;
}

// ---- palette ----------------------------------------------------------------

TRGB TIEBitmap::Palette(int index) const {
  // An index out of range returns a default TRGB.
  if (index < 0 || index >= PaletteLength()) return TRGB{};
  return palette_[index];
}

bool TIEBitmap::GetPalette(int index, TRGB& out) const {
  if (index < 0 || index >= PaletteLength()) return false;
  out = palette_[index];
  return true;
}

// An index out of range is ignored.
void TIEBitmap::SetPalette(int index, TRGB value) {
  if (index < 0 || index >= PaletteLength()) return;
  palette_[index] = value;
  // The surface's colour table is where a palette image keeps its colours.
  if (location_ == ieTBitmap && platform_ && platform_->BitsPerPixel() <= 8 &&
      index < static_cast<int>(platform_->ColorTable().size()))
    platform_->ColorTable()[index] = TRGBQuad{value.b, value.g, value.r, 0};
}

// A negative length becomes 0. An 8-bit palette surface gets its colour table rewritten to match.
void TIEBitmap::SetPaletteLength(int n) {
  palette_.resize(static_cast<size_t>(std::max(n, 0)));
  if (location_ == ieTBitmap && platform_ && platform_->BitsPerPixel() == 8 && pixelFormat_ == ie8p)
    SetPlatformColorsFromPalette();
}

}  // namespace zd
