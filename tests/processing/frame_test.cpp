// The processing frame: which bitmap an operation acts on, the format check and
// its conversions, the events after an operation, and the clipboard copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "processing/ieimageproc.h"
#include "reference_filters.h"
#include "test_images.h"

namespace zd::test {
namespace {

// Records every progress and finish event, in order.
struct EventLog {
  // Percentages in the order they arrive; order tags each progress and finish event in one
  // sequence, so a test can check that the finish notification comes after the last progress
  // report.
  std::vector<int> progress;
  int finished = 0;
  std::vector<std::string> order;
  void Attach(TIEImageProc& proc) {
    // Each handler also checks that the sender is this processor, so an event raised with any
    // other sender fails the test where it happens.
    proc.OnProgress = [this, &proc](void* sender, int per) {
      EXPECT_EQ(sender, &proc);
      progress.push_back(per);
      order.push_back("progress");
    };
    proc.OnFinishWork = [this, &proc](void* sender) {
      EXPECT_EQ(sender, &proc);
      ++finished;
      order.push_back("finish");
    };
  }
};

// A processor attached to a view whose current bitmap is `bmp`.
struct Attached {
  // Members are destroyed in reverse order, so proc goes first and the view and bitmap it refers
  // to outlive it.
  FakeView view;
  std::unique_ptr<TIEBitmap> bmp;
  TIEImageProc proc;
  // The view's current bitmap is set before attaching, so the processor finds the bitmap when it
  // attaches.
  explicit Attached(std::unique_ptr<TIEBitmap> bitmap) : bmp(std::move(bitmap)) {
    view.current = bmp.get();
    proc.SetAttachedView(&view);
  }
};

// A 4 x 3 picture whose first component is x * 60 and second y * 100 with 30 last, so pixels
// differ by row and column; for example, pixel (3, 2) is 180, 200, 30.
RgbImage TwoColours() {
  RgbImage img(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) img.Set(x, y, x * 60, y * 100, 30);
  return img;
}

// A 1-bit checkerboard, 1 where x + y is odd; widths such as 9 and 13 are not multiples of eight,
// so the last byte of each row is only partly used.
BitImage Checker(int w, int h) {
  BitImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.At(x, y) = (x + y) % 2;
  return img;
}

// A format set of 0 is empty, and the check still passes: the 1-bit image stays ie1g and is not
// converted to anything.
TEST(FormatCheck, EmptySetAcceptsEveryFormatWithoutConversion) {
  TIEImageProc proc;
  WriteTo(Checker(9, 3), *proc.AttachedIEBitmap());
  EXPECT_TRUE(proc.CheckFormat(0));
  EXPECT_EQ(proc.AttachedIEBitmap()->PixelFormat(), ie1g);
}

// Each case starts from the 1-bit checker or the 24-bit TwoColours picture, switches automatic
// conversion on or off, and checks both the result of CheckFormat and the format it leaves behind.
TEST(FormatCheck, ConversionsFollowTheCandidateOrder) {
  struct Case {
    const char* name;
    bool bits;  // start from ie1g (else ie24RGB)
    TIEPixelFormatSet allowed;
    bool autoConvert;
    bool result;
    TIEPixelFormat after;
  };
  const Case cases[] = {
      {"format in the set", false, PixelFormatSet({ie24RGB}), true, true, ie24RGB},
      {"in the set, conversion off", true, PixelFormatSet({ie1g, ie24RGB}), false, true, ie1g},
      {"1-bit to colour", true, PixelFormatSet({ie24RGB}), true, true, ie24RGB},
      {"1-bit: grey comes before colour", true, PixelFormatSet({ie24RGB, ie8g}), true, true, ie8g},
      {"colour: grey is the only candidate", false, PixelFormatSet({ie8g}), true, true, ie8g},
      // There is no conversion from colour to 1-bit: the change is tried and
      // leaves the image as it was.
      {"colour to 1-bit by the fallback", false, PixelFormatSet({ie1g}), true, true, ie24RGB},
      {"conversion off", true, PixelFormatSet({ie24RGB}), false, false, ie1g},
  };
  // A fresh processor for every case, so a conversion made in one case cannot change the next
  // case's starting format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEImageProc proc;
    proc.AutoConvertFormat = c.autoConvert;
    if (c.bits)
      WriteTo(Checker(9, 3), *proc.AttachedIEBitmap());
    else
      WriteTo(TwoColours(), *proc.AttachedIEBitmap());
    EXPECT_EQ(proc.CheckFormat(c.allowed), c.result);
    EXPECT_EQ(proc.AttachedIEBitmap()->PixelFormat(), c.after);
  }
}

// Contrast(0) changes no tones, so the result must be exactly the reference conversion of the
// checker to 24-bit black and white.
TEST(FormatCheck, OneBitImageIsExpandedToBlackAndWhiteBeforeContrast) {
  TIEImageProc proc;
  const BitImage bits = Checker(13, 4);
  WriteTo(bits, *proc.AttachedIEBitmap());
  proc.Contrast(0);
  ASSERT_EQ(proc.AttachedIEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(FirstDifference(ReadRgb(*proc.AttachedIEBitmap()), RefConvertTo24Bit(bits)), "");
}

TEST(FormatCheck, FilterWhoseFormatCannotBeReachedLeavesTheImage) {
  // RemoveNoise takes only 1-bit images, and a colour image cannot become one:
  // the image keeps its format and its pixels instead of turning black.
  TIEImageProc proc;
  WriteTo(TwoColours(), *proc.AttachedIEBitmap());
  proc.RemoveNoise(10, false);
  EXPECT_EQ(proc.AttachedIEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(ReadRgb(*proc.AttachedIEBitmap()), TwoColours());
}

// With conversion off, each of the four operations rejects the 1-bit image, and the test requires
// that none of them touches pixels, repaints, raises an image change or reports any progress.
TEST(FormatCheck, FailedCheckChangesNothingAndReportsNothing) {
  FakeView view;
  const BitImage bits = Checker(13, 4);
  auto bmp = ToBitmap(bits);
  view.current = bmp.get();
  int imageChanges = 0;
  view.OnImageChange = [&](void*) { ++imageChanges; };
  TIEImageProc proc;
  proc.SetAttachedView(&view);
  proc.AutoConvertFormat = false;
  EventLog log;
  log.Attach(proc);
  proc.Contrast(35);
  proc.AdjustBrightnessContrastSaturation(0, 0, -100);
  proc.ConvertToBWThreshold(-1);
  proc.ConvertToBWLocalThreshold(10, ietMean, 4);
  EXPECT_EQ(bmp->PixelFormat(), ie1g);
  EXPECT_EQ(ReadBits(*bmp), bits);
  EXPECT_EQ(view.UpdateCount(), 0);
  EXPECT_EQ(imageChanges, 0);
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(log.finished, 0);
}

// Without a current bitmap, CheckFormat fails even for the empty set, which passes whenever a
// bitmap is present.
TEST(FormatCheck, NoOperationRunsOnAProcessorWithoutBitmap) {
  // A processor attached to a view that has no current bitmap.
  FakeView view;
  TIEImageProc proc;
  proc.SetAttachedView(&view);
  EventLog log;
  log.Attach(proc);
  EXPECT_FALSE(proc.CheckFormat(0));
  // The region outputs are left unset because only the return value of BeginImageProcessing is
  // checked here.
  int x1, y1, x2, y2;
  TIEBitmap* procBitmap = nullptr;
  TIEMask* mask = nullptr;
  EXPECT_FALSE(proc.BeginImageProcessing(0, x1, y1, x2, y2, procBitmap, mask));
  proc.Contrast(10);
  proc.RemoveNoise(10, false);
  proc.Rotate(90);
  proc.Flip(fdVertical);
  EXPECT_FALSE(proc.CopyToClipboard(true));
  EXPECT_EQ(log.finished, 0);
  EXPECT_EQ(view.UpdateCount(), 0);
}

// Begin returns the whole 4 x 3 image as x1 = 0, y1 = 0, x2 = 4, y2 = 3, so x2 and y2 lie one past
// the last column and row. The mask is present but empty, and the view is only repainted when End
// is called.
TEST(Frame, BeginHandsOutTheWholeCurrentBitmapAndEndRepaints) {
  Attached a(ToBitmap(TwoColours()));
  FakeView& view = a.view;
  TIEBitmap* bmp = a.bmp.get();
  TIEImageProc& proc = a.proc;
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  TIEBitmap* procBitmap = nullptr;
  TIEMask* mask = nullptr;
  ASSERT_TRUE(proc.BeginImageProcessing(PixelFormatSet({ie24RGB}), x1, y1, x2, y2, procBitmap, mask));
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(x2, 4);
  EXPECT_EQ(y2, 3);
  EXPECT_EQ(procBitmap, bmp);
  ASSERT_NE(mask, nullptr);
  EXPECT_TRUE(mask->IsEmpty());
  EXPECT_EQ(view.UpdateCount(), 0);
  proc.EndImageProcessing(procBitmap, mask);
  EXPECT_EQ(view.UpdateCount(), 1);
}

// DoFinishWork sends progress 100 first and then the finish notification; order makes the sequence
// visible.
TEST(Frame, FinishReportsHundredThenFinishes) {
  TIEImageProc proc;
  EventLog log;
  log.Attach(proc);
  proc.DoFinishWork();
  EXPECT_EQ(log.progress, std::vector<int>({100}));
  EXPECT_EQ(log.order, std::vector<std::string>({"progress", "finish"}));
  // Without handlers nothing is called and nothing fails.
  TIEImageProc quiet;
  quiet.DoProgress(50);
  quiet.DoFinishWork();
}

// Each operation gets its own view and bitmap: the 13 x 5 checker when bits is set, otherwise
// TwoColours. Each must repaint once, raise one image change with the view as sender, finish once,
// and end with progress 100 followed by the finish.
TEST(Frame, EveryOperationRepaintsOnceAndFinishesOnce) {
  using Op = void (*)(TIEImageProc&);
  struct Case {
    const char* name;
    bool bits;
    Op op;
  };
  const Case cases[] = {
      {"Contrast", false, [](TIEImageProc& p) { p.Contrast(35); }},
      {"AdjustBrightnessContrastSaturation", false,
       [](TIEImageProc& p) { p.AdjustBrightnessContrastSaturation(0, 0, -100); }},
      {"ConvertToBWThreshold", false, [](TIEImageProc& p) { p.ConvertToBWThreshold(-1); }},
      {"ConvertTo24Bit", true, [](TIEImageProc& p) { p.ConvertTo24Bit(); }},
      {"ConvertToBWLocalThreshold", false, [](TIEImageProc& p) { p.ConvertToBWLocalThreshold(4, ietMean, 4); }},
      {"RemoveNoise", true, [](TIEImageProc& p) { p.RemoveNoise(10, false); }},
      {"Rotate", false, [](TIEImageProc& p) { p.Rotate(90); }},
      {"Flip", true, [](TIEImageProc& p) { p.Flip(fdHorizontal); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    auto bmp = c.bits ? ToBitmap(Checker(13, 5)) : ToBitmap(TwoColours());
    view.current = bmp.get();
    int imageChanges = 0;
    view.OnImageChange = [&](void* sender) {
      EXPECT_EQ(sender, &view);
      ++imageChanges;
    };
    TIEImageProc proc;
    proc.SetAttachedView(&view);
    EventLog log;
    log.Attach(proc);
    c.op(proc);
    EXPECT_EQ(view.UpdateCount(), 1);
    EXPECT_EQ(imageChanges, 1);
    EXPECT_EQ(log.finished, 1);
    ASSERT_FALSE(log.progress.empty());
    EXPECT_EQ(log.progress.back(), 100);
    EXPECT_EQ(log.order.back(), "finish");
  }
}

// ConvertTo24Bit on an image that is already colour and RemoveNoise(0) on a 1-bit image change
// nothing and emit no repaint and no finish.
TEST(Frame, ConvertTo24BitAndRemoveNoiseWithoutWorkStaySilent) {
  Attached a(ToBitmap(TwoColours()));
  FakeView& view = a.view;
  TIEBitmap* bmp = a.bmp.get();
  TIEImageProc& proc = a.proc;
  EventLog log;
  log.Attach(proc);
  proc.ConvertTo24Bit();  // not a 1-bit image
  EXPECT_EQ(ReadRgb(*bmp), TwoColours());
  auto bits = ToBitmap(Checker(13, 5));
  view.current = bits.get();
  // Tells the processor that the view's current bitmap changed, so RemoveNoise acts on the 1-bit
  // bitmap rather than the colour one.
  view.CallBitmapChangeEvents();
  proc.RemoveNoise(0, false);
  EXPECT_EQ(ReadBits(*bits), Checker(13, 5));
  EXPECT_EQ(view.UpdateCount(), 0);
  EXPECT_EQ(log.finished, 0);
}

// The constructor argument sets the owner; attaching is a separate step, and afterwards the
// processor acts on whatever bitmap the view reports as current.
TEST(Attachment, OperationsFollowTheViewsCurrentBitmap) {
  FakeView view;
  auto first = ToBitmap(TwoColours());
  auto second = ToBitmap(TwoColours());
  view.current = first.get();
  TIEImageProc proc(&view);
  EXPECT_EQ(proc.Owner(), &view);
  proc.SetAttachedView(&view);
  EXPECT_EQ(proc.AttachedView(), &view);
  EXPECT_EQ(proc.AttachedIEBitmap(), first.get());

  view.current = second.get();
  view.CallBitmapChangeEvents();
  EXPECT_EQ(proc.AttachedIEBitmap(), second.get());
  // Only the second bitmap may lose its colour; the first, no longer current, must keep its
  // pixels.
  proc.AdjustBrightnessContrastSaturation(0, 0, -100);
  EXPECT_EQ(ReadRgb(*first), TwoColours());
  EXPECT_NE(ReadRgb(*second), TwoColours());
}

// Attaching to b must unregister the processor from a, so a's bitmap-change notice has no effect
// and only b is repainted.
TEST(Attachment, ReattachingMovesTheRegistration) {
  FakeView a, b;
  auto bmpA = ToBitmap(TwoColours());
  auto bmpB = ToBitmap(TwoColours());
  auto other = ToBitmap(TwoColours());
  a.current = bmpA.get();
  b.current = bmpB.get();
  TIEImageProc proc;
  proc.SetAttachedView(&a);
  proc.SetAttachedView(&b);
  EXPECT_EQ(proc.AttachedIEBitmap(), bmpB.get());
  // The old view's notices no longer reach the processor.
  a.current = other.get();
  a.CallBitmapChangeEvents();
  EXPECT_EQ(proc.AttachedIEBitmap(), bmpB.get());
  proc.Contrast(-100);
  EXPECT_EQ(b.UpdateCount(), 1);
  EXPECT_EQ(a.UpdateCount(), 0);
}

// An unattached processor holds an empty bitmap of its own. After detaching, it again works on an
// empty bitmap that is not the view's, and the view's notices no longer reach it.
TEST(Attachment, DetachedProcessorWorksOnAFreshBitmapOfItsOwn) {
  FakeView view;
  auto bmp = ToBitmap(TwoColours());
  view.current = bmp.get();
  TIEImageProc proc;
  TIEBitmap* own = proc.AttachedIEBitmap();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->IsEmpty());
  proc.SetAttachedView(&view);
  proc.SetAttachedView(nullptr);
  EXPECT_EQ(proc.AttachedView(), nullptr);
  ASSERT_NE(proc.AttachedIEBitmap(), nullptr);
  EXPECT_NE(proc.AttachedIEBitmap(), bmp.get());
  EXPECT_TRUE(proc.AttachedIEBitmap()->IsEmpty());
  view.CallBitmapChangeEvents();  // no longer registered
  EXPECT_NE(proc.AttachedIEBitmap(), bmp.get());
  EXPECT_EQ(ReadRgb(*bmp), TwoColours());
}

// The view is destroyed at the end of the inner block; the processor must then report no attached
// view and fall back to an empty bitmap, so the later Contrast cannot reach the freed view or its
// bitmap.
TEST(Attachment, DestroyedViewIsForgotten) {
  TIEImageProc proc;
  auto bmp = ToBitmap(TwoColours());
  {
    FakeView view;
    view.current = bmp.get();
    proc.SetAttachedView(&view);
  }
  EXPECT_EQ(proc.AttachedView(), nullptr);
  ASSERT_NE(proc.AttachedIEBitmap(), nullptr);
  EXPECT_NE(proc.AttachedIEBitmap(), bmp.get());
  proc.Contrast(35);  // works on its own (empty) bitmap, touches nothing else
  proc.SetAttachedView(nullptr);
  EXPECT_EQ(ReadRgb(*bmp), TwoColours());
}

// bitmapReads counts how often the view is asked for its bitmap; while attached, one notice causes
// exactly one read. The unrelated handler runs on both notices, so others ends at 2.
TEST(Attachment, ProcessorDestroyedBeforeItsViewLeavesNoHandlers) {
  FakeView view;
  auto bmp = ToBitmap(TwoColours());
  view.current = bmp.get();
  int others = 0;
  view.RegisterBitmapChangeEvent([&] { ++others; });
  {
    TIEImageProc proc;
    proc.SetAttachedView(&view);
    view.bitmapReads = 0;
    view.CallBitmapChangeEvents();
    EXPECT_EQ(view.bitmapReads, 1);  // the attached processor follows the view
  }
  // A handler left behind would run on the destroyed processor and ask the
  // view for its bitmap; the other handlers still run.
  view.bitmapReads = 0;
  view.CallBitmapChangeEvents();
  EXPECT_EQ(view.bitmapReads, 0);
  EXPECT_EQ(others, 2);
}

// Each Update is counted and raises OnImageChange with the view as sender.
TEST(View, UpdateCountsAndFiresImageChange) {
  FakeView view;
  int changes = 0;
  view.OnImageChange = [&](void* sender) {
    EXPECT_EQ(sender, &view);
    ++changes;
  };
  view.Update();
  view.Update();
  EXPECT_EQ(view.UpdateCount(), 2);
  EXPECT_EQ(changes, 2);
}

// second is captured by reference, so it already holds the second id when the first handler runs.
// The second handler is removed before it runs and calls stays 1, not 101; after the first is
// removed too, a notice changes nothing.
TEST(View, HandlersMayRemoveThemselvesWhileCalled) {
  FakeView view;
  int calls = 0;
  int second = 0;
  const int first = view.RegisterBitmapChangeEvent([&] {
    ++calls;
    view.RemoveBitmapChangeEvent(second);  // removes the next one before it runs
  });
  second = view.RegisterBitmapChangeEvent([&] { calls += 100; });
  view.CallBitmapChangeEvents();
  EXPECT_EQ(calls, 1);
  view.RemoveBitmapChangeEvent(first);
  view.CallBitmapChangeEvents();
  EXPECT_EQ(calls, 1);
}

// Only the handler that was not removed runs when the view is destroyed, so notices is 1, not 101.
TEST(View, DestroyNoticesRunOnce) {
  int notices = 0;
  {
    FakeView view;
    view.RegisterDestroyEvent([&] { ++notices; });
    const int removed = view.RegisterDestroyEvent([&] { notices += 100; });
    view.RemoveDestroyEvent(removed);
  }
  EXPECT_EQ(notices, 1);
}

// ---- clipboard -----------------------------------------------------------------

class RecordingClipboard : public TIEClipboard {
 public:
  // Open fails while opens is at most failOpens; with failOpens = 3, calls 1 to 3 fail and the
  // fourth succeeds.
  int failOpens = 0;        // this many Open calls fail first
  std::string refuse;       // SetData of this format fails
  int opens = 0, closes = 0, empties = 0;
  // Open times recorded so a test can measure the spacing between retries.
  std::vector<std::chrono::steady_clock::time_point> openTimes;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> data;

  bool Open() override {
    ++opens;
    openTimes.push_back(std::chrono::steady_clock::now());
    return opens > failOpens;
  }
  void Close() override { ++closes; }
  // Empty discards recorded blocks, so data holds only blocks written after the last Empty.
  bool Empty() override {
    ++empties;
    data.clear();
    return true;
  }
  // A block whose format name equals refuse is dropped and the call reports failure.
  bool SetData(const std::string& format, std::vector<uint8_t> block) override {
    if (format == refuse) return false;
    data.emplace_back(format, std::move(block));
    return true;
  }
};

// A 2 x 2 picture with four different pixels: red, green, blue and white.
std::unique_ptr<TIEBitmap> TwoByTwo() {
  RgbImage img(2, 2);
  img.Set(0, 0, 255, 0, 0);
  img.Set(1, 0, 0, 255, 0);
  img.Set(0, 1, 0, 0, 255);
  img.Set(1, 1, 255, 255, 255);
  return ToBitmap(img);
}

// memcpy reads four bytes at any offset without an alignment requirement, in host byte order.
int32_t ReadInt32(const std::vector<uint8_t>& block, size_t offset) {
  int32_t v;
  std::memcpy(&v, block.data() + offset, 4);
  return v;
}

// With the view's default resolution, both the DIB and the RAW record are written, inside one
// Open, Empty and Close.
TEST(Clipboard, CopyPutsTheBitmapAndTheRawRecord) {
  Attached a(TwoByTwo());
  FakeView& view = a.view;
  TIEImageProc& proc = a.proc;
  RecordingClipboard clip;
  proc.Clipboard = &clip;
  EventLog log;
  log.Attach(proc);
  ASSERT_TRUE(proc.CopyToClipboard(true));
  ASSERT_EQ(clip.data.size(), 2u);
  EXPECT_EQ(clip.data[0].first, kClipboardDIB);
  EXPECT_EQ(clip.data[0].second.size(), 60u);
  // Offsets 24 and 28 of a BITMAPINFOHEADER hold the horizontal and vertical pixels per metre.
  EXPECT_EQ(ReadInt32(clip.data[0].second, 24), 11811);  // pixels per metre at 300 dpi
  EXPECT_EQ(ReadInt32(clip.data[0].second, 28), 11811);
  EXPECT_EQ(clip.data[1].first, kClipboardRawFormat);
  EXPECT_EQ(clip.data[1].second.size(), 92u);
  // The RAW record begins with a 12-byte text signature.
  EXPECT_EQ(std::string(clip.data[1].second.begin(), clip.data[1].second.begin() + 12), "TIEBITMAPRAW");
  EXPECT_EQ(clip.opens, 1);
  EXPECT_EQ(clip.empties, 1);
  EXPECT_EQ(clip.closes, 1);
  // The copy is not an image operation: no repaint, no notification.
  EXPECT_EQ(view.UpdateCount(), 0);
  EXPECT_EQ(log.finished, 0);
  EXPECT_TRUE(log.progress.empty());
}

// The DIB takes its resolution from the attached view, and it is converted to pixels per metre by
// truncation: 96 / 0.0254 = 3779.5 gives 3779, and 150 / 0.0254 = 5905.5 gives 5905.
TEST(Clipboard, ResolutionComesFromTheView) {
  FakeView view;
  auto bmp = TwoByTwo();
  view.current = bmp.get();
  view.SetDpiX(96);
  view.SetDpiY(150);
  TIEImageProc proc;
  proc.SetAttachedView(&view);
  RecordingClipboard clip;
  proc.Clipboard = &clip;
  ASSERT_TRUE(proc.SelCopyToClip(false));
  ASSERT_EQ(clip.data.size(), 1u);  // no RAW record unless asked
  EXPECT_EQ(ReadInt32(clip.data[0].second, 24), 3779);
  EXPECT_EQ(ReadInt32(clip.data[0].second, 28), 5905);
}

// At most ten attempts: ten failures give false after 10 opens, nine failures succeed on the
// tenth, three on the fourth. Gaps are checked against 19 ms to allow for timer slack, and a copy
// that never opens neither empties, writes nor closes.
TEST(Clipboard, OpenIsTriedTenTimesTwentyMillisecondsApart) {
  struct Case {
    int failOpens;
    bool result;
    int opens;
  };
  for (const Case c : {Case{10, false, 10}, Case{9, true, 10}, Case{3, true, 4}}) {
    SCOPED_TRACE(c.failOpens);
    TIEImageProc proc;
    proc.AttachedIEBitmap()->Assign(*TwoByTwo());
    RecordingClipboard clip;
    clip.failOpens = c.failOpens;
    proc.Clipboard = &clip;
    EXPECT_EQ(proc.CopyToClipboard(true), c.result);
    EXPECT_EQ(clip.opens, c.opens);
    for (size_t i = 1; i < clip.openTimes.size(); ++i)
      EXPECT_GE(clip.openTimes[i] - clip.openTimes[i - 1], std::chrono::milliseconds(19));
    if (!c.result) {
      EXPECT_EQ(clip.empties, 0);
      EXPECT_TRUE(clip.data.empty());
      EXPECT_EQ(clip.closes, 0);
    }
  }
}

// A refused bitmap block makes the copy fail with nothing recorded, while a refused RAW record
// still lets the copy succeed with the bitmap alone; either way the clipboard is closed once.
TEST(Clipboard, RefusedBitmapFailsButRefusedRawRecordDoesNot) {
  {
    TIEImageProc proc;
    proc.AttachedIEBitmap()->Assign(*TwoByTwo());
    RecordingClipboard clip;
    clip.refuse = kClipboardDIB;
    proc.Clipboard = &clip;
    EXPECT_FALSE(proc.CopyToClipboard(true));
    EXPECT_TRUE(clip.data.empty());
    EXPECT_EQ(clip.closes, 1);
  }
  {
    TIEImageProc proc;
    proc.AttachedIEBitmap()->Assign(*TwoByTwo());
    RecordingClipboard clip;
    clip.refuse = kClipboardRawFormat;
    proc.Clipboard = &clip;
    EXPECT_TRUE(proc.CopyToClipboard(true));
    ASSERT_EQ(clip.data.size(), 1u);
    EXPECT_EQ(clip.data[0].first, kClipboardDIB);
    EXPECT_EQ(clip.closes, 1);
  }
}

// closes equals opens, so an opened clipboard is closed whatever the outcome.
TEST(Clipboard, ImageWithoutColourConversionIsNotCopied) {
  // No bitmap block can be built for it: the copy fails instead of putting a
  // black picture on the clipboard.
  TIEImageProc proc;
  proc.AttachedIEBitmap()->Allocate(3, 2, ie16g);
  proc.AttachedIEBitmap()->Fill(0);
  RecordingClipboard clip;
  proc.Clipboard = &clip;
  EXPECT_FALSE(proc.CopyToClipboard(true));
  EXPECT_TRUE(clip.data.empty());
  EXPECT_EQ(clip.closes, clip.opens);
}

// Without a clipboard of its own, the processor uses DefaultClipboard(); when that is null, the
// copy fails. The previous default is saved and put back so later tests see it unchanged.
TEST(Clipboard, EmptyImageOrNoClipboardFails) {
  {
    TIEImageProc proc;  // its own bitmap is empty: no bitmap block can be built
    RecordingClipboard clip;
    proc.Clipboard = &clip;
    EXPECT_FALSE(proc.CopyToClipboard(false));
    EXPECT_TRUE(clip.data.empty());
    EXPECT_EQ(clip.closes, clip.opens);
  }
  {
    TIEImageProc proc;
    proc.AttachedIEBitmap()->Assign(*TwoByTwo());
    TIEClipboard* saved = DefaultClipboard();
    DefaultClipboard() = nullptr;
    EXPECT_FALSE(proc.CopyToClipboard(false));
    RecordingClipboard clip;
    DefaultClipboard() = &clip;
    EXPECT_TRUE(proc.CopyToClipboard(false));
    EXPECT_EQ(clip.data.size(), 1u);
    DefaultClipboard() = saved;
  }
}

}  // namespace
}  // namespace zd::test
