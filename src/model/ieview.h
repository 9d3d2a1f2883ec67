// TIEView: what the processing object and the file component need of a view.
// It hands out its current bitmap, tells registered components when that bitmap
// changes and when the view goes away, repaints (Update) and carries the progress
// and finish handlers that its processing object reports through.
// TIEViewAttachment is a component's side of that link.
#pragma once

#include <functional>
#include <map>

#include "model/iebitmap.h"

namespace zd {

using TIEProgressEvent = std::function<void(void* sender, int per)>;
using TNotifyEvent = std::function<void(void* sender)>;

class TIEView {
 public:
  TIEView();
  virtual ~TIEView();
  TIEView(const TIEView&) = delete;
  TIEView& operator=(const TIEView&) = delete;

  // The bitmap every operation of an attached component acts on.
  virtual TIEBitmap* IEBitmap() = 0;

  // Repaints and fires the image-change event.
  virtual void Update();
  void ImageChange() {
    if (OnImageChange) OnImageChange(this);
  }

  // Bitmap-change notification: handlers run whenever the current bitmap changes.
  int RegisterBitmapChangeEvent(std::function<void()> handler);
  void RemoveBitmapChangeEvent(int handle);
  void CallBitmapChangeEvents();
  // Destruction notice: handlers run from the destructor.
  int RegisterDestroyEvent(std::function<void()> handler);
  void RemoveDestroyEvent(int handle);

  TColor Background() const { return background_; }
  void SetBackground(TColor c) { background_ = c; }
  int DpiX() const { return dpiX_; }
  int DpiY() const { return dpiY_; }
  void SetDpiX(int v) { dpiX_ = v; }
  void SetDpiY(int v) { dpiY_ = v; }

  // Number of repaints so far (the window uses it to know when to draw again).
  int UpdateCount() const { return updateCount_; }

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TNotifyEvent OnImageChange;

 private:
  int nextHandle_ = 1;
  std::map<int, std::function<void()>> bitmapChange_;
  std::map<int, std::function<void()>> destroyed_;
  TColor background_ = clGray;
  int dpiX_ = 300, dpiY_ = 300;
  int updateCount_ = 0;
};

// A component's link to the view it works for: it follows the view's current
// bitmap (the current layer) and lets go of the view when the view goes away.
// OnBitmap runs with the bitmap the component is to use from now on: the view's
// current bitmap after Attach and after each change of it, null after Detach or
// when the view is destroyed.
class TIEViewAttachment {
 public:
  TIEViewAttachment() = default;
  ~TIEViewAttachment() { Detach(); }
  TIEViewAttachment(const TIEViewAttachment&) = delete;
  TIEViewAttachment& operator=(const TIEViewAttachment&) = delete;

  // Attaches to view, or detaches when view is null.
  void Attach(TIEView* view);
  void Detach();
  TIEView* View() const { return view_; }

  std::function<void(TIEBitmap*)> OnBitmap;

 private:
  void Release();  // drops the registrations without telling OnBitmap
  void Tell(TIEBitmap* bitmap) {
    if (OnBitmap) OnBitmap(bitmap);
  }

  TIEView* view_ = nullptr;
  int bitmapChangeHandle_ = 0;
  int destroyHandle_ = 0;
};

}  // namespace zd
