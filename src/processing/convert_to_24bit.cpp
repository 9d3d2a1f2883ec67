// ConvertTo24Bit: turns a black-and-white image into 24-bit colour, a set bit
// becoming white and a clear bit black. Each whole byte of a row expands through
// a 256-entry table of eight ready-made pixels; the last byte contributes only
// the pixels that remain of the width.
#include <cstring>
#include <new>
#include <vector>

#include "processing/filter_support.h"
#include "processing/ieimageproc.h"

namespace zd {

void TIEImageProc::ConvertTo24Bit() {
  if (!bitmap_ || bitmap_->PixelFormat() != ie1g) return;
  if (!CheckFormat(PixelFormatSet({ie1g}))) return;

  const int width = bitmap_->Width();
  const int height = bitmap_->Height();
  try {
    TIEBitmap copy;
    copy.AssignImage(*bitmap_);
    if (copy.Width() != width || copy.Height() != height) return;  // no room for the copy
    if (!AllocateForWritingNoThrow(*bitmap_, width, height, ie24RGB)) {
      bitmap_->AssignImage(copy);  // no room for the colour image: keep the picture
      return;
    }
    for (int y = 0; y < height; ++y) {
      ExpandBitsTo24(copy.Scanline(y), bitmap_->Scanline(y), width);
      if (OnProgress) DoProgress(static_cast<int>((y + 1) * 100 / (height + 0.5)));
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  Update();
  DoFinishWork();
}

}  // namespace zd
