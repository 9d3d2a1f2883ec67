// The image view widget: what it paints is the flattened stack, scaled by
// nearest neighbour to the zoom, on the grey background; an area repainted on
// its own equals the same part of a whole repaint; while frozen it paints its
// last picture whatever happens to the layers.
#include <algorithm>

#include <QComboBox>
#include <QImage>
#include <QScrollBar>

#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

namespace {

// Whether the screen pixel for viewport point (x, y) is right: the grey
// background outside the image; inside, the flattened picture's pixel picked by
// nearest neighbour. When the image starts left of or above the viewport
// (scrolled) the compositor skips the nearest whole number of source pixels,
// so there the pick may be one source pixel off.
bool Right(TIEBitmap& flat, const QRect& image, int x, int y, QRgb got) {
  if (!image.contains(x, y)) return got == qRgb(0x80, 0x80, 0x80);
  const int sx = static_cast<int>(double(x - image.x()) * flat.Width() / image.width());
  const int sy = static_cast<int>(double(y - image.y()) * flat.Height() / image.height());
  const int slackX = image.x() < 0 ? 1 : 0, slackY = image.y() < 0 ? 1 : 0;
  for (int dy = -slackY; dy <= slackY; ++dy)
    for (int dx = -slackX; dx <= slackX; ++dx) {
      const int px = std::clamp(sx + dx, 0, flat.Width() - 1), py = std::clamp(sy + dy, 0, flat.Height() - 1);
      const uint8_t* p = flat.Scanline(py) + 3 * px;
      if (got == qRgb(p[2], p[1], p[0])) return true;
    }
  return false;
}

QString FirstDifference(QImage painted, const QRect& area, TIEBitmap& flat, const QRect& image) {
  painted = painted.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      const QRgb got = painted.pixel(x, y) | 0xFF000000u;
      if (!Right(flat, image, area.x() + x, area.y() + y, got))
        return QString("at %1,%2: %3").arg(area.x() + x).arg(area.y() + y).arg(got, 0, 16);
    }
  return {};
}

}  // namespace

class ImageViewTest : public QObject {
  Q_OBJECT
 private slots:
  void paintsTheFlattenedStack_data();
  void paintsTheFlattenedStack();
  void frozenViewReadsNoLayer();
};

void ImageViewTest::paintsTheFlattenedStack_data() {
  QTest::addColumn<int>("style");
  QTest::addColumn<double>("zoom");
  QTest::addColumn<QPoint>("scroll");
  QTest::newRow("photo only, 100%") << -1 << 100.0 << QPoint();
  QTest::newRow("style 0, 100%") << 0 << 100.0 << QPoint();
  QTest::newRow("style 9, 37%") << 9 << 37.0 << QPoint();
  QTest::newRow("style 7, 250%, scrolled") << 7 << 250.0 << QPoint(113, 57);
  QTest::newRow("style 3, 100%, scrolled") << 3 << 100.0 << QPoint(31, 9);
}

void ImageViewTest::paintsTheFlattenedStack() {
  QFETCH(int, style);
  QFETCH(double, zoom);
  QFETCH(QPoint, scroll);
  TWindow w;
  TForm1& f = *w.form;
  w.Open(WritePhoto(w.folder.path(), "photo.png", 300, 200));
  if (style >= 0) {
    w.Convert();
    f.ColourCombo->setCurrentIndex(style);
  }
  TImageViewWidget& v = f.ImageView1();
  v.SetZoom(zoom);
  v.horizontalScrollBar()->setValue(scroll.x());
  v.verticalScrollBar()->setValue(scroll.y());
  TIEBitmap flat;
  v.View().LayersDrawTo(flat);
  const QRect image = v.ImageRect();
  const QRect whole = v.viewport()->rect();
  const QImage all = v.RenderArea(whole);
  QCOMPARE(FirstDifference(all, whole, flat, image), QString());
  // Areas repainted on their own equal the same part of the whole, so partial
  // repaints never leave seams; one of them straddles the image's edge.
  for (const QRect& area : {QRect(image.x() - 5, image.y() + 3, 40, 30), QRect(17, 23, 5, 101), QRect(0, 0, 1, 1)}) {
    const QRect part = area.intersected(whole);
    QCOMPARE(v.RenderArea(part), all.copy(part));
  }
  // And the picture reaches the screen (around it lies the soft shadow).
  const QRect inside = image.intersected(whole);
  QCOMPARE(v.viewport()->grab().toImage().copy(inside).convertToFormat(QImage::Format_RGB32),
           all.copy(inside).convertToFormat(QImage::Format_RGB32));
}

void ImageViewTest::frozenViewReadsNoLayer() {
  TWindow w;
  TForm1& f = *w.form;
  w.Open(WritePhoto(w.folder.path(), "photo.png", 200, 150));
  TImageViewWidget& v = f.ImageView1();
  const QImage before = v.viewport()->grab().toImage();
  v.SetFrozen(true);
  // A worker would change the stack now; the view shows what it showed.
  v.View().LayersCreateFromSelection();
  v.View().Clear();
  v.View().LayersCreateFromSelection();
  const QRect shown = v.ImageRect();
  v.View().Layers(0).Bitmap->Allocate(50, 40, ie24RGB);
  v.View().Update();
  QTest::qWait(20);
  QCOMPARE(v.viewport()->grab().toImage(), before);
  // Resizing meanwhile places the picture by the size it had when it froze.
  v.resize(v.width() + 10, v.height());
  QCOMPARE(v.ImageRect().size(), shown.size());
  v.SetFrozen(false);
  QVERIFY(v.viewport()->grab().toImage() != before);
  QCOMPARE(v.ImageRect().size(), QSize(50, 40));
}

QTEST_MAIN(ImageViewTest)
#include "image_view_test.moc"
