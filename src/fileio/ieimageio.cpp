// The file component: picks the reader or writer by the file name's extension,
// moves pictures between files and TIEBitmap, and saves atomically. A load
// decodes into a picture of its own, turns it upright by the file's orientation
// tag (unless KeepOrientation) and only then replaces the bitmap, so a failed
// load leaves the bitmap as it was. A save encodes into memory, writes a
// temporary file created exclusively in the target's folder, flushes it to disk
// and renames it over the target; on any failure the temporary file is removed
// and an existing file keeps its old contents.
#include "fileio/ieimageio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "fileio/codec.h"

namespace zd {

using fileio::Fail;
using fileio::RawImage;


void TIOParams::ResetInfo() {
  DpiX = 72;
  DpiY = 72;
}

namespace {

[[noreturn]] void FailErrno(const std::string& path, const std::string& what, int err) {
  Fail(path, what + " (" + std::strerror(err) + ")");
}

// The whole file in a block of pixel memory, which needs no clearing: the read
// fills every byte that is kept.
TPixelBuffer ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) FailErrno(path, "cannot open the file", errno);
  struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
  struct stat st{};
  if (fstat(fd, &st) != 0) FailErrno(path, "cannot read the file", errno);
  if (!S_ISREG(st.st_mode)) Fail(path, S_ISDIR(st.st_mode) ? "is a folder, not an image file" : "is not a regular file");
  TPixelBuffer data;
  try {
    data = TPixelBuffer(static_cast<size_t>(st.st_size), TPixelBuffer::Uninitialised{});
  } catch (const std::bad_alloc&) {
    Fail(path, "file too large to read");
  }
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(path, "cannot read the file", errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  data.Shrink(got);
  if (data.size() == 0) Fail(path, "the file is empty");
  return data;
}

// Consecutive pieces of a file's bytes.
using TPieces = std::vector<iovec>;

}  // namespace

struct TPendingFileAccess {
  // Writes pieces, one after another, to a new temporary file beside path.
  static TPendingFile WriteTemporary(const std::string& path, TPieces pieces) {
    const size_t slash = path.find_last_of('/');
    TPendingFile file;
    file.path_ = path;
    file.folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string tmpl = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                       fileio::BaseName(path) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) FailErrno(path, "cannot create a file in " + file.folder_, errno);
    file.fd_ = fd;
    file.temporary_ = name.data();
    // From here on a failure removes the temporary file (file's destructor).
    // The new file gets the old one's permissions, or the usual ones for a new file.
    struct stat st{};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) FailErrno(path, "cannot write the file", errno);
    // Up to IOV_MAX pieces a call; after a short write the rest follows.
    size_t first = 0;
    while (first < pieces.size()) {
      const int count = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
      ssize_t n = ::writev(fd, pieces.data() + first, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailErrno(path, "cannot write the file", errno);
      size_t left = static_cast<size_t>(n);
      while (first < pieces.size() && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
      if (left > 0) {
        pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + left;
        pieces[first].iov_len -= left;
      } else if (n == 0 && first < pieces.size()) {
        FailErrno(path, "cannot write the file", EIO);
      }
    }
    return file;
  }
};

TPendingFile::TPendingFile(TPendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      folder_(std::move(other.folder_)) {}

TPendingFile& TPendingFile::operator=(TPendingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temporary_ = std::move(other.temporary_);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

TPendingFile::~TPendingFile() { Discard(); }

void TPendingFile::Discard() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
  fd_ = -1;
}

void TPendingFile::Commit() {
  if (fd_ < 0) Fail(path_, "cannot write the file (nothing was written)");
  if (::fsync(fd_) != 0) {
    const int err = errno;
    Discard();
    FailErrno(path_, "cannot write the file", err);
  }
  // The file is on disk: its pages need not stay in the cache. Handing them
  // back at once lets the next file written (in a batch, the next photo's)
  // take pages that are already in use instead of fresh ones. Advice only.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary_.c_str());
    FailErrno(path_, "cannot write the file", err);
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary_.c_str());
    FailErrno(path_, "cannot replace the file", err);
  }
  const int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

