// A file that cannot be read, on Open (at start-up, with a photo open, after a
// conversion) and on Revert: the error is shown, naming the file and the
// reason, and the picture, the layers, the controls and the status line stay as
// they were.
#include <QComboBox>
#include <QFile>
#include <QToolButton>

#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

class OpenErrorsTest : public QObject {
  Q_OBJECT
 private slots:
  void badFileOnOpenChangesNothing_data();
  void badFileOnOpenChangesNothing();
  void revertOfAFileThatWentBad();
  void missingFile();
};

void OpenErrorsTest::badFileOnOpenChangesNothing_data() {
  QTest::addColumn<int>("stage");  // 0 start-up, 1 photo open, 2 converted
  QTest::newRow("at start-up") << 0;
  QTest::newRow("photo open") << 1;
  QTest::newRow("converted") << 2;
}

void OpenErrorsTest::badFileOnOpenChangesNothing() {
  QFETCH(int, stage);
  TWindow w;
  TForm1& f = *w.form;
  if (stage >= 1) {
    w.Open(WritePhoto(w.folder.path(), "good.png", 160, 120));
    QTest::mouseClick(f.ZoomInButton, Qt::LeftButton);
  }
  if (stage >= 2) {
    w.Convert();
    f.ColourCombo->setCurrentIndex(9);
  }
  const TWindowSnapshot before = Snapshot(f);
  const std::string bad = WriteBadFile(w.folder.path(), "broken.png");
  w.Open(bad);
  QCOMPARE(w.dialogs->errors.size(), 1);
  QVERIFY2(w.dialogs->errors.first().startsWith("broken.png: "), qPrintable(w.dialogs->errors.first()));
  const TWindowSnapshot after = Snapshot(f);
  QCOMPARE(after.controls, before.controls);
  QCOMPARE(after.status, before.status);
  QCOMPARE(after.layers, before.layers);
  QCOMPARE(after.current, before.current);
  QVERIFY(after.layerDigest == before.layerDigest);
  QCOMPARE(after.zoom, before.zoom);
  QCOMPARE(after.outline, before.outline);
  QCOMPARE(after.fileName, before.fileName);
  // The window goes on working.
  if (stage == 1) {
    w.Convert();
    QCOMPARE(f.ImageView1().View().LayersCount(), kConvertedLayerCount);
  }
}

void OpenErrorsTest::revertOfAFileThatWentBad() {
  TWindow w;
  TForm1& f = *w.form;
  const std::string photo = WritePhoto(w.folder.path(), "photo.png", 160, 120);
  w.Open(photo);
  w.Convert();
  f.ColourCombo->setCurrentIndex(4);
  // The file is replaced by something that is not a picture.
  QVERIFY(QFile::remove(QString::fromStdString(photo)));
  WriteBadFile(w.folder.path(), "photo.png");
  const TWindowSnapshot before = Snapshot(f);
  QTest::mouseClick(f.RevertButton, Qt::LeftButton);
  QCOMPARE(w.dialogs->errors.size(), 1);
  QVERIFY2(w.dialogs->errors.first().startsWith("photo.png: "), qPrintable(w.dialogs->errors.first()));
  const TWindowSnapshot after = Snapshot(f);
  QCOMPARE(after.controls, before.controls);  // still converted, track bar where it was
  QCOMPARE(after.layers, kConvertedLayerCount);
  QVERIFY(after.layerDigest == before.layerDigest);
  QCOMPARE(f.Phase(), TPhase::Converted);
}

void OpenErrorsTest::missingFile() {
  TWindow w;
  TForm1& f = *w.form;
  w.Open(WritePhoto(w.folder.path(), "photo.png", 100, 100));
  const TWindowSnapshot before = Snapshot(f);
  w.Open((w.folder.path() + "/gone.jpg").toStdString());
  QCOMPARE(w.dialogs->errors.size(), 1);
  QVERIFY2(w.dialogs->errors.first().startsWith("gone.jpg: "), qPrintable(w.dialogs->errors.first()));
  QVERIFY(Snapshot(f) == before);
}

QTEST_MAIN(OpenErrorsTest)
#include "open_errors_test.moc"
