// The status line and the zoom commands: the text as Open, the zoom buttons
// and the mouse wheel write it, the additive zoom steps, the floor at which
// Zoom Out stops, Fit, and the wheel's 8 % steps about the centre.
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>

#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

// Qt Test object whose private slots QTEST_MAIN runs one after another; each slot ending in _data
// fills the rows that the slot of the same name without the suffix fetches.
class StatusLineTest : public QObject {
  Q_OBJECT
 private slots:
  void text_data();
  void text();
  void openAndZoomButtons();
  void zoomOutStopsAboveZero();
  void largePhotoOpensFitted();
  void wheelSteps_data();
  void wheelSteps();
};

// The path is cut to the part after its last slash, so blanks in folders or names and extra dots
// stay. The zoom is rounded to the nearest whole percent: 33.4999 becomes 33 and 62.5001 becomes
// 63. A true button flag puts two blanks in front of the line.
void StatusLineTest::text_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<double>("zoom");
  QTest::addColumn<bool>("button");
  QTest::addColumn<QString>("expected");
  QTest::newRow("open") << "/photos/beach.jpg" << 100.0 << false << "beach.jpg : 1024 x 768 pixels : 72 dpi : 100%";
  QTest::newRow("zoom button") << "/photos/beach.jpg" << 110.0 << true
                               << "  beach.jpg : 1024 x 768 pixels : 72 dpi : 110%";
  QTest::newRow("fitted, rounded down") << "beach.jpg" << 33.4999 << false
                                        << "beach.jpg : 1024 x 768 pixels : 72 dpi : 33%";
  QTest::newRow("fitted, rounded up") << "a/b/c.d.png" << 62.5001 << true
                                      << "  c.d.png : 1024 x 768 pixels : 72 dpi : 63%";
  QTest::newRow("folder with blanks") << "/my photos/x y.png" << 8.0 << false
                                      << "x y.png : 1024 x 768 pixels : 72 dpi : 8%";
}

void StatusLineTest::text() {
  QFETCH(QString, path);
  QFETCH(double, zoom);
  QFETCH(bool, button);
  QFETCH(QString, expected);
  // The size and resolution are fixed at 1024 x 768 and 72 dpi, so only the name, the rounding and
  // the prefix vary between rows.
  QCOMPARE(StatusLineText(path.toStdString(), 1024, 768, 72, zoom, button), expected);
}

void StatusLineTest::openAndZoomButtons() {
  TWindow w;
  TForm1& f = *w.form;
  w.Open(WritePhoto(w.folder.path(), "beach.png", 200, 100));
  // The dpi is read back from the view, so the expected text does not depend on the resolution
  // stored in the written PNG.
  const QString tail = QString(" : 200 x 100 pixels : %1 dpi : ").arg(f.ImageView1().View().DpiX());
  QCOMPARE(w.Status(), "beach.png" + tail + "100%");
  // The zoom steps add rather than multiply: three clicks go 100, 110, 120, 130. A tenfold-percent
  // product would give 133.1 instead.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(f.ZoomInButton, Qt::LeftButton);
  QCOMPARE(w.Status(), "  beach.png" + tail + "130%");
  QCOMPARE(f.ImageView1().Zoom(), 130.0);
  QTest::mouseClick(f.Zoom100Button, Qt::LeftButton);
  QCOMPARE(w.Status(), "  beach.png" + tail + "100%");
  QTest::mouseClick(f.ZoomOutButton, Qt::LeftButton);
  QCOMPARE(w.Status(), "  beach.png" + tail + "90%");
  // Hovering over the right-button menu's entries leaves the line alone.
  const QString line = w.Status();
  // An empty status tip is the event that would blank the line. It is sent to a menu entry and to
  // the form, and then the menu is popped up with an entry made active, before the line is
  // compared with the saved copy.
  QStatusTipEvent tip{QString()};
  QApplication::sendEvent(f.PopupMenu1->actions().first(), &tip);
  QApplication::sendEvent(&f, &tip);
  f.PopupMenu1->popup(f.mapToGlobal(QPoint(100, 150)));
  f.PopupMenu1->setActiveAction(f.PopupMenu1->actions().last());
  f.PopupMenu1->hide();
  QCOMPARE(w.Status(), line);
  // Zoom does not touch the picture.
  QCOMPARE(f.ImageView1().View().LayersCount(), 1);
  QCOMPARE(f.ImageView1().View().IEBitmap()->Width(), 200);
}

// From 15, Zoom Out subtracts 10 and lands on 5. A second click would go to -5, so the zoom stays
// at 5. SetZoom with 0 or a negative value also leaves 5.
void StatusLineTest::zoomOutStopsAboveZero() {
  TWindow w;
  TForm1& f = *w.form;
  w.Open(WritePhoto(w.folder.path(), "p.png", 120, 80));
  f.ImageView1().SetZoom(15);
  QTest::mouseClick(f.ZoomOutButton, Qt::LeftButton);
  QVERIFY(w.Status().endsWith(" : 5%"));
  QVERIFY(w.Status().startsWith("  p.png"));
  QTest::mouseClick(f.ZoomOutButton, Qt::LeftButton);
  QVERIFY(w.Status().endsWith(" : 5%"));
  QCOMPARE(f.ImageView1().Zoom(), 5.0);
  f.ImageView1().SetZoom(0);
  f.ImageView1().SetZoom(-20);
  QCOMPARE(f.ImageView1().Zoom(), 5.0);
}

