// LayersDrawTo: flattens the layer stack into one 24-bit picture. The picture
// covers every layer, hidden ones included, so that switching a layer off never
// changes the size of what is saved; layers at negative positions shift the
// whole picture right and down. Visible layers are drawn at 100 % from layer 0
// upwards, each combined with what lies beneath it.
#include <algorithm>
#include <vector>

#include "layers/ieimageview.h"
#include "layers/render_plan.h"

namespace zd {

namespace {
// Bytes of picture rows drawn together: small enough to stay in the cache.
constexpr int kBandBytes = 192 * 1024;
}  // namespace

void TIEImageView::LayersDrawTo(TIEBitmap& dest) {
  // Extent of the stack, and the shift (a, b) that brings negative positions to 0.
  TIELayer& bottom = *layers_[0];
  int right = bottom.PosX + bottom.Width();
  int lower = bottom.PosY + bottom.Height();
  int a = 0, b = 0;
  for (auto& layer : layers_) {
    right = std::max(right, layer->PosX + layer->Width());
    lower = std::max(lower, layer->PosY + layer->Height());
    if (layer->PosX < 0) a = std::max(a, -layer->PosX);
    if (layer->PosY < 0) b = std::max(b, -layer->PosY);
  }
  const int newWidth = right + a;
  const int newHeight = lower + b;

  // The destination keeps its pixels at the top left; what it gains takes the
  // background colour (and 255 in an alpha channel). A destination without
  // pixels, or in another format, is first made a 24-bit picture.
  bool fill = false;  // a new picture starts as the background, unless covered at once
  if (dest.IsEmpty()) {
    if (newWidth <= 0 || newHeight <= 0) return;
    // Every pixel is then set: by the background fill or by the bottom layer.
    if (!dest.AllocateForWriting(newWidth, newHeight, ie24RGB)) return;
    fill = true;
  } else {
    if (dest.PixelFormat() != ie24RGB) dest.SetPixelFormat(ie24RGB);
    dest.Resize(newWidth, newHeight, Background(), 255, iehLeft, ievTop);
  }

  // Every drawn layer is prepared once; then the picture is drawn in bands of
  // rows that stay in the cache while each layer, in order, is combined into them.
  std::vector<RenderPlan> plans;
  plans.reserve(layers_.size());
  for (auto& layer : layers_) {
    if (!layer->Visible) continue;
    const int w = layer->Width(), h = layer->Height();
    if (w < MinBitmapSize && h < MinBitmapSize) continue;
    plans.emplace_back();
    if (!plans.back().Prepare(*layer->Bitmap, dest, layer->PosX + a, layer->PosY + b, w, h, 0, 0, w,
                              h, EnableAlphaChannel, layer->Transparency, layer->Operation,
                              std::nullopt))
      plans.pop_back();
  }
  // A layer that an opaque normal layer further up covers completely cannot
  // show; leaving it out changes no pixel.
  std::vector<RenderPlan> shown;
  shown.reserve(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    bool hidden = false;
    for (size_t j = i + 1; j < plans.size() && !hidden; ++j)
      hidden = plans[j].Overwrites() && plans[i].CoveredBy(plans[j]);
    if (!hidden) shown.push_back(std::move(plans[i]));
  }
  plans.swap(shown);
  const int width = dest.Width(), height = dest.Height();
  // The background only shows where the bottom drawn layer does not set every
  // pixel (a photo drawn whole at full opacity does).
  if (fill && !(!plans.empty() && plans.front().Overwrites() && plans.front().x1 == 0 &&
                plans.front().y1 == 0 && plans.front().x2 == width - 1 && plans.front().y2 == height - 1))
    dest.Fill(Background());
  if (plans.empty()) return;
  const int band = std::max(1, kBandBytes / std::max(1, 3 * width));
  for (int top = 0; top < height; top += band) {
    const int last = std::min(height, top + band) - 1;
    for (RenderPlan& plan : plans) plan.DrawRows(top, last);
  }
}

}  // namespace zd
