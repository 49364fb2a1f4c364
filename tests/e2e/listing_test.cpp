// The listing run end to end: lists, log, console transcript, questions and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Index t means the same type in ListArgs, ListNames and TypeNames, and AMessyDirectoryLosesNoFile
// keeps its own arrays in this order too. A type added or moved in one must be added or moved in
// all of them.
const char* const ListArgs[] = {"-tT.LST", "-gG.LST", "-bB.LST", "-xX.LST",
                                "-jJ.LST", "-iI.LST", "-cC.LST", "-fF.LST"};
const char* const ListNames[] = {"T.LST", "G.LST", "B.LST", "X.LST",
                                 "J.LST", "I.LST", "C.LST", "F.LST"};
const char* const TypeNames[] = {"TGA", "GIF", "BMP", "PCX", "JPG", "FLI", "FLC", "TIF"};

// A working directory with the sample images in its subdirectory IMAGES; lists and logs are
// written into the working directory.
class Listing : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a half-made
  // directory.
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("IMAGES").c_str(), 0777), 0);
    WriteSampleImages(dir_.File("IMAGES"));
  }
  // The program runs inside dir_, so relative names in args land there and File() finds them. With
  // input left empty no answer is supplied, which the overwrite question takes as a no.
  QelResult Run(std::vector<std::string> args, std::string input = "") {
    QelRun run(std::move(args), std::move(input));
    run.directory = dir_.Path();
    return RunQel(run);
  }
  // The directory goes first because the first parameter is the path to search; more follows the
  // eight list switches.
  std::vector<std::string> AllTypes(std::vector<std::string> more,
                                    const std::string& directory = "IMAGES") {
    std::vector<std::string> args = {directory};
    args.insert(args.end(), std::begin(ListArgs), std::end(ListArgs));
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // stdout less the banner, then every list and log file, each under its name.
  std::string Outcome(const QelResult& result, const std::vector<std::string>& files) {
    // A file that does not exist gives "(none)", while an empty one gives its name and nothing
    // below, so the golden text tells a deleted list from an empty one.
    std::string text = "== console\n" + AfterBanner(result.out);
    for (const std::string& name : files) {
      const std::string path = dir_.File(name);
      text += "== " + name + (PathExists(path) ? "\n" + ReadFileBytes(path) : " (none)\n");
    }
    return text;
  }
  std::string File(const std::string& name) { return ReadFileBytes(dir_.File(name)); }

  TempDir dir_;
};

std::vector<std::string> AllFiles(const char* log) {
  std::vector<std::string> files(std::begin(ListNames), std::end(ListNames));
  files.push_back(log);
  return files;
}

TEST_F(Listing, EveryTypeWithHeadAndLog) {
  const QelResult result = Run(AllTypes({"-h", "-lRun.Log"}));
  EXPECT_EQ(result.exitCode, 0);
  ExpectGolden("listing_head_log.txt", Outcome(result, AllFiles("Run.Log")));
}

TEST_F(Listing, PathAndOlderColumns) {
  // No -l is given here, so the RUN.LOG entry records whether a log appears without being asked
  // for.
  const QelResult result = Run(AllTypes({"-p", "-2", "-h"}));
  ExpectGolden("listing_path_compat.txt", Outcome(result, AllFiles("RUN.LOG")));
}

TEST_F(Listing, TypesInTypeOrderWhateverTheSwitchOrder) {
  const QelResult result = Run({"IMAGES", "-fF.LST", "-gG.LST", "-tT.LST"});
  const size_t tga = result.out.find("TGA files will"), gif = result.out.find("GIF files will"),
               tif = result.out.find("TIF files will");
  // find() gives npos, the largest size_t, for missing text. The two comparisons therefore also
  // prove that the TGA and GIF lines exist, but a missing TIF line would pass them and needs the
  // check of its own.
  EXPECT_LT(tga, gif);
  EXPECT_LT(gif, tif);
  EXPECT_NE(tif, std::string::npos);
  EXPECT_NE(result.out.find("Images types to be listed: TGA GIF TIF \r\n"), std::string::npos);
}

