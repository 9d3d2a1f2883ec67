// TIEImageView (core): the layer stack of a view. Layer 0 is the bottom; exactly
// one layer is current and its bitmap is the view's working image, on which the
// processing object and the file component act. The compositor flattens the
// visible layers into one 24-bit picture (LayersDrawTo) through the per-layer
// rendering RenderToTIEBitmap, which the on-screen view also uses at its zoom.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "model/iebitmap.h"
#include "processing/ieimageproc.h"
#include "model/ieview.h"

namespace zd {

enum TIERenderOperation : uint8_t { ielNormal = 0, ielMIN = 9 };

// Raised by Layers() for an index outside the stack.
class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// A rectangle with all four edges inclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TIELayer {
 public:
  // JustAssign: adopt templateBitmap itself; otherwise make a new bitmap of its
  // size and format in its location (pixels not copied). Then SetDefaults.
  TIELayer(TIEView* owner, TIEBitmap* templateBitmap, bool justAssign);
  ~TIELayer();
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  void SetDefaults();
  int Width() { return Bitmap->Width(); }
  int Height() { return Bitmap->Height(); }

  TIEBitmap* Bitmap = nullptr;  // owned
  bool Visible = true;
  int Transparency = 255;
  int PosX = 0, PosY = 0;
  TIERenderOperation Operation = ielNormal;
};

class TIEImageView : public TIEView {
 public:
  TIEImageView();  // layer 0 holds an empty 24-bit platform-surface bitmap
  ~TIEImageView() override;

  TIEBitmap* IEBitmap() override { return current_; }
  void Update() override;

  int LayersCount() const { return static_cast<int>(layers_.size()); }
  TIELayer& Layers(int index);  // EListError "List index out of bounds (%d)"
  TIELayer& CurrentLayer() { return *layers_[layersCurrent_]; }
  int LayersCurrent() const { return layersCurrent_; }
  void SetLayersCurrent(int value);
  int LayersAdd();
  int LayersCreateFromSelection();
  // A new top layer with an empty bitmap in the current layer's location, at
  // the current layer's position; the current layer stays current. For a
  // caller that fills the bitmap itself (with Assign, say).
  int LayersAddEmpty();
  void LayersClear();
  // Removes the layers above index (index >= 0), with their bitmaps; the
  // current layer becomes index when it was one of them. Layer 0 always stays.
  void LayersRemoveAbove(int index);
  void Clear();  // fills the current layer with Background and drops its alpha

  // Processing object: created on first use and attached; it reports through
  // the view's OnProgress and OnFinishWork as they are at each report. A file
  // component (fileio) attaches itself with TIEImageIO::SetAttachedView and
  // follows the current layer through the bitmap-change notification.
  TIEImageProc& Proc();

  bool EnableAlphaChannel = true;
  int MinBitmapSize = 2;

  // Flattens every visible layer into dest (ie24RGB), resized to the stack's extent.
  void LayersDrawTo(TIEBitmap& dest);

 private:
  // The layer becomes current, the attached components are told and the view
  // repaints.
  void MakeCurrent(int index);

  std::vector<std::unique_ptr<TIELayer>> layers_;
  int layersCurrent_ = 0;
  TIEBitmap* current_ = nullptr;
  std::unique_ptr<TIEImageProc> proc_;
};

// Draws source (or a rectangle of it) into a rectangle of the 24-bit dest,
// combining each pixel with what is there by the blend operation, the opacity
// and the per-pixel alpha; nearest-neighbour at any scale, limited to updRect.
void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst,
                       int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha, int transparency,
                       TIERenderOperation renderOperation, const std::optional<TRect>& updRect = std::nullopt);

}  // namespace zd