namespace {

// A file read and decoded into a bitmap of its own, not yet stored anywhere.
// The bitmap may wrap the decoded rows, which then live here too.
struct DecodedFile {
  RawImage raw;
  TIEBitmap picture;
  int dpiX = 72, dpiY = 72;
};

// Turns the decoded picture into a bitmap. Colour rows a whole number of
// 4-byte words long already lie as a bitmap's rows do (top-down): the bitmap
// wraps them, and a bitmap on a drawing surface (a layer) later takes them
// over with no copy at all. Other rows are copied, and the raw rows freed as
// soon as they are.
void ToBitmap(DecodedFile& decoded, const std::string& path) {
  RawImage& img = decoded.raw;
  TIEBitmap& tmp = decoded.picture;
  TIEPixelFormat format = img.bilevel ? ie1g : ie24RGB;
  if (!img.bilevel && img.Stride() % 4 == 0) {
    tmp.EncapsulateMemory(img.pixels.data(), img.width, img.height, ie24RGB, true, ieboTOPLEFT);
  } else {
    if (!tmp.Allocate(img.width, img.height, format)) Fail(path, "not enough memory for the image");
    size_t stride = img.Stride();
    for (int y = 0; y < img.height; ++y) std::memcpy(tmp.Scanline(y), img.Row(y), stride);
    img.pixels.clear();
  }
  if (img.HasAlpha()) {
    TIEBitmap* alpha = tmp.AlphaChannel();
    if (!alpha || alpha->Width() != img.width || alpha->Height() != img.height)
      Fail(path, "not enough memory for the alpha channel");
    for (int y = 0; y < img.height; ++y) std::memcpy(alpha->Scanline(y), img.AlphaRow(y), static_cast<size_t>(img.width));
    alpha->SyncFull();
  }
  img.alpha.clear();
}

std::unique_ptr<DecodedFile> DecodeFile(const std::string& path, const TIOParams& params) {
  TIOFileType type = FileTypeFromExtension(path);
  if (type == ioUnknown) Fail(path, "unknown file type (extension \"" + fileio::LowerExtension(path) + "\")");
  auto decoded = std::make_unique<DecodedFile>();
  RawImage& img = decoded->raw;
  {
    TPixelBuffer data = ReadWholeFile(path);
    img = fileio::DecodeMemory(type, data.data(), data.size(), path, fileio::IsFaxExtension(path));
  }
  if (!params.KeepOrientation) fileio::TurnUpright(img, path);
  decoded->dpiX = img.dpiX;
  decoded->dpiY = img.dpiY;
  ToBitmap(*decoded, path);
  return decoded;
}

// The decoded picture over dest, and its resolution into params.
void Store(DecodedFile& decoded, TIEBitmap& dest, TIOParams& params, const std::string& path) {
  const bool wrapped = decoded.picture.EncapsulatedFromMemory() && !decoded.raw.pixels.empty();
  if (!(wrapped && dest.AssignTakingRows(decoded.picture, decoded.raw.pixels.Block()))) dest.Assign(decoded.picture);
  if (dest.Width() != decoded.picture.Width() || dest.Height() != decoded.picture.Height())
    Fail(path, "not enough memory for the image");
  params.DpiX = decoded.dpiX;
  params.DpiY = decoded.dpiY;
}

// The picture of a bitmap as the writers take it.
RawImage TakeFrom(TIEBitmap& src, const std::string& path) {
  RawImage img;
  int w = src.Width(), h = src.Height();
  if (src.IsEmpty() || w <= 0 || h <= 0) Fail(path, "there is no image to save");
  TIEPixelFormat f = src.PixelFormat();
  if (!(f == ie1g || f == ie8g || f == ie8p || f == ie24RGB || f == ie32RGB))
    Fail(path, "cannot save this pixel format");
  img.width = w;
  img.height = h;
  img.bilevel = f == ie1g;
  if (f == ie24RGB) {
    // Colour rows evenly spaced in memory are written from where they are.
    ptrdiff_t stride = 0;
    if (const uint8_t* first = src.EvenRows(stride)) {
      img.borrowedRows = first;
      img.borrowedStride = stride;
    }
  }
  // Every byte of every row is written below.
  if (!img.borrowedRows && !img.pixels.Allocate(img.Stride() * static_cast<size_t>(h), false))
    Fail(path, "not enough memory to save the image");
  for (int y = 0; y < h && !img.borrowedRows; ++y) {
    const uint8_t* s = src.Scanline(y);
    uint8_t* d = img.Row(y);
    switch (f) {
      case ie1g:
        std::memcpy(d, s, img.Stride());
        if (w & 7) d[img.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
        break;
      case ie24RGB: std::memcpy(d, s, img.Stride()); break;
      case ie32RGB:
        for (int x = 0; x < w; ++x) { d[3 * x] = s[4 * x]; d[3 * x + 1] = s[4 * x + 1]; d[3 * x + 2] = s[4 * x + 2]; }
        break;
      case ie8g:
        for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        break;
      default:  // ie8p
        for (int x = 0; x < w; ++x) {
          TRGB c = src.Palette(s[x]);
          d[3 * x] = c.b; d[3 * x + 1] = c.g; d[3 * x + 2] = c.r;
        }
        break;
    }
  }
  if (src.HasAlphaChannel()) {
    TIEBitmap* alpha = src.AlphaChannel();
    if (alpha && alpha->Width() == w && alpha->Height() == h && alpha->PixelFormat() == ie8g) {
      fileio::PixelBuffer a;
      if (!a.Allocate(static_cast<size_t>(w) * h, false)) Fail(path, "not enough memory to save the image");
      bool opaque = true;
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = alpha->Scanline(y);
        std::memcpy(a.data() + static_cast<size_t>(y) * w, s, static_cast<size_t>(w));
        for (int x = 0; x < w && opaque; ++x) opaque = s[x] == 255;
      }
      if (!opaque) img.alpha = std::move(a);
    }
  }
  return img;
}

}  // namespace

