// The batch runner: parses the command line, plans one job per input and lets
// a few workers take jobs in turn, each with its own views and files, so that
// the outputs are the same whatever the number of workers. Messages and the
// progress bar share stderr under one lock.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <ostream>
#include <thread>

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
  ForEachOnThreads(runnable.size(), workers, [&](size_t n) {
    const ConvertJob& job = planned[runnable[n]].job;
    const int slot = static_cast<int>(n);
    try {
      ConvertFile(job, request, [&](int percent) { progress.Set(slot, percent); });
    } catch (const std::exception& e) {
      anyFailed = true;
      progress.Message(std::string("dudode: ") + e.what());
    } catch (...) {
      anyFailed = true;
      progress.Message("dudode: " + job.input + ": conversion failed");
    }
    progress.Set(slot, 100);
  });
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
