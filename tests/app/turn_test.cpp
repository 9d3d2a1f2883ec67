// Rotate 90 CW, Rotate 90 CCW, Rotate 180, Flip Horizontal and Flip Vertical
// from the right-button menu: before a conversion the photo turns and Start
// then converts the turned photo; after one all seven layers turn together
// (a 1-bit layer stays 1-bit), the last layer is current, the styles keep
// working and the picture that leaves is the turned picture. The zoom and the
// status line stay.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QSlider>
#include <functional>

#include "composite.h"
#include "fileio/ieimageio.h"
#include "support/pixels.h"
#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

class TurnTest : public QObject {
  Q_OBJECT
 private slots:
  void afterConversion_data();
  void afterConversion();
  void beforeConversion_data();
  void beforeConversion();
};

namespace {

// Where pixel (x, y) of the turned picture comes from in a w x h picture.
using TSource = std::function<QPoint(int x, int y, int w, int h)>;

struct TTurn {
  const char* command;
  bool swaps;
  TSource source;
};

const TTurn kTurns[] = {
    {"Rotate 90 CW", true, [](int x, int y, int, int h) { return QPoint(y, h - 1 - x); }},
    {"Rotate 90 CCW", true, [](int x, int y, int w, int) { return QPoint(w - 1 - y, x); }},
    {"Rotate 180", false, [](int x, int y, int w, int h) { return QPoint(w - 1 - x, h - 1 - y); }},
    {"Flip Horizontal", false, [](int x, int y, int w, int) { return QPoint(w - 1 - x, y); }},
    {"Flip Vertical", false, [](int x, int y, int, int h) { return QPoint(x, h - 1 - y); }},
};

// A window with a 60 x 40 photo open, and the turn of the test's row.
struct TTurnWindow : TWindow {
  TTurnWindow() { Open(WritePhoto(folder.path(), "photo.png", 60, 40)); }
  TForm1& f = *form;
  TIEImageView& view = form->ImageView1().View();
};

const TTurn& RowTurn() {
  QFETCH(int, turn);
  return kTurns[turn];
}

void AddTurns() {
  QTest::addColumn<int>("turn");
  for (int i = 0; i < int(std::size(kTurns)); ++i) QTest::newRow(kTurns[i].command) << i;
}

QAction* MenuEntry(TForm1& form, const QString& caption) {
  for (QAction* a : form.PopupMenu1->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

// The picture turned as the command turns it.
QImage Turned(const QImage& before, const TTurn& turn) {
  const int w = before.width(), h = before.height();
  QImage after(turn.swaps ? h : w, turn.swaps ? w : h, QImage::Format_RGB888);
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) after.setPixelColor(x, y, before.pixelColor(turn.source(x, y, w, h)));
  return after;
}

}  // namespace

void TurnTest::afterConversion_data() { AddTurns(); }

void TurnTest::afterConversion() {
  const TTurn& t = RowTurn();
  TTurnWindow w;
  TForm1& f = w.f;
  TIEImageView& view = w.view;
  w.Convert();
  f.ColourCombo->setCurrentText("Cartoon Outline");
  f.OpacityTrackBar->setValue(200);
  QCOMPARE(view.LayersCount(), 7);
  QList<QImage> layers;
  QList<TIEPixelFormat> formats;
  for (int i = 0; i < 7; ++i) {
    layers << RgbPicture(*view.Layers(i).Bitmap);
    formats << view.Layers(i).Bitmap->PixelFormat();
  }
  QVERIFY(formats.contains(ie1g));
  const QImage composite = ReferenceComposite(view);
  const QString status = w.Status();
  const double zoom = f.ImageView1().Zoom();

  QAction* entry = MenuEntry(f, t.command);
  QVERIFY(entry && entry->isEnabled());
  entry->trigger();

  for (int i = 0; i < 7; ++i) {
    TIEBitmap& layer = *view.Layers(i).Bitmap;
    QCOMPARE(QSize(layer.Width(), layer.Height()), t.swaps ? QSize(40, 60) : QSize(60, 40));
    QCOMPARE(layer.PixelFormat(), formats[i]);
    QVERIFY2(Distance(RgbPicture(layer), Turned(layers[i], t)).maxDifference == 0, qPrintable(QString::number(i)));
  }
  QCOMPARE(view.LayersCurrent(), 6);
  QCOMPARE(w.Status(), status);
  QCOMPARE(f.ImageView1().Zoom(), zoom);
  QCOMPARE(f.Phase(), TPhase::Converted);
  // What leaves is the picture turned, in this style and in every other.
  w.Save((w.folder.path() + "/turned.bmp").toStdString());
  TIEBitmap saved;
  TIOParams params;
  ReadImageFile((w.folder.path() + "/turned.bmp").toStdString(), saved, params);
  QCOMPARE(Distance(RgbPicture(saved), Turned(composite, t)).maxDifference, 0);
  for (int style = 0; style < kStyleCount; ++style) {
    f.ColourCombo->setCurrentIndex(style);
    f.CopyButton->click();
    const QImage copied = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
    QVERIFY2(Distance(copied, ReferenceComposite(view)).maxDifference == 0, StyleCaption(style));
  }
  QVERIFY(w.dialogs->errors.isEmpty());
}

void TurnTest::beforeConversion_data() { AddTurns(); }

void TurnTest::beforeConversion() {
  const TTurn& t = RowTurn();
  TTurnWindow w;
  TForm1& f = w.f;
  TIEImageView& view = w.view;
  const QImage photo = RgbPicture(*view.IEBitmap());
  const QString status = w.Status();
  MenuEntry(f, t.command)->trigger();
  QCOMPARE(view.LayersCount(), 1);
  QCOMPARE(Distance(RgbPicture(*view.IEBitmap()), Turned(photo, t)).maxDifference, 0);
  QCOMPARE(w.Status(), status);
  QCOMPARE(PhaseMismatch(f, TPhase::Opened, false), QString());
  // Start converts the turned photo.
  w.Convert();
  QCOMPARE(view.LayersCount(), 7);
  for (int i = 0; i < 7; ++i)
    QCOMPARE(QSize(view.Layers(i).Width(), view.Layers(i).Height()), t.swaps ? QSize(40, 60) : QSize(60, 40));
  QCOMPARE(Distance(RgbPicture(*view.Layers(0).Bitmap), Turned(photo, t)).maxDifference, 0);
  QVERIFY(w.dialogs->errors.isEmpty());
}

QTEST_MAIN(TurnTest)
#include "turn_test.moc"
