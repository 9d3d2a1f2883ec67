// TIEView: the part of an image view that attached components rely on. Components
// register for two notices: the current bitmap changed, and the view is going
// away. Handlers are called on a copy of the registration list, so a handler may
// remove itself (or another) while the notice is being delivered.
#include "processing/ieview.h"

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

}  // namespace zd
