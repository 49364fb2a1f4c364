// The table of formats end to end: the catalogue's choice of files by the table's extensions,
// --types= by its names, --by-content for files of any name, and --exact on a format the
// lists do not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// A PNG of width by height, 8-bit RGB, with its IEND.
Bytes Png(uint32_t width, uint32_t height) {
  Bytes bytes = TextBytes("\x89PNG\r\n\x1a\n");
  PutLongHighFirst(bytes, 13);
  PutText(bytes, "IHDR");
  PutLongHighFirst(bytes, width);
  PutLongHighFirst(bytes, height);
  bytes.insert(bytes.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return WithTail(bytes, TextBytes(std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
}

// An IFF ILBM of 320 by 200 in 5 planes.
Bytes Ilbm() {
  Bytes bytes = TextBytes("FORM");
  PutLongHighFirst(bytes, 4 + 8 + 20);
  PutText(bytes, "ILBMBMHD");
  PutLongHighFirst(bytes, 20);
  PutWordHighFirst(bytes, 320);
  PutWordHighFirst(bytes, 200);
  bytes.resize(bytes.size() + 4, 0);
  bytes.insert(bytes.end(), {5, 0, 1, 0});
  return SizedTo(bytes, bytes.size() + 8);
}

// The path and type of each record of JSON Lines, as "path type" texts.
std::set<std::string> PathsAndTypes(const std::string& jsonLines) {
  std::set<std::string> found;
  std::istringstream lines(jsonLines);
  for (std::string line; std::getline(lines, line);) {
    auto field = [&line](const std::string& name) {
      const size_t at = line.find("\"" + name + "\":\"");
      if (at == std::string::npos) return std::string("?");
      const size_t start = at + name.size() + 4;
      return line.substr(start, line.find('"', start) - start);
    };
    std::string path = field("path");
    path = path.substr(path.rfind('/') + 1);
    found.insert(path + " " + field("type"));
  }
  return found;
}

class Formats : public testing::Test {
 protected:
  void SetUp() override {
    const std::string d = dir_.File("pics") + "/";
    ASSERT_TRUE(std::filesystem::create_directory(dir_.File("pics")));
    ASSERT_TRUE(WriteBytesFile(d + "photo.png", Png(640, 480)));
    ASSERT_TRUE(WriteBytesFile(d + "DPAINT.LBM", Ilbm()));
    ASSERT_TRUE(WriteBytesFile(d + "logo.gif", GifFile("89a", 32, 16, 0x80)));
    ASSERT_TRUE(WriteBytesFile(d + "SCAN.DAT", Png(100, 50)));           // a PNG of another name
    ASSERT_TRUE(WriteBytesFile(d + "NONAME", GifFile("87a", 8, 8, 0)));  // a GIF of no extension
    ASSERT_TRUE(WriteBytesFile(d + "notes.txt", TextBytes("a letter, no picture\n")));
    ASSERT_TRUE(WriteBytesFile(d + "cut.tga", Bytes(10, 7)));  // of no format by content
    Bytes gem;  // a GEM image: a name that disc images share
    for (uint16_t word : {1, 8, 1, 2, 85, 85, 640, 400}) PutWordHighFirst(gem, word);
    ASSERT_TRUE(WriteBytesFile(d + "DESKTOP.IMG", SizedTo(gem, 100)));
    // Of the same extension, no picture (a disc image, say): never taken as a GEM image.
    ASSERT_TRUE(WriteBytesFile(d + "FLOPPY.IMG", Bytes(4096, 0xF6)));
  }

  std::set<std::string> Catalogue(std::vector<std::string> options) {
    options.insert(options.begin(), "--json");
    options.push_back(dir_.File("pics"));
    const QelResult result = RunQel(QelRun(options));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return PathsAndTypes(result.out);
  }

  TempDir dir_;
};

TEST_F(Formats, ChosenByTheTablesExtensions) {
  using Set = std::set<std::string>;
  const Set all = {"photo.png PNG", "DPAINT.LBM IFF", "logo.gif GIF", "cut.tga TGA",
                   "DESKTOP.IMG GEM"};
  EXPECT_EQ(Catalogue({}), all);
  // With --archives a .img file is looked at as a disc image first, then as a picture.
  EXPECT_EQ(Catalogue({"--archives"}), all);
  EXPECT_EQ(Catalogue({"--types=png,lbm"}), (Set{"photo.png PNG", "DPAINT.LBM IFF"}));
  EXPECT_EQ(Catalogue({"--types=IFF"}), (Set{"DPAINT.LBM IFF"}));
}

TEST_F(Formats, ByContentWhateverTheName) {
  using Set = std::set<std::string>;
  EXPECT_EQ(Catalogue({"--by-content"}),
            (Set{"photo.png PNG", "DPAINT.LBM IFF", "logo.gif GIF", "SCAN.DAT PNG", "NONAME GIF",
                 "cut.tga TGA", "DESKTOP.IMG GEM"}));
  EXPECT_EQ(Catalogue({"--by-content", "--types=png"}), (Set{"photo.png PNG", "SCAN.DAT PNG"}));
  EXPECT_EQ(Catalogue({"--by-content", "--jobs=1"}).size(), 7u);
  // By content only with a catalogue.
  const QelResult lists = RunQel(QelRun({"--by-content", dir_.File("pics")}));
  EXPECT_EQ(lists.exitCode, 2);
}

TEST_F(Formats, ExactReportOfAnyFormat) {
  const QelResult result = RunQel(QelRun({dir_.File("pics") + "/photo.png", "--exact"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Resolution: 640*480"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Bits: 24"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Type: PNG"), std::string::npos) << result.out;
  const QelResult notValid = RunQel(QelRun({dir_.File("pics") + "/DPAINT.LBM", "--exact"}));
  EXPECT_NE(notValid.out.find("Resolution: 320*200"), std::string::npos) << notValid.out;
  // The report shows the name in capitals, as the classic report does.
  ASSERT_TRUE(WriteBytesFile(dir_.File("pics") + "/bad.webp", TextBytes("RIFF....WEBPVP9 ")));
  const QelResult bad = RunQel(QelRun({dir_.File("pics") + "/bad.webp", "--exact"}));
  EXPECT_NE(bad.out.find("BAD.WEBP\" is not a valid WEBP-file."), std::string::npos) << bad.out;
  // Without --exact the classic report knows its eight types only.
  const QelResult classic = RunQel(QelRun({dir_.File("pics") + "/photo.png"}));
  EXPECT_NE(classic.out.find("\"PNG\"... unsupported file format."), std::string::npos)
      << classic.out;
}

}  // namespace
}  // namespace qel
