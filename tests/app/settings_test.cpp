// The settings file: how stored values are read, the placement written at
// close and read at the next start (also maximised, also into a folder that
// does not exist yet), what start-up ignores, and a file that cannot be written.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextStream>

#include "window_fixture.h"

using namespace zd;
using namespace zd::testing;

namespace {

// Writes the text as UTF-8 over any earlier content, first creating every missing folder above the
// file. A failed QVERIFY here records the failure and returns only from this helper, so the
// calling test goes on.
void WriteText(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.toUtf8());
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void parseInteger_data();
  void parseInteger();
  void firstRunThenRoundTrip();
  void maximisedKeepsRestoredRectangle();
  void missingFoldersAreCreated();
  void startUpReadsTheRules_data();
  void startUpReadsTheRules();
  void unwritableSettingsShowErrorAndClose();
};

// Every row expecting 0 is a rejected form: empty, a word, trailing characters, "0x" without
// digits, a hex digit without the prefix, two signs, beyond int, and non-ASCII digits. Both ends
// of int pass, so the range check is exact on each side.
void SettingsTest::parseInteger_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("value");
  QTest::newRow("decimal") << "642" << 642;
  QTest::newRow("negative") << "-8" << -8;
  QTest::newRow("blanks around") << " 17 " << 17;
  QTest::newRow("hex lower") << "0x1f" << 31;
  QTest::newRow("hex upper") << "0X2A" << 42;
  QTest::newRow("negative hex") << "-0x10" << -16;
  QTest::newRow("empty") << "" << 0;
  QTest::newRow("word") << "wide" << 0;
  QTest::newRow("trailing junk") << "12px" << 0;
  QTest::newRow("hex without digits") << "0x" << 0;
  QTest::newRow("hex digit in decimal") << "1a" << 0;
  QTest::newRow("double sign") << "--3" << 0;
  QTest::newRow("too large") << "99999999999" << 0;
  QTest::newRow("largest") << "2147483647" << 2147483647;
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
  QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
  QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << 0;
}

void SettingsTest::parseInteger() {
  QFETCH(QString, text);
  QFETCH(int, value);
  QCOMPARE(ParseSettingsInteger(text), value);
}

// With no settings file the window opens at its designed 642 by 462. Closing writes the placement,
// and a second window on the same path reads it back.
void SettingsTest::firstRunThenRoundTrip() {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Travok/ZintarDudode.ini";
  {
    TWindow w(path);
    // No file: the designed size at the designed place.
    QCOMPARE(w.form->size(), QSize(642, 462));
    w.form->setGeometry(40, 50, 700, 520);
    w.form->close();
    QVERIFY(w.dialogs->errors.isEmpty());
  }
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  QVERIFY2(text.startsWith("[Main]"), qPrintable(text));
  // Each key must stand between newlines, so "Left=40" cannot be matched inside a line such as
  // "Left=400".
  for (const char* line : {"Left=40", "Top=50", "Width=700", "Height=520", "Maximized=0"})
    QVERIFY2(text.contains(QString("\n%1\n").arg(line)) || text.endsWith(QString("\n%1\n").arg(line)),
             qPrintable(text));
  TWindow again(path);
  QCOMPARE(again.form->geometry(), QRect(40, 50, 700, 520));
  QVERIFY(!again.form->isMaximized());
}

// While maximised, the stored rectangle is still the restored one, 30,20 680x500. The next start
// maximises again over that normal geometry.
void SettingsTest::maximisedKeepsRestoredRectangle() {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Travok/ZintarDudode.ini";
  {
    TWindow w(path);
    w.form->setGeometry(30, 20, 680, 500);
    w.form->showMaximized();
    // QTRY_VERIFY polls until maximising has taken effect, since the window system may apply it
    // after the call returns.
    QTRY_VERIFY(w.form->isMaximized());
    w.form->close();
  }
  const TWindowPlacement stored = ReadWindowPlacement(path);
  QCOMPARE(QRect(stored.Left, stored.Top, stored.Width, stored.Height), QRect(30, 20, 680, 500));
  QVERIFY(stored.Maximized);
  TWindow again(path);
  QVERIFY(again.form->isMaximized());
  QCOMPARE(again.form->normalGeometry(), QRect(30, 20, 680, 500));
}

