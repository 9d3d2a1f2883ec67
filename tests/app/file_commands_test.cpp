// Save, Print and Copy after a conversion deliver the picture the user sees:
// every visible layer over white (a photo with transparent parts shows the
// white), not the photo and not the current layer. Save writes it in each of
// the seven formats with the options of the save dialog; a save that fails
// leaves the file it would have replaced as it was and shows why. Print renders
// the page into a PDF file whose page holds the picture, fitted with its aspect
// kept. Copy puts the bitmap and the RAW record on the clipboard.
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/capability.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QtEndian>

#include "composite.h"
#include "fileio/ieimageio.h"
#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

class FileCommandsTest : public QObject {
  Q_OBJECT
 private slots:
  void saveWritesTheComposite_data();
  void saveWritesTheComposite();
  void saveOptionsReachTheFile();
  void saveStartsWhereTheLastEnded();
  void cancelledSaveWritesNothing();
  void failedSaveKeepsTheFile();
  void printPutsThePictureOnThePage();
  void copyPutsBothRecordsOnTheClipboard();
  void commandsBeforeAConversionDeliverThePhoto();
  void failedCopyKeepsTheClipboard();
};

namespace {

// A window after Open of a photo with transparent parts, Start Conversion,
// "Cartoon Outline" and the track bar at 170, so that several layers blend.
struct TConvertedWindow : TWindow {
  TConvertedWindow() {
    Open(WritePhotoWithAlpha(folder.path(), "photo.png", 96, 64));
    Convert();
    form->ColourCombo->setCurrentText("Cartoon Outline");
    form->OpacityTrackBar->setValue(170);
  }
  QImage Expected() { return ReferenceComposite(form->ImageView1().View()); }
};

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage ReadBack(const std::string& path) {
  TIEBitmap bitmap;
  TIOParams params;
  ReadImageFile(path, bitmap, params);
  return RgbPicture(bitmap);
}

// Root passes permission bits through its file capabilities; while this
// lives, the calling thread has them out of its effective set, so a read-only
// folder is read-only for it as for anyone else.
class TWithoutFileOverride {
 public:
  TWithoutFileOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    syscall(SYS_capset, &header_, lowered);
  }
  ~TWithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

}  // namespace

void FileCommandsTest::saveWritesTheComposite_data() {
  QTest::addColumn<QString>("extension");
  QTest::addColumn<int>("tolerance");  // mean difference per channel the format may add
  QTest::newRow("jpg") << "jpg" << 3;
  QTest::newRow("gif") << "gif" << 4;  // a palette of at most 256 colours
  QTest::newRow("tif") << "tif" << 0;
  QTest::newRow("pcx") << "pcx" << 0;
  QTest::newRow("png") << "png" << 0;
  QTest::newRow("bmp") << "bmp" << 0;
  QTest::newRow("tga") << "tga" << 0;
}

void FileCommandsTest::saveWritesTheComposite() {
  QFETCH(QString, extension);
  QFETCH(int, tolerance);
  TConvertedWindow w;
  const QImage expected = w.Expected();
  // The composite is neither the photo nor the current layer, and the
  // transparent band shows white, not the view's grey.
  TIEImageView& view = w.form->ImageView1().View();
  QVERIFY(Distance(expected, RgbPicture(*view.Layers(0).Bitmap)).meanDifference > 10);
  QVERIFY(Distance(expected, RgbPicture(*view.IEBitmap())).meanDifference > 10);
  QCOMPARE(expected.pixelColor(2, 2), QColor(Qt::white));

  const std::string path = (w.folder.path() + "/comic." + extension).toStdString();
  w.Save(path);
  QVERIFY2(w.dialogs->errors.isEmpty(), qPrintable(w.dialogs->errors.join("; ")));
  const TPictureDistance d = Distance(ReadBack(path), expected);
  QVERIFY(d.sameSize);
  if (tolerance == 0)
    QCOMPARE(d.maxDifference, 0);
  else
    QVERIFY2(d.meanDifference <= tolerance, qPrintable(QString::number(d.meanDifference)));
  // Saving changes nothing the user sees.
  QCOMPARE(view.LayersCount(), 7);
  QCOMPARE(w.form->Phase(), TPhase::Converted);
}

