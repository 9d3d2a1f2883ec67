// The command line of dudode: a sub-command, then options and inputs in any
// order ("--" ends the options). Values are checked here, before any photo is
// touched, so that a wrong command line converts nothing.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "cli/dudode.h"
#include "conversion/conversion.h"
#include "fileio/ieimageio.h"

namespace zd::cli {

namespace {

// A whole decimal number in [lo, hi], nothing else.
std::optional<int> ParseInt(const std::string& text, int lo, int hi) {
  // Refusing empty text and more than nine characters, and then anything but the digits 0 to 9,
  // means strtol only ever sees at most 999999999, which fits in a long. A sign is refused, so
  // "-5" and "+5" fail, while leading zeros pass: "007" gives 7.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Only digits reach this call, so strtol reads the whole text and cannot go out of range; only
  // the bounds check below can refuse it.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < lo || value > hi) return std::nullopt;
  return static_cast<int>(value);
}

// The format named by --format ("png", ".png" or "PNG"), as given. Only the
// written formats: another name the readers know (jpeg, tiff, pix, ...) is
// refused rather than used as the outputs' extension, and the message names
// the written format to use instead.
std::string FormatFromText(const std::string& text) {
  std::string ext = text;
  // Only one leading dot is dropped. The match below ignores case, but the returned extension
  // keeps the user's case, so ".PNG" comes back as "PNG".
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  std::string lower = ext;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* format : kWrittenFormats)
    if (lower == format) return ext;
  std::string message = "--format '" + text + "': dudode writes " + WrittenFormatList();
  // The hint is looked up only for a non-empty name without '/'. The name is put behind "x." so
  // FileTypeFromExtension sees a file name. Each written format whose own "x." name maps to the
  // same known type is added to the message.
  const bool plain = !lower.empty() && lower.find('/') == std::string::npos;
  const TIOFileType type = plain ? FileTypeFromExtension("x." + lower) : ioUnknown;
  for (const char* format : kWrittenFormats)
    if (type != ioUnknown && FileTypeFromExtension(std::string("x.") + format) == type)
      message += "; this format is written as " + std::string(format);
  throw UsageError(message);
}

// A value that must not be empty.
std::string NotEmpty(const std::string& name, const std::string& value, const std::string& what) {
  if (value.empty()) throw UsageError(name + " needs " + what);
  return value;
}

// An option of the table with what it does to the request.
struct OptionRule {
  ConvertOption option;
  bool once;  // refused when given twice; the others take the last value
  void (*apply)(ConvertRequest& request, const std::string& name, const std::string& value);
};

const std::vector<OptionRule>& Rules() {
  // The table is built once, on the first call. FindRule hands out pointers into it, and
  // ParseConvert's given set compares those addresses, so every spelling of one option counts as
  // the same option.
  static const std::vector<OptionRule> rules = {
      {{{"-o", "--output"}, "OUTPUT", "the output file (one input only); its extension gives the format"}, true,
       [](ConvertRequest& r, const std::string& name, const std::string& v) { r.output = NotEmpty(name, v, "a file name"); }},
      {{{"--out-dir"}, "DIR", "write DIR/<input name>.<format> for every input"}, true,
       [](ConvertRequest& r, const std::string& name, const std::string& v) { r.outDir = NotEmpty(name, v, "a folder"); }},
      {{{"--format"}, "EXT", "with --out-dir: " + WrittenFormatList() + " (default png)"}, true,
       [](ConvertRequest& r, const std::string&, const std::string& v) { r.format = FormatFromText(v); }},
      {{{"--style"}, "S", "a style by index or caption (default 0); see dudode styles"}, false,
       [](ConvertRequest& r, const std::string&, const std::string& v) {
         const auto style = StyleIndexFromText(v);
         if (!style) throw UsageError("--style '" + v + "': unknown style (dudode styles lists them)");
         r.style = *style;
       }},
      {{{"--opacity"}, "N", "the opacity track bar's position after the style, 0..255"}, false,
       [](ConvertRequest& r, const std::string&, const std::string& v) {
         const auto opacity = ParseInt(v, TOpacityTrackBar::kMin, TOpacityTrackBar::kMax);
         if (!opacity) throw UsageError("--opacity '" + v + "': not a number from 0 to 255");
         r.opacity = opacity;
       }},
      {{{"--auto-enhance"}, "", "enhance the photo before converting it"}, false,
       [](ConvertRequest& r, const std::string&, const std::string&) { r.autoEnhance = true; }},
      {{{"--layers"}, "DIR", "also write layer0.png .. layer6.png (DIR/<input name>/ for\nseveral inputs)"}, true,
       [](ConvertRequest& r, const std::string& name, const std::string& v) { r.layersDir = NotEmpty(name, v, "a folder"); }},
      {{{"-j", "--jobs"}, "N",
        "use N threads (default: one per core): N photos at once,\nand with fewer photos, the layers of each one at once"},
       false,
       [](ConvertRequest& r, const std::string& name, const std::string& v) {
         const auto jobs = ParseInt(v, 1, 1024);
         if (!jobs) throw UsageError(name + " '" + v + "': not a number from 1 to 1024");
         r.jobs = *jobs;
       }},
      {{{"--max-megapixels"}, "N", "open photos of up to N million pixels (default 268)"}, false,
       [](ConvertRequest& r, const std::string& name, const std::string& v) {
         constexpr int kMost = 4295;  // 65535 x 65535, the largest picture a reader takes
         const auto megapixels = ParseInt(v, 1, kMost);
         if (!megapixels) throw UsageError(name + " '" + v + "': not a number from 1 to " + std::to_string(kMost));
         r.maxMegapixels = megapixels;
       }},
      {{{"--keep-orientation"}, "",
        "load photos as stored; by default a photo whose\norientation tag (EXIF, TIFF) says so is turned upright"},
       false, [](ConvertRequest& r, const std::string&, const std::string&) { r.keepOrientation = true; }},
  };
  return rules;
}

const OptionRule* FindRule(const std::string& name) {
  // This is a linear search for an exact spelling. "-o" and "--output" find the same rule, and an
  // unknown name gives null.
  for (const OptionRule& rule : Rules())
    for (const std::string& spelling : rule.option.names)
      if (spelling == name) return &rule;
  return nullptr;
}

Command ParseConvert(const std::vector<std::string>& args) {
  Command command;
  command.kind = Command::Convert;
  ConvertRequest& request = command.convert;
  std::set<const OptionRule*> given;

  bool optionsEnded = false;
  // Parsing starts at 1 to skip the word "convert". An empty argument, one without a leading '-',
  // or the lone "-" is an input. After "--", every argument is an input.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      request.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--opt=value" or "--opt value".
    std::string name = arg;
    std::optional<std::string> value;
    // The name is split at the first '=' only for arguments that begin with "--". So
    // "--out-dir=a=b" gives the value "a=b", while "-o=x" or "-j=4" is looked up whole and refused
    // as unknown.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionRule* rule = FindRule(name);
    if (!rule) throw UsageError("unknown option " + arg);
    // The rule is recorded even when it repeats. An option that may repeat simply applies again,
    // so "--style 1 --style 2" leaves style 2.
    if (!given.insert(rule).second && rule->once) throw UsageError(name + " given twice");
    // A switch given with "=value" is refused. An option that takes a value and has no '=' takes
    // the next argument even when it starts with '-', so "--out-dir -x" sets the folder "-x".
    if (rule->option.value.empty()) {
      if (value) throw UsageError(name + " takes no value");
    } else if (!value) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    // Switches receive an empty string, which their apply functions ignore.
    rule->apply(request, name, value.value_or(""));
  }

