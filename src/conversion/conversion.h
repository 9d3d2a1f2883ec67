// The comic conversion and its styles, and the steps that bring a photo in and
// the picture out. OpenPhoto makes a photo file the single layer 0 of a view;
// ConvertPhoto turns a view that holds the
// photo as its single layer 0 into the seven-layer stack (photo, black-and-white
// shading, ink outline, colour photo, greyscale photo, airbrush tone, cartoon
// colours); ColourComboChange applies one of the thirteen styles to that stack,
// the opacity track bar tunes the colour layers, Revert throws the conversion
// away, and the off-screen view flattens the picture that leaves the program
// (Save, Print, Copy, the command-line tool) and saves it. The window's handlers
// only call these and set their controls, so each rule lives here once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/ieimageio.h"
#include "layers/ieimageview.h"

namespace zd {

// ---- conversion --------------------------------------------------------------

// The window size of the outline's local threshold for a photo: its longer side
// div 55, limited to 0..100.
int OutlineWindowSize(int width, int height);

// Layer roles of a converted stack, from the bottom: the photo, the black-and-
// white shading, the ink outline, the colour photo, the greyscale photo, the
// airbrush tone and the cartoon colours.
enum TLayerRole : int { lrPhoto = 0, lrShading, lrOutline, lrColourPhoto, lrGreyscale, lrAirbrush, lrCartoon };
inline constexpr int kConvertedLayerCount = 7;

struct ConversionOptions {
  bool autoEnhance = false;  // enhance layer 0 before anything is copied from it
  int outlineWindowSize = 0;
  // Progress of the whole conversion, 0..100, rising across all of its filters.
  // With several threads it may be called from any of them, one call at a time.
  std::function<void(int percent)> onOverallProgress;
  // Threads for the six layers' chains of filters. With one, the chains run one
  // after another on the caller's thread and each filter also reports its own
  // 0..100 through the view's OnProgress and its end through OnFinishWork; with
  // more, the chains run at the same time and only the enhancement (on the
  // caller's thread) reaches the view's handlers. The layers come out the same.
  int threads = 1;
  // The colour layer (3) wraps the photo's own rows instead of holding a copy,
  // when they lie as a layer's would. Only for a caller that changes no
  // layer's pixels afterwards and keeps the photo as long as the layers (a
  // batch conversion): turning or flipping one would change the other.
  bool colourLayerSharesPhoto = false;
};

// Builds layers 1 to 6 from layer 0, each from a fresh copy of the (possibly
// enhanced) photo, with their filters, blend operations and opacities; layer 6
// is current afterwards and the view is repainted. Precondition: the stack holds
// only the photo. A run that fails (out of memory) removes the layers it added
// and raises the error.
void ConvertPhoto(TIEImageView& view, const ConversionOptions& options);

// True for a stack as ConvertPhoto leaves it: exactly seven layers.
bool IsConvertedStack(TIEImageView& view);

// ---- styles ------------------------------------------------------------------

inline constexpr int kStyleCount = 13;

// One row of the style table: what a style does to layers 2 to 6.
struct TStyle {
  const char* Caption;
  TIERenderOperation OutlineOperation;  // layer 2's blend operation
  bool Visible[5];                      // layers 2, 3, 4, 5, 6
  int ColourLayer;                      // the layer made current last
  int Opacity;                          // -1: no colour layer, track bar hidden
};

// The style at index 0..12 (out-of-range indices: an EListError).
const TStyle& StyleAt(int index);
const char* StyleCaption(int index);
// "3" or "Cartoon Colours" (caption case-insensitive, surrounding blanks
// ignored) to 3; nullopt for anything else.
std::optional<int> StyleIndexFromText(std::string_view text);

// The opacity track bar and its "Opacity :" label, as a model that the window
// binds its controls to and that the command-line tool uses without a window.
class TOpacityTrackBar {
 public:
  static constexpr int kMin = 0;
  static constexpr int kMax = 255;

