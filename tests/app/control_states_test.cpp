// The control states of the main window from start-up to a second Open:
// Open, the conversion (with its progress panel), every style, the track bar,
// Revert, a second conversion and a second Open.
#include <atomic>
#include <new>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

class ControlStatesTest : public QObject {
  Q_OBJECT
 private slots:
  void fromStartUpToASecondOpen();
  void progressPanelDuringConversion_data();
  void progressPanelDuringConversion();
  void startCannotStackASecondRun();
  void failedConversion_data();
  void failedConversion();
};

namespace {

// A window whose conversion fails part way, as when memory runs out.
class TFailingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  std::atomic<int> failAbove = 40;

 protected:
  void ConversionProgress(int percent) override {
    if (percent > failAbove) throw std::bad_alloc();
    TForm1::ConversionProgress(percent);
  }
};

}  // namespace

void ControlStatesTest::fromStartUpToASecondOpen() {
  TWindow w;
  TForm1& f = *w.form;
  QCOMPARE(PhaseMismatch(f, TPhase::StartUp, false), QString());
  QCOMPARE(f.ColourCombo->currentIndex(), 0);
  QCOMPARE(f.OpacityTrackBar->value(), 255);
  QVERIFY(!f.ImageView1().ScrollBarsOn());
  QCOMPARE(w.Status(), QString());

  const std::string photo = WritePhoto(w.folder.path(), "photo.png", 240, 160);
  w.Open(photo);
  QCOMPARE(PhaseMismatch(f, TPhase::Opened, false), QString());
  QVERIFY(f.ImageView1().ScrollBarsOn());
  QCOMPARE(f.ImageView1().BackgroundStyle(), iebsSoftShadow);
  QCOMPARE(f.OutlineWindowSize(), 240 / 55);
  QCOMPARE(f.ImageView1().View().LayersCount(), 1);

  w.Convert();
  // The selector stood at style 0, which hides the opacity controls.
  QCOMPARE(PhaseMismatch(f, TPhase::Converted, false), QString());
  TIEImageView& view = f.ImageView1().View();
  QCOMPARE(view.LayersCount(), kConvertedLayerCount);
  QCOMPARE(view.LayersCurrent(), 2);

  for (int style = 0; style < kStyleCount; ++style) {
    f.ColourCombo->setCurrentIndex(style);
    const TStyle& expected = StyleAt(style);
    for (int layer = 2; layer <= 6; ++layer)
      QVERIFY2(view.Layers(layer).Visible == expected.Visible[layer - 2],
               qPrintable(QString("style %1 layer %2").arg(style).arg(layer)));
    QCOMPARE(view.Layers(2).Operation, expected.OutlineOperation);
    QCOMPARE(PhaseMismatch(f, TPhase::Converted, expected.Opacity >= 0), QString());
    if (expected.Opacity >= 0) {
      QCOMPARE(view.Layers(expected.ColourLayer).Transparency, expected.Opacity);
      QCOMPARE(f.OpacityTrackBar->value(), expected.Opacity);
    }
  }

  // The track bar gives every colour layer its value; layer 6 ends current.
  f.ColourCombo->setCurrentIndex(3);
  f.OpacityTrackBar->setValue(40);
  for (int layer = 3; layer <= 6; ++layer) QCOMPARE(view.Layers(layer).Transparency, 40);
  QCOMPARE(view.LayersCurrent(), 6);
  QVERIFY(view.Layers(6).Visible);

  // Revert with "Photo Greyscale": the bar goes to 90 and is disabled, the
  // opacity controls keep showing, the stack is the photo again.
  f.ColourCombo->setCurrentIndex(5);
  const QString statusBeforeRevert = w.Status();
  QTest::mouseClick(f.RevertButton, Qt::LeftButton);
  QCOMPARE(PhaseMismatch(f, TPhase::Opened, true), QString());
  QCOMPARE(view.LayersCount(), 1);
  QCOMPARE(f.OpacityTrackBar->value(), 90);
  QCOMPARE(f.ColourCombo->currentIndex(), 5);
  QCOMPARE(w.Status(), statusBeforeRevert);

  // The next conversion applies style 5 again and moves the bar back to 255.
  w.Convert();
  QCOMPARE(PhaseMismatch(f, TPhase::Converted, true), QString());
  QCOMPARE(f.OpacityTrackBar->value(), 255);
  QVERIFY(view.Layers(4).Visible);
  QCOMPARE(view.Layers(4).Transparency, 255);

  // A second Open discards the conversion.
  const std::string other = WritePhoto(w.folder.path(), "other.png", 300, 120);
  w.Open(other);
  QCOMPARE(PhaseMismatch(f, TPhase::Opened, true), QString());
  QCOMPARE(view.LayersCount(), 1);
  QCOMPARE(view.IEBitmap()->Width(), 300);
  QVERIFY(w.Status().startsWith("other.png : 300 x 120 pixels"));

  // Cancelling the dialog changes nothing.
  const TWindowSnapshot before = Snapshot(f);
  QTest::mouseClick(f.OpenButton, Qt::LeftButton);
  QVERIFY(Snapshot(f) == before);
}

void ControlStatesTest::progressPanelDuringConversion_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("designed size") << QSize(642, 462);
  QTest::newRow("larger, odd") << QSize(901, 707);
}

