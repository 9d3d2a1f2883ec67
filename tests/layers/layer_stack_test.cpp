// The layer stack: which layer is current and when the view repaints and tells
// its components, what a copy carries over, what clearing leaves, and that the
// processing object always works on the current layer.
#include <gtest/gtest.h>

#include "layer_fixtures.h"

namespace zd {
namespace {

using test::BGR;
using test::PixelAt;

// A view whose layer 0 holds a picture, with counters for repaints and for the
// bitmap-change notification.
class StackTest : public ::testing::Test {
 protected:
  // Layer 0 gets a random 13 x 7 colour picture before the handler is registered, so that load is
  // never counted. Each later notification adds one to changes and records which bitmap the view
  // reported at that moment. This lets tests tell a notification sent after a layer switch from
  // one sent before it.
  void SetUp() override {
    auto photo = test::RandomBitmap(rng, 13, 7, ie24RGB);
    view.IEBitmap()->Assign(*photo);
    view.RegisterBitmapChangeEvent([this] {
      ++changes;
      seenBitmap = view.IEBitmap();
    });
  }
  // Copies the current layer until the stack holds n layers.
  void GrowTo(int n) {
    while (view.LayersCount() < n) view.LayersCreateFromSelection();
  }

  // A fixed seed gives the same random pictures on every run.
  std::mt19937 rng{7};
  TIEImageView view;
  int changes = 0;
  // Stays nullptr until the first notification.
  TIEBitmap* seenBitmap = nullptr;
};

// Checks the default state that the other tests build on: one empty 24-bit layer, visible, fully
// opaque, at 0,0, normal blending.
TEST(LayerStack, NewViewHoldsOneEmpty24BitLayerOnThePlatformSurface) {
  TIEImageView view;
  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_EQ(view.IEBitmap(), view.Layers(0).Bitmap);
  EXPECT_EQ(&view.CurrentLayer(), &view.Layers(0));
  EXPECT_EQ(view.IEBitmap()->Location(), ieTBitmap);
  EXPECT_EQ(view.IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_TRUE(view.IEBitmap()->IsEmpty());
  const TIELayer& l = view.Layers(0);
  EXPECT_TRUE(l.Visible);
  EXPECT_EQ(l.Transparency, 255);
  EXPECT_EQ(l.PosX, 0);
  EXPECT_EQ(l.PosY, 0);
  EXPECT_EQ(l.Operation, ielNormal);
}

TEST(LayerStack, CopyingTheEmptyLayerOfANewViewGivesAnEmptyLayer) {
  TIEImageView view;
  EXPECT_EQ(view.LayersCreateFromSelection(), 1);
  EXPECT_EQ(view.LayersCount(), 2);
  EXPECT_TRUE(view.IEBitmap()->IsEmpty());
  EXPECT_EQ(view.IEBitmap()->Location(), ieTBitmap);
  TIEBitmap out;
  view.LayersDrawTo(out);  // nothing to draw, nothing to size
  EXPECT_TRUE(out.IsEmpty());
}

// Covers the current index itself (1), the first index past the end (3 of a three-layer stack),
// and large and negative values. None of them may move the current layer, repaint or notify.
TEST_F(StackTest, SelectingTheSameOrAnInvalidIndexNeitherRepaintsNorNotifies) {
  GrowTo(3);
  view.SetLayersCurrent(1);
  for (int index : {1, -1, 3, 100, -100}) {
    SCOPED_TRACE(index);
    const int updates = view.UpdateCount();
    const int before = changes;
    view.SetLayersCurrent(index);
    EXPECT_EQ(view.LayersCurrent(), 1);
    EXPECT_EQ(view.IEBitmap(), view.Layers(1).Bitmap);
    EXPECT_EQ(view.UpdateCount(), updates);
    EXPECT_EQ(changes, before);
  }
}

TEST_F(StackTest, SelectingAnotherLayerRetargetsTheProcessorAndRepaints) {
  // GrowTo(3) leaves layer 2 current. The order 0, 2, 1 below makes each step a real change: 2 to
  // 0, 0 to 2, 2 to 1.
  GrowTo(3);
  // The processor is fetched once, before the switches. Each check below shows that this same
  // object is re-aimed at the newly current layer.
  TIEImageProc& proc = view.Proc();
  for (int index : {0, 2, 1}) {
    SCOPED_TRACE(index);
    const int updates = view.UpdateCount();
    const int before = changes;
    view.SetLayersCurrent(index);
    EXPECT_EQ(view.LayersCurrent(), index);
    EXPECT_EQ(view.IEBitmap(), view.Layers(index).Bitmap);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(seenBitmap, view.Layers(index).Bitmap);  // told after the switch
    EXPECT_GT(view.UpdateCount(), updates);
    EXPECT_EQ(proc.AttachedIEBitmap(), view.Layers(index).Bitmap);
  }
  // Every layer keeps its own bitmap object.
  EXPECT_NE(view.Layers(0).Bitmap, view.Layers(1).Bitmap);
  EXPECT_NE(view.Layers(1).Bitmap, view.Layers(2).Bitmap);
}

// name becomes the test's parameter suffix; alpha adds a random, not-full alpha channel to the
// picture.
struct CopyCase {
  const char* name;
  TIEPixelFormat format;
  bool alpha;
};

class CopyTest : public StackTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, NewTopLayerHoldsTheImageAndPositionWithDefaultBlending) {
  const CopyCase& c = GetParam();
  auto picture = test::RandomBitmap(rng, 21, 9, c.format);
  if (c.alpha) test::RandomAlpha(rng, *picture, false);
  view.IEBitmap()->Assign(*picture);
  // Every setting of the source is moved away from its default. The copy can then be seen to take
  // the position but reset visibility, opacity and blending.
  TIELayer& source = view.Layers(0);
  source.PosX = 5;
  source.PosY = -3;
  source.Transparency = 128;
  source.Operation = ielMIN;
  source.Visible = false;

