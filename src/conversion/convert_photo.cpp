// The conversion: six layers are copied from the photo in layer 0 and each gets
// its own chain of filters, blend operation and opacity. Every copy is taken
// while layer 0 is current, so each layer starts from the (possibly enhanced)
// photo and never from another layer. Since every layer depends only on the
// photo, the six chains run as independent tasks, each with a processing object
// of its own on its layer: one after another on one thread, or at the same time
// on several, with the same result. One progress count follows them all.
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

using TFilter = std::function<void(TIEImageProc&)>;

// One step of a chain: what it runs, and the progress weight of each
// operation it finishes, in order (about its time in milliseconds on a
// 12-megapixel photo on one thread). A step that runs two operations in one
// sweep still reports, and counts, each of them.
struct TStep {
  TFilter run;
  std::vector<int> weights;
  int64_t Weight() const {
    int64_t sum = 0;
    for (int w : weights) sum += w;
    return sum;
  }
};

// One layer made from the photo: its filters, then its blend and opacity.
//
// Most chains need no copy of the photo in the layer before their first
// filter. One whose first filter only reads the picture and then replaces it
// with a new one (the black-and-white splits) can run it on the photo's own
// rows: `readsThePhoto`. One whose first filter can read one picture and
// write another reads the photo and writes the layer: `firstFromPhoto`, the
// same filter in that form.
struct TLayerChain {
  std::vector<TStep> filters;
  TIERenderOperation operation = ielNormal;
  int transparency = 255;
  bool readsThePhoto = false;
  std::function<void(TIEImageProc&, TIEBitmap& photo)> firstFromPhoto;

  int64_t Weight() const {
    int64_t sum = 0;
    for (const TStep& step : filters) sum += step.Weight();
    return sum;
  }
};

std::vector<TLayerChain> LayerChains(const ConversionOptions& options) {
  const int window = options.outlineWindowSize;
  std::vector<TLayerChain> chains(6);
  // 1: black-and-white shading, thresholded at the photo's mean grey.
  chains[0].filters = {{[](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }, {8}}};
  chains[0].readsThePhoto = true;
  // 2: ink outline: local threshold, specks removed, back to colour so that its
  // darken blend can act.
  chains[1].filters = {{[window](TIEImageProc& p) { p.ConvertToBWLocalThreshold(window, ietMean, 4); }, {12}},
                       {[](TIEImageProc& p) { p.RemoveNoise(10, false); }, {5}},
                       {[](TIEImageProc& p) { p.ConvertTo24Bit(); }, {5}}};
  chains[1].operation = ielMIN;
  chains[1].readsThePhoto = true;
  // 3: the colour photo as it is.
  chains[2].operation = ielMIN;
  // 4: greyscale photo.
  chains[3].filters = {{[](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); }, {5}}};
  chains[3].firstFromPhoto = [](TIEImageProc& p, TIEBitmap& photo) {
    p.AdjustBrightnessContrastSaturationFrom(photo, 0, 0, -100);
  };
  chains[3].operation = ielMIN;
  // 5: airbrush tone: stronger contrast, softened, half opaque. The two run
  // in one sweep, each row contrasted on its way into the blur.
  chains[4].filters = {{[](TIEImageProc& p) { p.ContrastThenBlur(35.0, 3.0); }, {9, 28}}};
  chains[4].firstFromPhoto = [](TIEImageProc& p, TIEBitmap& photo) { p.ContrastThenBlurFrom(photo, 35.0, 3.0); };
  chains[4].operation = ielMIN;
  chains[4].transparency = 128;
  // 6: cartoon colours: softened, then four flat colours, the colours
  // counted on the softened rows as they are written. Stays current.
  chains[5].filters = {{[](TIEImageProc& p) { p.BlurThenConvertTo(2.0, 4, ieOrdered); }, {20, 27}}};
  chains[5].firstFromPhoto = [](TIEImageProc& p, TIEBitmap& photo) {
    p.BlurThenConvertToFrom(photo, 2.0, 4, ieOrdered);
  };
  chains[5].operation = ielMIN;
  return chains;
}

constexpr int kEnhanceWeight = 135;
// Each copy of the photo into a new layer counts too: on a large photo the six
// copies take a noticeable part of the run.
constexpr int kCopyWeight = 3;