void ControlStatesTest::progressPanelDuringConversion() {
  QFETCH(QSize, size);
  TWindow w;
  TForm1& f = *w.form;
  f.resize(size);
  QCOMPARE(f.size(), size);
  w.Open(WritePhoto(w.folder.path(), "photo.png", 400, 300));
  QSignalSpy finished(&f, &TForm1::ConversionFinished);
  QSignalSpy moved(f.sProgressBar1, &QProgressBar::valueChanged);
  QTest::mouseClick(f.StartButton, Qt::LeftButton);
  // The end of the run is queued to the window, so this is the state during it.
  QVERIFY(f.Converting());
  QCOMPARE(PhaseMismatch(f, TPhase::Converting, false), QString());
  QVERIFY(!f.sProgressBar1->isHidden());
  QCOMPARE(f.ProgressPanel->size(), QSize(330, 90));
  QCOMPARE(f.ProgressPanel->pos(), QPoint((size.width() - 330) / 2, (size.height() - 18) / 2));
  QCOMPARE(f.ProgressLabel->text(), QString("Conversion in progress, please wait ..."));
  // Resized meanwhile, the window keeps the panel in its place.
  const QSize larger = size + QSize(101, 60);
  f.resize(larger);
  QCOMPARE(f.size(), larger);
  QVERIFY(!f.ProgressPanel->isHidden());
  QCOMPARE(f.ProgressPanel->pos(), QPoint((larger.width() - 330) / 2, (larger.height() - 18) / 2));
  QVERIFY(finished.wait(60000));
  QVERIFY(f.ProgressPanel->isHidden());
  QVERIFY(f.sProgressBar1->isHidden());
  QCOMPARE(f.sProgressBar1->value(), 0);
  // The bar moved through the run, upwards.
  QList<int> values;
  for (const QList<QVariant>& args : moved) values << args.at(0).toInt();
  values.removeLast();  // the reset to 0 at the end
  QVERIFY2(values.size() >= 3, qPrintable(QString("only %1 progress steps").arg(values.size())));
  QVERIFY(std::is_sorted(values.begin(), values.end()));
  QCOMPARE(values.last(), 100);
}

void ControlStatesTest::startCannotStackASecondRun() {
  TWindow w;
  TForm1& f = *w.form;
  w.Open(WritePhoto(w.folder.path(), "photo.png", 200, 150));
  QSignalSpy finished(&f, &TForm1::ConversionFinished);
  QTest::mouseClick(f.StartButton, Qt::LeftButton);
  QVERIFY(f.Converting());
  // Start stays enabled ("Converting ..."), but neither it nor any other
  // command acts while the run works on the stack.
  QTest::mouseClick(f.StartButton, Qt::LeftButton);
  QTest::mouseClick(f.ZoomInButton, Qt::LeftButton);
  w.dialogs->openAnswers.push_back(WritePhoto(w.folder.path(), "other.png", 90, 90));
  QTest::mouseClick(f.OpenButton, Qt::LeftButton);
  QVERIFY(finished.wait(60000));
  QCOMPARE(f.ImageView1().View().LayersCount(), kConvertedLayerCount);
  QCOMPARE(f.ImageView1().Zoom(), 100.0);
  QCOMPARE(w.dialogs->openAnswers.size(), size_t{1});
  QVERIFY(w.dialogs->errors.isEmpty());
  QTest::qWait(50);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(f.ImageView1().View().LayersCount(), kConvertedLayerCount);
}

void ControlStatesTest::failedConversion_data() {
  QTest::addColumn<bool>("enhance");
  QTest::newRow("plain") << false;
  QTest::newRow("auto enhance") << true;
}

void ControlStatesTest::failedConversion() {
  QFETCH(bool, enhance);
  // What a conversion that does not fail makes of the photo.
  TWindow reference;
  const std::string photo = WritePhoto(reference.folder.path(), "photo.png", 220, 140);
  reference.Open(photo);
  reference.form->AutoEnhance->setChecked(enhance);
  reference.Convert();
  const QByteArray converted = Snapshot(*reference.form).layerDigest;

  TWindow w;
  auto* failing = new TFailingForm(w.dialogs, w.folder.path() + "/Travok/ZintarDudode.ini");
  w.form.reset(failing);
  failing->show();
  TForm1& f = *failing;
  w.Open(photo);
  f.AutoEnhance->setChecked(enhance);
  const TWindowSnapshot opened = Snapshot(f);
  w.Convert();
  QCOMPARE(w.dialogs->errors, QStringList({"Out of memory"}));
  // Back to the photo as opened, with the controls of the image-opened state.
  QCOMPARE(PhaseMismatch(f, TPhase::Opened, false), QString());
  const TWindowSnapshot after = Snapshot(f);
  QCOMPARE(after.controls, opened.controls);
  QCOMPARE(after.layers, 1);
  QVERIFY(after.layerDigest == opened.layerDigest);
  QCOMPARE(after.status, opened.status);
  // A second run makes what a first run makes.
  failing->failAbove = 101;
  w.Convert();
  QCOMPARE(PhaseMismatch(f, TPhase::Converted, false), QString());
  QVERIFY(Snapshot(f).layerDigest == converted);
}

QTEST_MAIN(ControlStatesTest)
#include "control_states_test.moc"