  // Returns the index of the new layer, which also becomes current.
  const int n = view.LayersCreateFromSelection();

  ASSERT_EQ(n, 1);
  ASSERT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.LayersCurrent(), 1);
  EXPECT_EQ(view.IEBitmap(), view.Layers(1).Bitmap);
  EXPECT_EQ(seenBitmap, view.Layers(1).Bitmap);
  TIELayer& copy = view.Layers(1);
  EXPECT_NE(copy.Bitmap, source.Bitmap);
  EXPECT_EQ(copy.Bitmap->Location(), ieTBitmap);
  EXPECT_TRUE(test::SamePixels(*copy.Bitmap, *picture));
  EXPECT_EQ(copy.PosX, 5);
  EXPECT_EQ(copy.PosY, -3);
  EXPECT_TRUE(copy.Visible);
  EXPECT_EQ(copy.Transparency, 255);
  EXPECT_EQ(copy.Operation, ielNormal);
  // Asserted so that the alpha checks below run only when the copy really has an alpha channel.
  ASSERT_EQ(copy.Bitmap->HasAlphaChannel(), c.alpha);
  if (c.alpha) {
    EXPECT_TRUE(test::SamePixels(*copy.Bitmap->AlphaChannel(), *picture->AlphaChannel()));
    EXPECT_FALSE(copy.Bitmap->AlphaChannel()->Full());
  }
  // The source keeps its image and its settings.
  EXPECT_TRUE(test::SamePixels(*source.Bitmap, *picture));
  EXPECT_EQ(source.Transparency, 128);
  EXPECT_EQ(source.Operation, ielMIN);
  EXPECT_FALSE(source.Visible);
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyTest,
                         ::testing::Values(CopyCase{"colour", ie24RGB, false},
                                           CopyCase{"colour_with_alpha", ie24RGB, true},
                                           CopyCase{"bilevel", ie1g, false},
                                           CopyCase{"bilevel_with_alpha", ie1g, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StackTest, CopyOfAnUpperLayerCopiesThatLayer) {
  GrowTo(2);
  // The solid colour separates layer 1's pixels from the random ones in layer 0.
  view.IEBitmap()->Fill(MakeColor(10, 20, 30));
  view.CurrentLayer().PosX = 2;
  // Switching away and back shows that the copy follows whichever layer is current at the call.
  view.SetLayersCurrent(0);
  view.SetLayersCurrent(1);
  const int n = view.LayersCreateFromSelection();
  ASSERT_EQ(n, 2);
  EXPECT_TRUE(test::SamePixels(*view.Layers(2).Bitmap, *view.Layers(1).Bitmap));
  EXPECT_EQ(view.Layers(2).PosX, 2);
  EXPECT_FALSE(test::SamePixels(*view.Layers(2).Bitmap, *view.Layers(0).Bitmap));
}

// Layer 0 has an alpha channel filled with 7, yet the added layer has none. MakeColor takes red
// first, so (1, 2, 3) reads back as BGR{3, 2, 1}.
TEST_F(StackTest, AddedLayerIsShapedLikeTheCurrentOneAndFilledWithTheBackground) {
  view.IEBitmap()->AlphaChannel()->Fill(7);
  view.SetBackground(MakeColor(1, 2, 3));
  const int n = view.LayersAdd();
  ASSERT_EQ(n, 1);
  EXPECT_EQ(view.LayersCurrent(), 1);
  TIEBitmap& b = *view.Layers(1).Bitmap;
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_EQ(b.Width(), 13);
  ASSERT_EQ(b.Height(), 7);
  EXPECT_FALSE(b.HasAlphaChannel());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelAt(b, x, y), (BGR{3, 2, 1}));
}

TEST_F(StackTest, ClearFromLayerSixLeavesLayerZeroInTheBackgroundColour) {
  view.IEBitmap()->AlphaChannel()->Fill(9);
  GrowTo(7);
  view.Layers(0).PosX = 4;
  view.Layers(0).Transparency = 10;
  view.Layers(0).Visible = false;
  view.Layers(0).Operation = ielMIN;
  // The pointer is kept so the test can show that clearing reuses layer 0's bitmap object rather
  // than making a new one.
  TIEBitmap* layer0 = view.Layers(0).Bitmap;
  view.SetLayersCurrent(6);
  ASSERT_EQ(view.IEBitmap(), view.Layers(6).Bitmap);
  TIEImageProc& proc = view.Proc();
  // before is taken ahead of SetBackground, so the single expected notification covers both
  // SetBackground and LayersClear.
  const int before = changes;
  view.SetBackground(MakeColor(200, 100, 50));

  // Clearing removes layers 1 to 6 and refills layer 0 with the background, keeping its 13 x 7
  // size. It also drops layer 0's alpha channel and resets its settings.
  view.LayersClear();

  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_EQ(view.IEBitmap(), layer0);
  EXPECT_EQ(view.Layers(0).Bitmap, layer0);
  EXPECT_EQ(proc.AttachedIEBitmap(), layer0);
  EXPECT_EQ(changes, before + 1);
  EXPECT_EQ(layer0->Width(), 13);
  EXPECT_EQ(layer0->Height(), 7);
  EXPECT_EQ(layer0->PixelFormat(), ie24RGB);
  EXPECT_FALSE(layer0->HasAlphaChannel());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelAt(*layer0, x, y), (BGR{50, 100, 200}));
  const TIELayer& l = view.Layers(0);
  EXPECT_TRUE(l.Visible);
  EXPECT_EQ(l.Transparency, 255);
  EXPECT_EQ(l.PosX, 0);
  EXPECT_EQ(l.Operation, ielNormal);
  // With one layer left, index 1 is past the end and raises the list error.
  EXPECT_THROW(view.Layers(1), EListError);
}

// Even with nothing above layer 0 to remove, clearing still notifies once and repaints.
TEST_F(StackTest, ClearWithLayerZeroCurrentStillNotifiesAndRepaints) {
  const int before = changes;
  const int updates = view.UpdateCount();
  view.LayersClear();
  EXPECT_EQ(changes, before + 1);
  EXPECT_GT(view.UpdateCount(), updates);
  EXPECT_EQ(view.LayersCount(), 1);
}

// After GrowTo(2), layer 1 is current. Pixel 12,6 is the bottom-right corner of the 13 x 7
// picture, and it is checked in both layers.
TEST_F(StackTest, ClearOfTheViewFillsTheCurrentLayerOnly) {
  GrowTo(2);
  view.IEBitmap()->AlphaChannel()->Fill(3);
  view.SetBackground(clWhite);
  view.Clear();
  EXPECT_FALSE(view.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(PixelAt(*view.IEBitmap(), 12, 6), (BGR{255, 255, 255}));
  EXPECT_NE(PixelAt(*view.Layers(0).Bitmap, 12, 6), (BGR{255, 255, 255}));
}

TEST_F(StackTest, OperationAfterACopyActsOnTheNewLayer) {
  // The processor is obtained before the copy. The test relies on the copy re-aiming it, not on a
  // fresh Proc() call.
  TIEImageProc& proc = view.Proc();  // attached before the copy, as in the program
  TIEBitmap original;
  original.Assign(*view.IEBitmap());

  view.LayersCreateFromSelection();
  ASSERT_EQ(proc.AttachedIEBitmap(), view.Layers(1).Bitmap);
  proc.Flip(fdHorizontal);

  TIEBitmap& bottom = *view.Layers(0).Bitmap;
  TIEBitmap& top = *view.Layers(1).Bitmap;
  EXPECT_TRUE(test::SamePixels(bottom, original));
  // A horizontal flip of a 13-wide row maps column x to 12 - x.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelAt(top, x, y), PixelAt(original, 12 - x, y));

  // Aiming at layer 0 first makes the next operation change layer 0 only.
  view.SetLayersCurrent(0);
  // A vertical flip of 7 rows maps row 0 to row 6 in layer 0 only. Layer 1 keeps its earlier
  // horizontal flip, so its 3,0 equals original 9,0.
  proc.Flip(fdVertical);
  EXPECT_EQ(PixelAt(bottom, 3, 0), PixelAt(original, 3, 6));
  EXPECT_EQ(PixelAt(top, 3, 0), PixelAt(original, 9, 0));
}

TEST_F(StackTest, LayersOutsideTheStackRaiseTheListIndexError) {
  GrowTo(2);
  // Covers the first index past the end (2 with two layers), a negative index and a larger one.
  // The message must carry the index as given.
  for (int index : {2, -1, 7}) {
    try {
      view.Layers(index);
      ADD_FAILURE() << "no error for " << index;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

// The processor is created on the first Proc() call, and later calls return the same object.
// Handlers set on the view beforehand are reachable through the processor's own handler fields.
TEST(LayerStack, ProcessorIsMadeOnceAttachedAndCarriesTheViewsHandlers) {
  TIEImageView view;
  int progress = -1, finished = 0;
  view.OnProgress = [&](void*, int per) { progress = per; };
  view.OnFinishWork = [&](void*) { ++finished; };
  TIEImageProc& proc = view.Proc();
  EXPECT_EQ(&view.Proc(), &proc);
  EXPECT_EQ(proc.AttachedView(), &view);
  EXPECT_EQ(proc.AttachedIEBitmap(), view.IEBitmap());
  ASSERT_TRUE(proc.OnProgress);
  ASSERT_TRUE(proc.OnFinishWork);
  proc.OnProgress(&proc, 42);
  proc.OnFinishWork(&proc);
  EXPECT_EQ(progress, 42);
  EXPECT_EQ(finished, 1);
}

// Handlers are set only after the processor exists, so the processor must reach the view's current
// handlers at call time. DoFinishWork also reports 100 through the progress handler before calling
// the finish handler.
TEST(LayerStack, HandlersSetAfterTheProcessorWasMadeAreReached) {
  TIEImageView view;
  TIEImageProc& proc = view.Proc();  // made before any handler is set
  std::vector<int> seen;
  int finished = 0;
  view.OnProgress = [&](void* sender, int per) {
    EXPECT_EQ(sender, &proc);
    seen.push_back(per);
  };
  view.OnFinishWork = [&](void*) { ++finished; };
  proc.DoProgress(42);
  proc.DoFinishWork();
  EXPECT_EQ(seen, (std::vector<int>{42, 100}));
  EXPECT_EQ(finished, 1);
  // A handler replaced later is the one that is called.
  int replaced = 0;
  // After replacement, only the new handler runs, so seen stays at two entries.
  view.OnProgress = [&](void*, int) { ++replaced; };
  proc.DoProgress(7);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(LayerStack, RemoveAboveKeepsTheLowerLayersAndTheirPixels) {
  TIEImageView view;
  view.IEBitmap()->Allocate(6, 4, ie24RGB);
  view.IEBitmap()->Fill(0x123456);
  TIEBitmap* photo = view.IEBitmap();
  // The three copies give four layers, each made current in turn.
  for (int i = 0; i < 3; ++i) view.LayersCreateFromSelection();
  ASSERT_EQ(view.LayersCount(), 4);
  view.SetLayersCurrent(2);
  // Layers 2 and 3 go. Since layer 2 was current, the current index falls to the highest remaining
  // layer, and the processor follows it.
  view.LayersRemoveAbove(1);  // the current layer goes: layer 1 becomes current
  EXPECT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.LayersCurrent(), 1);
  EXPECT_EQ(view.IEBitmap(), view.Layers(1).Bitmap);
  EXPECT_EQ(view.Proc().AttachedIEBitmap(), view.IEBitmap());
  view.SetLayersCurrent(0);
  view.LayersRemoveAbove(0);  // the current layer stays
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.IEBitmap(), photo);
  EXPECT_EQ(photo->Width(), 6);
  EXPECT_EQ(photo->Scanline(3)[0], 0x12);  // blue, the high byte of the colour number
  view.LayersRemoveAbove(0);  // nothing above: nothing happens
  // An index of -1 removes nothing and keeps layer 0; the stack must never become empty.
  view.LayersRemoveAbove(-1);
  EXPECT_EQ(view.LayersCount(), 1);
}

// With false, the layer makes its own bitmap that takes the template's size, format and location,
// but not its pixels. With true, the layer adopts the given pointer as its bitmap.
TEST(LayerStack, LayerMadeFromATemplateHasItsShapeAndLocationButNotItsPixels) {
  TIEBitmap tmpl(5, 4, ie1g);
  tmpl.Fill(1);
  TIELayer layer(nullptr, &tmpl, false);
  ASSERT_NE(layer.Bitmap, &tmpl);
  EXPECT_EQ(layer.Width(), 5);
  EXPECT_EQ(layer.Height(), 4);
  EXPECT_EQ(layer.Bitmap->PixelFormat(), ie1g);
  EXPECT_EQ(layer.Bitmap->Location(), tmpl.Location());
  EXPECT_TRUE(layer.Visible);

  auto adopted = std::make_unique<TIEBitmap>(3, 3, ie24RGB);
  TIELayer owner(nullptr, adopted.get(), true);
  // release() hands ownership to the layer, so the unique_ptr does not free the bitmap a second
  // time.
  EXPECT_EQ(owner.Bitmap, adopted.release());  // freed with the layer
}

}  // namespace
}  // namespace zd
