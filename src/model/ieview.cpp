// TIEView: the part of an image view that attached components rely on. Components
// register for two notices: the current bitmap changed, and the view is going
// away. Handlers are called on a copy of the registration list, so a handler may
// remove itself (or another) while the notice is being delivered.
#include "model/ieview.h"

namespace zd {

TIEView::TIEView() = default;

TIEView::~TIEView() {
  auto handlers = destroyed_;
  destroyed_.clear();
  for (auto& [handle, fn] : handlers) {
    if (fn) fn();
  }
}

void TIEView::Update() {
  ++updateCount_;
  ImageChange();
}

int TIEView::RegisterBitmapChangeEvent(std::function<void()> handler) {
  const int handle = nextHandle_++;
  bitmapChange_.emplace(handle, std::move(handler));
  return handle;
}

void TIEView::RemoveBitmapChangeEvent(int handle) { bitmapChange_.erase(handle); }

void TIEView::CallBitmapChangeEvents() {
  auto handlers = bitmapChange_;
  for (auto& [handle, fn] : handlers) {
    // A handler run earlier in this round may have removed a later one.
    if (fn && bitmapChange_.count(handle)) fn();
  }
}

int TIEView::RegisterDestroyEvent(std::function<void()> handler) {
  const int handle = nextHandle_++;
  destroyed_.emplace(handle, std::move(handler));
  return handle;
}

void TIEView::RemoveDestroyEvent(int handle) { destroyed_.erase(handle); }

void TIEViewAttachment::Attach(TIEView* view) {
  if (!view) {
    Detach();
    return;
  }
  Release();
  view_ = view;
  destroyHandle_ = view_->RegisterDestroyEvent([this] {
    // The view and its bitmaps are going away: keep nothing of them.
    view_ = nullptr;
    bitmapChangeHandle_ = destroyHandle_ = 0;
    Tell(nullptr);
  });
  bitmapChangeHandle_ = view_->RegisterBitmapChangeEvent([this] {
    if (view_) Tell(view_->IEBitmap());
  });
  Tell(view_->IEBitmap());
}

void TIEViewAttachment::Detach() {
  if (!view_) return;
  Release();
  Tell(nullptr);
}

void TIEViewAttachment::Release() {
  if (!view_) return;
  view_->RemoveBitmapChangeEvent(bitmapChangeHandle_);
  view_->RemoveDestroyEvent(destroyHandle_);
  bitmapChangeHandle_ = destroyHandle_ = 0;
  view_ = nullptr;
}

}  // namespace zd
