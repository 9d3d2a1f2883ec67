// End-to-end runs of the real dudode program on real photos: styles, formats,
// parallel jobs, layer files, and what it does with bad input.
#include <cctype>
#include <set>
#include <utility>

#include "cli/dudode.h"
#include "cli_fixture.h"
#include "conversion/conversion_fixture.h"

namespace zd {
namespace {

using testing::CliTest;
using testing::Photo;
using testing::ReadBytes;
using testing::Result;
using test::SamePixels;
using testing::WriteBytes;
namespace fs = std::filesystem;

TEST_F(CliTest, HelpStylesAndUsageErrors) {
  for (const char* help : {"help", "--help", "-h"}) {
    const Result r = Run({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_NE(r.out.find("dudode convert INPUT..."), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const Result styles = Run({"styles"});
  EXPECT_EQ(styles.status, 0);
  for (int i = 0; i < kStyleCount; ++i)
    EXPECT_NE(styles.out.find(std::to_string(i) + "  " + StyleCaption(i) + "\n"), std::string::npos) << i;

  EXPECT_EQ(Run({}).status, 2);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"frobnicate"},
           {"convert"},
           {"convert", Photo("chelsea.png")},
           {"convert", Photo("chelsea.png"), "-o", Path("a.png"), "--out-dir", Path("")},
           {"convert", Photo("chelsea.png"), "-o"},
           {"convert", Photo("chelsea.png"), "-o", Path("a.png"), "--bogus"},
           {"convert", Photo("chelsea.png"), "-o", Path("a.png"), "--jobs", "0"},
           {"styles", "extra"},
       }) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.size();
    EXPECT_EQ(r.ErrLines(), 1) << r.err;
    EXPECT_EQ(r.err.rfind("dudode: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(Listing(dir_).size(), 0u);
}

// The tool's picture equals the window's: Open, Start Conversion, the style, the
// track bar, then Save's flatten over white.
std::unique_ptr<TIEBitmap> WindowPicture(const std::string& photo, int style, std::optional<int> opacity,
                                         bool autoEnhance) {
  TIEImageView view;
  TIEImageIO io;
  io.SetAttachedView(&view);
  testing::OpenAndConvert(view, io, photo, autoEnhance);
  TOpacityTrackBar bar;
  BindOpacityTrackBar(view, bar);
  ColourComboChange(view, bar, 0);  // the conversion ends with the selected style
  ColourComboChange(view, bar, style);
  if (opacity) bar.SetPosition(*opacity);
  TOffscreenView offscreen;
  offscreen.Flatten(view);
  return std::make_unique<TIEBitmap>(offscreen.Picture());
}

TEST_F(CliTest, EveryStyleByIndexAndByCaption) {
  std::set<std::string> pictures;
  for (int style = 0; style < kStyleCount; ++style) {
    SCOPED_TRACE(style);
    const std::string number = std::to_string(style);
    const std::string byIndex = Path("i" + number + ".png");
    const std::string byCaption = Path("c" + number + ".png");
    const Result a = Run({"convert", Photo("chelsea.png"), "-o", byIndex, "--style", std::to_string(style)});
    const Result b = Run({"convert", "--style", StyleCaption(style), Photo("chelsea.png"), "-o", byCaption});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, "");  // no progress bar when stderr is not a terminal
    const std::string bytes = ReadBytes(byIndex);
    EXPECT_EQ(bytes, ReadBytes(byCaption));
    pictures.insert(bytes);
    auto picture = Read(byIndex);
    EXPECT_EQ(picture->Width(), 451);
    EXPECT_EQ(picture->Height(), 300);
  }
  EXPECT_EQ(pictures.size(), 13u);  // every style gives its own picture
}

TEST_F(CliTest, OutputEqualsTheWindowsSavedPicture) {
  struct Case {
    const char* photo;
    int style;
    std::optional<int> opacity;
    bool enhance;
  } cases[] = {
      {"chelsea.png", 0, std::nullopt, false},
      {"chelsea.png", 9, 60, true},
      {"coffee.png", 7, std::nullopt, false},  // the track bar moves to 100
      {"coffee.png", 2, 0, false},             // a hidden track bar still holds a value
      {"hopper_bw_500.png", 3, 200, false},    // a black-and-white photo
      {"camera_grey.png", 12, 1, true},
      {"../formats/png/basn6a08.png", 11, std::nullopt, false},  // transparent pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.photo) + " style " + std::to_string(c.style));
    std::vector<std::string> args{"convert", Photo(c.photo), "-o", Path("out.png"), "--style", std::to_string(c.style)};
    if (c.opacity) args.insert(args.end(), {"--opacity", std::to_string(*c.opacity)});
    if (c.enhance) args.push_back("--auto-enhance");
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto expected = WindowPicture(Photo(c.photo), c.style, c.opacity, c.enhance);
    auto actual = Read(Path("out.png"));
    EXPECT_TRUE(SamePixels(*actual, *expected));
  }
}

TEST_F(CliTest, EveryOutputFormat) {
  const std::string formats[] = {"png", "jpg", "gif", "tif", "pcx", "bmp", "tga"};
  auto photo = Read(Photo("rocket.jpg"));
  const std::set<std::string> lossless = {"tif", "pcx", "png", "bmp", "tga"};
  fs::create_directory(Path("a"));
  fs::create_directory(Path("b"));
  for (const std::string& ext : formats) {
    SCOPED_TRACE(ext);
    for (const char* folder : {"a", "b"}) {
      const Result r = Run({"convert", Photo("rocket.jpg"), "--out-dir", Path(folder), "--format", ext, "--style", "4"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string a = Path("a/rocket." + ext), b = Path("b/rocket." + ext);
    auto picture = Read(a);
    EXPECT_EQ(picture->Width(), photo->Width());
    EXPECT_EQ(picture->Height(), photo->Height());
    EXPECT_EQ(ReadBytes(a), ReadBytes(b));
    if (lossless.count(ext)) {
      EXPECT_TRUE(SamePixels(*picture, *Read(Path("a/rocket.png"))));
    }
  }
  // -o takes the format from the extension, in any case.
  const Result upper = Run({"convert", Photo("rocket.jpg"), "-o", Path("UP.BMP"), "--style", "4"});
  ASSERT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(ReadBytes(Path("UP.BMP")), ReadBytes(Path("a/rocket.bmp")));
  EXPECT_EQ(Listing(Path("a")).size(), 7u);  // nothing but the outputs
}

// Two jobs convert two photos at once; eight jobs have threads to spare for
// the layers of each of the four photos.
TEST_F(CliTest, MoreJobsGiveTheBytesOfOne) {
  const std::vector<std::string> photos = {Photo("chelsea.png"), Photo("coffee.png"), Photo("camera_grey.png"),
                                           Photo("hopper_bw_500.png")};
  for (const char* jobs : {"1", "2", "8"}) {
    fs::create_directory(Path(jobs));
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), photos.begin(), photos.end());
    args.insert(args.end(), {"--out-dir", Path(jobs), "--jobs", jobs, "--style", "Vivid Airbrush", "--opacity", "200"});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const std::string& photo : photos) {
    const std::string name = fs::path(photo).stem().string() + ".png";
    const std::string one = ReadBytes(Path("1/" + name));
    EXPECT_FALSE(one.empty()) << name;
    EXPECT_EQ(one, ReadBytes(Path("2/" + name))) << name;
    EXPECT_EQ(one, ReadBytes(Path("8/" + name))) << name;
  }
}

TEST_F(CliTest, LayerFiles) {
  const Result r = Run({"convert", Photo("chelsea.png"), "-o", Path("out.png"), "--layers", Path("")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto photo = Read(Photo("chelsea.png"));
  for (int layer = 0; layer < 7; ++layer) {
    SCOPED_TRACE(layer);
    auto bmp = Read(Path("layer" + std::to_string(layer) + ".png"));
    EXPECT_EQ(bmp->PixelFormat(), layer == 1 ? ie1g : ie24RGB);
    EXPECT_EQ(bmp->Width(), 451);
    EXPECT_EQ(bmp->Height(), 300);
    if (layer == 0 || layer == 3) {
      EXPECT_TRUE(SamePixels(*bmp, *photo));
    }
  }

  // Several inputs: a folder per photo.
  fs::create_directory(Path("out"));
  fs::create_directory(Path("layers"));
  const Result many = Run({"convert", Photo("chelsea.png"), Photo("coffee.png"), "--out-dir", Path("out"),
                           "--layers", Path("layers"), "--auto-enhance"});
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(Listing(Path("layers")), (std::vector<std::string>{"chelsea", "coffee"}));
  for (const char* stem : {"chelsea", "coffee"}) {
    EXPECT_EQ(Listing(Path(std::string("layers/") + stem)).size(), 7u);
    EXPECT_EQ(Read(Path(std::string("layers/") + stem + "/layer1.png"))->PixelFormat(), ie1g);
  }
}

// The batch puts each output in place after the worker has gone on to its next
// photo. Until then the output is not there; should that last step fail, or
// never come, nothing of the photo is left (its layer files and the layer
// folder it made go too) and the message names the output.
TEST_F(CliTest, AnOutputIsInPlaceOnlyOnceCommitted) {
  cli::ConvertRequest request;
  const cli::ConvertJob job{Photo("chelsea.png"), Path("out.png"), Path("layers"), 1};
  {
    cli::ConvertedFile dropped = cli::ConvertFileUncommitted(job, request);
    EXPECT_EQ(Listing(Path("layers")).size(), 7u);
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
  EXPECT_TRUE(Listing(Path("")).empty());

  {
    cli::ConvertedFile late = cli::ConvertFileUncommitted(job, request);
    fs::create_directory(Path("out.png"));
    try {
      late.Commit();
      ADD_FAILURE() << "committed over a folder";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(Path("out.png") + ": cannot replace the file (", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(Listing(Path("")), std::vector<std::string>{"out.png"});
  EXPECT_TRUE(Listing(Path("out.png")).empty());

  fs::remove(Path("out.png"));
  cli::ConvertedFile done = cli::ConvertFileUncommitted(job, request);
  done.Commit();
  EXPECT_EQ(Listing(Path("")), (std::vector<std::string>{"layers", "out.png"}));
  EXPECT_EQ(Listing(Path("layers")).size(), 7u);
  const Result r = Run({"convert", Photo("chelsea.png"), "-o", Path("run.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Path("out.png")), ReadBytes(Path("run.png")));
}

TEST_F(CliTest, ProgressBarOnATerminalOnly) {
  fs::create_directory(Path("out"));
  const Result r = RunOnTerminal({"convert", Photo("chelsea.png"), Photo("coffee.png"), "--out-dir", Path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\r["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("] 100%  2/2"), std::string::npos) << r.err;
  EXPECT_GT(std::count(r.err.begin(), r.err.end(), '#'), 30);  // it moved in steps
  EXPECT_EQ(r.err.find('\n'), std::string::npos);  // the line is wiped at the end, not left
  EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"chelsea.png", "coffee.png"}));

  // A failure on a terminal is one line of its own.
  const Result bad = RunOnTerminal({"convert", Path("missing.png"), Photo("chelsea.png"), "--out-dir", Path("out")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("dudode: " + Path("missing.png") + ": no such file\r\n"), std::string::npos) << bad.err;
}

// A bad input is named on one line of stderr, makes the exit status 1 and leaves
// no file, while the good inputs of the same batch still convert.
TEST_F(CliTest, BadInputsFailAloneAndLeaveNothing) {
  WriteBytes(Path("notjpeg.jpg"), "this is plain text, not a photo\n");
  const std::string png = ReadBytes(Photo("chelsea.png"));
  WriteBytes(Path("truncated.png"), png.substr(0, png.size() / 3));
  WriteBytes(Path("empty.bmp"), "");
  WriteBytes(Path("noext"), png);
  fs::create_directory(Path("afolder.png"));
  fs::create_directory(Path("out"));

  const std::vector<std::string> bad = {"notjpeg.jpg", "truncated.png", "empty.bmp", "noext", "missing.tga",
                                        "afolder.png"};
  std::vector<std::string> args{"convert", Photo("chelsea.png")};
  for (const std::string& name : bad) args.push_back(Path(name));
  args.push_back(Photo("coffee.png"));
  args.insert(args.end(), {"--out-dir", Path("out"), "--jobs", "2"});
  const Result r = Run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ErrLines(), static_cast<int>(bad.size())) << r.err;
  for (const std::string& name : bad) {
    EXPECT_NE(r.err.find("dudode: " + Path(name) + ": "), std::string::npos) << name << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("dudode: " + Path("notjpeg.jpg") + ": not a JPEG file\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dudode: " + Path("missing.tga") + ": no such file\n"), std::string::npos) << r.err;
  EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"chelsea.png", "coffee.png"}));
}

TEST_F(CliTest, BadOptionsConvertNothing) {
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"--style", "13"},
           {"--style", "Cartoon"},
           {"--style", ""},
           {"--opacity", "256"},
           {"--opacity", "-1"},
           {"--opacity", "abc"},
           {"--opacity", "12.5"},
           {"--opacity", ""},
           {"--format", "xyz"},
           {"-o", "x.png"},  // -o with two inputs
       }) {
    std::vector<std::string> args{"convert", Photo("chelsea.png"), Photo("coffee.png")};
    if (extra[0] != "-o" && extra.size() < 3) args.insert(args.end(), {"--out-dir", Path("")});
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = Run(args);
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.ErrLines(), 1) << r.err;
    EXPECT_NE(r.err.find(extra[0]), std::string::npos) << r.err;
  }
  const Result formatWithOutput = Run({"convert", Photo("chelsea.png"), "-o", Path("x.png"), "--format", "bmp"});
  EXPECT_EQ(formatWithOutput.status, 2);
  EXPECT_NE(formatWithOutput.err.find("--format"), std::string::npos);
  EXPECT_EQ(Listing(dir_).size(), 0u);
}

// --format takes only the formats that are written; another name the readers
// know (jpeg, tiff, pix) would give the outputs an extension that is not one of
// them, so it is refused like any unknown name, and nothing is written.
TEST_F(CliTest, FormatOutsideTheWrittenOnesIsRefused) {
  struct Case {
    const char* format;
    const char* writtenAs;  // the hint for a name the readers know, or null
  } cases[] = {
      {"pix", "tga"}, {"jpeg", "jpg"}, {"TIFF", "tif"}, {".targa", "tga"}, {"dib", "bmp"},
      {"xyz", nullptr}, {"", nullptr}, {"sub/x.png", nullptr}, {"png.", nullptr},
  };
  fs::create_directory(Path("out"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    for (const bool inlineValue : {false, true}) {
      std::vector<std::string> args{"convert", Photo("chelsea.png"), "--out-dir", Path("out")};
      if (inlineValue)
        args.push_back(std::string("--format=") + c.format);
      else
        args.insert(args.end(), {"--format", c.format});
      const Result r = Run(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.ErrLines(), 1) << r.err;
      EXPECT_NE(r.err.find(std::string("--format '") + c.format + "'"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("jpg gif tif pcx png bmp tga"), std::string::npos) << r.err;
      if (c.writtenAs) {
        EXPECT_NE(r.err.find(std::string("written as ") + c.writtenAs), std::string::npos) << r.err;
      }
    }
  }
  EXPECT_EQ(Listing(Path("out")).size(), 0u);

  // The written formats keep their spelling, a leading dot and capitals included.
  const Result r = Run({"convert", Photo("chelsea.png"), "--out-dir", Path("out"), "--format", ".BMP"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"chelsea.BMP"}));
}

// The other spellings the parser takes give the same picture: --output, -j
// and a value after "=".
TEST_F(CliTest, SpellingsOfAnOptionAgree) {
  const Result base = Run({"convert", Photo("coffee.png"), "-o", Path("base.png"), "--style", "3", "--jobs", "1"});
  ASSERT_EQ(base.status, 0) << base.err;
  const std::vector<std::vector<std::string>> spellings = {
      {"--output", Path("a.png"), "--style=3", "-j", "1"},
      {"--output=" + Path("b.png"), "--style=Cartoon Colours", "--jobs=2"},
  };
  for (size_t i = 0; i < spellings.size(); ++i) {
    std::vector<std::string> args{"convert", Photo("coffee.png")};
    args.insert(args.end(), spellings[i].begin(), spellings[i].end());
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path(i == 0 ? "a.png" : "b.png")), ReadBytes(Path("base.png"))) << i;
  }
}

// The options that look like options ("-o", "--out-dir") in a text, as whole words.
std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> words;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts = text[i] == '-' && (i == 0 || std::string(" \n[(|,`").find(text[i - 1]) != std::string::npos);
    if (!starts) continue;
    size_t end = i;
    while (end < text.size() && (text[end] == '-' || std::islower(static_cast<unsigned char>(text[end])))) ++end;
    const std::string word = text.substr(i, end - i);
    if (word.find_first_not_of('-') != std::string::npos) words.insert(word);
    i = end;
  }
  return words;
}

// The help and the README's section on dudode name every option of the
// parser's table, and no option that it does not take.
TEST_F(CliTest, HelpAndReadmeListEveryOption) {
  std::set<std::string> accepted = {"--help", "-h"};  // the help command's own spellings
  for (const cli::ConvertOption& option : cli::ConvertOptions())
    accepted.insert(option.names.begin(), option.names.end());

  const Result help = Run({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string readme = ReadBytes(ZD_SOURCE_DIR "/README.md");
  const size_t from = readme.find("## The command-line tool `dudode`");
  ASSERT_NE(from, std::string::npos);
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"help", help.out}, {"README", section}}) {
    SCOPED_TRACE(name);
    const std::set<std::string> named = OptionWords(text);
    for (const std::string& option : accepted) EXPECT_TRUE(named.count(option)) << option << " is missing";
    for (const std::string& option : named) EXPECT_TRUE(accepted.count(option)) << option << " is not an option";
  }
}

TEST_F(CliTest, BadOutputsAreNamed) {
  fs::copy_file(Photo("chelsea.png"), Path("chelsea.png"));
  const std::string original = ReadBytes(Path("chelsea.png"));
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"-o", Path("nofolder/out.png")}, "nofolder/out.png"},
      {{"-o", Path("out.xyz")}, "out.xyz"},
      {{"-o", Path("out")}, "out"},
      {{"-o", Path("./chelsea.png")}, "chelsea.png"},              // the input itself
      {{"--out-dir", Path(".")}, "chelsea.png"},                   // the input itself, by --out-dir
      {{"-o", Path("o.bmp"), "--layers", Path("nolayers")}, "nolayers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> args{"convert", Path("chelsea.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ErrLines(), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"chelsea.png"}));
    EXPECT_EQ(ReadBytes(Path("chelsea.png")), original);
  }
  // Another name of the input is the input too.
  fs::create_symlink(Path("chelsea.png"), Path("link.png"));
  const Result r = Run({"convert", Path("chelsea.png"), "-o", Path("link.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(Path("chelsea.png")), original);
}

TEST_F(CliTest, InputsThatWouldShareAnOutput) {
  fs::create_directory(Path("a"));
  fs::create_directory(Path("b"));
  fs::create_directory(Path("out"));
  fs::copy_file(Photo("chelsea.png"), Path("a/x.png"));
  fs::copy_file(Photo("coffee.png"), Path("b/x.png"));
  const Result r = Run({"convert", Path("a/x.png"), Path("b/x.png"), "--out-dir", Path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ErrLines(), 1) << r.err;
  EXPECT_NE(r.err.find(Path("b/x.png")), std::string::npos) << r.err;
  auto out = Read(Path("out/x.png"));
  EXPECT_EQ(out->Width(), 451);  // the first one's picture
}

// Files that are damaged or hostile: each is refused with its name, or read and
// converted; never a crash, never a stray file.
TEST_F(CliTest, DamagedFilesFromTheFormatSuites) {
  fs::create_directory(Path("in"));
  fs::create_directory(Path("out"));
  std::vector<std::string> inputs;
  int n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ZD_TESTDATA "/formats/bad")) {
    if (!entry.is_regular_file()) continue;
    const fs::path& p = entry.path();
    const std::string name = std::to_string(n++) + "_" + p.filename().string();
    fs::copy_file(p, Path("in/" + name));
    inputs.push_back(Path("in/" + name));
  }
  ASSERT_GT(inputs.size(), 20u);
  std::vector<std::string> args{"convert"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"--out-dir", Path("out"), "--format", "bmp", "--jobs", "2"});
  const Result r = Run(args);
  ASSERT_GE(r.status, 0) << "dudode did not exit normally";
  EXPECT_LE(r.status, 1);
  int failed = 0;
  for (const std::string& input : inputs) {
    const bool named = r.err.find("dudode: " + input + ": ") != std::string::npos;
    const bool written = fs::exists(Path("out/" + fs::path(input).stem().string() + ".bmp"));
    EXPECT_NE(named, written) << input;
    failed += named;
  }
  EXPECT_EQ(r.ErrLines(), failed);
  EXPECT_EQ(r.status, failed > 0 ? 1 : 0);
  EXPECT_EQ(Listing(Path("out")).size(), inputs.size() - failed);
}

}  // namespace
}  // namespace zd