TEST_F(Listing, TheFirstParameterIsExaminedLikeTheOthers) {
  // The new name matters: in "PICS" the second character is read as the switch letter I, and the
  // remaining "CS" becomes the name of the FLI list.
  ASSERT_EQ(rename(dir_.File("IMAGES").c_str(), dir_.File("PICS").c_str()), 0);
  const QelResult result = Run({"PICS", "-gG.LST"});
  EXPECT_NE(result.out.find("FLI files will be listed into \"CS\"."), std::string::npos);
  EXPECT_EQ(File("CS").substr(0, 5), "INTRO");
}

TEST_F(Listing, OnlyFlagsShowTheHelp) {
  // Neither -p nor -h asks for a list, and the M in "IMAGES" selects none either, so there is
  // nothing to do but show the help.
  const QelResult result = Run({"IMAGES", "-p", "-h"});
  EXPECT_EQ(result.out, Run({"-?"}).out);
}

TEST_F(Listing, AMissingDirectoryIsReportedAndNotCreated) {
  // The trailing backslash is dropped before the path is shown. The log must be absent as well, so
  // the path has to be checked before any output file is made.
  const QelResult result = Run({"NOPE\\", "-gG.LST", "-lL.LOG"});
  EXPECT_NE(result.out.find("\r\n\r\nPath \"NOPE\" does not exist.\r\n"), std::string::npos);
  EXPECT_FALSE(PathExists(dir_.File("NOPE")));
  EXPECT_FALSE(PathExists(dir_.File("L.LOG")));
  EXPECT_FALSE(PathExists(dir_.File("G.LST")));
}

TEST_F(Listing, AnEmptyListIsDeletedAndCountedInTheLog) {
  ASSERT_EQ(mkdir(dir_.File("EMPTY").c_str(), 0777), 0);
  // Two bytes are too short for a GIF signature, so the file matches by extension but fails as an
  // image. No TGA file exists at all, which gives the two kinds of empty list.
  ASSERT_TRUE(WriteBytesFile(dir_.File("EMPTY/BROKEN.GIF"), Bytes{'G', 'I'}));
  // With -h the lists have head lines; these do not count as content, and a list holding nothing
  // else is still deleted.
  const QelResult result = Run({"EMPTY", "-gG.LST", "-tT.LST", "-h", "-lL.LOG"});
  EXPECT_FALSE(PathExists(dir_.File("G.LST")));
  EXPECT_FALSE(PathExists(dir_.File("T.LST")));
  EXPECT_EQ(File("L.LOG"),
            "Tavrion V2.2 log file -\r\n\r\nPath: \"EMPTY\"\r\n\r\n"
            "TGA-files:\r\n0 files listed.\r\n\r\n"
            "GIF-files:\r\n\"BROKEN\" is not a valid GIF-file.\r\n0 files listed.\r\n\r\n");
  // The GIF row: a match that is not valid still rewrites the progress row.
  EXPECT_NE(result.out.find("\r\nNo files found.\r\n"), std::string::npos);
  EXPECT_NE(result.out.find("\r\n0 files listed.\r\n"), std::string::npos);
}

TEST_F(Listing, OverwriteQuestionAnswered) {
  struct Case {
    const char* input;
    bool overwritten;
  };
  // End of input and the escape character both count as a no; either case of y is a yes.
  const Case cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"", false}, {"\x1b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer \"" << c.input << "\"");
    // Written anew for each case, since a yes replaces the contents.
    ASSERT_TRUE(WriteBytesFile(dir_.File("G.LST"), Bytes{'o', 'l', 'd'}));
    const QelResult result = Run({"IMAGES", "-gG.LST"}, c.input);
    // The line end directly after the question shows that the typed answer is not echoed.
    EXPECT_NE(result.out.find("\"G.LST\" already exists - overwrite (Y/N)? \r\n"),
              std::string::npos);
    if (c.overwritten) {
      EXPECT_EQ(File("G.LST").substr(0, 4), "LOGO");
    } else {
      EXPECT_EQ(File("G.LST"), "old");
      EXPECT_NE(result.out.find("\r\nSkipped search for GIF-files.\r\n"), std::string::npos);
    }
  }
}