// A view over one given bitmap, so that a processing object of its own can
// work on one layer while other threads work on the others.
class TLayerBitmapView : public TIEView {
 public:
  explicit TLayerBitmapView(TIEBitmap* bitmap) : bitmap_(bitmap) {}
  TIEBitmap* IEBitmap() override { return bitmap_; }

 private:
  TIEBitmap* bitmap_;
};

// The overall progress of the run: every filter reports the percentage of its
// own work; each counts with its weight (about its share of the run's time on
// a large photo), and the weighted sum over all filters rises to 100.
class ConversionProgress {
 public:
  ConversionProgress(std::function<void(int)> report, int64_t total) : report_(std::move(report)), total_(total) {}
  // Filter of weight `weight` at `per` percent; `finished` counts it for good.
  // `partial` is what the reporting chain's running filter has counted so far.
  void Update(int64_t& partial, int weight, int per, bool finished) {
    std::lock_guard lock(mutex_);
    per = per < 0 ? 0 : (per > 100 ? 100 : per);
    partial_ -= partial;
    partial = finished ? 0 : int64_t{weight} * per;
    partial_ += partial;
    if (finished) done_ += weight;
    if (!report_ || total_ <= 0) return;
    const int overall = static_cast<int>((done_ * 100 + partial_) / total_);
    if (overall > last_) {
      last_ = overall;
      report_(overall);
    }
  }

 private:
  std::mutex mutex_;
  std::function<void(int)> report_;
  int64_t total_, done_ = 0, partial_ = 0;
  int last_ = -1;
};

// The photo's rows as one block, top row first, when a chain may read them
// directly: a 24-bit picture without alpha whose rows lie evenly, each the
// length of a surface row. Null otherwise (the chains then copy the photo).
uint8_t* PhotoRows(TIEBitmap& photo) {
  if (photo.Location() != ieTBitmap || photo.PixelFormat() != ie24RGB || photo.HasAlphaChannel() ||
      photo.BitAlignment() != 32)
    return nullptr;
  ptrdiff_t stride = 0;
  uint8_t* first = photo.EvenRows(stride);
  return first && stride == TBitmap::StrideOf(photo.Width(), 24) ? first : nullptr;
}

// Runs filters on one layer's bitmap with a processing object of its own.
// With toView, each filter's own progress and finish also reach the view's
// handlers (only from the caller's thread).
// Each finish moves the count on to the step's next operation.
void RunFilters(TIEBitmap* bitmap, const std::vector<TStep>& filters, ConversionProgress& progress,
                TIEImageView* toView) {
  TLayerBitmapView layerView(bitmap);
  TIEImageProc proc;
  proc.SetAttachedView(&layerView);
  int64_t partial = 0;
  for (const TStep& step : filters) {
    size_t op = 0;  // the step's operation now reporting
    proc.OnProgress = [&](void* sender, int per) {
      if (toView && toView->OnProgress) toView->OnProgress(sender, per);
      if (op < step.weights.size()) progress.Update(partial, step.weights[op], per, false);
    };
    proc.OnFinishWork = [&](void* sender) {
      if (toView && toView->OnFinishWork) toView->OnFinishWork(sender);
      if (op < step.weights.size()) progress.Update(partial, step.weights[op++], 100, true);
    };
    step.run(proc);
    // An operation that had nothing to do may not have finished: it counts.
    for (; op < step.weights.size(); ++op) progress.Update(partial, step.weights[op], 100, true);
  }
}

}  // namespace

