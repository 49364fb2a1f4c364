// Reads the real images of tests/data and tests/data/exact with the exact readers and
// compares every fact with exact_expected.tsv, written from what independent readers
// (identify, tiffinfo, exiftool, Pillow) report of each file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exact/exact.h"

namespace qel {
namespace {

const std::string DataDir = QEL_SOURCE_DIR "/tests/data/";

// The table's columns, in order; an empty cell is a fact the file does not give.
const std::vector<std::string> Columns = {
    "file", "named",  "content",     "valid",   "width",   "height",   "samples", "bitspersample",
    "bits", "frames", "compression", "version", "comment", "software", "note"};

// The comment column's escapes: \0 a zero byte, \t, \r, \n and \\.
std::string Unescape(const std::string& cell) {
  std::string text;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\' || i + 1 == cell.size()) {
      text += cell[i];
      continue;
    }
    const char c = cell[++i];
    text += c == '0' ? '\0' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return text;
}

using Row = std::vector<std::string>;

std::vector<Row> ReadTable() {
  std::ifstream in(DataDir + "exact_expected.tsv", std::ios::binary);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    Row cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, '\t')) cells.push_back(cell);
    while (cells.size() < Columns.size()) cells.push_back("");
    rows.push_back(cells);
  }
  return rows;
}

std::string Cell(const Row& row, std::string_view column) {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i] == column) return row[i];
  ADD_FAILURE() << "no column " << column;
  return {};
}

template <typename T>
std::string Shown(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string();
}

TEST(ExactImages, EveryFactAsIndependentReadersReportIt) {
  const std::vector<Row> rows = ReadTable();
  ASSERT_GE(rows.size(), 80u) << "exact_expected.tsv";
  for (const Row& row : rows) {
    const std::string file = Cell(row, "file");
    SCOPED_TRACE(file);
    const std::optional<ImageType> named = TypeOfName(file);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(TypeExt[*named], Cell(row, "named"));
    ByteReader reader;
    ASSERT_TRUE(reader.Open(DataDir + file));
    ExactFactsRecord facts;
    ProbeExact(*named, reader, facts);
    EXPECT_EQ(facts.Content.Name, Cell(row, "content"));
    EXPECT_EQ(facts.Valid, Cell(row, "valid") == "1") << facts.Reason;
    if (!facts.Valid) continue;
    EXPECT_EQ(Shown(facts.Width), Cell(row, "width"));
    EXPECT_EQ(Shown(facts.Height), Cell(row, "height"));
    EXPECT_EQ(Shown(facts.Samples), Cell(row, "samples"));
    EXPECT_EQ(Shown(facts.BitsPerSample), Cell(row, "bitspersample"));
    EXPECT_EQ(Shown(facts.Bits), Cell(row, "bits"));
    EXPECT_EQ(Shown(facts.Frames), Cell(row, "frames"));
    EXPECT_EQ(facts.Compression, Cell(row, "compression"));
    EXPECT_EQ(facts.Version, Cell(row, "version"));
    EXPECT_EQ(facts.Comment, Unescape(Cell(row, "comment")));
    EXPECT_EQ(facts.Software, Cell(row, "software"));
  }
}

// Every image file of both folders has its row, so a new file cannot go unchecked.
TEST(ExactImages, EveryImageHasARow) {
  std::set<std::string> listed;
  for (const Row& row : ReadTable()) listed.insert(Cell(row, "file"));
  size_t images = 0;
  for (const std::string folder : {"", "exact/"}) {
    for (const auto& entry : std::filesystem::directory_iterator(DataDir + folder)) {
      const std::string name = folder + entry.path().filename().string();
      if (!entry.is_regular_file() || !TypeOfName(name)) continue;
      ++images;
      EXPECT_TRUE(listed.count(name)) << name << " has no row in exact_expected.tsv";
    }
  }
  EXPECT_EQ(images, listed.size()) << "rows without a file";
}

}  // namespace
}  // namespace qel
