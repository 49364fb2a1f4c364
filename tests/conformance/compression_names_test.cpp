// The table of compression names in docs/facts.md against what the readers write: each row's
// name in the facts, its list column under --exact, and no TIFF name the table leaves out.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "listing/exact_list.h"
#include "support/exact_bytes.h"

namespace qel {
namespace {

struct NameRow {
  std::string type, code, name, column;
};

// The rows of the table whose code is a number (TIF, BMP) or a JPEG marker; a cell's text
// between its backquotes.
std::vector<NameRow> ReadNameRows() {
  std::ifstream in(QEL_SOURCE_DIR "/docs/facts.md");
  std::vector<NameRow> rows;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("| type | code |", 0) == 0) inTable = true;
    if (!inTable || line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream stream(line.substr(2));
    std::string cell;
    while (std::getline(stream, cell, '|')) {
      if (const size_t open = cell.find('`'); open != std::string::npos) {
        cell = cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
      } else {
        while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
        while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      }
      cells.push_back(cell);
    }
    if (cells.size() < 4) continue;
    rows.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  return rows;
}

ExactFactsRecord FactsOfRow(const NameRow& row) {
  if (row.type == "TIF") {
    const auto code = static_cast<uint16_t>(std::stoul(row.code));
    return ExactBytes(
        TIF, TiffFile(TiffForm::Little, {{256, 3, 1, 8}, {257, 3, 1, 8}, {259, 3, 1, code}}));
  }
  if (row.type == "JPG") {
    Bytes bytes = {0xFF, 0xD8};
    PutFrame(bytes, static_cast<uint8_t>(std::stoul(row.code.substr(7), nullptr, 16)), 8, 8, 3);
    PutScanAndEnd(bytes);
    return ExactBytes(JPG, bytes);
  }
  const bool os2 = row.type != "BMP";
  return ExactBytes(BMP, BmpFile(os2 ? 64 : 40, 8, 8, 8, std::stoul(row.code)));
}

TEST(CompressionNames, TheTableIsWhatTheReadersWrite) {
  const std::vector<NameRow> rows = ReadNameRows();
  ASSERT_GE(rows.size(), 50u);
  std::set<std::string> tiffNames;
  for (const NameRow& row : rows) {
    const bool numbered = !row.code.empty() && std::isdigit(static_cast<uint8_t>(row.code[0]));
    if (!(row.type == "JPG" || (numbered && row.type.rfind("TIF", 0) == 0) ||
          (numbered && row.type.rfind("BMP", 0) == 0)))
      continue;
    SCOPED_TRACE(row.type + " " + row.code);
    const ExactFactsRecord facts = FactsOfRow(row);
    ASSERT_TRUE(facts.Valid) << facts.Reason;
    EXPECT_EQ(facts.Compression, row.name);
    if (row.type == "TIF") tiffNames.insert(row.name);
    if (row.column == "(no column)") continue;
    ImageInfoRecord info;
    ExactToInfo(row.type == "TIF" ? TIF : BMP, facts, info);
    EXPECT_EQ(info.CompText.View(), row.column);
  }
  // Every code a TIFF can hold gets a name of the table, or "Code" and its number.
  for (uint32_t code = 0; code <= 65535; ++code) {
    const ExactFactsRecord facts = FactsOfRow({"TIF", std::to_string(code), "", ""});
    if (facts.Compression != "Code " + std::to_string(code)) {
      EXPECT_TRUE(tiffNames.count(facts.Compression)) << code << " " << facts.Compression;
    }
  }
}

}  // namespace
}  // namespace qel