void StatusLineTest::largePhotoOpensFitted() {
  TWindow w;
  TForm1& f = *w.form;
  // Wider than the view but not taller: it still fits.
  w.Open(WritePhoto(w.folder.path(), "wide.png", 1400, 200));
  TImageViewWidget& v = f.ImageView1();
  const QSize room = v.maximumViewportSize();
  // The fitted zoom is the smaller of the two ratios. With a 600 x 350 viewport, 600*100/1400 is
  // about 42.86 and 350*100/200 is 175, so the zoom is 42.86 and the line ends in " : 43%".
  const double fitted = std::min(room.width() * 100.0 / 1400, room.height() * 100.0 / 200);
  QCOMPARE(v.Zoom(), fitted);
  QVERIFY(w.Status().endsWith(QString(" : %1%").arg(QString::number(fitted, 'f', 0))));
  // Opening writes the line without the two-blank prefix, even though the opened photo is fitted.
  QVERIFY(!w.Status().startsWith(" "));
  const QRect shown = v.ImageRect();
  QVERIFY(shown.width() <= room.width() && shown.height() <= room.height());
  // The width is the limiting side, so the shown width may fall short of the room by at most one
  // pixel of rounding.
  QVERIFY(shown.width() >= room.width() - 1);
  QCOMPARE(v.horizontalScrollBar()->maximum(), 0);
  QCOMPARE(v.verticalScrollBar()->maximum(), 0);
  // 100% (scroll bars needed) and Fit again (none left).
  QTest::mouseClick(f.Zoom100Button, Qt::LeftButton);
  QCOMPARE(v.Zoom(), 100.0);
  QVERIFY(v.horizontalScrollBar()->maximum() > 0);
  QTest::mouseClick(f.ZoomFitButton, Qt::LeftButton);
  QCOMPARE(v.Zoom(), fitted);
  QCOMPARE(v.horizontalScrollBar()->maximum(), 0);
  QCOMPARE(v.verticalScrollBar()->maximum(), 0);
  // QTRY_VERIFY retries until its timeout, so the check passes once the viewport has reached its
  // final size after Fit.
  QTRY_VERIFY(v.viewport()->rect().contains(v.ImageRect()));
  QVERIFY(w.Status().startsWith("  wide.png"));
}

// Each 120-unit notch multiplies the zoom by 1.08 or 0.92: 100 becomes 108 or 92, and two notches
// give 100*1.08*1.08 = 116.64. At 10 the 8 % step is only 0.8, yet the rows expect whole points,
// 11 and 9.
void StatusLineTest::wheelSteps_data() {
  QTest::addColumn<double>("start");
  QTest::addColumn<int>("delta");
  QTest::addColumn<double>("after");
  QTest::addColumn<bool>("in");
  QTest::newRow("in at 100") << 100.0 << 120 << 108.0 << true;
  QTest::newRow("out at 100") << 100.0 << -120 << 92.0 << false;
  QTest::newRow("two notches in") << 100.0 << 240 << 116.64 << true;
  QTest::newRow("at least 1") << 10.0 << 120 << 11.0 << true;
  QTest::newRow("out at 10") << 10.0 << -120 << 9.0 << false;
}

void StatusLineTest::wheelSteps() {
  QFETCH(double, start);
  QFETCH(int, delta);
  QFETCH(double, after);
  QFETCH(bool, in);
  TWindow w;
  TForm1& f = *w.form;
  // A 1600 x 1200 photo is wider than the viewport at the larger start zooms, which the centre
  // check below needs.
  w.Open(WritePhoto(w.folder.path(), "w.png", 1600, 1200));
  TImageViewWidget& v = f.ImageView1();
  v.SetZoom(start);
  QSignalSpy zoomIn(&v, &TImageViewWidget::ZoomIn);
  QSignalSpy zoomOut(&v, &TImageViewWidget::ZoomOut);
  // The image point at the viewport's centre before the step.
  const QPointF centre(v.viewport()->width() / 2.0, v.viewport()->height() / 2.0);
  const QRect before = v.ImageRect();
  // Image pixel under the viewport centre: the centre minus the image's top-left, divided by the
  // scale. With the centre at x 300, the image left edge at -500 and a zoom of 100, x is 800.
  const QPointF imagePoint = (centre - QPointF(before.topLeft())) / (start / 100.0);
  // The wheel event is placed at (10, 10), away from the centre, so the check below shows that the
  // step keeps the centre rather than the mouse point. The vertical angle delta carries the
  // notches.
  QWheelEvent wheel(QPointF(10, 10), v.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(v.viewport(), &wheel);
  QVERIFY(qAbs(v.Zoom() - after) < 1e-9);
  // One ZoomIn or ZoomOut signal fires per 120 units, so 240 gives two, and all of them go to the
  // direction named in the row.
  QCOMPARE(zoomIn.count() + zoomOut.count(), qAbs(delta) / 120);
  QCOMPARE(in ? zoomIn.count() : zoomOut.count(), qAbs(delta) / 120);
  // The status line has no prefix and shows the factor after the step.
  QCOMPARE(w.Status(), QString("w.png : 1600 x 1200 pixels : %1 dpi : %2%")
                           .arg(v.View().DpiX())
                           .arg(QString::number(after, 'f', 0)));
  // The same image point stays at the centre (within a pixel) when scrolled.
  const QRect now = v.ImageRect();
  // The point can only be held at the centre by scrolling, so the check runs only when the image
  // is wider than the viewport.
  if (now.width() > v.viewport()->width()) {
    const double x = now.x() + imagePoint.x() * after / 100.0;
    QVERIFY2(qAbs(x - centre.x()) <= 1.0, qPrintable(QString("centre moved to %1").arg(x)));
  }
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(StatusLineTest)
#include "status_line_test.moc"
