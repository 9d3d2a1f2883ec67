// The control states of the main window, one row per control and one column
// per phase: start-up, image opened (also after Revert), converting and
// converted. Open, Start and Revert move between the phases; nothing else sets
// these controls. Save, Print, Copy and the menu's rotate and flip need a
// picture, and wait while a conversion builds the layers.
#include <QCheckBox>
#include <QComboBox>
#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include "app/unit1.h"

namespace zd {

namespace {

struct TControlStates {
  bool file;             // Save, Print, Copy, and rotate and flip in the menu
  bool zoom;             // In, Out, 100%, Fit
  bool start;            // Start Conversion
  const char* startCaption;
  bool revert;
  bool autoEnhance;
  bool styles;           // the style selector
  bool opacity;          // "Opacity :" and the track bar (enabled; visibility is the style's)
  bool view;
};

//                                    file   zoom   start  caption              revert auto   styles opacity view
constexpr TControlStates kStartUp    = {false, false, false, "Start Conversion", false, false, false, false, false};
constexpr TControlStates kOpened     = {true,  true,  true,  "Start Conversion", false, true,  false, false, true};
constexpr TControlStates kConverting = {false, true,  true,  "Converting ...",   false, true,  false, false, true};
constexpr TControlStates kConverted  = {true,  true,  false, "Conversion Done",  true,  false, true,  true,  true};

const TControlStates& StatesOf(TPhase phase) {
  switch (phase) {
    case TPhase::StartUp: return kStartUp;
    case TPhase::Opened: return kOpened;
    case TPhase::Converting: return kConverting;
    case TPhase::Converted: return kConverted;
  }
  return kStartUp;
}

}  // namespace

void TForm1::ApplyPhase(TPhase phase) {
  const TControlStates& s = StatesOf(phase);
  phase_ = phase;
  OpenButton->setEnabled(true);
  for (QToolButton* b : {SaveButton, PrintButton, CopyButton}) b->setEnabled(s.file);
  for (QAction* a : {Rotate90cw, Rotate90ccw, Rotate180, FlipHorizontal, FlipVertical}) a->setEnabled(s.file);
  for (QToolButton* b : {ZoomInButton, ZoomOutButton, Zoom100Button, ZoomFitButton}) b->setEnabled(s.zoom);
  StartButton->setEnabled(s.start);
  StartButton->setText(s.startCaption);
  StartButton->setAccessibleName(s.startCaption);
  RevertButton->setEnabled(s.revert);
  AutoEnhance->setEnabled(s.autoEnhance);
  ColourCombo->setEnabled(s.styles);
  trackBar_.SetEnabled(s.opacity);
  if (phase == TPhase::StartUp) trackBar_.SetVisible(false);
  imageView1_->setEnabled(s.view);
  SyncTrackBar();
}

void TForm1::SyncTrackBar() {
  const QSignalBlocker quiet(OpacityTrackBar);
  OpacityTrackBar->setValue(trackBar_.Position());
  OpacityTrackBar->setEnabled(trackBar_.Enabled());
  OpacityText->setEnabled(trackBar_.Enabled());
  OpacityTrackBar->setVisible(trackBar_.Visible());
  OpacityText->setVisible(trackBar_.Visible());
}

}  // namespace zd
