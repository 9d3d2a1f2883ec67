// The conversion: six layers are copied from the photo in layer 0 and each gets
// its own chain of filters, blend operation and opacity. Every copy is taken
// while layer 0 is current, so each layer starts from the (possibly enhanced)
// photo and never from another layer. While it runs, the processing object's
// progress handler is wrapped so that a caller can also follow the whole run.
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
// percentage for the whole run, each filter counting as an equal share.
class OverallProgress {
 public:
  OverallProgress(TIEImageProc& proc, const ConversionOptions& options, int filterCount)
      : proc_(proc), saved_(proc.OnProgress), report_(options.onOverallProgress), count_(filterCount) {
    proc_.OnProgress = [this](void* sender, int per) {
      if (saved_) saved_(sender, per);
      if (!report_) return;
      if (per < 0) per = 0;
      if (per > 100) per = 100;
      const int overall = (done_ * 100 + per) / count_;
      if (overall > last_) {
        last_ = overall;
        report_(overall);
      }
    };
  }
  ~OverallProgress() { proc_.OnProgress = std::move(saved_); }
  OverallProgress(const OverallProgress&) = delete;
  OverallProgress& operator=(const OverallProgress&) = delete;

  // One filter has finished.
  void Step() { ++done_; }

 private:
  TIEImageProc& proc_;
  TIEProgressEvent saved_;
  std::function<void(int)> report_;
  int count_;
  int done_ = 0;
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
  const int filterCount = (options.autoEnhance ? 1 : 0) + 9;
  OverallProgress progress(proc, options, filterCount);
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