// Start-up creates the settings folder but not the file, which only appears at close. The stored
// width is the designed 642 because the geometry was never changed.
void SettingsTest::missingFoldersAreCreated() {
  QTemporaryDir dir;
  const QString path = dir.path() + "/config/deeper/Travok/ZintarDudode.ini";
  {
    TWindow w(path);
    QVERIFY(QFileInfo(QFileInfo(path).absolutePath()).isDir());  // made at start-up
    QVERIFY(!QFileInfo(path).exists());
    w.form->close();
    QVERIFY(w.dialogs->errors.isEmpty());
  }
  QVERIFY(QFileInfo(path).isFile());
  QCOMPARE(ReadWindowPlacement(path).Width, 642);
}

// Hex is read in either case of the prefix: 0x10 is 16, 0X20 is 32 and 0x2BC is 700. A zero width,
// a negative height, a value that parses to 0, missing keys or another section each leave the
// designed rectangle. Any non-zero Maximized value maximises the window.
void SettingsTest::startUpReadsTheRules_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<bool>("maximised");
  const QRect designed(0, 0, 642, 462);
  QTest::newRow("decimal") << "[Main]\nLeft=12\nTop=34\nWidth=700\nHeight=600\nMaximized=0\n" << QRect(12, 34, 700, 600)
                           << false;
  QTest::newRow("hexadecimal") << "[Main]\nLeft=0x10\nTop=0X20\nWidth=0x2BC\nHeight=600\n" << QRect(16, 32, 700, 600)
                               << false;
  QTest::newRow("width 0 ignores the rectangle") << "[Main]\nLeft=12\nTop=34\nWidth=0\nHeight=600\n" << designed
                                                 << false;
  QTest::newRow("negative height") << "[Main]\nLeft=12\nTop=34\nWidth=700\nHeight=-5\n" << designed << false;
  QTest::newRow("not a number is 0") << "[Main]\nLeft=12\nTop=34\nWidth=wide\nHeight=600\n" << designed << false;
  QTest::newRow("missing keys") << "[Main]\nTop=34\n" << designed << false;
  QTest::newRow("other section") << "[Other]\nLeft=12\nTop=34\nWidth=700\nHeight=600\n" << designed << false;
  QTest::newRow("any non-zero maximises") << "[Main]\nMaximized=7\n" << designed << true;
}

void SettingsTest::startUpReadsTheRules() {
  QFETCH(QString, file);
  QFETCH(QRect, geometry);
  QFETCH(bool, maximised);
  QTemporaryDir dir;
  const QString path = dir.path() + "/Travok/ZintarDudode.ini";
  WriteText(path, file);
  TWindow w(path);
  QCOMPARE(w.form->isMaximized(), maximised);
  // For the designed place the frame's top-left is checked rather than geometry(), since the
  // frame, not the client area, sits at the screen's corner.
  if (geometry == QRect(0, 0, 642, 462)) {
    // The designed place: the window's frame at the screen's corner.
    QCOMPARE(w.form->frameGeometry().topLeft(), QPoint(0, 0));
    QCOMPARE(maximised ? w.form->normalGeometry().size() : w.form->size(), geometry.size());
  } else {
    QCOMPARE(maximised ? w.form->normalGeometry() : w.form->geometry(), geometry);
  }
}

// A plain file named Travok takes the settings folder's path, so neither creating the folder nor
// writing the file can succeed. The window still closes and hides, with exactly one error naming
// the file.
void SettingsTest::unwritableSettingsShowErrorAndClose() {
  QTemporaryDir dir;
  // The settings folder's place is taken by a file: nothing can be written.
  WriteText(dir.path() + "/Travok", "a file, not a folder");
  const QString path = dir.path() + "/Travok/ZintarDudode.ini";
  TWindow w(path);
  QVERIFY(w.form->close());
  QVERIFY(!w.form->isVisible());
  QCOMPARE(w.dialogs->errors.size(), 1);
  QVERIFY2(w.dialogs->errors.first().startsWith("Unable to write to ") &&
               w.dialogs->errors.first().contains("ZintarDudode.ini"),
           qPrintable(w.dialogs->errors.first()));
}

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
