// What leaves the window after a conversion, worked out pixel by pixel from the
// layers, independent of the compositor: every visible layer over white, a
// 1-bit layer black or white, a colour layer with the darken operation taking
// the smaller of its value and what lies beneath, each weighted by its opacity
// and its pixels' alpha. Pictures as red, green, blue bytes, and how far two
// pictures are apart.
#pragma once

#include <QImage>
#include <QString>

#include "layers/ieimageview.h"

namespace zd::testing {

QImage ReferenceComposite(TIEImageView& view);
// The picture of a bitmap as red, green, blue bytes (1-bit black or white).
QImage RgbPicture(TIEBitmap& bitmap);

struct TPictureDistance {
  bool sameSize = false;
  int maxDifference = 0;      // largest difference of one channel
  double meanDifference = 0;  // mean difference per channel
};
TPictureDistance Distance(const QImage& a, const QImage& b);

// A photo with a transparent band at the left and a half-transparent one
// next to it, as PNG.
std::string WritePhotoWithAlpha(const QString& folder, const QString& name, int width, int height);

}  // namespace zd::testing
