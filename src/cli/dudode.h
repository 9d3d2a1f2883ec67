// The command-line tool dudode: converts photos in batches with the same core
// code as the window, so that its output equals what Save writes after Open,
// Start Conversion, the style and the track bar.
//
//   dudode convert INPUT... (-o OUTPUT | --out-dir DIR [--format EXT])
//                  [--style INDEX|"Caption"] [--opacity 0..255] [--auto-enhance]
//                  [--layers DIR] [--jobs N]
//                  [--max-megapixels N] [--keep-orientation]
//   dudode styles
//   dudode help | --help | -h
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zd::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // at least one input could not be converted
inline constexpr int kExitUsage = 2;   // the command line itself is wrong

// A wrong command line; the message says what is wrong, without the program name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What `dudode convert` was asked to do.
struct ConvertRequest {
  std::vector<std::string> inputs;
  std::string output;     // -o: the one output file
  std::string outDir;     // --out-dir: outputs named DIR/<stem>.<format>
  std::string format = "png";
  int style = 0;
  std::optional<int> opacity;  // the track bar's position after the style
  bool autoEnhance = false;
  std::string layersDir;  // --layers: also write layer0.png .. layer6.png
  int jobs = 0;           // 0: one per core
  std::optional<int> maxMegapixels;  // the readers' picture limit, in millions of pixels
  bool keepOrientation = false;      // load photos as stored, not turned by their orientation tag
};

struct Command {
  enum Kind { Help, Styles, Convert } kind = Help;
  ConvertRequest convert;
};

// The formats --format writes, by the extension it gives the outputs.
inline constexpr const char* kWrittenFormats[] = {"jpg", "gif", "tif", "pcx", "png", "bmp", "tga"};

// The written formats joined by separator, with prefix before each ("." for
// extensions): "jpg gif tif pcx png bmp tga".
std::string WrittenFormatList(const std::string& separator = " ", const std::string& prefix = "");

// One option of `dudode convert` as the parser accepts it and the help shows it.
struct ConvertOption {
  std::vector<std::string> names;  // every spelling, the one the help leads with first
  std::string value;               // the value's placeholder ("DIR"); empty for a switch
  std::string help;                // its description; lines after the first are indented
};
const std::vector<ConvertOption>& ConvertOptions();

// Parses the arguments after the program name. Throws UsageError.
Command ParseArguments(const std::vector<std::string>& args);

std::string UsageText();
std::string StylesText();

// One input of a batch with the files it is to produce.
struct ConvertJob {
  std::string input;
  std::string output;
  std::string layersDir;  // empty: no layer files
  int threads = 1;        // threads for the layers' filters of this photo
};

// The jobs of a request, in input order. A job that cannot run (its output is
// one of the inputs, its folder is missing, its format unknown, ...) comes back
// with its reason in error and is not converted.
struct PlannedJob {
  ConvertJob job;
  std::string error;
};
std::vector<PlannedJob> PlanJobs(const ConvertRequest& request);

// Why an input cannot be read at all ("no such file", ...), or empty.
std::string InputProblem(const std::string& input);

// "layer0.png" .. "layer6.png".
std::string LayerFileName(int layer);

// Converts one photo and writes its output (and layer files). progress, when
// given, receives 0..100 for this job. Throws std::exception with a message
// naming the file and the reason; on failure nothing of this job is left.
void ConvertFile(const ConvertJob& job, const ConvertRequest& request,
                 const std::function<void(int)>& progress = {});

// A converted photo whose output is written in full but not yet in place (its
// layer files are): Commit waits for the disk and puts the output in place,
// throwing as ConvertFile does. Should Commit fail, or the object be dropped
// without it, nothing of the job is left.
class ConvertedFile {
 public:
  ConvertedFile(ConvertedFile&&) noexcept;
  ConvertedFile& operator=(ConvertedFile&&) noexcept;
  ~ConvertedFile();
  void Commit();

 private:
  friend ConvertedFile ConvertFileUncommitted(const ConvertJob&, const ConvertRequest&,
                                              const std::function<void(int)>&);
  struct Files;
  explicit ConvertedFile(std::unique_ptr<Files> files);
  std::unique_ptr<Files> files_;
};

// ConvertFile short of its last step; progress stops short of 100.
ConvertedFile ConvertFileUncommitted(const ConvertJob& job, const ConvertRequest& request,
                                     const std::function<void(int)>& progress = {});

// Runs a whole command line: messages to err, listings to out. Returns the exit
// status. showProgress draws a progress bar on err.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool showProgress);

}  // namespace zd::cli
