// Runs independent tasks on a few threads: the six layers of one photo, or the
// photos of a batch.
#pragma once

#include <cstddef>
#include <functional>

namespace zd {

// Calls task(0) .. task(count - 1), each once, spread over up to `threads`
// threads (the caller's included), and returns when all have run. A task must
// not throw.
void ForEachOnThreads(size_t count, int threads, const std::function<void(size_t)>& task);

}  // namespace zd
