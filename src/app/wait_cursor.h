// The hourglass while a handler works; the normal cursor comes back when the
// handler ends, also when it throws.
#pragma once

#include <QApplication>

namespace zd {

struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace zd