  int Position() const { return position_; }
  // Clamps to kMin..kMax; runs OnChange when the position actually changes,
  // whether the user moved the bar or code set it.
  void SetPosition(int value);

  bool Visible() const { return visible_; }  // the bar and its label together
  void SetVisible(bool value) { visible_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }

  std::function<void()> OnChange;

 private:
  int position_ = kMax;
  bool visible_ = false;
  bool enabled_ = false;
};

// Makes every change of the track bar's position run OpacityTrackBarChange on
// view. Both must outlive the binding.
void BindOpacityTrackBar(TIEImageView& view, TOpacityTrackBar& trackBar);

// Applies style styleIndex to a converted stack: layer 2's blend operation, the
// visibility of layers 2 to 6, the colour layer's opacity and the track bar's
// position and visibility; repaints. Does nothing on any other stack.
void ColourComboChange(TIEImageView& view, TOpacityTrackBar& trackBar, int styleIndex);

// Gives layers 3 to 6 the track bar's position as opacity, making each current
// in turn (layer 6 stays current); repaints. Does nothing unless converted.
void OpacityTrackBarChange(TIEImageView& view, TOpacityTrackBar& trackBar);

// The track-bar position that Revert restores for a style, or nullopt when
// Revert leaves the bar where it is.
std::optional<int> RevertTrackBarPosition(int styleIndex);

// Throws the conversion away and reloads the photo at path (the file last
// opened) through io, the view's file component. The file is decoded first; only
// then is the style's track-bar position restored (a change still acts on the
// stack about to go), the stack cleared to layer 0 and the photo put in, and the
// track bar disabled. A file that cannot be read raises EIEFileError and leaves
// the stack and the track bar as they were.
void Revert(TIEImageView& view, TIEImageIO& io, const std::string& path, TOpacityTrackBar& trackBar,
            int styleIndex);

// ---- the photo that comes in and the picture that leaves ------------------------

// Open: the photo at path becomes the single layer 0 of view, through io (the
// view's file component, attached to it). The file is decoded first; only then
// is the stack cleared to layer 0 and the photo put in, with its resolution, and
// the view repainted. A file that cannot be read raises EIEFileError and leaves
// the picture, the layers and the caller's outline window size as they were.
// Returns the outline window size for the photo.
int OpenPhoto(TIEImageView& view, TIEImageIO& io, const std::string& path);

// Draws every visible layer of view over white into offscreen's image: clears
// offscreen (whose background must be white), sets view's background to white
// while it draws, then back to what it was, and repaints offscreen.
void Flatten(TIEImageView& view, TIEImageView& offscreen);

// For a caller that needs only the flattened picture from here on (the batch
// tool): frees the pixels of the hidden layers above layer 0 that lie exactly
// over it, so that flattening takes their memory rather than fresh memory. The
// flattened picture stays the same: hidden layers draw nothing, and layer 0
// still gives the picture its extent.
void ReleaseHiddenLayers(TIEImageView& view);

// The hidden second view that receives the flattened picture for Save, Print and
// Copy, with its file component (whose Params are the save parameters) and its
// processing object (which copies to the clipboard).
class TOffscreenView {
 public:
  TOffscreenView();  // white background, file component attached
  TOffscreenView(const TOffscreenView&) = delete;
  TOffscreenView& operator=(const TOffscreenView&) = delete;

  // Every visible layer of view over white becomes the off-screen picture.
  void Flatten(TIEImageView& view);
  // Save: resets the image information of the save parameters and writes the
  // off-screen picture to path, the format following its extension. A failed
  // save raises EIEFileError and leaves an existing file as it was.
  void SaveToFile(const std::string& path);
  // The same, short of the last step: the file is in place after Commit.
  TPendingFile SaveToFileUncommitted(const std::string& path);

  TIEImageView& View() { return view_; }
  TIEImageIO& IO() { return io_; }
  TIEBitmap& Picture() { return *view_.IEBitmap(); }

 private:
  TIEImageView view_;
  TIEImageIO io_;
};

}  // namespace zd
