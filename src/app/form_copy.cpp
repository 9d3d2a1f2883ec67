// Copy: the flattened picture goes to the clipboard through the core's copy,
// as a device-independent bitmap at the off-screen view's resolution and as
// the lossless RAW record, so that other programs can paste it.
#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

void TForm1::CopyBtnClick() {
  TWaitCursor wait;
  imageView2_.Flatten(imageView1_->View());
  imageView2_.View().Proc().SelCopyToClip(true);
}

}  // namespace zd
