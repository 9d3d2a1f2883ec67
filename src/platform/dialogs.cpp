// The dialogs the window opens, behind one seam that the tests replace: Qt's
// own open and save dialogs (not the desktop's, so that they behave the same
// everywhere) with the image file types, a message box for errors, and modal
// dialogs.
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "platform/platform.h"

namespace zd {

// Each entry ends with the patterns Qt filters by, in the last parentheses; the semicolon list in
// the caption is only shown text.
QString OpenDialogFilter() {
  const QStringList types = {
      "All Graphic Files (*.tif *.gif *.jpg *.pcx *.bmp *.png *.tga)",
      "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif) (*.tif *.tiff *.fax *.g3n *.g3f *.xif)",
      "CompuServe Bitmap (*.gif) (*.gif)",
      "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif) (*.jpg *.jpeg *.jpe *.jif)",
      "PaintBrush (*.pcx) (*.pcx)",
      "Windows Bitmap (*.bmp;*.dib;*.rle) (*.bmp *.dib *.rle)",
      "Portable Network Graphics (*.png) (*.png)",
      "Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix) (*.tga *.targa *.vda *.icb *.vst *.pix)",
  };
  // Entries are joined with ";;", the separator Qt splits name filters at, so single semicolons
  // inside captions stay part of one entry.
  return types.join(";;");
}

std::optional<std::string> TDialogs::OpenImageFileName(QWidget* parent, const std::string& current) {
  QFileDialog dialog(parent, "Open");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(OpenDialogFilter());
  dialog.setSizeGripEnabled(true);
  // An empty current leaves the dialog in its default folder with nothing preselected.
  if (!current.empty()) dialog.selectFile(QString::fromStdString(current));
  // Cancelling and accepting without a chosen file both give nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> TDialogs::SaveImageFileName(QWidget* parent, const std::string& current,
                                                       TIOParams& params) {
  TSaveImageDialog dialog(parent, params);
  if (!current.empty()) {
    const QFileInfo proposed(QString::fromStdString(current));
    // The dialog opens in current's folder with its file name preselected.
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The options are written back only after acceptance, so a cancelled dialog leaves the caller's
  // params as they were.
  params = dialog.Params();
  return dialog.selectedFiles().first().toStdString();
}

void TDialogs::ShowError(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, "Zintar Dudode", message, QMessageBox::Ok, parent);
  box.exec();
}

// exec blocks until the dialog closes; its result is dropped, so callers read the outcome from the
// dialog itself.
void TDialogs::ShowModal(QDialog& dialog) { dialog.exec(); }

}  // namespace zd
