// Printing a picture: it fills the printable area of the page as far as its
// aspect allows, centred, so a wide picture spans the page's width and a tall
// one its height, whatever the page set-up in the print preview.
#include <QPainter>
#include <cstring>
#include <QPrinter>

#include "platform/platform.h"

namespace zd {

QRect FitIntoPage(QSize picture, QRect page) {
  if (picture.isEmpty() || page.isEmpty()) return {};
  const QSize fitted = picture.scaled(page.size(), Qt::KeepAspectRatio);
  return QRect(page.left() + (page.width() - fitted.width()) / 2, page.top() + (page.height() - fitted.height()) / 2,
               fitted.width(), fitted.height());
}

void PrintPicture(QPrinter& printer, const QImage& picture) {
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // The painter's origin is the top left of the printable area.
  const QRect page(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(FitIntoPage(picture.size(), page), picture);
  painter.end();
}

QImage PictureImage(TIEBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0) return {};
  const TIEPixelFormat format = bitmap.PixelFormat();
  if (format == ie1g) {
    QImage image(w, h, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // a set bit is white
    for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), (w + 7) / 8);
    return image;
  }
  if (format != ie24RGB) return {};
  QImage image(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), size_t(w) * 3);
  return image;
}

}  // namespace zd
