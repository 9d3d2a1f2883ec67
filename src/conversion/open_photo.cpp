// Open: a photo file becomes the single layer 0 of the view. The file is
// decoded before anything of the view changes, so a file that cannot be read
// leaves the picture, the layers and the outline window size as they were; once
// it is decoded, the stack is cleared to layer 0 and the photo replaces layer
// 0's pixels. The outline window size follows from the photo's size.
#include <stdexcept>

#include "conversion/conversion.h"

namespace zd {

int OpenPhoto(TIEImageView& view, TIEImageIO& io, const std::string& path) {
  if (io.AttachedView() != &view) throw std::logic_error("OpenPhoto needs the view's own file component");
  io.LoadFromFile(path, [&view] { view.LayersClear(); });
  TIEBitmap& photo = *view.IEBitmap();
  return OutlineWindowSize(photo.Width(), photo.Height());
}

}  // namespace zd
