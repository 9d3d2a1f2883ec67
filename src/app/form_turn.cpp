// Rotate 90 CW, Rotate 90 CCW, Rotate 180, Flip Horizontal and Flip Vertical
// from the image's right-button menu. Before a conversion the photo turns; after
// one every layer turns together, so the styles keep working on the turned
// picture, and the last layer is current afterwards. Revert brings back the
// photo as the file holds it. The zoom and the status line stay as they are.
#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

void TForm1::TurnLayers(const std::function<void(TIEImageProc&)>& operation) {
  TIEImageView& view = imageView1_->View();
  if (view.LayersCount() == 1) {
    operation(view.Proc());
    return;
  }
  TWaitCursor wait;
  for (int i = 0; i < view.LayersCount(); ++i) {
    view.SetLayersCurrent(i);
    operation(view.Proc());
  }
}

// A positive angle turns counter-clockwise.
void TForm1::Rotate90cwClick() { TurnLayers([](TIEImageProc& p) { p.Rotate(-90, false, ierFast, -1); }); }
void TForm1::Rotate90ccwClick() { TurnLayers([](TIEImageProc& p) { p.Rotate(90, false, ierFast, -1); }); }
void TForm1::Rotate180Click() { TurnLayers([](TIEImageProc& p) { p.Rotate(180, false, ierFast, -1); }); }
void TForm1::FlipHorizontalClick() { TurnLayers([](TIEImageProc& p) { p.Flip(fdHorizontal); }); }
void TForm1::FlipVerticalClick() { TurnLayers([](TIEImageProc& p) { p.Flip(fdVertical); }); }

}  // namespace zd
