// Turns a request into one job per input and checks what can be checked before
// any photo is read: that the output's format is known, its folder exists, it
// overwrites none of the inputs and no two inputs write the same file.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "cli/dudode.h"
#include "fileio/ieimageio.h"

namespace zd::cli {

namespace fs = std::filesystem;

namespace {

// A spelling of a path that is the same for two names of one file, as far as
// that can be told for files that do not exist yet.
std::string SamePathKey(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) p = fs::absolute(path, ec).lexically_normal();
  return p.string();
}

// The inputs of a batch, found again by any name of the same file: by device
// and inode for files that exist, by their resolved path otherwise.
class InputIndex {
 public:
  explicit InputIndex(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
      struct stat st {};
      if (stat(input.c_str(), &st) == 0) byInode_.emplace(std::make_pair(st.st_dev, st.st_ino), input);
      byPath_.emplace(SamePathKey(input), input);
    }
  }

  // The input that path names, or null.
  const std::string* Find(const std::string& path) const {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      const auto it = byInode_.find(std::make_pair(st.st_dev, st.st_ino));
      if (it != byInode_.end()) return &it->second;
    }
    const auto it = byPath_.find(SamePathKey(path));
    return it == byPath_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::pair<dev_t, ino_t>, std::string> byInode_;
  std::map<std::string, std::string> byPath_;
};

std::string OutputError(const std::string& output) {
  if (FileTypeFromExtension(output) == ioUnknown)
    return output + ": unknown output format (use " + WrittenFormatList(" ", ".") + ")";
  fs::path folder = fs::path(output).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return output + ": output folder " + folder.string() + " does not exist";
  if (fs::is_directory(output, ec)) return output + ": is a folder";
  return {};
}

}  // namespace

std::vector<PlannedJob> PlanJobs(const ConvertRequest& request) {
  std::vector<PlannedJob> planned;
  const bool several = request.inputs.size() > 1;
  std::map<std::string, std::string> outputOwner;  // output key -> input that writes it
  const InputIndex inputs(request.inputs);

  for (const std::string& input : request.inputs) {
    PlannedJob p;
    p.job.input = input;
    const std::string stem = fs::path(input).stem().string();
    if (!request.output.empty()) {
      p.job.output = request.output;
    } else {
      p.job.output = (fs::path(request.outDir) / (stem + "." + request.format)).string();
    }
    if (!request.layersDir.empty())
      p.job.layersDir = several ? (fs::path(request.layersDir) / stem).string() : request.layersDir;

    if (const std::string problem = InputProblem(input); !problem.empty()) p.error = input + ": " + problem;
    if (p.error.empty()) p.error = OutputError(p.job.output);
    if (p.error.empty()) {
      if (const std::string* other = inputs.Find(p.job.output))
        p.error = input + ": the output " + p.job.output + " would overwrite the input " + *other;
    }
    if (p.error.empty()) {
      const std::string key = SamePathKey(p.job.output);
      const auto [it, added] = outputOwner.emplace(key, input);
      if (!added) p.error = input + ": the output " + p.job.output + " is also the output of " + it->second;
    }
    if (p.error.empty() && !p.job.layersDir.empty()) {
      std::error_code ec;
      const fs::path base = several ? fs::path(request.layersDir) : fs::path(p.job.layersDir);
      if (!fs::is_directory(base, ec)) p.error = input + ": layer folder " + base.string() + " does not exist";
      for (int layer = 0; p.error.empty() && layer < 7; ++layer) {
        const std::string file = (fs::path(p.job.layersDir) / LayerFileName(layer)).string();
        if (const std::string* other = inputs.Find(file))
          p.error = input + ": the layer file " + file + " would overwrite the input " + *other;
      }
      const std::string key = SamePathKey(p.job.layersDir) + "/";
      if (p.error.empty() && !outputOwner.emplace(key, input).second)
        p.error = input + ": its layer files would replace those of " + outputOwner[key];
    }
    planned.push_back(std::move(p));
  }
  return planned;
}

}  // namespace zd::cli