void ReadImageFile(const std::string& path, TIEBitmap& bmp, TIOParams& params) {
  Store(*DecodeFile(path, params), bmp, params, path);
}

void WriteImageFile(const std::string& path, TIEBitmap& bmp, const TIOParams& params) {
  WriteImageFileUncommitted(path, bmp, params).Commit();
}

TPendingFile WriteImageFileUncommitted(const std::string& path, TIEBitmap& bmp, const TIOParams& params) {
  TIOFileType type = FileTypeFromExtension(path);
  if (type == ioUnknown) Fail(path, "unknown file type (extension \"" + fileio::LowerExtension(path) + "\")");
  RawImage img = TakeFrom(bmp, path);
  fileio::EncodedBytes bytes;
  TPieces pieces;
  if (type == ioBMP && fileio::BMPRowsAsStored(img)) {
    // The header, then the picture's own rows, bottom row first: no copy of
    // the picture into a buffer.
    bytes = fileio::EncodeBMPHeader(img, params, path, false);
    pieces.reserve(static_cast<size_t>(img.height) + 1);
    pieces.push_back(iovec{bytes.data(), bytes.size()});
    for (int y = img.height - 1; y >= 0; --y)
      pieces.push_back(iovec{const_cast<uint8_t*>(std::as_const(img).Row(y)), img.Stride()});
  } else {
    bytes = fileio::EncodeMemory(type, img, params, path);
    img = RawImage();  // the picture's copy goes before the file is written
    pieces.push_back(iovec{bytes.data(), bytes.size()});
  }
  return TPendingFileAccess::WriteTemporary(path, std::move(pieces));
}

// ---- TIEImageIO ----------------------------------------------------------------

EIEFileError::EIEFileError(const std::string& path, const std::string& reason)
    : std::runtime_error(fileio::BaseName(path) + ": " + reason), path_(path), reason_(reason) {}

TIEImageIO::~TIEImageIO() { attachment_.OnBitmap = nullptr; }

void TIEImageIO::SetAttachedView(TIEView* view) {
  attachment_.OnBitmap = [this](TIEBitmap* viewBitmap) { bitmap_ = viewBitmap; };
  attachment_.Attach(view);
}

void TIEImageIO::LoadFromFile(const std::string& path, const std::function<void()>& beforeReplace) {
  TIEView* view = attachment_.View();
  auto progress = [&](int per) {
    if (OnProgress) OnProgress(this, per);
    else if (view && view->OnProgress) view->OnProgress(view, per);
  };
  if (!bitmap_) Fail(path, "no image to load into");
  progress(0);
  std::unique_ptr<DecodedFile> decoded = DecodeFile(path, Params);
  if (beforeReplace) beforeReplace();
  view = attachment_.View();
  if (!bitmap_) Fail(path, "no image to load into");
  Store(*decoded, *bitmap_, Params, path);
  decoded.reset();
  if (view) {
    view->SetDpiX(Params.DpiX);
    view->SetDpiY(Params.DpiY);
    view->Update();
  }
  progress(100);
}

void TIEImageIO::SaveToFile(const std::string& path) { SaveToFileUncommitted(path).Commit(); }

TPendingFile TIEImageIO::SaveToFileUncommitted(const std::string& path) {
  if (!bitmap_) Fail(path, "there is no image to save");
  return WriteImageFileUncommitted(path, *bitmap_, Params);
}

}  // namespace zd
