// The conversion: six layers are copied from the photo in layer 0 and each gets
// its own chain of filters, blend operation and opacity. Every copy is taken
// while layer 0 is current, so each layer starts from the (possibly enhanced)
// photo and never from another layer. While it runs, the processing object's
// progress handler is wrapped so that a caller can also follow the whole run.
// Since every layer depends only on the photo, the six chains of filters can
// also run at the same time on several threads, with the same result.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/for_each_on_threads.h"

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

using TFilter = std::function<void(TIEImageProc&)>;

// One layer made from the photo: its filters with their progress weights (about
// their share of the run's time on a large photo), then its blend and opacity.
struct TLayerChain {
  std::vector<std::pair<TFilter, int>> filters;
  TIERenderOperation operation = ielNormal;
  int transparency = 255;
};

std::vector<TLayerChain> LayerChains(const ConversionOptions& options) {
  const int window = options.outlineWindowSize;
  std::vector<TLayerChain> chains(6);
  // 1: black-and-white shading, thresholded at the photo's mean grey.
  chains[0].filters = {{[](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }, 7}};
  // 2: ink outline: local threshold, specks removed, back to colour so that its
  // darken blend can act.
  chains[1].filters = {{[window](TIEImageProc& p) { p.ConvertToBWLocalThreshold(window, ietMean, 4); }, 9},
                       {[](TIEImageProc& p) { p.RemoveNoise(10, false); }, 30},
                       {[](TIEImageProc& p) { p.ConvertTo24Bit(); }, 2}};
  chains[1].operation = ielMIN;
  // 3: the colour photo as it is.
  chains[2].operation = ielMIN;
  // 4: greyscale photo.
  chains[3].filters = {{[](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); }, 12}};
  chains[3].operation = ielMIN;
  // 5: airbrush tone: stronger contrast, softened, half opaque.
  chains[4].filters = {{[](TIEImageProc& p) { p.Contrast(35.0); }, 6}, {[](TIEImageProc& p) { p.Blur(3.0); }, 13}};
  chains[4].operation = ielMIN;
  chains[4].transparency = 128;
  // 6: cartoon colours: softened, then four flat colours. Stays current.
  chains[5].filters = {{[](TIEImageProc& p) { p.Blur(2.0); }, 13},
                       {[](TIEImageProc& p) { p.ConvertTo(4, ieOrdered); }, 8}};
  chains[5].operation = ielMIN;
  return chains;
}

constexpr int kEnhanceWeight = 75;

// A view over one given bitmap, so that a processing object of its own can
// work on one layer while other threads work on the others.
class TLayerBitmapView : public TIEView {
 public:
  explicit TLayerBitmapView(TIEBitmap* bitmap) : bitmap_(bitmap) {}
  TIEBitmap* IEBitmap() override { return bitmap_; }

 private:
  TIEBitmap* bitmap_;
};

// The overall progress of chains that run at the same time: each reports the
// percentage of its current filter; the sum over all filters, weighted, rises.
class ParallelProgress {
 public:
  ParallelProgress(std::function<void(int)> report, int64_t done, int64_t total)
      : report_(std::move(report)),
        done_(done),
        total_(total),
        last_(done > 0 ? static_cast<int>(done * 100 / total) : -1) {}
  // Filter of weight `weight` at `per` percent; `finished` adds it for good.
  void Update(int64_t& chainPartial, int weight, int per, bool finished) {
    std::lock_guard lock(mutex_);
    per = per < 0 ? 0 : (per > 100 ? 100 : per);
    partial_ -= chainPartial;
    chainPartial = finished ? 0 : int64_t{weight} * per;
    partial_ += chainPartial;
    if (finished) done_ += weight;
    if (!report_) return;
    const int overall = static_cast<int>((done_ * 100 + partial_) / total_);
    if (overall > last_) {
      last_ = overall;
      report_(overall);
    }
  }

 private:
  std::mutex mutex_;
  std::function<void(int)> report_;
  int64_t done_, total_, partial_ = 0;
  int last_;  // the last percentage reported (the enhancement's, when it ran)
};

void RunChainsInParallel(TIEImageView& view, const std::vector<TLayerChain>& chains, const std::vector<int>& layers,
                         const ConversionOptions& options, int64_t doneWeight, int64_t totalWeight) {
  ParallelProgress progress(options.onOverallProgress, doneWeight, totalWeight);
  std::mutex errorMutex;
  std::exception_ptr error;
  ForEachOnThreads(chains.size(), options.threads, [&](size_t c) {
    try {
      TLayerBitmapView layerView(view.Layers(layers[c]).Bitmap);
      TIEImageProc proc;
      proc.SetAttachedView(&layerView);
      int64_t partial = 0;
      for (const auto& [filter, weight] : chains[c].filters) {
        const int w = weight;
        proc.OnProgress = [&progress, &partial, w](void*, int per) { progress.Update(partial, w, per, false); };
        filter(proc);
        progress.Update(partial, w, 100, true);
      }
    } catch (...) {
      std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
}

}  // namespace

void ConvertPhoto(TIEImageView& view, const ConversionOptions& options) {
  if (view.LayersCount() != 1)
    throw std::logic_error("the conversion needs a stack that holds only the photo");

  const std::vector<TLayerChain> chains = LayerChains(options);
  if (options.threads > 1) {
    int64_t total = options.autoEnhance ? kEnhanceWeight : 0, done = 0;
    for (const TLayerChain& chain : chains)
      for (const auto& filter : chain.filters) total += filter.second;
    if (options.autoEnhance) {
      TIEImageProc& proc = view.Proc();
      view.SetLayersCurrent(clPhoto);
      proc.AutoImageEnhance3(0.35, 80);
      done = kEnhanceWeight;
      if (options.onOverallProgress) options.onOverallProgress(static_cast<int>(done * 100 / total));
    }
    // The layers are made in order, as below; then their filters run at once.
    std::vector<int> layers;
    for (const TLayerChain& chain : chains) {
      const int layer = CopyPhoto(view);
      view.Layers(layer).Operation = chain.operation;
      view.Layers(layer).Transparency = chain.transparency;
      layers.push_back(layer);
    }
    RunChainsInParallel(view, chains, layers, options, done, total);
    view.Update();
    return;
  }

  TIEImageProc& proc = view.Proc();
  // Weights of the filters in the order they run (enhancement first, if any).
  std::vector<int> weights;
  if (options.autoEnhance) weights.push_back(kEnhanceWeight);
  for (const TLayerChain& chain : chains)
    for (const auto& filter : chain.filters) weights.push_back(filter.second);
  OverallProgress progress(proc, options, std::move(weights));
  // Runs one filter on the current layer and counts it for the overall progress.
  auto run = [&](const TFilter& filter) {
    filter(proc);
    progress.Step();
  };

  if (options.autoEnhance) run([](TIEImageProc& p) { p.AutoImageEnhance3(0.35, 80); });
  for (const TLayerChain& chain : chains) {
    const int layer = CopyPhoto(view);
    for (const auto& filter : chain.filters) run(filter.first);
    view.Layers(layer).Operation = chain.operation;
    view.Layers(layer).Transparency = chain.transparency;
  }
  view.Update();
}

}  // namespace zd
