// The save dialog as the user meets it: Qt's own dialog with the seven types
// in their order, JPEG first; the options panel inside the dialog, showing the
// options of the type being saved (the chosen type, or the typed name's
// extension); a name typed without an extension the program writes completed
// with the chosen type's, and the question before replacing a file asked
// about that completed name; the options returned as save parameters.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "platform/platform.h"

using namespace zd;

class SaveDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void offersTheSevenTypes();
  void panelFollowsTheType_data();
  void panelFollowsTheType();
  void completesTheName_data();
  void completesTheName();
  void asksBeforeReplacingTheCompletedName();
  void optionsBecomeSaveParameters();
};

namespace {

// A save dialog in a folder of its own, shown, with type `type` chosen and
// `typed` in the name field.
struct TDialogAt {
  TDialogAt(int type, const QString& typed) : dialog(nullptr, TIOParams{}) {
    dialog.setDirectory(folder.path());
    dialog.selectNameFilter(SaveDialogFilters()[type]);
    dialog.show();
    dialog.NameEdit()->setText(typed);
  }
  QTemporaryDir folder;
  TSaveImageDialog dialog;
};

}  // namespace

void SaveDialogTest::offersTheSevenTypes() {
  TSaveImageDialog dialog(nullptr, TIOParams{});
  QCOMPARE(dialog.nameFilters(),
           QStringList({"JPEG Bitmap (JPG) (*.jpg)", "CompuServe Bitmap (GIF) (*.gif)", "TIFF Bitmap (TIF) (*.tif)",
                        "PaintBrush (PCX) (*.pcx)", "Portable Network Graphics (PNG) (*.png)",
                        "Windows Bitmap (BMP) (*.bmp)", "Targa Bitmap (TGA) (*.tga)"}));
  QCOMPARE(dialog.selectedNameFilter(), dialog.nameFilters().first());
  QCOMPARE(dialog.defaultSuffix(), QString("jpg"));
  QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
  QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
  QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
  QVERIFY(dialog.isSizeGripEnabled());
  // The options are part of the dialog itself, not a second window.
  dialog.show();
  QVERIFY(dialog.isAncestorOf(dialog.OptionsPanel()));
  QVERIFY(dialog.OptionsPanel()->isVisible());
  QCOMPARE(dialog.ShownOptions(), QString("JPEG"));
  QVERIFY(dialog.JpegQuality()->isVisible());
}

void SaveDialogTest::panelFollowsTheType_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  const char* byType[] = {"JPEG", "none", "TIFF", "none", "PNG", "none", "none"};
  for (int t = 0; t < 7; ++t) QTest::addRow("type %d", t) << t << QString() << QString(byType[t]);
  QTest::newRow("typed .jpg with PNG chosen") << 4 << "comic.jpg" << "JPEG";
  QTest::newRow("typed .TIFF with JPEG chosen") << 0 << "comic.TIFF" << "TIFF";
  QTest::newRow("typed .bmp with PNG chosen") << 4 << "comic.bmp" << "none";
  QTest::newRow("typed an unknown extension") << 4 << "comic.photo" << "PNG";
}

void SaveDialogTest::panelFollowsTheType() {
  QFETCH(int, type);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  TDialogAt at(type, typed);
  QCOMPARE(at.dialog.ShownOptions(), shown);
}

void SaveDialogTest::completesTheName_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("saved");
  QTest::newRow("JPEG") << 0 << "comic" << "comic.jpg";
  QTest::newRow("PNG") << 4 << "comic" << "comic.png";
  QTest::newRow("TGA") << 6 << "comic" << "comic.tga";
  QTest::newRow("own written extension kept") << 4 << "comic.gif" << "comic.gif";
  QTest::newRow("upper case kept") << 4 << "Comic.JPG" << "Comic.JPG";
  QTest::newRow("dot in the name") << 5 << "my.comic" << "my.comic.bmp";
}

void SaveDialogTest::completesTheName() {
  QFETCH(int, type);
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  TDialogAt at(type, typed);
  at.dialog.accept();
  QCOMPARE(at.dialog.result(), int(QDialog::Accepted));
  QCOMPARE(at.dialog.selectedFiles(), QStringList({at.folder.path() + "/" + saved}));
}

void SaveDialogTest::asksBeforeReplacingTheCompletedName() {
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    TDialogAt at(4, "comic");
    QFile existing(at.folder.path() + "/comic.png");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    QString question;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      question = box->text();
      box->button(answer)->click();
    });
    at.dialog.accept();
    QVERIFY2(question.contains("comic.png"), qPrintable(question));
    QCOMPARE(at.dialog.result() == QDialog::Accepted, answer == QMessageBox::Yes);
  }
}

void SaveDialogTest::optionsBecomeSaveParameters() {
  TIOParams params;
  params.JPEG_Quality = 70;
  params.PNG_Compression = 3;
  params.TIFF_Compression = ioTIFF_Deflate;
  params.DpiX = params.DpiY = 150;
  TSaveImageDialog dialog(nullptr, params);
  QCOMPARE(dialog.JpegQuality()->value(), 70);
  QCOMPARE(dialog.PngCompression()->value(), 3);
  QCOMPARE(dialog.TiffCompression()->currentText(), QString("Deflate"));
  dialog.JpegQuality()->setValue(55);
  dialog.PngCompression()->setValue(9);
  dialog.TiffCompression()->setCurrentText("PackBits");
  const TIOParams chosen = dialog.Params();
  QCOMPARE(chosen.JPEG_Quality, 55);
  QCOMPARE(chosen.PNG_Compression, 9);
  QCOMPARE(chosen.TIFF_Compression, ioTIFF_PackBits);
  QCOMPARE(chosen.DpiX, 150);
}

QTEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
