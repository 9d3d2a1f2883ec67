// Start Conversion, the styles, the opacity track bar and Revert.
//
// The conversion of a 12-megapixel photo takes about a second, so it runs on a
// worker thread (with the six layers' filters on all cores) while the window
// keeps painting and answering: the view is frozen (it shows its last picture
// and reads no layer while the worker changes the stack), commands wait, and
// the progress comes back to the window's thread as queued calls. Closing the
// window meanwhile is safe: the window writes its settings and hides, and the
// worker is joined before the view it works on goes. A conversion that fails
// puts the photo back as it was opened, with the controls of the image-opened
// state, and shows the error.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

#include "app/unit1.h"
#include "app/wait_cursor.h"

namespace zd {

void TForm1::PlaceProgressPanel() {
  // Over the client area: horizontally centred, its top just above the middle.
  const int left = (width() - ProgressPanel->width()) / 2;
  const int top = (height() - 18) / 2;
  ProgressPanel->move(left, top);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A window resized during a run keeps the panel in its place over it.
  if (!ProgressPanel->isHidden()) PlaceProgressPanel();
}

void TForm1::StartButtonClick() {
  // Only a stack that holds just the photo is converted: never a second run on
  // top of a partial or finished one.
  TIEImageView& view = imageView1_->View();
  if (phase_ != TPhase::Opened || view.LayersCount() != 1) return;

  // An enhancement changes the photo itself: it is kept to be put back should
  // the conversion fail.
  if (AutoEnhance->isChecked()) photoBeforeConversion_ = std::make_unique<TIEBitmap>(*view.IEBitmap());

  ConversionOptions options;
  options.autoEnhance = AutoEnhance->isChecked();
  options.outlineWindowSize = outlineWindowSize_;
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.onOverallProgress = [this](int percent) { ConversionProgress(percent); };

  PlaceProgressPanel();
  sProgressBar1->setValue(0);
  sProgressBar1->show();
  ProgressPanel->show();
  ProgressPanel->raise();
  ApplyPhase(TPhase::Converting);

  // The bar follows the whole run only, not the filters' own percentages.
  savedProgress_ = std::move(view.OnProgress);
  view.OnProgress = nullptr;
  imageView1_->SetFrozen(true);
  try {
    worker_ = std::thread([this, &view, options] {
      std::exception_ptr error;
      try {
        ConvertPhoto(view, options);
      } catch (...) {
        error = std::current_exception();
      }
      QMetaObject::invokeMethod(this, [this, error] { FinishConversion(error); }, Qt::QueuedConnection);
    });
  } catch (...) {
    FinishConversion(std::current_exception());  // no thread: the run never started
  }
}

void TForm1::ConversionProgress(int percent) { imageView1_->ReportProgress(percent); }

void TForm1::FinishConversion(std::exception_ptr error) {
  if (worker_.joinable()) worker_.join();
  TIEImageView& view = imageView1_->View();
  view.OnProgress = std::move(savedProgress_);
  imageView1_->SetFrozen(false);
  sProgressBar1->setValue(0);
  sProgressBar1->hide();
  if (error) {
    // Back to the photo as it was opened: the core has already removed the
    // layers the run added; an enhancement it made to layer 0 goes too.
    if (photoBeforeConversion_) view.IEBitmap()->Assign(*photoBeforeConversion_);
    photoBeforeConversion_.reset();
    view.Update();
    ApplyPhase(TPhase::Opened);
    ProgressPanel->hide();
    emit ConversionFinished();
    Run([error] { std::rethrow_exception(error); });
    return;
  }
  photoBeforeConversion_.reset();
  ApplyPhase(TPhase::Converted);
  Run([this] { ColourComboChange(); });
  ProgressPanel->hide();
  emit ConversionFinished();
}

void TForm1::ColourComboChange() {
  zd::ColourComboChange(imageView1_->View(), trackBar_, ColourCombo->currentIndex());
  SyncTrackBar();
}

void TForm1::OpacityTrackBarChange(int position) {
  trackBar_.SetPosition(position);
  SyncTrackBar();
}

void TForm1::RevertButtonClick() {
  if (fileName_.empty()) return;
  {
    TWaitCursor wait;
    Revert(imageView1_->View(), imageView1_->IO(), fileName_, trackBar_, ColourCombo->currentIndex());
  }
  imageView1_->setFocus();
  sProgressBar1->setValue(0);
  ApplyPhase(TPhase::Opened);
}

}  // namespace zd
