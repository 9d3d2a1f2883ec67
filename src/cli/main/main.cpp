// Program entry of dudode: hands the arguments to the batch runner and draws a
// progress bar only when stderr is a terminal.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/dudode.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << zd::cli::UsageText();
    return zd::cli::kExitUsage;
  }
  return zd::cli::Run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
