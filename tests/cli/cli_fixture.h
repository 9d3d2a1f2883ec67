// Runs the real dudode program and gives its exit status and output; a fresh
// folder per test for its files.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/ieimageio.h"

// environ is passed unchanged to posix_spawn, so dudode inherits the test's environment.
extern char** environ;

namespace zd::testing {

namespace fs = std::filesystem;

// What one run of dudode left behind: its exit status and everything it wrote to stdout and
// stderr.
struct Result {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
  // Counts newline characters in err, so a last line without a newline is not counted; tests read
  // it as the number of messages printed.
  int ErrLines() const {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
  }
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ZD_TESTDATA joins "/photos/" at compile time; name may climb out with "../", as the format tests
// do.
inline std::string Photo(const std::string& name) { return std::string(ZD_TESTDATA "/photos/") + name; }

class CliTest : public ::testing::Test {
 protected:
  // mkdtemp fills the six X's in place with a unique suffix and creates the folder, so each test
  // gets its own empty dir_; if it fails, the fatal assertion skips the test body.
  void SetUp() override {
    char pattern[] = "/tmp/zd_cli_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing in TearDown.
    fs::remove_all(dir_, ec);
  }

  // Starts dudode with args and the given redirections (destroyed here).
  static pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions) {
    const std::string program = ZD_BUILD_DIR "/dudode";
    // argv points into program and args, so both must outlive the posix_spawn call; the
    // const_casts only fit its char* signature.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // actions is destroyed whether or not the spawn succeeded, so callers must not reuse it.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << program;
      return -1;
    }
    return pid;
  }

  // Runs dudode with args; stdout and stderr go to files in the test folder.
  Result Run(const std::vector<std::string>& args) {
    // Both capture files live in dir_, so they are removed after reading to keep Listing(dir_)
    // free of them.
    const std::string outPath = (dir_ / ".stdout").string(), errPath = (dir_ / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null, so any read by dudode gets end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result result;
    const pid_t pid = Spawn(args, actions);
    if (pid < 0) return result;
    int wstatus = 0;
    // A run ended by a signal leaves status at -1, while out and err are still read.
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
  }

  // Runs dudode with its stderr on a pseudo-terminal; returns what it drew there.
  Result RunOnTerminal(const std::vector<std::string>& args) {
    Result result;
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal;
    // grantpt and unlockpt must succeed before the slave can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return result;
    }
    const std::string terminal = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Only stderr is the terminal; stdout is discarded, so out stays empty.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    const pid_t pid = Spawn(args, actions);
    if (pid < 0) {
      close(master);
      return result;
    }
    // Read while it runs, so that a full terminal buffer never stops it.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    int wstatus = 0;
    for (bool running = true; running;) {
      // WNOHANG gives 0 while the child runs; after it ends, one more pass drains what is left
      // before the loop stops.
      running = waitpid(pid, &wstatus, WNOHANG) == 0;
      // In nonblocking mode read returns -1 when nothing is waiting, which ends this inner loop
      // until the next poll.
      for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
      if (running) usleep(2000);
    }
    close(master);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    return result;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The files of a folder, by name.
  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    // Names only, folders included, not recursive; sorting makes the order fixed so results
    // compare with literal vectors.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The outcome of ReadImageFile is not checked; callers judge the bitmap by its size or pixels.
  static std::unique_ptr<TIEBitmap> Read(const std::string& path) {
    auto bmp = std::make_unique<TIEBitmap>();
    TIOParams params;
    ReadImageFile(path, *bmp, params);
    return bmp;
  }

  // Made fresh by SetUp for each test and removed with all its contents by TearDown.
  fs::path dir_;
};

}  // namespace zd::testing