void FileCommandsTest::saveOptionsReachTheFile() {
  // What the options panel sets is what the writer uses: lower quality, a
  // smaller JPEG; no compression, a larger PNG; TIFF without compression holds
  // every pixel byte.
  TConvertedWindow w;
  struct Case {
    const char* name;
    std::function<void(TIOParams&)> options;
  };
  const Case cases[] = {
      {"q95.jpg", [](TIOParams& p) { p.JPEG_Quality = 95; }},
      {"q20.jpg", [](TIOParams& p) { p.JPEG_Quality = 20; }},
      {"z9.png", [](TIOParams& p) { p.PNG_Compression = 9; }},
      {"z0.png", [](TIOParams& p) { p.PNG_Compression = 0; }},
      {"lzw.tif", [](TIOParams& p) { p.TIFF_Compression = ioTIFF_LZW; }},
      {"none.tif", [](TIOParams& p) { p.TIFF_Compression = ioTIFF_None; }},
  };
  QMap<QString, qint64> size;
  for (const Case& c : cases) {
    w.dialogs->saveOptions = c.options;
    const QString path = w.folder.path() + "/" + c.name;
    w.Save(path.toStdString());
    size[c.name] = QFileInfo(path).size();
    QVERIFY2(Distance(ReadBack(path.toStdString()), w.Expected()).meanDifference < 8, c.name);
  }
  QCOMPARE(w.form->ImageView2().IO().Params.TIFF_Compression, ioTIFF_None);  // the last one set stays
  QVERIFY(size["q20.jpg"] < size["q95.jpg"]);
  QVERIFY(size["z9.png"] < size["z0.png"]);
  QVERIFY(size["lzw.tif"] < size["none.tif"]);
  QVERIFY(size["none.tif"] >= 96 * 64 * 3);
}

void FileCommandsTest::saveStartsWhereTheLastEnded() {
  // First beside the photo, with its name; then in the folder of the last
  // save (also after another photo is opened), with the photo's name.
  TConvertedWindow w;
  const QString comics = w.folder.path() + "/comics";
  QVERIFY(QDir().mkdir(comics));
  w.Save((comics + "/first.png").toStdString());
  w.Save((comics + "/second.png").toStdString());
  w.Open(WritePhoto(w.folder.path(), "other.png", 40, 30));
  w.Save((comics + "/third.png").toStdString());
  QCOMPARE(w.dialogs->saveProposed,
           QStringList({w.folder.path() + "/photo", comics + "/photo", comics + "/other"}));
}

void FileCommandsTest::cancelledSaveWritesNothing() {
  TConvertedWindow w;
  const TWindowSnapshot before = Snapshot(*w.form);
  w.dialogs->saveOptions = [](TIOParams& p) { p.JPEG_Quality = 5; };
  w.dialogs->saveAnswers.push_back(std::nullopt);
  QTest::mouseClick(w.form->SaveButton, Qt::LeftButton);
  QCOMPARE(QDir(w.folder.path()).entryList({"*.jpg"}, QDir::Files), QStringList());
  QCOMPARE(w.form->ImageView2().IO().Params.JPEG_Quality, 90);
  QVERIFY(Snapshot(*w.form) == before);
  QVERIFY(w.dialogs->errors.isEmpty());
}

void FileCommandsTest::failedSaveKeepsTheFile() {
  TConvertedWindow w;
  const QString folder = w.folder.path() + "/read-only";
  QVERIFY(QDir().mkdir(folder));
  const QString target = folder + "/comic.png";
  const QByteArray earlier = "an earlier comic that must survive\n";
  {
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(earlier);
  }
  QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::ExeOther));
  const TWindowSnapshot before = Snapshot(*w.form);
  {
    TWithoutFileOverride asAnyone;
    // The folder really refuses new files (the file itself stays writable).
    QVERIFY(!QFile(folder + "/probe").open(QIODevice::WriteOnly));
    w.Save(target.toStdString());
  }
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QCOMPARE(w.dialogs->errors.size(), 1);
  QVERIFY2(w.dialogs->errors[0].contains("comic.png"), qPrintable(w.dialogs->errors[0]));
  QCOMPARE(FileBytes(target), earlier);
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"comic.png"}));
  QVERIFY(Snapshot(*w.form) == before);
  QVERIFY(w.form->SaveButton->isEnabled());
  // The next save does not start in the folder that refused it.
  w.dialogs->saveAnswers.push_back(std::nullopt);
  QTest::mouseClick(w.form->SaveButton, Qt::LeftButton);
  QCOMPARE(w.dialogs->saveProposed.last(), w.folder.path() + "/photo");
}

