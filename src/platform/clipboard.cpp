// The Qt clipboard behind the core's clipboard copy. The records gather while
// the clipboard is open and reach the system clipboard together when it
// closes, so another program never sees half a copy. The device-independent
// bitmap is offered as "image/bmp" (the 14-byte file header in front of the
// packed bitmap, which is what a BMP file holds) and as an image, so that any
// program that pastes pictures can take it; other records go under their own
// name, such as the RAW record under "TIEBITMAP RAW FORMAT". A copy that
// fails before anything was put leaves the clipboard as it was, so the user
// loses nothing they had copied before.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/platform.h"

namespace zd {

namespace {

uint32_t ReadLE32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

void PutLE32(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray BmpFileFromDIB(const std::vector<uint8_t>& dib) {
  if (dib.size() < 40) return {};
  const uint32_t headerSize = ReadLE32(dib, 0);
  const uint32_t bits = dib[14] | (dib[15] << 8);
  uint32_t colours = ReadLE32(dib, 32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const uint64_t pixelsAt = 14 + uint64_t(headerSize) + 4 * uint64_t(colours);
  const uint64_t fileSize = 14 + uint64_t(dib.size());
  if (pixelsAt > fileSize || fileSize > 0xFFFFFFFFu) return {};
  QByteArray file;
  file.reserve(static_cast<qsizetype>(fileSize));
  file.append("BM", 2);
  PutLE32(file, static_cast<uint32_t>(fileSize));
  PutLE32(file, 0);
  PutLE32(file, static_cast<uint32_t>(pixelsAt));
  file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
  return file;
}

TQtClipboard::TQtClipboard() = default;
TQtClipboard::~TQtClipboard() = default;

bool TQtClipboard::Open() {
  if (!QGuiApplication::clipboard()) return false;
  pending_ = std::make_unique<QMimeData>();
  return true;
}

bool TQtClipboard::Empty() {
  if (!pending_) return false;
  pending_ = std::make_unique<QMimeData>();
  return true;
}

bool TQtClipboard::SetData(const std::string& format, std::vector<uint8_t> data) {
  if (!pending_) return false;
  if (format == kClipboardDIB) {
    const QByteArray bmp = BmpFileFromDIB(data);
    if (bmp.isEmpty()) return false;
    const QImage image = QImage::fromData(bmp, "BMP");
    if (image.isNull()) return false;
    pending_->setImageData(image);
    pending_->setData(kBmpMime, bmp);
    return true;
  }
  pending_->setData(QString::fromStdString(format),
                    QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
  return true;
}

void TQtClipboard::Close() {
  if (!pending_) return;
  if (!pending_->formats().isEmpty())
    QGuiApplication::clipboard()->setMimeData(pending_.release());  // the clipboard owns it now
  pending_.reset();
}

}  // namespace zd
