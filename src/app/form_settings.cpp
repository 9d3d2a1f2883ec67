// Start-up and close of the main window: the style selector starts at its
// first style, the view without scroll bars, and the window takes the placement
// kept in the settings file (a rectangle only when its width and height are
// above 0, then maximised when so stored); the settings folder is made if it
// is missing. Closing writes the placement back;
// when that fails the error is shown and the window closes anyway, also while a
// conversion is still running.
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRect>

#include "app/about.h"
#include "app/unit1.h"

namespace zd {

void TForm1::FormCreate() {
  ColourCombo->setCurrentIndex(0);
  imageView1_->SetScrollBarsOn(false);
  Run([this] {
    // The settings folder is made at start-up; when it cannot be, reading
    // finds no file and the designed placement stays.
    QDir().mkpath(QFileInfo(settingsPath_).absolutePath());
    const TWindowPlacement p = ReadWindowPlacement(settingsPath_);
    if (p.Width > 0 && p.Height > 0) setGeometry(p.Left, p.Top, p.Width, p.Height);
    if (p.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  });
}

void TForm1::FormClose() {
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  TWindowPlacement p;
  p.Left = normal.x();
  p.Top = normal.y();
  p.Width = normal.width();
  p.Height = normal.height();
  p.Maximized = isMaximized();
  WriteWindowPlacement(settingsPath_, p);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Not through Run: the settings are written even while a conversion runs.
  try {
    FormClose();
  } catch (const std::exception& e) {
    dialogs_->ShowError(this, QString::fromStdString(e.what()));
  }
  event->accept();
}

void TForm1::About1Click() { dialogs_->ShowModal(*AboutBox); }

}  // namespace zd