void FileCommandsTest::printPutsThePictureOnThePage() {
  const QString gs = QStandardPaths::findExecutable("gs");
  QVERIFY2(!gs.isEmpty(), "ghostscript (gs) reads the printed PDF back");
  TWindow w;
  w.Open(WritePhoto(w.folder.path(), "photo.png", 120, 60));
  w.Convert();
  w.form->ColourCombo->setCurrentText("Cartoon Colours");
  const QImage expected = ReferenceComposite(w.form->ImageView1().View());

  // The preview asks for its pages; here they go to a PDF file instead.
  const QString pdf = w.folder.path() + "/page.pdf";
  bool previewed = false;
  w.dialogs->onModal = [&](QDialog& dialog) {
    auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
    QVERIFY(preview);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    emit preview->paintRequested(&printer);
    previewed = true;
  };
  QTest::mouseClick(w.form->PrintButton, Qt::LeftButton);
  QVERIFY(previewed);
  QCOMPARE(w.dialogs->modal, QStringList({"PrintPreview"}));

  // The page at 72 dpi: 595 x 842 points, the printable area 28 points in.
  const QString png = w.folder.path() + "/page.png";
  QProcess render;
  render.start(gs, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72", "-o", png, pdf});
  QVERIFY(render.waitForFinished(30000));
  QCOMPARE(render.exitCode(), 0);
  const QImage page = QImage(png).convertToFormat(QImage::Format_RGB888);
  QCOMPARE(page.size(), QSize(595, 842));
  QRect ink;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (page.pixelColor(x, y).lightness() < 245) ink |= QRect(x, y, 1, 1);
  // The wide picture spans the printable width (595 - 2 x 28) with its aspect
  // kept, centred on the page.
  QVERIFY2(std::abs(ink.width() - 539) <= 2, qPrintable(QString::number(ink.width())));
  QVERIFY2(std::abs(ink.height() - 539 / 2) <= 3, qPrintable(QString::number(ink.height())));
  QVERIFY(std::abs(ink.center().y() - 421) <= 3);
  const QImage printed = page.copy(ink).scaled(expected.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const TPictureDistance d = Distance(printed, expected);
  QVERIFY2(d.meanDifference < 12, qPrintable(QString::number(d.meanDifference)));
}

void FileCommandsTest::copyPutsBothRecordsOnTheClipboard() {
  TConvertedWindow w;
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(w.form->CopyButton, Qt::LeftButton);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  QVERIFY(data);
  QVERIFY(data->hasImage());
  const QImage expected = w.Expected();
  const int width = expected.width(), height = expected.height(), rowlen = (3 * width + 3) / 4 * 4;

  // image/bmp: a BMP file, the packed bitmap with its 14-byte file header.
  const QByteArray bmp = data->data("image/bmp");
  auto le32 = [](const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); };
  auto le16 = [](const QByteArray& b, int at) { return qFromLittleEndian<qint16>(b.constData() + at); };
  QCOMPARE(bmp.left(2), QByteArray("BM"));
  QCOMPARE(le32(bmp, 2), qint32(bmp.size()));
  QCOMPARE(le32(bmp, 10), 54);
  QCOMPARE(le32(bmp, 14), 40);
  QCOMPARE(le32(bmp, 18), width);
  QCOMPARE(le32(bmp, 22), height);
  QCOMPARE(le16(bmp, 26), qint16(1));
  QCOMPARE(le16(bmp, 28), qint16(24));
  QCOMPARE(le32(bmp, 30), 0);
  QCOMPARE(le32(bmp, 38), 11811);  // the off-screen view's 300 dpi
  QCOMPARE(le32(bmp, 42), 11811);
  QVERIFY(bmp.size() >= 54 + rowlen * height);
  // Rows bottom-up, blue, green, red.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(bmp.constData()) + 54 + rowlen * (height - 1 - y) + 3 * x;
      const uint8_t* e = expected.constScanLine(y) + 3 * x;
      if (p[0] != e[2] || p[1] != e[1] || p[2] != e[0]) QFAIL(qPrintable(QString("bitmap pixel %1,%2").arg(x).arg(y)));
    }
  // Exactly the core's clipboard records of the flattened picture.
  TIEBitmap& picture = w.form->ImageView2().Picture();
  const std::vector<uint8_t> dib = picture.CreateDIB(0, 0, 0, 0, 300, 300);
  QCOMPARE(bmp.mid(14), QByteArray(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size())));

  // The RAW record: signature, no palette, the size, 24-bit, rows top-down.
  const QByteArray raw = data->data("TIEBITMAP RAW FORMAT");
  QCOMPARE(raw.size(), rowlen * height + 76);
  QCOMPARE(raw.left(12), QByteArray("TIEBITMAPRAW"));
  QCOMPARE(le32(raw, 12), 0);
  QCOMPARE(le32(raw, 16), 0);
  QCOMPARE(le32(raw, 20), width);
  QCOMPARE(le32(raw, 24), height);
  QCOMPARE(int(raw[28]), int(ie24RGB));
  const int rows = 28 + 1 + 1 + 4 + 8 + 8 + 16 + 1 + 4 + 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.constData()) + rows + rowlen * y + 3 * x;
      const uint8_t* e = expected.constScanLine(y) + 3 * x;
      if (p[0] != e[2] || p[1] != e[1] || p[2] != e[0]) QFAIL(qPrintable(QString("RAW pixel %1,%2").arg(x).arg(y)));
    }
  QCOMPARE(int(raw[raw.size() - 1]), 0);  // no alpha channel
  std::vector<uint8_t> record(static_cast<size_t>(picture.CalcRAWSize()));
  picture.SaveRAWToBufferOrStream(record.data(), nullptr);
  QCOMPARE(raw, QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));

  // The image other programs paste.
  QCOMPARE(Distance(qvariant_cast<QImage>(data->imageData()), expected).maxDifference, 0);
  QVERIFY(w.dialogs->errors.isEmpty());
}

