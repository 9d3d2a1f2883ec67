// A small image whose alpha channel has another size than the image, as
// AssignImage leaves one behind, and the same image with the alpha channel
// that the mismatched one stands for: its own pixels at the top left, opaque
// where it has none, nothing past the image. Every operation must treat the
// first as the second.
#pragma once

#include "model/iebitmap.h"

namespace zd::test {

// `b` becomes a width x height image of `format` with a pattern in every pixel
// byte, and an alpha channel of alphaWidth x alphaHeight whose pixels are all
// below 255 (a different value in each).
void MakeWithMismatchedAlpha(TIEBitmap& b, int width, int height, TIEPixelFormat format, int alphaWidth,
                             int alphaHeight);
// The same image, with an alpha channel of the image's size.
void MakeWithMeantAlpha(TIEBitmap& b, int width, int height, TIEPixelFormat format, int alphaWidth,
                        int alphaHeight);

}  // namespace zd::test