  // Counting the table pointers works whichever spelling was typed, because FindRule maps each
  // spelling to its single rule.
  const bool outputGiven = given.count(FindRule("-o")) > 0, outDirGiven = given.count(FindRule("--out-dir")) > 0;
  if (request.inputs.empty()) throw UsageError("convert needs at least one input photo");
  // Exactly one of the two must be given: both or neither is refused.
  if (outputGiven == outDirGiven) throw UsageError("convert needs either -o OUTPUT or --out-dir DIR");
  if (outputGiven && request.inputs.size() > 1)
    throw UsageError("-o names one output file, but " + std::to_string(request.inputs.size()) +
                     " inputs were given; use --out-dir DIR");
  if (outputGiven && given.count(FindRule("--format")))
    throw UsageError("--format goes with --out-dir; with -o the output's extension gives the format");
  return command;
}

}  // namespace

// args excludes the program name, so args[0] is the sub-command. help and styles accept nothing
// after it.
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

std::string WrittenFormatList(const std::string& separator, const std::string& prefix) {
  std::string list;
  // The separator goes only between entries, never before the first. With separator ", " and
  // prefix ".", the result is ".jpg, .gif, .tif, .pcx, .png, .bmp, .tga".
  for (const char* format : kWrittenFormats) list += (list.empty() ? "" : separator) + prefix + format;
  return list;
}

