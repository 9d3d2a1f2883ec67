// TIEImageProc: applies image operations to one bitmap, the current bitmap of
// the view it is attached to (the current layer). The frame finds the bitmap,
// checks and converts its pixel format, runs the work in place, repaints, and
// reports progress and completion. Each operation lives in its own file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/iebitmap.h"
#include "model/ieview.h"

namespace zd {

class TCellCounter;

enum TIEThreshMode : uint8_t { ietMean = 0 };
enum TFlipDirection : uint8_t { fdHorizontal = 0, fdVertical = 1 };
enum TIEAntialiasMode : uint8_t { ierFast = 0, ierBilinear = 1, ierBicubic = 2 };

// The view's selection mask; this program never makes a selection.
struct TIEMask {
  bool IsEmpty() const { return true; }
};

// The platform clipboard as the copy needs it. The window implements it with
// the Qt clipboard; tests use a recording fake.
class TIEClipboard {
 public:
  virtual ~TIEClipboard() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool Empty() = 0;
  // Puts a block under a format: "DIB" for the standard device-independent
  // bitmap, or a registered private name such as "TIEBITMAP RAW FORMAT".
  virtual bool SetData(const std::string& format, std::vector<uint8_t> data) = 0;
};
inline constexpr const char* kClipboardDIB = "DIB";
inline constexpr const char* kClipboardRawFormat = "TIEBITMAP RAW FORMAT";

// The clipboard used by processing objects that were given none (null: copies fail).
TIEClipboard*& DefaultClipboard();

class TIEImageProc {
 public:
  explicit TIEImageProc(void* owner = nullptr);
  ~TIEImageProc();
  TIEImageProc(const TIEImageProc&) = delete;
  TIEImageProc& operator=(const TIEImageProc&) = delete;

  TIEView* AttachedView() const { return attachment_.View(); }
  void SetAttachedView(TIEView* view);
  TIEBitmap* AttachedIEBitmap() const { return bitmap_; }
  void* Owner() const { return owner_; }

  bool AutoConvertFormat = true;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEClipboard* Clipboard = nullptr;  // null: DefaultClipboard()

  // ---- the frame -------------------------------------------------------------
  // Format check with automatic conversion (candidate table); false means the
  // operation must not run.
  bool CheckFormat(TIEPixelFormatSet allowed);
  bool BeginImageProcessing(TIEPixelFormatSet allowed, int& x1, int& y1, int& x2, int& y2,
                            TIEBitmap*& procBitmap, TIEMask*& mask);
  void EndImageProcessing(TIEBitmap* procBitmap, TIEMask* mask);
  void Update();
  void DoProgress(int per);  // OnProgress when assigned
  void DoFinishWork();       // progress 100, then OnFinishWork

  // ---- point filters ---------------------------------------------------------
  void Contrast(double vv);
  void AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation);
  void ConvertToBWThreshold(int threshold);
  void ConvertTo24Bit();

  // The same operations on a copy of `source`, which stays as it is: the
  // bitmap becomes the result. A colour source without alpha is read once and
  // the result written straight into the bitmap, with no copy in between; any
  // other source is copied into the bitmap first.
  void ContrastFrom(TIEBitmap& source, double vv);
  void AdjustBrightnessContrastSaturationFrom(TIEBitmap& source, int brightness, int contrast, int saturation);
  void BlurFrom(TIEBitmap& source, double radius);
  // Contrast(vv) and then Blur(radius), in one sweep over the picture: in
  // place, or on a copy of source as above.
  void ContrastThenBlur(double vv, double radius);
  void ContrastThenBlurFrom(TIEBitmap& source, double vv, double radius);

  // ---- neighbourhood filters -------------------------------------------------
  void ConvertToBWLocalThreshold(int winSize, TIEThreshMode mode, int offset);
  void RemoveNoise(int iterations, bool invertImage);
  void Blur(double radius);

  // ---- automatic enhancement and colour reduction ----------------------------
  void AutoImageEnhance3(double gamma, int saturation);
  void ConvertTo(int numColors, TIEDitherMethod ditherMethod);
  // Blur(radius) and then ConvertTo(numColors, ditherMethod), in place or on
  // a copy of source as the operations above: the colours are counted on
  // each blurred row as it is written, not in a pass of their own.
  void BlurThenConvertTo(double radius, int numColors, TIEDitherMethod ditherMethod);
  void BlurThenConvertToFrom(TIEBitmap& source, double radius, int numColors, TIEDitherMethod ditherMethod);

  // ---- geometry --------------------------------------------------------------
  // Positive angles turn counter-clockwise; uncovered pixels take the view's
  // background (bgColor -1), or bgColor itself.
  void Rotate(double angle, bool antialias = false, TIEAntialiasMode mode = ierFast,
              TColor bgColor = -1);
  void Flip(TFlipDirection dir);

  // ---- clipboard -------------------------------------------------------------
  bool CopyToClipboard(bool useInternalFormat);
  bool SelCopyToClip(bool useInternalFormat);

 private:
  // The bitmap to work on: the attached view's current bitmap, or one of our
  // own while no view is attached.
  void Retarget(TIEBitmap* viewBitmap);
  // The picture an operation that may read one picture and write another
  // reads: source itself when it is a colour picture without alpha (the
  // bitmap then takes its shape but not its pixels, all of which the
  // operation writes), or the bitmap holding a copy of source, worked on in
  // place; the bitmap when source is the bitmap. Null without a bitmap.
  TIEBitmap* ReadSource(TIEBitmap& source);
  // BlurFrom; with `counter`, each blurred colour row is counted into it, and
  // the result says whether every row was.
  bool BlurCounting(TIEBitmap& source, double radius, TCellCounter* counter);
  // ConvertTo, with the picture's cell counts when they are at hand (else empty).
  void ConvertToCounted(int numColors, TIEDitherMethod ditherMethod, const std::vector<uint32_t>& cellCounts);

  void* owner_ = nullptr;
  TIEViewAttachment attachment_;
  TIEView* view_ = nullptr;  // the attached view, or null
  TIEBitmap* bitmap_ = nullptr;
  std::unique_ptr<TIEBitmap> ownBitmap_;
  TIEMask mask_;
};

}  // namespace zd
