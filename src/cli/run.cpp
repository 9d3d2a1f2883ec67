// The batch runner: parses the command line, plans one job per input and lets
// a few workers take jobs in turn, each with its own views and files, so that
// the outputs are the same whatever the number of workers. A worker hands each
// written output to a thread that waits for the disk and puts it in place, and
// goes on with its next photo meanwhile. Messages and the progress bar share
// stderr under one lock.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/dudode.h"
#include "conversion/conversion.h"
#include "conversion/for_each_on_threads.h"
#include "fileio/ieimageio.h"

namespace zd::cli {

namespace {

// One line on a terminal that shows how far the whole batch has come.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled, int jobs)
      : err_(err), enabled_(enabled), percents_(static_cast<size_t>(jobs), 0) {}

  void Set(int job, int percent) {
    std::lock_guard lock(mutex_);
    percents_[job] = std::clamp(percent, percents_[job], 100);
    Draw();
  }

  // A message line; the bar is drawn again beneath it.
  void Message(const std::string& line) {
    std::lock_guard lock(mutex_);
    Erase();
    err_ << line << '\n';
    drawn_ = -1;
    Draw();
  }

  void Finish() {
    std::lock_guard lock(mutex_);
    Erase();
    err_.flush();
  }

 private:
  static constexpr int kWidth = 30;

  void Draw() {
    if (!enabled_ || percents_.empty()) return;
    int sum = 0, done = 0;
    for (int p : percents_) {
      sum += p;
      done += p == 100;
    }
    const int overall = sum / static_cast<int>(percents_.size());
    if (overall == drawn_) return;
    drawn_ = overall;
    const int filled = overall * kWidth / 100;
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << overall
         << "%  " << done << "/" << percents_.size() << " photos " << std::flush;
    visible_ = true;
  }

  void Erase() {
    if (!visible_) return;
    err_ << "\r" << std::string(kWidth + 40, ' ') << "\r";
    visible_ = false;
  }

  std::ostream& err_;
  bool enabled_;
  std::vector<int> percents_;
  std::mutex mutex_;
  int drawn_ = -1;
  bool visible_ = false;
};

// Puts converted photos' outputs in place (ConvertedFile::Commit), in the
// order they come, on a thread of its own. At most `limit` wait at a time
// (each holds its bytes in the system's file cache until they are on the
// disk); a worker that would add one more waits for room. Without a thread
// (the system refused one) each is put in place at once.
class Committer {
 public:
  using Done = std::function<void(size_t slot, ConvertedFile& file)>;
  Committer(size_t limit, Done commit) : limit_(std::max<size_t>(limit, 1)), commit_(std::move(commit)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;
  ~Committer() { Finish(); }

  void Add(size_t slot, ConvertedFile file) {
    if (!thread_.joinable()) {
      commit_(slot, file);
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < limit_; });
    waiting_.emplace_back(slot, std::move(file));
    changed_.notify_all();
  }

  // Returns once every output handed over is in place (or has failed).
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !waiting_.empty() || finishing_; });
      if (waiting_.empty()) return;
      auto [slot, file] = std::move(waiting_.front());
      waiting_.pop_front();
      changed_.notify_all();
      lock.unlock();
      commit_(slot, file);
      lock.lock();
    }
  }

  const size_t limit_;
  Done commit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<size_t, ConvertedFile>> waiting_;
  bool finishing_ = false;
  std::thread thread_;
};

int RunConvert(const ConvertRequest& request, std::ostream& err, bool showProgress) {
  if (request.maxMegapixels) SetMaxPicturePixels(static_cast<uint64_t>(*request.maxMegapixels) * 1000000);
  std::vector<PlannedJob> planned = PlanJobs(request);
  std::vector<size_t> runnable;
  bool failed = false;
  for (size_t i = 0; i < planned.size(); ++i) {
    if (planned[i].error.empty()) {
      runnable.push_back(i);
    } else {
      err << "dudode: " << planned[i].error << '\n';
      failed = true;
    }
  }
  if (runnable.empty()) return failed ? kExitFailed : kExitOk;

  const int jobs = std::max(1, request.jobs > 0 ? request.jobs : static_cast<int>(std::thread::hardware_concurrency()));
  const int workers = std::clamp(jobs, 1, static_cast<int>(runnable.size()));
  // Fewer photos than jobs: the spare threads work on the layers of each photo.
  const int threadsPerPhoto = std::max(1, jobs / workers);
  for (size_t i : runnable) planned[i].job.threads = threadsPerPhoto;
  // The photo taken last would otherwise run alone on one thread while the
  // other workers, their photos done, have nothing left to take: it works on
  // its layers with every thread, sharing the cores with the photos still
  // running until they end.
  if (workers > 1) planned[runnable.back()].job.threads = jobs;

  ProgressLine progress(err, showProgress, static_cast<int>(runnable.size()));
  std::atomic<bool> anyFailed{false};
  // Runs one step of job n; a failure is reported and ends the job.
  auto reporting = [&](size_t n, const std::function<void()>& step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      anyFailed = true;
      progress.Message(std::string("dudode: ") + e.what());
    } catch (...) {
      anyFailed = true;
      progress.Message("dudode: " + planned[runnable[n]].job.input + ": conversion failed");
    }
    progress.Set(static_cast<int>(n), 100);
    return false;
  };
  {
    Committer committer(static_cast<size_t>(workers) + 1, [&](size_t n, ConvertedFile& file) {
      if (reporting(n, [&] { file.Commit(); })) progress.Set(static_cast<int>(n), 100);
    });
    ForEachOnThreads(runnable.size(), workers, [&](size_t n) {
      const ConvertJob& job = planned[runnable[n]].job;
      const int slot = static_cast<int>(n);
      reporting(n, [&] {
        committer.Add(n, ConvertFileUncommitted(job, request, [&](int percent) { progress.Set(slot, percent); }));
      });
    });
  }
  progress.Finish();
  return failed || anyFailed ? kExitFailed : kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress) {
  Command command;
  try {
    command = ParseArguments(args);
  } catch (const UsageError& e) {
    err << "dudode: " << e.what() << " (dudode help shows the usage)\n";
    return kExitUsage;
  }
  switch (command.kind) {
    case Command::Help:
      out << UsageText();
      return kExitOk;
    case Command::Styles:
      out << StylesText();
      return kExitOk;
    case Command::Convert:
      return RunConvert(command.convert, err, showProgress);
  }
  return kExitUsage;
}

}  // namespace zd::cli
