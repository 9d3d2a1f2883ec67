// Runs independent tasks on a few threads: each thread takes the next task in
// turn until none is left, and the calling thread works too. When the system
// gives fewer threads than asked, the tasks still all run on those there are.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/for_each_on_threads.h"

namespace zd {

void ForEachOnThreads(size_t count, int threads, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) task(i);
  };
  const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count));
  std::vector<std::thread> started;
  for (int w = 1; w < workers; ++w) {
    try {
      started.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : started) t.join();
}

}  // namespace zd
