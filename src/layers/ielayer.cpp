// TIELayer: one layer of the view's stack. It owns its bitmap and carries how
// the compositor draws it: visibility, opacity, position and blend operation.
// A new layer either adopts a bitmap (layer 0 of a new view) or gets a bitmap
// of its own shaped like a template, in the template's storage location, so the
// view's layers all live on the platform surface.
#include "layers/ieimageview.h"

namespace zd {

TIELayer::TIELayer(TIEView* owner, TIEBitmap* templateBitmap, bool justAssign) {
  if (justAssign) {
    Bitmap = templateBitmap;
  } else {
    auto bitmap = std::make_unique<TIEBitmap>();
    if (templateBitmap) {
      bitmap->SetLocation(templateBitmap->Location());
      // The template's pixels are not copied; an empty template gives an empty
      // bitmap (the allocation of a 0 x 0 image fails and leaves it empty).
      bitmap->Allocate(templateBitmap->Width(), templateBitmap->Height(),
                       templateBitmap->PixelFormat());
    }
    Bitmap = bitmap.release();
  }
  SetDefaults();
}

TIELayer::~TIELayer() { delete Bitmap; }

void TIELayer::SetDefaults() {
  Visible = true;
  Transparency = 255;
  PosX = 0;
  PosY = 0;
  Operation = ielNormal;
}

}  // namespace zd
