// The command line of dudode: a sub-command, then options and inputs in any
// order ("--" ends the options). Values are checked here, before any photo is
// touched, so that a wrong command line converts nothing.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "cli/dudode.h"
#include "conversion/conversion.h"
#include "fileio/ieimageio.h"

namespace zd::cli {

namespace {

// A whole decimal number in [lo, hi], nothing else.
std::optional<int> ParseInt(const std::string& text, int lo, int hi) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < lo || value > hi) return std::nullopt;
  return static_cast<int>(value);
}

// The writer format named by --format ("png" or ".png").
std::string FormatFromText(const std::string& text) {
  std::string ext = text;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext.empty() || ext.find('/') != std::string::npos || FileTypeFromExtension("x." + ext) == ioUnknown)
    throw UsageError("--format '" + text + "': unknown image format (jpg gif tif pcx png bmp tga)");
  return ext;
}

Command ParseConvert(const std::vector<std::string>& args) {
  Command command;
  command.kind = Command::Convert;
  ConvertRequest& request = command.convert;
  bool formatGiven = false, outputGiven = false, outDirGiven = false, layersGiven = false;

  size_t i = 1;
  // The value of the option at args[i]: "--opt=value" or the next argument.
  auto value = [&](const std::string& name, const std::optional<std::string>& inline_) {
    if (inline_) return *inline_;
    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
    return args[++i];
  };

  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      request.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_ = arg.substr(eq + 1);
    }
    auto once = [&](bool& given) {
      if (given) throw UsageError(name + " given twice");
      given = true;
    };
    if (name == "-o" || name == "--output") {
      once(outputGiven);
      request.output = value(name, inline_);
      if (request.output.empty()) throw UsageError(name + " needs a file name");
    } else if (name == "--out-dir") {
      once(outDirGiven);
      request.outDir = value(name, inline_);
      if (request.outDir.empty()) throw UsageError("--out-dir needs a folder");
    } else if (name == "--format") {
      once(formatGiven);
      request.format = FormatFromText(value(name, inline_));
    } else if (name == "--style") {
      const std::string text = value(name, inline_);
      const auto style = StyleIndexFromText(text);
      if (!style) throw UsageError("--style '" + text + "': unknown style (dudode styles lists them)");
      request.style = *style;
    } else if (name == "--opacity") {
      const std::string text = value(name, inline_);
      const auto opacity = ParseInt(text, TOpacityTrackBar::kMin, TOpacityTrackBar::kMax);
      if (!opacity) throw UsageError("--opacity '" + text + "': not a number from 0 to 255");
      request.opacity = opacity;
    } else if (name == "--auto-enhance" && !inline_) {
      request.autoEnhance = true;
    } else if (name == "--layers") {
      once(layersGiven);
      request.layersDir = value(name, inline_);
      if (request.layersDir.empty()) throw UsageError("--layers needs a folder");
    } else if (name == "--jobs" || name == "-j") {
      const std::string text = value(name, inline_);
      const auto jobs = ParseInt(text, 1, 1024);
      if (!jobs) throw UsageError(name + " '" + text + "': not a number from 1 to 1024");
      request.jobs = *jobs;
    } else if (name == "--keep-orientation" && !inline_) {
      request.keepOrientation = true;
    } else if (name == "--max-megapixels") {
      constexpr int kMost = 4295;  // 65535 x 65535, the largest picture a reader takes
      const std::string text = value(name, inline_);
      const auto megapixels = ParseInt(text, 1, kMost);
      if (!megapixels)
        throw UsageError("--max-megapixels '" + text + "': not a number from 1 to " + std::to_string(kMost));
      request.maxMegapixels = megapixels;
    } else {
      throw UsageError("unknown option " + arg);
    }
  }

  if (request.inputs.empty()) throw UsageError("convert needs at least one input photo");
  if (outputGiven == outDirGiven) throw UsageError("convert needs either -o OUTPUT or --out-dir DIR");
  if (outputGiven && request.inputs.size() > 1)
    throw UsageError("-o names one output file, but " + std::to_string(request.inputs.size()) +
                     " inputs were given; use --out-dir DIR");
  if (outputGiven && formatGiven)
    throw UsageError("--format goes with --out-dir; with -o the output's extension gives the format");
  return command;
}

}  // namespace

Command ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  if (first == "help" || first == "--help" || first == "-h") {
    if (args.size() > 1) throw UsageError("help takes no arguments");
    return Command{Command::Help, {}};
  }
  if (first == "styles") {
    if (args.size() > 1) throw UsageError("styles takes no arguments");
    return Command{Command::Styles, {}};
  }
  if (first == "convert") return ParseConvert(args);
  throw UsageError("unknown command '" + first + "'");
}

std::string UsageText() {
  return "Usage:\n"
         "  dudode convert INPUT... (-o OUTPUT | --out-dir DIR [--format EXT])\n"
         "                 [--style INDEX|\"Caption\"] [--opacity 0..255] [--auto-enhance]\n"
         "                 [--layers DIR] [--jobs N]\n"
         "                 [--max-megapixels N] [--keep-orientation]\n"
         "  dudode styles\n"
         "  dudode help\n"
         "\n"
         "Turns photos (tif gif jpg pcx bmp png tga) into comic-book artwork, the\n"
         "same picture the window saves after Start Conversion.\n"
         "\n"
         "  -o OUTPUT        the output file (one input only); its extension gives the format\n"
         "  --out-dir DIR    write DIR/<input name>.<format> for every input\n"
         "  --format EXT     with --out-dir: jpg gif tif pcx png bmp tga (default png)\n"
         "  --style S        a style by index or caption (default 0); see dudode styles\n"
         "  --opacity N      the opacity track bar's position after the style, 0..255\n"
         "  --auto-enhance   enhance the photo before converting it\n"
         "  --layers DIR     also write layer0.png .. layer6.png (DIR/<input name>/ for\n"
         "                   several inputs)\n"
         "  --jobs N         use N threads (default: one per core): N photos at once,\n"
         "                   and with fewer photos, the layers of each one at once\n"
         "  --max-megapixels N  open photos of up to N million pixels (default 268)\n"
         "  --keep-orientation  load photos as stored; by default a photo whose\n"
         "                   orientation tag (EXIF, TIFF) says so is turned upright\n"
         "\n"
         "Exit status: 0 all converted, 1 some input failed, 2 wrong command line.\n";
}

std::string StylesText() {
  std::ostringstream text;
  for (int i = 0; i < kStyleCount; ++i) text << (i < 10 ? " " : "") << i << "  " << StyleCaption(i) << "\n";
  return text.str();
}

}  // namespace zd::cli
