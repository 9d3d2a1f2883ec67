// The conversion: six layers are copied from the photo in layer 0 and each gets
// its own chain of filters, blend operation and opacity. Every copy is taken
// while layer 0 is current, so each layer starts from the (possibly enhanced)
// photo and never from another layer. While it runs, the processing object's
// progress handler is wrapped so that a caller can also follow the whole run.
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "conversion/conversion.h"

namespace zd {

int OutlineWindowSize(int width, int height) {
  const int longer = width > height ? width : height;
  const int size = longer / 55;
  if (size < 0) return 0;
  return size > 100 ? 100 : size;
}

bool IsConvertedStack(TIEImageView& view) { return view.LayersCount() == kConvertedLayerCount; }

namespace {

// Maps the per-filter percentages of the processing object onto one rising
// percentage for the whole run. Each filter counts with its weight, roughly its
// share of the run's time on a large photo, so the bar moves evenly.
class OverallProgress {
 public:
  OverallProgress(TIEImageProc& proc, const ConversionOptions& options, std::vector<int> weights)
      : proc_(proc), saved_(proc.OnProgress), report_(options.onOverallProgress), weights_(std::move(weights)) {
    for (int w : weights_) total_ += w;
    proc_.OnProgress = [this](void* sender, int per) {
      if (saved_) saved_(sender, per);
      if (!report_ || step_ >= weights_.size()) return;
      if (per < 0) per = 0;
      if (per > 100) per = 100;
      const int overall = static_cast<int>((done_ * 100 + int64_t{weights_[step_]} * per) / total_);
      if (overall > last_) {
        last_ = overall;
        report_(overall);
      }
    };
  }
  ~OverallProgress() { proc_.OnProgress = std::move(saved_); }
  OverallProgress(const OverallProgress&) = delete;
  OverallProgress& operator=(const OverallProgress&) = delete;

  // The current filter has finished.
  void Step() {
    if (step_ < weights_.size()) done_ += weights_[step_++];
  }

 private:
  TIEImageProc& proc_;
  TIEProgressEvent saved_;
  std::function<void(int)> report_;
  std::vector<int> weights_;
  int64_t total_ = 0, done_ = 0;
  size_t step_ = 0;
  int last_ = -1;
};

// Copies layer 0 to a new top layer, which becomes current.
int CopyPhoto(TIEImageView& view) {
  view.SetLayersCurrent(clPhoto);
  return view.LayersCreateFromSelection();
}

}  // namespace

void ConvertPhoto(TIEImageView& view, const ConversionOptions& options) {
  if (view.LayersCount() != 1)
    throw std::logic_error("the conversion needs a stack that holds only the photo");

  TIEImageProc& proc = view.Proc();
  // Weights of the filters in the order they run (enhancement first, if any).
  std::vector<int> weights = {7, 9, 30, 2, 12, 6, 13, 13, 8};
  if (options.autoEnhance) weights.insert(weights.begin(), 75);
  OverallProgress progress(proc, options, std::move(weights));
  // Runs one filter on the current layer and counts it for the overall progress.
  auto run = [&](auto&& filter) {
    filter(proc);
    progress.Step();
  };

  if (options.autoEnhance) run([](TIEImageProc& p) { p.AutoImageEnhance3(0.35, 80); });

  // 1: black-and-white shading, thresholded at the photo's mean grey.
  CopyPhoto(view);
  run([](TIEImageProc& p) { p.ConvertToBWThreshold(-1); });

  // 2: ink outline: local threshold, specks removed, back to colour so that its
  // darken blend can act.
  const int outline = CopyPhoto(view);
  run([&](TIEImageProc& p) { p.ConvertToBWLocalThreshold(options.outlineWindowSize, ietMean, 4); });
  run([](TIEImageProc& p) { p.RemoveNoise(10, false); });
  run([](TIEImageProc& p) { p.ConvertTo24Bit(); });
  view.Layers(outline).Operation = ielMIN;

  // 3: the colour photo as it is.
  const int colour = CopyPhoto(view);
  view.Layers(colour).Operation = ielMIN;

  // 4: greyscale photo.
  const int grey = CopyPhoto(view);
  run([](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); });
  view.Layers(grey).Operation = ielMIN;

  // 5: airbrush tone: stronger contrast, softened, half opaque.
  const int airbrush = CopyPhoto(view);
  view.Layers(airbrush).Operation = ielMIN;
  run([](TIEImageProc& p) { p.Contrast(35.0); });
  run([](TIEImageProc& p) { p.Blur(3.0); });
  view.Layers(airbrush).Transparency = 128;

  // 6: cartoon colours: softened, then four flat colours. Stays current.
  const int cartoon = CopyPhoto(view);
  run([](TIEImageProc& p) { p.Blur(2.0); });
  run([](TIEImageProc& p) { p.ConvertTo(4, ieOrdered); });
  view.Layers(cartoon).Operation = ielMIN;

  view.Update();
}

}  // namespace zd