void FileCommandsTest::commandsBeforeAConversionDeliverThePhoto() {
  // After Open the photo alone is the picture; Save and Copy give it over white.
  TWindow w;
  w.Open(WritePhotoWithAlpha(w.folder.path(), "photo.png", 50, 40));
  QVERIFY(w.form->SaveButton->isEnabled() && w.form->CopyButton->isEnabled() && w.form->PrintButton->isEnabled());
  const QImage expected = ReferenceComposite(w.form->ImageView1().View());
  QCOMPARE(expected.pixelColor(0, 0), QColor(Qt::white));
  const std::string path = (w.folder.path() + "/photo-copy.bmp").toStdString();
  w.Save(path);
  QCOMPARE(Distance(ReadBack(path), expected).maxDifference, 0);
  QTest::mouseClick(w.form->CopyButton, Qt::LeftButton);
  QCOMPARE(Distance(qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData()), expected).maxDifference, 0);
  QCOMPARE(w.form->Phase(), TPhase::Opened);
}

void FileCommandsTest::failedCopyKeepsTheClipboard() {
  // The core empties the clipboard, then fails to build or place the bitmap:
  // what the user had copied before stays.
  QGuiApplication::clipboard()->setText("copied before");
  TQtClipboard clipboard;
  QVERIFY(clipboard.Open());
  QVERIFY(clipboard.Empty());
  QVERIFY(!clipboard.SetData(kClipboardDIB, std::vector<uint8_t>(20, 0)));  // too short for a bitmap header
  clipboard.Close();
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("copied before"));
  // A copy that puts something replaces all of it.
  QVERIFY(clipboard.Open());
  QVERIFY(clipboard.Empty());
  QVERIFY(clipboard.SetData(kClipboardRawFormat, {1, 2, 3}));
  clipboard.Close();
  QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());
  QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(kClipboardRawFormat), QByteArray("\x01\x02\x03"));
}

QTEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
