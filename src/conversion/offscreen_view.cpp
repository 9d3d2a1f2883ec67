// The picture that leaves the program: every visible layer drawn over white
// into a hidden second view, which then saves it (or hands it to the print
// preview and the clipboard). The off-screen view's image is cleared to its
// white background, and the stack's own background turns white while it draws,
// so that any area the destination gains is white too. The background is put
// back even when the drawing fails.
#include "conversion/conversion.h"

namespace zd {

namespace {

class BackgroundDuring {
 public:
  BackgroundDuring(TIEView& view, TColor colour) : view_(view), saved_(view.Background()) {
    view_.SetBackground(colour);
  }
  ~BackgroundDuring() { view_.SetBackground(saved_); }
  BackgroundDuring(const BackgroundDuring&) = delete;
  BackgroundDuring& operator=(const BackgroundDuring&) = delete;

 private:
  TIEView& view_;
  TColor saved_;
};

}  // namespace

void Flatten(TIEImageView& view, TIEImageView& offscreen) {
  offscreen.Clear();
  {
    BackgroundDuring white(view, clWhite);
    view.LayersDrawTo(*offscreen.IEBitmap());
  }
  offscreen.Update();
}

void ReleaseHiddenLayers(TIEImageView& view) {
  TIELayer& photo = view.Layers(lrPhoto);
  for (int i = lrPhoto + 1; i < view.LayersCount(); ++i) {
    TIELayer& layer = view.Layers(i);
    if (layer.Visible || layer.PosX != photo.PosX || layer.PosY != photo.PosY ||
        layer.Width() != photo.Width() || layer.Height() != photo.Height())
      continue;
    layer.Bitmap->FreeImage(true);
  }
}

TOffscreenView::TOffscreenView() {
  view_.SetBackground(clWhite);
  io_.SetAttachedView(&view_);
}

void TOffscreenView::Flatten(TIEImageView& view) { zd::Flatten(view, view_); }

void TOffscreenView::SaveToFile(const std::string& path) { SaveToFileUncommitted(path).Commit(); }

TPendingFile TOffscreenView::SaveToFileUncommitted(const std::string& path) {
  io_.Params.ResetInfo();
  io_.Params.UpdateEXIFThumbnail();
  return io_.SaveToFileUncommitted(path);
}

}  // namespace zd
