// TIEImageView: the layer stack of a view. Exactly one layer is current and its
// bitmap object is the view's working image, so choosing the current layer
// chooses the target of every later processing operation and file load. The
// stack never is empty: layer 0 lives from the view's creation to its end.
#include <cstdio>

#include "layers/ieimageview.h"

namespace zd {

TIEImageView::TIEImageView() {
  // Layer 0 adopts the view's initial bitmap: empty, 24-bit, on the platform surface.
  auto initial = std::make_unique<TIEBitmap>();
  initial->SetLocation(ieTBitmap);
  initial->Allocate(0, 0, ie24RGB);
  layers_.push_back(std::make_unique<TIELayer>(this, initial.get(), true));
  initial.release();  // owned by layer 0 now
  current_ = layers_[0]->Bitmap;
}

TIEImageView::~TIEImageView() {
  // The processing object goes first, while the view it is attached to is whole.
  proc_.reset();
  current_ = nullptr;
  // Layers are freed from the top of the stack down, each with its bitmap.
  while (!layers_.empty()) layers_.pop_back();
}

void TIEImageView::Update() { TIEView::Update(); }

TIELayer& TIEImageView::Layers(int index) {
  if (index < 0 || index >= LayersCount()) {
    char message[64];
    std::snprintf(message, sizeof message, "List index out of bounds (%d)", index);
    throw EListError(message);
  }
  return *layers_[index];
}

void TIEImageView::SetLayersCurrent(int value) {
  if (value < 0 || value >= LayersCount() || value == layersCurrent_) return;
  // The working image goes back into the layer that stops being current.
  layers_[layersCurrent_]->Bitmap = current_;
  MakeCurrent(value);
}

void TIEImageView::MakeCurrent(int index) {
  layersCurrent_ = index;
  current_ = layers_[index]->Bitmap;
  CallBitmapChangeEvents();  // the processing object and the file component re-target
  Update();
}

void TIEImageView::Clear() {
  current_->Fill(Background());
  current_->RemoveAlphaChannel(false);
  Update();
}

int TIEImageView::LayersAdd() {
  layers_.push_back(std::make_unique<TIELayer>(this, current_, false));
  const int index = LayersCount() - 1;
  SetLayersCurrent(index);
  Clear();
  return index;
}

int TIEImageView::LayersAddEmpty() {
  layers_[layersCurrent_]->Bitmap = current_;
  const TIELayer& from = *layers_[layersCurrent_];
  auto bitmap = std::make_unique<TIEBitmap>();
  bitmap->SetLocation(from.Bitmap->Location());
  layers_.push_back(std::make_unique<TIELayer>(this, bitmap.get(), true));
  bitmap.release();  // owned by the new layer
  TIELayer& added = *layers_.back();
  added.PosX = from.PosX;
  added.PosY = from.PosY;
  return LayersCount() - 1;
}

int TIEImageView::LayersCreateFromSelection() {
  // The view holds no selection: the whole current layer is copied. The new
  // layer's bitmap is made as the copy at once, never first sized like the
  // source and cleared: on a large photo that would write every byte twice
  // more for nothing.
  const int added = LayersAddEmpty();
  // A full copy: size, format, pixels, palette, and the alpha channel present
  // or absent as in the source. Visibility, opacity and blend keep the defaults.
  layers_[added]->Bitmap->Assign(*current_);
  SetLayersCurrent(added);
  return added;
}

void TIEImageView::LayersClear() {
  // The working image may belong to a layer that is about to go; layer 0's
  // bitmap field already holds layer 0's bitmap, so nothing is stored back.
  current_ = layers_[0]->Bitmap;
  while (layers_.size() > 1) layers_.pop_back();
  MakeCurrent(0);  // also when layer 0 was current already
  layers_[0]->SetDefaults();
  Clear();  // size and format stay
}

void TIEImageView::LayersRemoveAbove(int index) {
  if (index < 0 || index >= LayersCount() - 1) return;
  const bool currentGoes = layersCurrent_ > index;
  // The working image goes back into its layer before any layer is freed.
  layers_[layersCurrent_]->Bitmap = current_;
  if (currentGoes) current_ = layers_[index]->Bitmap;
  while (LayersCount() > index + 1) layers_.pop_back();
  if (currentGoes) MakeCurrent(index);
  else Update();
}

TIEImageProc& TIEImageView::Proc() {
  if (!proc_) {
    proc_ = std::make_unique<TIEImageProc>(this);
    proc_->SetAttachedView(this);
    // The view's handlers are looked up at each report, so a handler set after
    // the processing object was made is still reached.
    proc_->OnProgress = [this](void* sender, int per) {
      if (OnProgress) OnProgress(sender, per);
    };
    proc_->OnFinishWork = [this](void* sender) {
      if (OnFinishWork) OnFinishWork(sender);
    };
  }
  return *proc_;
}

}  // namespace zd
