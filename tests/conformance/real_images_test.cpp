// Probes the real images of tests/data, made by common encoders, and compares what the probes
// find with expected.tsv, written from what independent readers report of each file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "probe/probe.h"

namespace qel {
namespace {

const std::string DataDir = QEL_SOURCE_DIR "/tests/data/";

// One row of expected.tsv. An empty cell is an empty text.
struct Expected {
  std::string file, type, valid, width, height, colors, compression, frames, comment, note;
};

// The comment column's escapes: \0 a zero byte, \t, \r, \n and \\.
std::string Unescape(const std::string& cell) {
  std::string text;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\' || i + 1 == cell.size()) {
      text += cell[i];
      continue;
    }
    switch (cell[++i]) {
      case '0':
        text += '\0';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      default:
        text += cell[i];
    }
  }
  return text;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, '\t')) cells.push_back(cell);
  if (!line.empty() && line.back() == '\t') cells.push_back("");
  return cells;
}

std::vector<Expected> ReadExpected() {
  std::ifstream in(DataDir + "expected.tsv", std::ios::binary);
  std::vector<Expected> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> c = SplitTabs(line);
    c.resize(10);
    rows.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], Unescape(c[8]), c[9]});
  }
  return rows;
}

// The type named by a file's extension, as the listing run and the report take it.
bool TypeOfFile(const std::string& file, ImageType& type) {
  std::string ext = file.substr(file.rfind('.') + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int t = 0; t < ImageTypeCount; ++t) {
    if (TypeExt[t] == ext) {
      type = static_cast<ImageType>(t);
      return true;
    }
  }
  return false;
}

TEST(RealImages, ProbesAgreeWithIndependentReaders) {
  const std::vector<Expected> rows = ReadExpected();
  ASSERT_FALSE(rows.empty()) << "no rows in " << DataDir << "expected.tsv";
  for (const Expected& row : rows) {
    SCOPED_TRACE(testing::Message() << row.file << (row.note.empty() ? "" : ": ") << row.note);
    ImageType type;
    ASSERT_TRUE(TypeOfFile(row.file, type));
    ASSERT_EQ(TypeExt[type], row.type);
    // A fresh record per file: fields a probe does not write stay empty, whatever an earlier
    // file left in them.
    ImageInfoRecord info;
    ProbeImage(type, DataDir + row.file, info);
    EXPECT_EQ(info.NotValid, row.valid == "0");
    if (info.NotValid || row.valid == "0") continue;  // the other fields are not used then
    EXPECT_EQ(info.WidthText.View(), row.width);
    EXPECT_EQ(info.HeightText.View(), row.height);
    EXPECT_EQ(info.ColorsText.View(), row.colors);
    EXPECT_EQ(info.CompText.View(), row.compression);
    EXPECT_EQ(info.FramesText.View(), row.frames);
    EXPECT_EQ(info.InfoText.View(), row.comment);
  }
}

// Every image file of the folder has its row, so a new file cannot go unchecked.
TEST(RealImages, EveryImageHasARow) {
  std::set<std::string> listed;
  for (const Expected& row : ReadExpected()) listed.insert(row.file);
  int images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataDir)) {
    std::string name = entry.path().filename().string();
    ImageType type;
    if (!TypeOfFile(name, type)) continue;
    ++images;
    EXPECT_TRUE(listed.count(name)) << name << " has no row in expected.tsv";
  }
  EXPECT_EQ(images, static_cast<int>(listed.size())) << "rows without a file";
}

}  // namespace
}  // namespace qel
