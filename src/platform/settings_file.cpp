// The settings file that keeps the main window's placement between runs: an
// INI file with section "Main" and the keys Left, Top, Width, Height and
// Maximized. Values are read as text so that hexadecimal ("0x1F") is honoured
// and anything that is not a number counts as 0, as a hand-edited file may hold.
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <limits>
#include <stdexcept>

#include "platform/platform.h"

namespace zd {

QString SettingsFilePath() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return base + "/Travok/ZintarDudode.ini";
}

int ParseSettingsInteger(const QString& text) {
  QString t = text.trimmed();
  const bool negative = t.startsWith('-');
  if (negative || t.startsWith('+')) t = t.mid(1);
  int base = 10;
  if (t.startsWith("0x", Qt::CaseInsensitive)) {
    base = 16;
    t = t.mid(2);
  }
  if (t.isEmpty() || t.size() > 16) return 0;
  qlonglong value = 0;
  for (QChar c : t) {
    const char16_t u = QChar(c).toLower().unicode();
    const int digit = (u >= '0' && u <= '9') ? u - '0' : (u >= 'a' && u <= 'f') ? 10 + (u - 'a') : -1;
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
    if (value > qlonglong{std::numeric_limits<int>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(value);
}

TWindowPlacement ReadWindowPlacement(const QString& path) {
  TWindowPlacement p;
  if (!QFileInfo(path).isFile()) return p;
  QSettings ini(path, QSettings::IniFormat);
  auto read = [&ini](const char* key) { return ParseSettingsInteger(ini.value(QString("Main/") + key).toString()); };
  p.Left = read("Left");
  p.Top = read("Top");
  p.Width = read("Width");
  p.Height = read("Height");
  p.Maximized = read("Maximized") != 0;
  return p;
}

void WriteWindowPlacement(const QString& path, const TWindowPlacement& placement) {
  QDir().mkpath(QFileInfo(path).absolutePath());  // a failure shows when writing
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup("Main");
  ini.setValue("Left", placement.Left);
  ini.setValue("Top", placement.Top);
  ini.setValue("Width", placement.Width);
  ini.setValue("Height", placement.Height);
  ini.setValue("Maximized", placement.Maximized ? 1 : 0);
  ini.endGroup();
  ini.sync();
  if (ini.status() != QSettings::NoError || !QFileInfo(path).isFile())
    throw std::runtime_error("Unable to write to " + QDir::toNativeSeparators(path).toStdString());
}

}  // namespace zd
