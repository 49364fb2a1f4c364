#include "platform/spool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qel {
namespace {

struct Record {
  char kind;
  std::string text;
  bool operator==(const Record&) const = default;
};

std::vector<Record> Records(int count) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) {
    std::string text(static_cast<size_t>(i * 37 % 256), static_cast<char>(i));
    if (!text.empty()) text[0] = '\n';  // any byte, line ends and zeros included
    records.push_back({"LEN"[i % 3], text});
  }
  return records;
}

std::vector<Record> ReadBack(Spool& spool) {
  std::vector<Record> back;
  spool.Rewind();
  char kind;
  std::string text;
  while (spool.Next(kind, text)) back.push_back({kind, text});
  return back;
}

// Records come back as written, whether they stayed in memory or went through the file.
TEST(Spool, RecordsComeBackInOrder) {
  for (int count : {0, 1, 100, 5000}) {
    SCOPED_TRACE(testing::Message() << count << " records");
    const std::vector<Record> records = Records(count);
    Spool spool;
    for (const Record& r : records) spool.Append(r.kind, r.text);
    EXPECT_EQ(spool.Count(), records.size());
    EXPECT_EQ(ReadBack(spool), records);
    EXPECT_FALSE(spool.Failed());
  }
}

TEST(Spool, LongTextKeepsItsFirstBytes) {
  Spool spool;
  spool.Append('L', std::string(300, 'x'));
  EXPECT_EQ(ReadBack(spool), (std::vector<Record>{{'L', std::string(Spool::MostText, 'x')}}));
}

// Without a temporary directory the spool fails once it must spill, and says so.
TEST(Spool, NoTemporaryDirectoryFails) {
  TempDir dir;
  const char* old = getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", dir.File("missing").c_str(), 1);
  Spool spool;
  for (const Record& r : Records(2000)) spool.Append(r.kind, r.text);
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(spool.Failed());
  EXPECT_EQ(spool.Error(), ENOENT);
  EXPECT_LT(ReadBack(spool).size(), 2000u);
}

}  // namespace
}  // namespace qel
