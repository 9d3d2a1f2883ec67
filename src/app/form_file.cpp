// Open: the way into the image-opened state, from the Open button's dialog, a
// file dropped on the window or the photo named on the command line. The core
// decodes the file before it touches the stack, so a file that cannot be read
// raises its error with the picture, the controls and the status line as they
// were.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

namespace {

// The local file of a drop that brings exactly one, else empty.
QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TForm1::OpenBtnClick() {
  const std::optional<std::string> path = dialogs_->OpenImageFileName(this, fileName_);
  if (!path) return;
  OpenFile(*path);
}

void TForm1::OpenFile(const std::string& path) {
  int outline = 0;
  {
    TWaitCursor wait;
    outline = OpenPhoto(imageView1_->View(), imageView1_->IO(), path);
  }
  fileName_ = path;
  imageView1_->SetScrollBarsOn(true);
  imageView1_->setEnabled(true);
  imageView1_->SetBackgroundStyle(iebsSoftShadow);
  if (imageView1_->ImageLargerThanView())
    imageView1_->Fit();
  else
    imageView1_->SetZoom(100);
  ApplyPhase(TPhase::Opened);
  WriteStatusLine(false);
  imageView1_->setFocus();
  sProgressBar1->setValue(0);
  outlineWindowSize_ = outline;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty() && !Converting()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  Run([this, path] { OpenFile(path.toStdString()); });
}

}  // namespace zd
