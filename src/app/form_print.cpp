// Print: a print preview of the flattened picture, fitted to the page with its
// aspect kept. Page set-up, the printer and printing itself are in the preview;
// closing it without printing changes nothing.
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

void TForm1::Print1Click() {
  QImage picture;
  {
    TWaitCursor wait;
    imageView2_.Flatten(imageView1_->View());
    picture = PictureImage(imageView2_.Picture());
  }
  QPrintPreviewDialog preview(this);
  preview.setObjectName("PrintPreview");
  preview.setWindowTitle("Print Preview");
  preview.resize(900, 700);
  connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
          [picture](QPrinter* printer) { PrintPicture(*printer, picture); });
  dialogs_->ShowModal(preview);
}

}  // namespace zd