void ConvertPhoto(TIEImageView& view, const ConversionOptions& options) {
  if (view.LayersCount() != 1)
    throw std::logic_error("the conversion needs a stack that holds only the photo");

  const std::vector<TLayerChain> chains = LayerChains(options);
  const std::vector<TStep> enhance = {{[](TIEImageProc& p) { p.AutoImageEnhance3(0.35, 80); }, {kEnhanceWeight}}};
  int64_t total = (options.autoEnhance ? kEnhanceWeight : 0) + kCopyWeight * static_cast<int64_t>(chains.size());
  for (const TLayerChain& chain : chains) total += chain.Weight();
  ConversionProgress progress(options.onOverallProgress, total);

  // The enhancement acts on the photo itself, before anything is copied from it.
  if (options.autoEnhance) RunFilters(view.Layers(lrPhoto).Bitmap, enhance, progress, &view);

  // The six layers are added in order, empty; then each chain fills its layer
  // from the photo (a copy, or its first filter reading the photo) and runs
  // its filters, on one thread or several, and on one thread a layer that
  // shrinks to one bit frees its block before the next one asks for one. A run that fails leaves the photo alone in the
  // stack again, so that a second run never stacks on a partial one.
  try {
    view.SetLayersCurrent(lrPhoto);
    std::vector<int> layers;
    for (const TLayerChain& chain : chains) {
      const int layer = view.LayersAddEmpty();
      view.Layers(layer).Operation = chain.operation;
      view.Layers(layer).Transparency = chain.transparency;
      layers.push_back(layer);
    }
    TIEBitmap& photo = *view.IEBitmap();
    // Read here, before the chains start: reading a surface's size from the
    // bitmap refreshes fields of it, which the copies read at the same time.
    uint8_t* const photoRows = PhotoRows(photo);
    const int photoWidth = photo.Width(), photoHeight = photo.Height();
    const TIEDitherMethod photoDither = photo.DefaultDitherMethod();
    const bool photoFull = photo.Full();
    // A bitmap of its own over the photo's rows, for one chain: what it reads
    // and copies is the photo as it is, and chains on other threads read the
    // same rows at the same time without touching the photo's bitmap.
    auto wrapPhoto = [&](TIEBitmap& wrapper) {
      wrapper.EncapsulateMemory(photoRows, photoWidth, photoHeight, ie24RGB, true, ieboTOPLEFT);
      wrapper.SetDefaultDitherMethod(photoDither);
      wrapper.SetFull(photoFull);
    };
    TIEImageView* toView = options.threads > 1 ? nullptr : &view;
    // One thread runs the chains in their order. Several take the longest
    // chains first (by their progress weights, about their share of the time),
    // so that the short ones fill the gaps at the end instead of a long one
    // starting last on its own.
    std::vector<size_t> order(chains.size());
    for (size_t c = 0; c < order.size(); ++c) order[c] = c;
    if (options.threads > 1)
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return chains[a].Weight() > chains[b].Weight(); });
    std::mutex copyMutex, errorMutex;
    std::exception_ptr error;
    ForEachOnThreads(chains.size(), options.threads, [&](size_t k) {
      const size_t c = order[k];
      try {
        TIEBitmap* bitmap = view.Layers(layers[c]).Bitmap;
        // The copies read the photo's rows side by side when they can, and
        // otherwise take turns with the photo's bitmap.
        auto copyPhoto = [&] {
          if (photoRows) {
            TIEBitmap wrapper;
            wrapPhoto(wrapper);
            bitmap->Assign(wrapper);
          } else {
            std::lock_guard lock(copyMutex);
            bitmap->Assign(photo);
          }
        };
        std::vector<TStep> rest = chains[c].filters;
        TIEBitmap photoForFirst;  // over the photo's rows, for a first filter that reads them
        if (chains[c].readsThePhoto && photoRows && !rest.empty()) {
          // The first filter reads the photo's rows through a bitmap that only
          // wraps them; its new picture then moves into the layer. Should the
          // filter leave no new picture (no memory for its result in the
          // wrapper's storage), the layer takes a copy and the whole chain
          // runs on it, exactly as without the shortcut (the first filter's
          // share of the progress already counted).
          TIEBitmap wrapper;
          wrapPhoto(wrapper);
          RunFilters(&wrapper, {rest.front()}, progress, toView);
          if (wrapper.EncapsulatedFromMemory() || wrapper.IsEmpty()) {
            copyPhoto();
            rest.front().weights.assign(rest.front().weights.size(), 0);
          } else {
            bitmap->Assign(wrapper);
            rest.erase(rest.begin());
          }
        } else if (chains[c].firstFromPhoto && photoRows && !rest.empty()) {
          // The first filter reads the photo's rows and writes the layer's,
          // so the photo is read once and never copied.
          wrapPhoto(photoForFirst);
          rest.front().run = [&photoForFirst, from = chains[c].firstFromPhoto](TIEImageProc& p) {
            from(p, photoForFirst);
          };
        } else if (rest.empty() && options.colourLayerSharesPhoto && photoRows) {
          // Nothing changes the colour layer: it shows the photo's rows as they are.
          wrapPhoto(*bitmap);
        } else {
          copyPhoto();
        }
        int64_t copied = 0;
        progress.Update(copied, kCopyWeight, 100, true);
        RunFilters(bitmap, rest, progress, toView);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    view.SetLayersCurrent(layers.back());
  } catch (...) {
    view.LayersRemoveAbove(lrPhoto);
    throw;
  }
  view.Update();
}

}  // namespace zd
