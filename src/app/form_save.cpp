// Save: the picture leaves as the user sees it, every visible layer over white,
// flattened by the core into the hidden second view before the dialog opens.
// The dialog's options panel sets that view's save parameters; the file
// component writes a temporary file beside the target and renames it over, so
// a save that fails shows why and leaves an existing file as it was.
#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

void TForm1::SaveAsBtnClick() {
  {
    TWaitCursor wait;
    imageView2_.Flatten(imageView1_->View());
  }
  const std::optional<std::string> path = dialogs_->SaveImageFileName(this, fileName_, imageView2_.IO().Params);
  if (!path) return;
  TWaitCursor wait;
  imageView2_.SaveToFile(*path);
  imageView1_->setFocus();
}

}  // namespace zd
