// Program start: the console, the banner, and the road chosen by the parameter count.
#include "main/start.h"

#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "listing/settings.h"
#include "main/archive_list.h"
#include "main/listing_run.h"
#include "main/options.h"
#include "main/report.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/params.h"
#include "probe/probe.h"

namespace qel {
namespace {

// The 48-character product title inside the banner's double frame.
constexpr std::string_view ProductTitle = "Tavrion QEL  -  Quick Image Header Lister   V2.3";
// ShowBanner sets the title between two spaces under a rule of 50 characters: 1 + 48 + 1 = 50. A
// title of another length would push the right side of the frame out of line, so the build stops
// instead.
static_assert(ProductTitle.size() == 48);

constexpr std::string_view NoticeLines[] = {
    "QEL lists TGA, GIF, BMP, PCX, JPG, FLI, FLC and TIF files by their headers.",
    "Free to use and to pass on unchanged. Read QEL.DOC for the whole story.",
};

// ShowHelp writes these to the console and ShowLongHelp puts them before the long options, so a
// change here appears in both.
constexpr std::string_view HelpLines[] = {
    "Syntax: QEL drive:\\path [-t<tganame>] [-g<gifname>] [-b<bmpname>] [-x<pcxname>]",
    "            [-j<jpgname>] [-f<tifname>] [-i<fliname>] [-c<flcname>]",
    "            [-l<logfilename>] [-p] [-h] [-2]",
    "        tganame, gifname, bmpname, pcxname, jpgname, tifname, fliname,",
    "        flcname: files for the lists",
    "        logfilename: name for the log file",
    "        -p: add search path to each line",
    "        -h: add head to lists",
    "        -2: enable QEL V2.1 compatibility (see QEL.DOC)",
    "Or:     QEL filename.ext",
    "        prints information on specified file",
};

// The cast turns a negative count into a huge size, so count must be zero or more.
std::string Repeat(char c, int count) { return std::string(static_cast<size_t>(count), c); }

// Code page 437 box-drawing and shade characters.
constexpr char Shade = '\xB1', DarkShade = '\xB2';
constexpr char Horizontal = '\xC4', Vertical = '\xB3';
constexpr char DoubleHorizontal = '\xCD', DoubleVertical = '\xBA';

}  // namespace

// The five rows are written with no line end between them. Each is exactly 80 characters wide: 1 +
// 78 + 1 for the outer rules, 1 + 10 + 3 + 52 + 3 + 10 + 1 for the rows inside. When one part
// changes its width, another has to make up for it.
void ShowBanner() {
  const std::string shades = Repeat(Shade, 10);
  const std::string darkShades = Repeat(Shade, 2) + Repeat(DarkShade, 6) + Repeat(Shade, 2);
  const std::string gap = Repeat(' ', 3);
  const std::string doubleRule = Repeat(DoubleHorizontal, 50);
  WriteChar('\r');
  WriteText("\xDA" + Repeat(Horizontal, 78) + "\xBF");
  // Vertical is a char, so a string has to stand next to it at the start of the chain; char + char
  // would add two numbers instead of joining text.
  WriteText(Vertical + shades + gap + "\xC9" + doubleRule + "\xBB" + gap + shades + Vertical);
  WriteText(Vertical + darkShades + gap + DoubleVertical + " " + std::string(ProductTitle) + " " +
            DoubleVertical + gap + darkShades + Vertical);
  WriteText(Vertical + shades + gap + "\xC8" + doubleRule + "\xBC" + gap + shades + Vertical);
  WriteText("\xC0" + Repeat(Horizontal, 78) + "\xD9");
  WriteLineEnd();
  for (std::string_view line : NoticeLines) WriteLine(line);
}

void ShowHelp() {
  WriteChar('\n');
  for (std::string_view line : HelpLines) WriteLine(line);
}

namespace {

// True for an existing file that is not a directory.
bool NamesFile(std::string_view parameter) {
  // ClassicProgram uses this to tell "QEL A.GIF B.GIF", which gets one report for each file, from
  // "QEL PICS -gG.LST", where the first parameter is a directory and a listing run follows.
  return PathExists(parameter) && !IsDirectory(parameter);
}

// Help and version go to stdout as plain lines, without the banner, for scripts and man.
int WriteStdoutLines(const std::vector<std::string>& lines) {
  // Joined first, the text goes out through one WriteAll call, which leaves one error to judge.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const int error = WriteAll(1, text);
  // A reader that closes the pipe early, as head may do, counts as success; another error gives
  // exit code 1.
  return error == 0 || OutputClosed(error) ? 0 : 1;
}

int ShowLongHelp() {
  std::vector<std::string> lines(std::begin(HelpLines), std::end(HelpLines));
  lines.emplace_back("");
  for (const std::string& line : LongOptionHelp()) lines.push_back(line);
  return WriteStdoutLines(lines);
}

CatalogRequestRecord CatalogRequest(const LongOptionsRecord& options) {
  CatalogRequestRecord request;
  // Format is read without a test, so it must be set by now. The only caller is the Catalog case
  // of ProgramStart.
  request.Format = *options.Format;
  request.SqliteFile = options.SqliteFile;
  request.Paths = options.Rest;
  request.Types = options.Types;
  request.Recursive = options.Recursive;
  request.ByContent = options.ByContent;
  request.Archives = options.Archives;
  request.Hash = options.Hash;
  request.Jobs = options.Jobs;
  return request;
}

// Each branch falls through to ConsoleFinish, so a new branch must not return early. Only
// ListingRun sets the status: a single report of a file that is not found still ends with 0.
int ClassicProgram(const LongOptionsRecord& options) {
  ConsoleStart();
  ShowBanner();
  const ParameterList parameters = ParameterList::FromHost(options.Rest);
  ImageInfoRecord info;
  int status = 0;
  if (parameters.Count() == 0) {
    WriteLineEnd();
    WriteLine("Type QEL -? for help.");
  } else if (parameters.Count() == 1) {
    const std::string_view only = parameters.Text(1);
    // Only the second character counts, so "/?" asks for help as "-?" does. The size test keeps a
    // one-character parameter from being read past its end.
    if (only.size() >= 2 && only[1] == '?') {
      ShowHelp();
    } else {
      SingleFileReport(only, info, options.Exact);
    }
  } else if (NamesFile(parameters.Text(1))) {
    // A listing run needs a directory: names of files (a shell's wildcard expanded) get one
    // report each, and no list or log file is made.
    for (int i = 1; i <= parameters.Count(); ++i)
      if (i == 1 || NamesFile(parameters.Text(i)))
        SingleFileReport(parameters.Text(i), info, options.Exact);
  } else {
    RunSettingsRecord settings;
    settings.Exact = options.Exact;
    settings.Archives = options.Archives;
    // Without the archives option the member stays at its default.
    if (options.Archives) settings.ListArchiveMembers = ListArchiveMembers;
    settings.Jobs = options.Jobs;
    status = ListingRun(parameters, settings, info);
  }
  ConsoleFinish();
  return status;
}

}  // namespace

int ProgramStart(int argc, const char* const* argv) {
  // This changes the environment, so it has to stay ahead of the catalog and listing runs, which
  // take a number of jobs.
  SettleTimeZone();
  IgnoreClosedPipes();
  const LongOptionsRecord options = TakeLongOptions(argc, argv);
  switch (options.Run) {
    case Command::Classic:
      return ClassicProgram(options);
    case Command::Help:
      return ShowLongHelp();
    case Command::Version:
      // The two literals are joined by standing side by side, so QEL_VERSION must be a string
      // literal itself.
      return WriteStdoutLines({"qel " QEL_VERSION});
    case Command::Catalog:
      return RunCatalog(CatalogRequest(options));
    case Command::Usage:
      ShowMessage(options.Error);
      return 2;
  }
  return 2;
}

}  // namespace qel
