// The independent composite of the window tests (see composite.h).
#include "composite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/pixels.h"
#include "window_fixture.h"

namespace zd::testing {

using zd::test::AlphaAt;
using zd::test::BGR;
using zd::test::PixelAt;

// Starts from white at the size of layer 0 and blends each visible layer in stack order, so a
// later layer lands over the earlier result.
QImage ReferenceComposite(TIEImageView& view) {
  const int width = view.Layers(0).Width(), height = view.Layers(0).Height();
  QImage out(width, height, QImage::Format_RGB888);
  out.fill(Qt::white);
  for (int i = 0; i < view.LayersCount(); ++i) {
    TIELayer& layer = view.Layers(i);
    if (!layer.Visible) continue;
    TIEBitmap& source = *layer.Bitmap;
    const bool colour = source.PixelFormat() == ie24RGB;
    // A full alpha channel is treated as absent, so only the layer's Transparency weights its
    // pixels.
    const bool alpha = source.HasAlphaChannel() && !source.AlphaChannel()->Full();
    const bool weighted = layer.Transparency < 255 || alpha;
    for (int y = 0; y < height; ++y) {
      uint8_t* d = out.scanLine(y);
      for (int x = 0; x < width; ++x, d += 3) {
        const BGR s = PixelAt(source, x, y);
        const int w = alpha ? std::min<int>(layer.Transparency, AlphaAt(source, x, y)) : layer.Transparency;
        const uint8_t sourceRgb[3] = {s.r, s.g, s.b};
        for (int c = 0; c < 3; ++c) {
          // Darken applies only to 24-bit colour layers; any other layer, including a darken one,
          // simply supplies its own value.
          const int v = layer.Operation == ielMIN && colour ? std::min<int>(sourceRgb[c], d[c]) : sourceRgb[c];
          // Weighted blend with w out of 256: d = 255, v = 0, w = 170 gives 255 + floor(-169.3) =
          // 85.
          d[c] = static_cast<uint8_t>(weighted ? d[c] + static_cast<int>(std::floor((v - d[c]) * w / 256.0)) : v);
        }
      }
    }
  }
  return out;
}

QImage RgbPicture(TIEBitmap& bitmap) {
  QImage out(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* d = out.scanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, d += 3) {
      const BGR p = PixelAt(bitmap, x, y);
      // PixelAt yields blue-green-red; the bytes are reordered into QImage's red-green-blue.
      d[0] = p.r, d[1] = p.g, d[2] = p.b;
    }
  }
  return out;
}

TPictureDistance Distance(const QImage& a, const QImage& b) {
  TPictureDistance result;
  // Pictures of different sizes come back with sameSize false and both differences zero.
  if (a.size() != b.size()) return result;
  result.sameSize = true;
  const QImage ra = a.convertToFormat(QImage::Format_RGB888), rb = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int y = 0; y < ra.height(); ++y) {
    const uint8_t* pa = ra.constScanLine(y);
    const uint8_t* pb = rb.constScanLine(y);
    for (int i = 0; i < 3 * ra.width(); ++i) {
      const int d = std::abs(pa[i] - pb[i]);
      result.maxDifference = std::max(result.maxDifference, d);
      sum += d;
    }
  }
  // A null picture has no pixels, so the mean stays 0 instead of dividing by zero.
  result.meanDifference = ra.isNull() ? 0 : sum / (3.0 * ra.width() * ra.height());
  return result;
}

// Only the left third of each row changes: for width 96, columns 0 to 15 get alpha 0 and 16 to 31
// alpha 128.
std::string WritePhotoWithAlpha(const QString& folder, const QString& name, int width, int height) {
  const std::string opaque = WritePhoto(folder, "opaque-" + name, width, height);
  QImage image = QImage(QString::fromStdString(opaque)).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 3; ++x) {
      const QRgb p = image.pixel(x, y);
      image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), x < width / 6 ? 0 : 128));
    }
  const QString path = folder + "/" + name;
  if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
  return path.toStdString();
}

}  // namespace zd::testing
