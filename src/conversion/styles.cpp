// The thirteen styles of a converted stack and the opacity track bar. A style
// picks which of layers 2 to 6 take part in the picture, whether the outline
// darkens the shading (MIN) or covers it (Normal), and the opacity of the one
// colour layer it shows. The track bar then gives all colour layers its value.
#include <cctype>
#include <stdexcept>
#include <string>

#include "conversion/conversion.h"

namespace zd {

namespace {

constexpr bool S = true;   // shown
constexpr bool H = false;  // hidden

// Indexed by style; pairs differ only in the outline's blend operation.
constexpr TStyle kStyles[kStyleCount] = {
    //  caption                 layer 2   2  3  4  5  6  current opacity
    {"Original Zintar Style", ielMIN, {S, H, H, H, H}, 2, -1},
    {"Outline Only", ielNormal, {S, H, H, H, H}, 2, -1},
    {"Shading Only", ielMIN, {H, H, H, H, H}, 2, -1},
    {"Cartoon Colours", ielMIN, {S, H, H, H, S}, 6, 255},
    {"Cartoon Outline", ielNormal, {S, H, H, H, S}, 6, 255},
    {"Photo Greyscale", ielMIN, {S, H, S, H, H}, 4, 255},
    {"Greyscale Outline", ielNormal, {S, H, S, H, H}, 4, 255},
    {"Pale Colour Wash", ielMIN, {S, S, H, H, H}, 3, 100},
    {"Pale Wash Outline", ielNormal, {S, S, H, H, H}, 3, 100},
    {"Vivid Airbrush", ielMIN, {S, H, H, S, H}, 5, 128},
    {"Airbrush Outline", ielNormal, {S, H, H, S, H}, 5, 128},
    {"Photo Overlay", ielMIN, {S, S, H, H, H}, 3, 255},
    {"Photo Outline", ielNormal, {S, S, H, H, H}, 3, 255},
};

std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

void SetVisible(TIEImageView& view, int layer, const TStyle& style) {
  view.Layers(layer).Visible = style.Visible[layer - lrOutline];
}

}  // namespace

const TStyle& StyleAt(int index) {
  if (index < 0 || index >= kStyleCount) throw std::out_of_range("no style " + std::to_string(index));
  return kStyles[index];
}

const char* StyleCaption(int index) { return StyleAt(index).Caption; }

std::optional<int> StyleIndexFromText(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  bool digits = text.size() <= 2;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) {
    const int index = std::stoi(std::string(text));
    if (index < kStyleCount) return index;
    return std::nullopt;
  }
  const std::string wanted = Folded(text);
  for (int i = 0; i < kStyleCount; ++i)
    if (Folded(kStyles[i].Caption) == wanted) return i;
  return std::nullopt;
}

void TOpacityTrackBar::SetPosition(int value) {
  if (value < kMin) value = kMin;
  if (value > kMax) value = kMax;
  if (value == position_) return;
  position_ = value;
  if (OnChange) OnChange();
}

void BindOpacityTrackBar(TIEImageView& view, TOpacityTrackBar& trackBar) {
  trackBar.OnChange = [&view, &trackBar] { OpacityTrackBarChange(view, trackBar); };
}

void ColourComboChange(TIEImageView& view, TOpacityTrackBar& trackBar, int styleIndex) {
  // Layers 2 to 6 exist only on a converted stack; anything else is left alone.
  if (!IsConvertedStack(view) || styleIndex < 0 || styleIndex >= kStyleCount) return;
  const TStyle& style = kStyles[styleIndex];

  view.SetLayersCurrent(lrOutline);
  view.Layers(lrOutline).Operation = style.OutlineOperation;

  if (style.Opacity < 0) {
    for (int layer = lrOutline; layer <= lrCartoon; ++layer) SetVisible(view, layer, style);
    view.Update();
    trackBar.SetVisible(false);
    return;
  }

  if (style.ColourLayer == lrColourPhoto) {
    // The colour photo is made current before the layers above it are hidden.
    SetVisible(view, lrOutline, style);
    SetVisible(view, lrColourPhoto, style);
    view.SetLayersCurrent(lrColourPhoto);
    view.Layers(lrColourPhoto).Transparency = style.Opacity;
    for (int layer = lrGreyscale; layer <= lrCartoon; ++layer) SetVisible(view, layer, style);
  } else {
    for (int layer = lrOutline; layer <= lrCartoon; ++layer) SetVisible(view, layer, style);
    view.SetLayersCurrent(style.ColourLayer);
    view.Layers(style.ColourLayer).Transparency = style.Opacity;
  }
  // A real change of position gives every colour layer the value and leaves
  // layer 6 current; an unchanged one leaves the colour layer current.
  trackBar.SetPosition(style.Opacity);
  trackBar.SetVisible(true);
  view.Update();
}

void OpacityTrackBarChange(TIEImageView& view, TOpacityTrackBar& trackBar) {
  if (!IsConvertedStack(view)) return;
  for (int layer = lrColourPhoto; layer <= lrCartoon; ++layer) {
    view.SetLayersCurrent(layer);
    view.Layers(layer).Transparency = trackBar.Position();
  }
  view.Update();
}

std::optional<int> RevertTrackBarPosition(int styleIndex) {
  switch (styleIndex) {
    case 3: return 255;
    case 4: return 100;
    case 5: return 90;
    case 6: return 255;
    default: return std::nullopt;
  }
}

void Revert(TIEImageView& view, TIEImageIO& io, const std::string& path, TOpacityTrackBar& trackBar,
            int styleIndex) {
  if (io.AttachedView() != &view) throw std::logic_error("Revert needs the view's own file component");
  io.LoadFromFile(path, [&] {
    if (const auto position = RevertTrackBarPosition(styleIndex)) trackBar.SetPosition(*position);
    view.LayersClear();
  });
  trackBar.SetEnabled(false);
}

}  // namespace zd
