// The general error handler: every handler runs through Run, which shows in a
// message box whatever the handler throws (a file that cannot be read, a
// settings file that cannot be written, memory running out) and returns to the
// event loop, so the program keeps running. While a conversion works on the
// layer stack in the background, no other command runs, as if the window were
// busy with it. After each command the memory kept for quick reuse is given
// back, since the window may then stay idle for long.
#include <exception>
#include <new>
#include <stdexcept>

#include "app/unit1.h"
#include "model/pixel_memory.h"

namespace zd {

void TForm1::Run(const std::function<void()>& handler) {
  if (Converting()) return;
  try {
    handler();
  } catch (const std::bad_alloc&) {
    dialogs_->ShowError(this, "Out of memory");
  } catch (const std::exception& e) {
    dialogs_->ShowError(this, QString::fromStdString(e.what()));
  } catch (...) {
    dialogs_->ShowError(this, "Unexpected error");
  }
  // The window now waits for the user: the pixel blocks kept for reuse during
  // the command go back to the system (not while a conversion still works).
  if (!Converting()) ReleaseKeptBlocks();
}

}  // namespace zd
