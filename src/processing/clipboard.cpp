// Copy of the current bitmap to the clipboard: a device-independent bitmap at the
// view's resolution, and on request the lossless RAW record under the private
// format. Opening the clipboard is retried for a while, since another program may
// hold it for a moment. Failing to place the RAW record does not fail the copy:
// the bitmap is already there.
#include <chrono>
#include <new>
#include <thread>

#include "processing/ieimageproc.h"

namespace zd {

namespace {
constexpr int kOpenAttempts = 10;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(20);

bool OpenWithRetries(TIEClipboard& clipboard) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kOpenRetryDelay);
    if (clipboard.Open()) return true;
  }
  return false;
}
}  // namespace

bool TIEImageProc::SelCopyToClip(bool useInternalFormat) {
  if (!CheckFormat(0)) return false;
  // The view never holds a selection, so the whole bitmap is copied.
  return CopyToClipboard(useInternalFormat);
}

bool TIEImageProc::CopyToClipboard(bool useInternalFormat) {
  if (!CheckFormat(0)) return false;
  TIEClipboard* clipboard = Clipboard ? Clipboard : DefaultClipboard();
  if (!clipboard) return false;
  if (!OpenWithRetries(*clipboard)) return false;
  clipboard->Empty();

  const int dpiX = view_ ? view_->DpiX() : 300;
  const int dpiY = view_ ? view_->DpiY() : 300;
  std::vector<uint8_t> dib;
  try {
    dib = bitmap_->CreateDIB(0, 0, 0, 0, dpiX, dpiY);
  } catch (const std::bad_alloc&) {
    dib.clear();
  }
  if (dib.empty()) {
    clipboard->Close();
    return false;
  }
  if (!clipboard->SetData(kClipboardDIB, std::move(dib))) {
    clipboard->Close();
    return false;
  }

  if (useInternalFormat) {
    std::vector<uint8_t> raw;
    bool built = false;
    try {
      const int64_t size = bitmap_->CalcRAWSize();
      if (size > 0) {
        raw.resize(static_cast<size_t>(size));
        bitmap_->SaveRAWToBufferOrStream(raw.data(), nullptr);
        built = true;
      }
    } catch (const std::bad_alloc&) {
      built = false;
    }
    if (built) clipboard->SetData(kClipboardRawFormat, std::move(raw));
  }

  clipboard->Close();
  return true;
}

}  // namespace zd