TEST_F(Listing, ExistingLogRefusedGoesOnWithoutLog) {
  ASSERT_TRUE(WriteBytesFile(dir_.File("L.LOG"), Bytes{'o', 'l', 'd'}));
  // One "n" is enough: G.LST does not exist yet, so the log is the only file asked about.
  const QelResult result = Run({"IMAGES", "-gG.LST", "-lL.LOG"}, "n");
  EXPECT_NE(result.out.find("\xE2\x96\xA0 Log file output enabled\r\n"), std::string::npos);
  EXPECT_NE(result.out.find("\"L.LOG\" already exists - overwrite (Y/N)? \r\nNo log file output."),
            std::string::npos);
  EXPECT_EQ(File("L.LOG"), "old");
  EXPECT_EQ(File("G.LST").substr(0, 4), "LOGO");
}

TEST_F(Listing, ReadOnlyFilesAreNeverAskedForNorTouched) {
  for (const char* name : {"G.LST", "L.LOG"}) {
    ASSERT_TRUE(WriteBytesFile(dir_.File(name), Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(chmod(dir_.File(name).c_str(), 0444), 0);
  }
  // The waiting answers are all yes, so a question asked by mistake would lead to an overwrite
  // attempt rather than pass as a refusal.
  const QelResult result = Run({"IMAGES", "-gG.LST", "-tT.LST", "-lL.LOG"}, "yyyy");
  EXPECT_EQ(result.out.find("already exists"), std::string::npos);
  EXPECT_NE(result.out.find("Cannot create log file \"L.LOG\": Permission denied.\r\n"
                            "No log file output.\r\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Cannot create list file \"G.LST\": Permission denied.\r\n"
                            "Skipped search for GIF-files.\r\n"),
            std::string::npos);
  EXPECT_EQ(File("G.LST"), "old");
  EXPECT_EQ(File("L.LOG"), "old");
  EXPECT_EQ(File("T.LST").substr(0, 6), "SUNSET");  // the run went on
}

TEST_F(Listing, FilesThatCannotBeMade) {
  ASSERT_EQ(mkdir(dir_.File("ADIR").c_str(), 0777), 0);
  // Each bad target fails differently: ADIR is a directory, nodir does not exist, and /dev/full
  // opens but refuses writes. X.LST is good and shows that the run goes on after them.
  const QelResult result =
      Run({"IMAGES", "-tADIR", "-gnodir/G.LST", "-b/dev/full", "-xX.LST", "-lnodir/L.LOG"});
  // Messages show names in capitals, whatever case was typed.
  EXPECT_NE(result.out.find("Cannot create log file \"NODIR/L.LOG\": No such file or directory."),
            std::string::npos);
  EXPECT_NE(result.out.find("Cannot create list file \"ADIR\": "), std::string::npos);
  EXPECT_NE(result.out.find("Cannot create list file \"NODIR/G.LST\": No such file or directory."),
            std::string::npos);
  EXPECT_NE(result.out.find("Cannot write list file \"/DEV/FULL\": No space left on device."),
            std::string::npos);
  struct stat status;
  ASSERT_EQ(stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));  // never erased as an "empty list"
  EXPECT_EQ(File("X.LST").substr(0, 6), "SCAN01");
  EXPECT_FALSE(PathExists(dir_.File("nodir")));
}

// Thousands of files of mixed and broken content, odd names and entries that are not
// regular files: no crash, no hang, and every regular file with a matching extension is
// counted in exactly one place, its list or the log.
TEST_F(Listing, AMessyDirectoryLosesNoFile) {
  const std::string messy = dir_.File("MESSY");
  ASSERT_EQ(mkdir(messy.c_str(), 0777), 0);
  // Same order as TypeNames, in mixed case because extensions must match in either.
  const char* const exts[] = {"tga", "GIF", "bmp", "PCX", "jpg", "FLI", "flc", "TIF"};
  const Bytes goods[] = {SizedTo(TgaHead(2, 8, 8, 24), 300),
                         GifFile("89a", 8, 8, 0x80, {"hi"}),
                         SizedTo(BmpHead(8, 8, 8), 200),
                         SizedTo(PcxHead(8, 7, 7, 1), 200),
                         JpegBytes(8, 8),
                         SizedTo(FlicHead(FliMagic, 1, 8, 8), 200),
                         SizedTo(FlicHead(FlcMagic, 1, 8, 8), 200),
                         TiffBytes({ShortEntry(TiffWidthTag, 8), ShortEntry(TiffLengthTag, 8)})};
  // The names include blanks, UTF-8 letters and bytes that are not valid UTF-8.
  const std::string names[] = {
      "plain", "with blank", "\xC3\xA4rger", "\xE6\x97\xA5\xE6\x9C\xAC", "bad\xFF\xFE", "x"};
  // Counts files by extension, valid or broken, since a broken one must still turn up in the log.
  int expected[8] = {};
  for (int i = 0; i < 3000; ++i) {
    // The remainders by 8, 5 and 7 choose type, extension and damage independently, as these
    // numbers share no factor. For i = 9 that is type 1, extension GIF and a body filled with the
    // byte 9. The number in the name keeps names unique.
    const int type = i % 8;
    const std::string name =
        names[i % 6] + std::to_string(i) + "." + (i % 5 == 0 ? "txt" : exts[type]);
    Bytes bytes = goods[type];
    switch (i % 7) {
      case 0:
        bytes.clear();
        break;  // empty
      case 1:
        bytes.resize(bytes.size() / 3);
        break;  // cut short
      case 2:
        bytes.assign(bytes.size(), static_cast<uint8_t>(i));
        break;  // noise
      default:
        break;
    }
    ASSERT_TRUE(WriteBytesFile(messy + "/" + name, bytes));
    if (i % 5 != 0) ++expected[type];
  }
  // These three have matching extensions but are not added to expected. Opening the pipe for
  // reading could block for good, as nothing writes to it.
  ASSERT_EQ(mkfifo((messy + "/pipe.gif").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((messy + "/folder.tga").c_str(), 0777), 0);
  ASSERT_EQ(symlink("nowhere", (messy + "/dangling.bmp").c_str()), 0);
  ASSERT_TRUE(WriteBytesFile(messy + "/target.gif", goods[1]));
  ASSERT_EQ(symlink((messy + "/target.gif").c_str(), (messy + "/link.gif").c_str()), 0);
  // The target and the link to it are both listed, so GIF expects 300 + 2 = 302 and the other
  // types 300. The hidden file written next is not counted.
  expected[1] += 2;
  ASSERT_TRUE(WriteBytesFile(messy + "/.hidden.gif", goods[1]));

  const QelResult result = Run(AllTypes({"-lM.LOG", "-h"}, "MESSY"));
  ASSERT_EQ(result.exitCode, 0);
  const std::string log = File("M.LOG");
  for (int t = 0; t < 8; ++t) {
    SCOPED_TRACE(ListNames[t]);
    const std::string list = File(ListNames[t]);
    // A list of three files has five line ends, and -2 + 5 = 3.
    int listed = -2;  // the caption and the rule
    for (char c : list) listed += c == '\n';
    // The log section of the type: its invalid lines up to the count line.
    const std::string head = std::string(TypeNames[t]) + "-files:\r\n";
    const size_t start = log.find(head);
    ASSERT_NE(start, std::string::npos);
    // The first count line after the head closes this type's section, so later types are not read.
    const size_t end = log.find(" files listed.\r\n", start);
    ASSERT_NE(end, std::string::npos);
    int invalid = 0;
    // Moves past each invalid line, so that what is left before end is just the number. With one
    // invalid line and then "5 files listed.", invalid is 1 and the text left is "5".
    size_t countStart = start + head.size();
    for (size_t p = countStart; p < end; ++p)
      if (log[p] == '\n') {
        ++invalid;
        countStart = p + 1;
      }
    EXPECT_EQ(std::stoi(log.substr(countStart, end - countStart)), listed);
    // A lost file makes the sum too small, and one both listed and logged makes it too large.
    EXPECT_EQ(listed + invalid, expected[t]);
  }
}

}  // namespace
}  // namespace qel
