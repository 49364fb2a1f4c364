// The table of formats: its rows against each other, the classic names, the formats page and
// the choice by name and by --types=; and TGA's test by content against its reader.
#include "exact/format_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/exact_bytes.h"

namespace qel {
namespace {

std::vector<std::string> Words(std::string_view list) {
  std::vector<std::string> words;
  std::istringstream in{std::string(list)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(FormatTable, NamesAndExtensionsAreEachOnce) {
  std::set<std::string> names, extensions;
  for (const FormatRecord& row : FormatTable) {
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(names.insert(std::string(row.Name)).second);
    EXPECT_FALSE(row.Extensions.empty());
    for (const std::string& ext : Words(row.Extensions)) {
      EXPECT_TRUE(extensions.insert(ext).second) << ext;
      EXPECT_EQ(FormatOfExtension(ext), row.Id);
    }
  }
}

// The first eight rows are the classic types, named as the lists name them, with the
// extensions the lists take (the long forms too).
TEST(FormatTable, ClassicRowsAreTheListsTypes) {
  for (int t = 0; t < ImageTypeCount; ++t) {
    const ImageType type = static_cast<ImageType>(t);
    const FormatRecord& row = FormatRow(FormatOf(type));
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Name, TypeExt[t]);
    EXPECT_EQ(ClassicOf(row.Id), type);
    for (const std::string& ext : Words(row.Extensions))
      EXPECT_EQ(TypeOfExtension(ext, true), type);
  }
  for (const char* ext : {"JPEG", "jpe", "TIFF"}) EXPECT_TRUE(FormatOfExtension(ext)) << ext;
  EXPECT_FALSE(ClassicOf(Format::PNG));
}

// docs/formats.md has a row for each format, in the table's order, with its extensions.
TEST(FormatTable, FormatsPageListsTheTable) {
  std::ifstream page(std::string(QEL_SOURCE_DIR) + "/docs/formats.md");
  ASSERT_TRUE(page) << "docs/formats.md";
  // A row: "| `NAME` | .ext .ext | ...".
  std::vector<std::pair<std::string, std::string>> rows;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const size_t nameEnd = line.find('`', 3);
    const size_t extStart = line.find("| ", nameEnd) + 2;
    const size_t extEnd = line.find(" |", extStart);
    if (nameEnd == std::string::npos || extEnd == std::string::npos) continue;
    rows.emplace_back(line.substr(3, nameEnd - 3), line.substr(extStart, extEnd - extStart));
  }
  ASSERT_EQ(rows.size(), std::size(FormatTable));
  for (size_t i = 0; i < rows.size(); ++i) {
    const FormatRecord& entry = FormatTable[i];
    EXPECT_EQ(rows[i].first, entry.Name);
    std::string extensions;
    for (const std::string& ext : Words(entry.Extensions))
      extensions += (extensions.empty() ? "." : " .") + ext;
    EXPECT_EQ(rows[i].second, extensions) << entry.Name;
  }
}

TEST(FormatTable, ChoiceByNameAndByTypeName) {
  struct Case {
    const char* text;
    std::optional<Format> byName, byTypeName;
  };
  const Case cases[] = {
      {"photo.HEIC", Format::HEIF, std::nullopt}, {"heic", std::nullopt, Format::HEIF},
      {"HEIF", std::nullopt, Format::HEIF},       {"x.pbm", Format::PNM, std::nullopt},
      {"pnm", std::nullopt, Format::PNM},         {"ppm", std::nullopt, Format::PNM},
      {"DPAINT.LBM", Format::IFF, std::nullopt},  {"macpaint", std::nullopt, Format::MACPAINT},
      {"PIC.PI1", Format::DEGAS, std::nullopt},   {"scan.jp2", Format::JP2, std::nullopt},
      {"a.tar.png", Format::PNG, std::nullopt},   {"a.png.txt", std::nullopt, std::nullopt},
      {"png", std::nullopt, Format::PNG},         {"pdf", std::nullopt, std::nullopt},
      {"README", std::nullopt, std::nullopt},     {"x.", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatOfName(c.text), c.byName);
    EXPECT_EQ(FormatOfTypeName(c.text), c.byTypeName);
  }
}

// TGA has no signature: the test by content takes exactly the headers the reader takes (the
// two once disagreed on which pixel depths and colour maps are TGA's).
TEST(FormatTable, TgaTestAndReaderAgree) {
  int taken = 0;
  for (uint8_t mapType : {0, 1, 2}) {
    for (uint8_t imageType : {0, 1, 2, 3, 4, 9, 10, 11, 12}) {
      for (uint8_t mapDepth : {0, 8, 15, 16, 24, 32}) {
        for (uint8_t depth : {0, 1, 4, 8, 15, 16, 24, 32, 33}) {
          for (uint16_t width : {0, 64}) {
            Bytes bytes = SizedTo(TgaHead(imageType, width, 48, depth), 200);
            bytes[1] = mapType;
            bytes[5] = 16;  // colour map length
            bytes[7] = mapDepth;
            SCOPED_TRACE(testing::Message() << int(mapType) << " " << int(imageType) << " "
                                            << int(mapDepth) << " " << int(depth) << " " << width);
            ByteReader file = ByteReader::FromBytes(bytes);
            const bool looks = LooksTga(ContentHead(file));
            const ExactFactsRecord facts = ExactBytes(TGA, bytes);
            EXPECT_EQ(looks, facts.Valid) << facts.Reason;
            taken += looks;
          }
        }
      }
    }
  }
  EXPECT_GT(taken, 0);
}

TEST(ContentHead, FarBytesAreReadWithoutPassingTheEnd) {
  Bytes bytes(3000, 0);
  PutText(bytes, "end");
  for (int i = 0; i < 7; ++i) bytes[2048 + i] = static_cast<uint8_t>("PCD_IPI"[i]);
  ByteReader file = ByteReader::FromBytes(bytes);
  const ContentHead head(file);
  EXPECT_EQ(head.Length(), ContentHead::HeadBytes);
  EXPECT_TRUE(head.Has(2048, "PCD_IPI"));
  EXPECT_TRUE(head.Has(3000, "end"));
  EXPECT_FALSE(head.Has(3001, "nd."));
  EXPECT_EQ(head.At(5000), 0);
  EXPECT_FALSE(file.PastEnd());
}

}  // namespace
}  // namespace qel
