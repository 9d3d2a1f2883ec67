// Save: the picture leaves as the user sees it, every visible layer over white,
// flattened by the core into the hidden second view before the dialog opens.
// The dialog's options panel sets that view's save parameters; the file
// component writes a temporary file beside the target and renames it over, so
// a save that fails shows why and leaves an existing file as it was. The
// dialog opens in the folder of the last save that succeeded (at first the
// photo's), with the photo's name.
#include <QDir>
#include <QFileInfo>

#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

void TForm1::SaveAsBtnClick() {
  {
    TWaitCursor wait;
    imageView2_.Flatten(imageView1_->View());
  }
  const QFileInfo photo(QString::fromStdString(fileName_));
  const QString folder = saveFolder_.isEmpty() ? photo.absolutePath() : saveFolder_;
  const std::string proposed = QDir(folder).filePath(photo.completeBaseName()).toStdString();
  const std::optional<std::string> path = dialogs_->SaveImageFileName(this, proposed, imageView2_.IO().Params);
  if (!path) return;
  TWaitCursor wait;
  imageView2_.SaveToFile(*path);
  saveFolder_ = QFileInfo(QString::fromStdString(*path)).absolutePath();
  imageView1_->setFocus();
}

}  // namespace zd