const std::vector<ConvertOption>& ConvertOptions() {
  // The options are copied once from the rules table in the same order, so ConvertOptions()[i]
  // describes Rules()[i], and UsageText pairs them by index.
  static const std::vector<ConvertOption> options = [] {
    std::vector<ConvertOption> list;
    for (const OptionRule& rule : Rules()) list.push_back(rule.option);
    return list;
  }();
  return options;
}

// The synopsis, then one entry per option of the table.
std::string UsageText() {
  std::ostringstream text;
  text << "Usage:\n"
          "  dudode convert INPUT... (-o OUTPUT | --out-dir DIR [--format EXT])\n"
          "                 [--style INDEX|\"Caption\"] [--opacity 0..255] [--auto-enhance]\n"
          "                 [--layers DIR] [--jobs N] [--max-megapixels N] [--keep-orientation]\n"
          "  dudode styles\n"
          "  dudode help | --help | -h\n"
          "\n"
          "Turns photos (tif gif jpg pcx bmp png tga) into comic-book artwork, the\n"
          "same picture the window saves after Start Conversion.\n"
          "\n";
  std::vector<std::string> leads;
  size_t width = 0;
  for (const ConvertOption& option : ConvertOptions()) {
    std::string lead;
    for (const std::string& name : option.names) lead += (lead.empty() ? "" : ", ") + name;
    if (!option.value.empty()) lead += " " + option.value;
    // width is the longest lead, so all help texts start in one column. The first line of an entry
    // is padded by width + 2 minus its lead's length. Later lines get width + 2 blanks after the
    // two-blank indent.
    width = std::max(width, lead.size());
    leads.push_back(lead);
  }
  for (size_t i = 0; i < leads.size(); ++i) {
    std::istringstream lines(ConvertOptions()[i].help);
    std::string line;
    // Each help text is split at '\n' into lines. An option whose help is empty would print no
    // line at all, since getline then yields nothing.
    for (bool first = true; std::getline(lines, line); first = false)
      text << "  " << (first ? leads[i] : "") << std::string(width + 2 - (first ? leads[i].size() : 0), ' ') << line
           << "\n";
  }
  text << "\n"
          "A value may also follow an equals sign (--style=3); after \"--\" every argument\n"
          "is an input, even one that starts with \"-\".\n"
          "\n"
          "Exit status: 0 all converted, 1 some input failed, 2 wrong command line.\n";
  return text.str();
}

std::string StylesText() {
  std::ostringstream text;
  // Indices below 10 get one leading blank so that they line up with two-digit ones, for example "
  // 3  caption" above "12  caption".
  for (int i = 0; i < kStyleCount; ++i) text << (i < 10 ? " " : "") << i << "  " << StyleCaption(i) << "\n";
  return text.str();
}

}  // namespace zd::cli
