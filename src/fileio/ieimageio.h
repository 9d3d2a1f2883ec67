// TIEImageIO: the file component. Reads TIFF, GIF, JPEG, PCX, BMP, PNG and TGA
// into the current bitmap of its view, and writes JPEG, GIF, TIFF, PCX, PNG, BMP
// and TGA, the format chosen by the file name's extension. Every failure raises
// EIEFileError with a message that names the file and the reason; a failed load
// leaves the bitmap as it was, a failed save leaves any existing file untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/iebitmap.h"
#include "model/ieview.h"

namespace zd {

// A file that cannot be read or written. The message is "<file name>: <reason>",
// the file name being the path's last part; the path as it was given and the
// reason are kept apart for callers that word their own message.
class EIEFileError : public std::runtime_error {
 public:
  EIEFileError(const std::string& path, const std::string& reason);
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

enum TIOFileType : uint8_t { ioUnknown = 0, ioTIFF, ioGIF, ioJPEG, ioPCX, ioBMP, ioPNG, ioTGA };

enum TIOTIFFCompression : uint8_t {
  ioTIFF_Default = 0,  // CCITT G4 for 1-bit images, LZW otherwise
  ioTIFF_None,
  ioTIFF_LZW,
  ioTIFF_Deflate,
  ioTIFF_PackBits,
  ioTIFF_JPEG,
  ioTIFF_G3,
  ioTIFF_G4,
};

// Save parameters and information about the last file read.
struct TIOParams {
  int JPEG_Quality = 90;
  int PNG_Compression = 6;  // zlib level 0..9
  TIOTIFFCompression TIFF_Compression = ioTIFF_Default;
  int DpiX = 72, DpiY = 72;
  // Loading turns a photo upright by its orientation tag (EXIF in JPEG, TIFF),
  // as the camera held it; true loads the pixels as they are stored.
  bool KeepOrientation = false;
  void ResetInfo();
  void UpdateEXIFThumbnail() {}  // no thumbnail is written
};

// The reader or writer for a file name, by its extension (case-insensitive).
TIOFileType FileTypeFromExtension(const std::string& path);

// Largest picture the readers open, in pixels: 2^28 (about 268 megapixels) by
// default, which every camera photo fits. A file that declares more is refused
// from its header with "picture too large", before memory is taken for it. One
// setting for the whole program (the window and dudode honour the same one).
inline constexpr uint64_t kDefaultMaxPicturePixels = uint64_t{1} << 28;
void SetMaxPicturePixels(uint64_t pixels);
uint64_t MaxPicturePixels();

// A file written in full under a temporary name beside its target, not yet in
// its place. Commit waits until its bytes are on the disk and then puts it in
// place of the target, which stays as it was until then; a failed Commit
// raises EIEFileError naming the target and removes the temporary file, and so
// does a pending file dropped without Commit. Writing a file takes the time of
// copying its bytes; Commit takes the disk's time, which a batch spends on its
// next photo.
class TPendingFile {
 public:
  TPendingFile() = default;
  TPendingFile(TPendingFile&& other) noexcept;
  TPendingFile& operator=(TPendingFile&& other) noexcept;
  ~TPendingFile();

  void Commit();
  const std::string& Path() const { return path_; }  // the target

 private:
  friend struct TPendingFileAccess;  // the writer, which fills it in
  void Discard() noexcept;

  int fd_ = -1;
  std::string path_, temporary_, folder_;
};

// Plain functions, usable without a view: read into bmp (ie24RGB or ie1g, with an
// alpha channel when the file carries transparency), write bmp. Writing is
// atomic: the new file replaces the target only once it is whole on the disk.
void ReadImageFile(const std::string& path, TIEBitmap& bmp, TIOParams& params);
void WriteImageFile(const std::string& path, TIEBitmap& bmp, const TIOParams& params);
// Writes bmp as WriteImageFile does, short of the last step: Commit puts it in place.
TPendingFile WriteImageFileUncommitted(const std::string& path, TIEBitmap& bmp, const TIOParams& params);

class TIEImageIO {
 public:
  TIEImageIO() = default;
  ~TIEImageIO();
  TIEImageIO(const TIEImageIO&) = delete;
  TIEImageIO& operator=(const TIEImageIO&) = delete;

  void SetAttachedView(TIEView* view);  // follows the view's current bitmap
  TIEView* AttachedView() const { return attachment_.View(); }
  TIEBitmap* AttachedIEBitmap() const { return bitmap_; }
  void SetAttachedIEBitmap(TIEBitmap* bmp) { bitmap_ = bmp; }

  // Reads the file into the current bitmap. The file is decoded first; only
  // then does beforeReplace run (Open clears the layer stack there), and the
  // picture replaces the bitmap that is current after it. A file that cannot be
  // read raises EIEFileError before beforeReplace runs, so it changes nothing.
  void LoadFromFile(const std::string& path, const std::function<void()>& beforeReplace = {});
  void SaveToFile(const std::string& path);
  TPendingFile SaveToFileUncommitted(const std::string& path);  // the file is in place after Commit

  TIOParams Params;
  int DpiX() const { return Params.DpiX; }
  TIEProgressEvent OnProgress;

 private:
  TIEViewAttachment attachment_;
  TIEBitmap* bitmap_ = nullptr;
};

}  // namespace zd
