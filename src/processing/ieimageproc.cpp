// The processing frame. A processor works on one bitmap: the current bitmap of
// the view it is attached to, followed through the view's bitmap-change notice,
// or a bitmap of its own while detached. Before an operation runs, the frame
// checks the bitmap's pixel format against the formats the operation accepts and,
// when allowed, converts it to the first acceptable one of a fixed candidate list.
#include "processing/ieimageproc.h"

#include <array>
#include <initializer_list>

namespace zd {

namespace {

// For each current format, the formats a conversion tries, in order.
const std::array<std::initializer_list<TIEPixelFormat>, 11>& CandidateTable() {
  static const std::array<std::initializer_list<TIEPixelFormat>, 11> table = {{
      /* ienull   */ {},
      /* ie1g     */ {ie8g, ie16g, ie32f, ie24RGB},
      /* ie8p     */ {ie24RGB, ieCMYK, ie48RGB, ieCIELab},
      /* ie8g     */ {ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB},
      /* ie16g    */ {ie32f, ie8g, ie48RGB, ie24RGB, ieCMYK},
      /* ie24RGB  */ {ieCMYK, ieCIELab, ie48RGB, ie8p, ie16g, ie8g},
      /* ie32f    */ {ie16g, ie8g, ie24RGB, ie48RGB, ieCIELab},
      /* ieCMYK   */ {ie24RGB, ie48RGB, ieCIELab, ie8g},
      /* ie48RGB  */ {ie24RGB, ieCMYK, ieCIELab, ie16g},
      /* ieCIELab */ {ie24RGB, ieCMYK, ie48RGB, ie8g},
      /* ie32RGB  */ {ie24RGB, ieCMYK, ie48RGB, ie8g},
  }};
  return table;
}

}  // namespace

TIEClipboard*& DefaultClipboard() {
  static TIEClipboard* clipboard = nullptr;
  return clipboard;
}

TIEImageProc::TIEImageProc(void* owner) : owner_(owner) {
  attachment_.OnBitmap = [this](TIEBitmap* viewBitmap) { Retarget(viewBitmap); };
  Retarget(nullptr);
}

TIEImageProc::~TIEImageProc() {
  // Detaching would hand us a fresh bitmap of our own: drop the link quietly.
  attachment_.OnBitmap = nullptr;
}

void TIEImageProc::SetAttachedView(TIEView* view) { attachment_.Attach(view); }

void TIEImageProc::Retarget(TIEBitmap* viewBitmap) {
  view_ = attachment_.View();
  if (view_) {
    ownBitmap_.reset();
    bitmap_ = viewBitmap;  // null while the view has no current bitmap
    return;
  }
  // Detached, or the view went away: keep nothing of the view's bitmaps.
  if (!ownBitmap_ || bitmap_ != ownBitmap_.get()) ownBitmap_ = std::make_unique<TIEBitmap>();
  bitmap_ = ownBitmap_.get();
}

TIEBitmap* TIEImageProc::ReadSource(TIEBitmap& source) {
  if (!bitmap_ || &source == bitmap_) return bitmap_;
  if (source.PixelFormat() == ie24RGB && !source.HasAlphaChannel() && !source.IsEmpty()) {
    bitmap_->AssignAllButPixels(source);
    if (bitmap_->PixelFormat() == ie24RGB && bitmap_->Width() == source.Width() &&
        bitmap_->Height() == source.Height())
      return &source;
  }
  bitmap_->Assign(source);
  return bitmap_;
}

bool TIEImageProc::CheckFormat(TIEPixelFormatSet allowed) {
  if (!bitmap_) return false;
  if (allowed == 0) return true;
  const TIEPixelFormat current = bitmap_->PixelFormat();
  if (InSet(allowed, current)) return true;
  if (!AutoConvertFormat) return false;
  if (current <= ie32RGB) {
    for (TIEPixelFormat candidate : CandidateTable()[current]) {
      if (InSet(allowed, candidate)) {
        bitmap_->SetPixelFormat(candidate);
        return true;
      }
    }
  }
  for (int f = ie32RGB; f >= ienull; --f) {
    const auto candidate = static_cast<TIEPixelFormat>(f);
    if (InSet(allowed, candidate)) {
      bitmap_->SetPixelFormat(candidate);
      return true;
    }
  }
  return false;
}

bool TIEImageProc::BeginImageProcessing(TIEPixelFormatSet allowed, int& x1, int& y1, int& x2,
                                        int& y2, TIEBitmap*& procBitmap, TIEMask*& mask) {
  if (!CheckFormat(allowed)) return false;
  x1 = 0;
  y1 = 0;
  x2 = bitmap_->Width();
  y2 = bitmap_->Height();
  procBitmap = bitmap_;
  mask = &mask_;
  return true;
}

void TIEImageProc::EndImageProcessing(TIEBitmap* procBitmap, TIEMask* mask) {
  // The work happened in place on the current bitmap: nothing to merge back.
  Update();
}

void TIEImageProc::Update() {
  if (view_) view_->Update();
}

void TIEImageProc::DoProgress(int per) {
  if (OnProgress) OnProgress(this, per);
}

void TIEImageProc::DoFinishWork() {
  DoProgress(100);
  if (OnFinishWork) OnFinishWork(this);
}

}  // namespace zd
