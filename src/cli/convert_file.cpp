// One photo through the window's own steps: Open (clear the stack, load the
// photo into layer 0, outline window size from its size), Start Conversion, the
// style, the track bar, then Save (flatten over white into an off-screen view
// and write it by the output's extension). Each job has its own views, so jobs
// can run side by side. A job that fails removes every file it wrote. The
// output may be left to be put in place later (ConvertedFile), so that a batch
// converts its next photo while the disk takes in the last one.
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/dudode.h"
#include "conversion/conversion.h"
#include "fileio/ieimageio.h"

namespace zd::cli {

namespace fs = std::filesystem;

std::string LayerFileName(int layer) { return "layer" + std::to_string(layer) + ".png"; }

namespace {

// The files a job has written so far; removed again unless the job succeeds.
class WrittenFiles {
 public:
  ~WrittenFiles() {
    if (kept_) return;
    std::error_code ec;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) fs::remove(*it, ec);
    if (!createdFolder_.empty()) fs::remove(createdFolder_, ec);  // only when empty
  }
  void Add(const std::string& file) { files_.push_back(file); }
  void CreatedFolder(const std::string& folder) { createdFolder_ = folder; }
  void Keep() { kept_ = true; }

 private:
  std::vector<std::string> files_;
  std::string createdFolder_;
  bool kept_ = false;
};

// A message that starts with the file's name as it was given.
std::runtime_error Named(const std::string& path, const std::string& reason) {
  return std::runtime_error(path + ": " + reason);
}

// Runs step; its errors come out as messages naming the file.
template <typename Step>
auto NamingErrors(const ConvertJob& job, Step&& step) {
  try {
    return step();
  } catch (const EIEFileError& e) {
    // The file component names the file it failed on (the photo, or a file
    // being written) by the path it was given, as the user wrote it.
    throw Named(e.Path(), e.Reason());
  } catch (const std::bad_alloc&) {
    throw Named(job.input, "not enough memory to convert this photo");
  }
}

}  // namespace

std::string InputProblem(const std::string& input) {
  std::error_code ec;
  const auto status = fs::status(input, ec);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "is a folder, not a photo";
  return {};
}

namespace {

void CheckInput(const std::string& input) {
  if (const std::string problem = InputProblem(input); !problem.empty()) throw Named(input, problem);
}

void WriteLayers(TIEImageView& view, const std::string& folder, WrittenFiles& written) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (!fs::create_directory(folder, ec) || ec)
      throw Named(folder, "cannot create the layer folder: " + ec.message());
    written.CreatedFolder(folder);
  }
  for (int layer = 0; layer < view.LayersCount(); ++layer) {
    const std::string file = (fs::path(folder) / LayerFileName(layer)).string();
    TIOParams params;
    WriteImageFile(file, *view.Layers(layer).Bitmap, params);
    written.Add(file);
  }
}

}  // namespace

struct ConvertedFile::Files {
  ConvertJob job;
  WrittenFiles written;  // the layer files: kept only once the output is in place
  TPendingFile output;
};

ConvertedFile::ConvertedFile(std::unique_ptr<Files> files) : files_(std::move(files)) {}
ConvertedFile::ConvertedFile(ConvertedFile&&) noexcept = default;
ConvertedFile& ConvertedFile::operator=(ConvertedFile&&) noexcept = default;
ConvertedFile::~ConvertedFile() = default;

void ConvertedFile::Commit() {
  NamingErrors(files_->job, [&] { files_->output.Commit(); });
  files_->written.Keep();
}

ConvertedFile ConvertFileUncommitted(const ConvertJob& job, const ConvertRequest& request,
                                     const std::function<void(int)>& progress) {
  auto report = [&](int percent) {
    if (progress) progress(percent);
  };
  return NamingErrors(job, [&] {
    CheckInput(job.input);
    auto files = std::make_unique<ConvertedFile::Files>();
    files->job = job;

    // The layer stack lives until the picture is flattened: the encoder then
    // takes its memory instead of fresh memory from the system.
    TOffscreenView offscreen;
    {
      // Open: the photo becomes the single layer 0.
      TIEImageView view;
      TIEImageIO io;
      io.SetAttachedView(&view);
      io.Params.KeepOrientation = request.keepOrientation;
      const int outlineWindowSize = OpenPhoto(view, io, job.input);
      report(5);

      // Start Conversion.
      ConversionOptions options;
      options.autoEnhance = request.autoEnhance;
      options.outlineWindowSize = outlineWindowSize;
      options.onOverallProgress = [&](int percent) { report(5 + percent * 85 / 100); };
      options.threads = job.threads;
      options.colourLayerSharesPhoto = true;
      ConvertPhoto(view, options);

      // The style, then the track bar.
      TOpacityTrackBar trackBar;
      BindOpacityTrackBar(view, trackBar);
      trackBar.SetEnabled(true);
      ColourComboChange(view, trackBar, request.style);
      if (request.opacity) trackBar.SetPosition(*request.opacity);

      if (!job.layersDir.empty()) WriteLayers(view, job.layersDir, files->written);
      report(92);

      // Save: flatten over white, then write by the output's extension.
      ReleaseHiddenLayers(view);
      offscreen.Flatten(view);
    }
    files->output = offscreen.SaveToFileUncommitted(job.output);
    report(99);
    return ConvertedFile(std::move(files));
  });
}

void ConvertFile(const ConvertJob& job, const ConvertRequest& request, const std::function<void(int)>& progress) {
  ConvertFileUncommitted(job, request, progress).Commit();
  if (progress) progress(100);
}

}  // namespace zd::cli
