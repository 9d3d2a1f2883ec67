// The zoom commands and the status line. The zoom buttons step the factor by
// 10 percentage points (Out at 10 % or less asks for 0 or less and changes
// nothing), set 100 % or fit the image, and write the status line with two
// leading blanks; a wheel step writes it without them, with the factor in force
// after the step. The progress event moves the progress panel's bar. Nothing
// else writes the status line: the empty status tips of menu entries do not.
#include <QEvent>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>

#include "app/unit1.h"

namespace zd {

QString StatusLineText(const std::string& path, int width, int height, int dpi, double zoom, bool fromZoomButton) {
  const QString name = QFileInfo(QString::fromStdString(path)).fileName();
  return QString("%1%2 : %3 x %4 pixels : %5 dpi : %6%")
      .arg(fromZoomButton ? "  " : "", name)
      .arg(width)
      .arg(height)
      .arg(dpi)
      .arg(QString::number(zoom, 'f', 0));
}

void TForm1::WriteStatusLine(bool fromZoomButton) {
  TIEImageView& view = imageView1_->View();
  TIEBitmap& image = *view.IEBitmap();
  statusBar()->showMessage(
      StatusLineText(fileName_, image.Width(), image.Height(), view.DpiX(), imageView1_->Zoom(), fromZoomButton));
}

void TForm1::ZoomInButtonClick() {
  imageView1_->SetZoom(imageView1_->Zoom() + 10);
  WriteStatusLine(true);
}

void TForm1::ZoomOutButtonClick() {
  imageView1_->SetZoom(imageView1_->Zoom() - 10);
  WriteStatusLine(true);
}

void TForm1::Zoom100ButtonClick() {
  imageView1_->SetZoom(100);
  WriteStatusLine(true);
}

void TForm1::ZoomFitButtonClick() {
  imageView1_->Fit();
  WriteStatusLine(true);
}

void TForm1::ImageView1ZoomIn() { WriteStatusLine(false); }

void TForm1::ImageView1ZoomOut() { WriteStatusLine(false); }

void TForm1::ImageView1Progress(int percent) { sProgressBar1->setValue(percent); }

bool TForm1::event(QEvent* event) {
  // The controls carry no status tips; the (empty) tip Qt sends while the mouse
  // is over a menu entry would otherwise wipe the status line.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

}  // namespace zd
