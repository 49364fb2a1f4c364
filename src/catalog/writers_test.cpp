// The writers on records filled by hand: their exact bytes for JSON Lines and CSV, and the
// database's incremental rules. Parsing back by real parsers is in the end-to-end tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "catalog/record.h"
#include "catalog/writer.h"
#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Checks the catalog writers by running each through Begin, Write and Finish and comparing the
// result with expected text or answers. SampleRecord supplies a filled record that tests use as it
// is or adjust first, and Written takes the text writers through the whole sequence into a string.
// The database test calls Probing before each Write, then opens the same file with a second writer
// and asks Current about it. The remaining tests cover the failures: a sink that cannot write and
// a path that holds some other file.
CatalogRecord SampleRecord() {
  CatalogRecord record;
  // Holds a quote, a comma and a line feed, so this one value needs escapes in JSON and both
  // quoting and doubled quotes in CSV.
  record.Path = "dir/a \"b\",c\n.gif";
  record.Type = Format::GIF;
  record.ContentType = "GIF";
  record.Valid = true;
  record.Size = 1234;
  record.Width = 320;
  record.Height = 200;
  record.Bits = 4;
  record.Colors = 16;
  record.Frames = 1;
  record.Compression = "LZW";
  record.Version = "89a";
  record.Comment = "one\r\ntwo\x1B\x7F";
  record.RawSize = 32000;
  record.Ratio = 3.857;
  // Zero is a real time here, expected as 1970-01-01T00:00:00Z and not as null.
  record.ModifiedNanoseconds = 0;
  record.Complete = false;
  record.Orientation = 6;
  record.XDpi = 300;
  record.YDpi = 71.99;
  record.Make = "Maker";
  record.Model = "Model 2";
  record.Taken = "2019-07-04T12:30:05";
  record.DurationMs = 1500;
  // Zero loops is a set value: JSON must give 0, where an unset field gives null.
  record.Loops = 0;
  return record;
}

// The writer is chosen by its factory, so JSON and CSV go through the same calls. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string Written(std::unique_ptr<CatalogWriter> (*make)(ByteSink&),
                    const std::vector<CatalogRecord>& records) {
  std::string text;
  ByteSink sink(&text);
  std::unique_ptr<CatalogWriter> writer = make(sink);
  EXPECT_TRUE(writer->Begin(RunRecord()));
  for (const CatalogRecord& record : records) EXPECT_TRUE(writer->Write(record));
  EXPECT_TRUE(writer->Finish(CountsRecord()));
  return text;
}

TEST(JsonWriter, EscapesQuotesBackslashesAndEveryControlByte) {
  struct Case {
    std::string text, json;
  };
  // The case with a zero byte passes its length, 4, since a string built from the bare literal
  // would end at that zero. 0x7F is escaped although it lies above 0x20, while UTF-8 bytes and the
  // slash pass unchanged.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\r\n\t", "\"\\r\\n\\t\""},
      {std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"\x1B[2J", "\"\\u001b[2J\""},
      {"caf\xC3\xA9 /", "\"caf\xC3\xA9 /\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    AppendJsonString(c.text, out);
    EXPECT_EQ(out, c.json);
  }
  // Every byte below 0x20 comes out escaped, none raw.
  std::string controls, out;
  for (int byte = 0; byte < 0x20; ++byte) controls += static_cast<char>(byte);
  AppendJsonString(controls, out);
  // Where char is signed, a byte from 0x80 up would compare as negative without the cast.
  for (char c : out) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

TEST(JsonWriter, OneObjectALineNumbersAsNumbersAbsentAsNull) {
  // Only three fields are set. The unset text of content_type is expected as an empty string, and
  // the unset numbers as null.
  CatalogRecord absent;
  absent.Path = "x.tga";
  absent.Reason = "too short";
  absent.Size = 3;
  EXPECT_EQ(Written(MakeJsonWriter, {SampleRecord(), absent}),
            "{\"path\":\"dir/a \\\"b\\\",c\\n.gif\",\"type\":\"GIF\",\"content_type\":\"GIF\","
            "\"valid\":true,\"reason\":\"\",\"size\":1234,\"width\":320,\"height\":200,\"bits\":4,"
            "\"colors\":16,\"frames\":1,\"compression\":\"LZW\",\"version\":\"89a\","
            "\"comment\":\"one\\r\\ntwo\\u001b\\u007f\",\"software\":null,\"raw_size\":32000,"
            "\"ratio\":3.857,\"mtime\":\"1970-01-01T00:00:00Z\",\"complete\":false,"
            "\"orientation\":6,\"x_dpi\":300,\"y_dpi\":71.99,\"make\":\"Maker\","
            "\"model\":\"Model 2\",\"taken\":\"2019-07-04T12:30:05\",\"duration_ms\":1500,"
            "\"loops\":0,\"archive\":null,\"sha256\":null,\"members\":null}\n"
            "{\"path\":\"x.tga\",\"type\":\"TGA\",\"content_type\":\"\",\"valid\":false,"
            "\"reason\":\"too short\",\"size\":3,\"width\":null,\"height\":null,\"bits\":null,"
            "\"colors\":null,\"frames\":null,\"compression\":null,\"version\":null,"
            "\"comment\":null,\"software\":null,\"raw_size\":null,\"ratio\":null,"
            "\"mtime\":\"1970-01-01T00:00:00Z\",\"complete\":null,\"orientation\":null,"
            "\"x_dpi\":null,\"y_dpi\":null,\"make\":null,\"model\":null,\"taken\":null,"
            "\"duration_ms\":null,\"loops\":null,\"archive\":null,\"sha256\":null,\"members\":null}\n");
}

TEST(CsvWriter, HeaderRowCrLfAndQuotingWhereNeeded) {
  CatalogRecord record = SampleRecord();
  // Spaces at the ends make the field quoted; the inner space of "Model 2" does not.
  record.Software = " padded ";
  // An absent value leaves nothing between its commas: 32000,,1970-01-01T00:00:00Z.
  record.Ratio.reset();
  EXPECT_EQ(Written(MakeCsvWriter, {record}),
            "path,type,content_type,valid,reason,size,width,height,bits,colors,frames,"
            "compression,version,comment,software,raw_size,ratio,mtime,complete,orientation,"
            "x_dpi,y_dpi,make,model,taken,duration_ms,loops,archive,sha256,members\r\n"
            "\"dir/a \"\"b\"\",c\n.gif\",GIF,GIF,true,,1234,320,200,4,16,1,LZW,89a,"
            "\"one\r\ntwo\x1B\x7F\",\" padded \",32000,,1970-01-01T00:00:00Z,false,6,300,71.99,"
            "Maker,Model 2,2019-07-04T12:30:05,1500,0,,,\r\n");
}

TEST(ByteSink, OutputFailureIsReported) {
  ByteSink sink(-1);  // no descriptor: every write fails
  std::unique_ptr<CatalogWriter> writer = MakeJsonWriter(sink);
  ASSERT_TRUE(writer->Begin(RunRecord()));
  // The result is not checked here: the test requires the failure to show at Finish, whichever
  // call met it first.
  writer->Write(SampleRecord());
  EXPECT_FALSE(writer->Finish(CountsRecord()));
  EXPECT_EQ(writer->Error(), "cannot write the records: Bad file descriptor.");
}

// The database: a row is current for the same size, both times and inode, unless the time
// was too close to the moment the row was written.
TEST(SqliteWriter, RowIsCurrentOnlyForTheSameSizeTimesAndInodeAndAnOlderTime) {
  TempDir dir;
  const std::string db = dir.File("c.db");
  // The LL keeps the product in 64 bits: 100 s is 100000000000 ns, too large for a 32-bit int.
  const int64_t written = 100LL * 1000000000;  // the file was read at 100 s
  constexpr int64_t Old = 50LL * 1000000000, Changed = 60LL * 1000000000;
  {
    std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(db);
    ASSERT_TRUE(writer->Begin(RunRecord())) << writer->Error();
    // Gives the moment of reading and the file's status for the row that the next Write stores, so
    // it comes before each Write.
    writer->Probing(written, FileStatusRecord{1234, Old, Changed, 7, 1});
    CatalogRecord old = SampleRecord();
    old.Path = "old.gif";
    old.ModifiedNanoseconds = Old;
    ASSERT_TRUE(writer->Write(old));
    writer->Probing(written, FileStatusRecord{1234, written - 1000000000, Changed, 8, 1});
    CatalogRecord racy = SampleRecord();
    racy.Path = "racy.gif";
    racy.ModifiedNanoseconds = written - 1000000000;  // one second before it was read
    ASSERT_TRUE(writer->Write(racy));
    ASSERT_TRUE(writer->Finish(CountsRecord())) << writer->Error();
  }
  // The first writer is gone by now, so what this one knows of the rows comes from the database
  // file.
  std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(db);
  ASSERT_TRUE(writer->Begin(RunRecord())) << writer->Error();
  struct Case {
    const char* path;
    uint64_t size;
    int64_t modified, changed;
    uint64_t inode;
    bool current;
  };
  // The second to fifth cases each change one value of the first. For racy.gif the status is the
  // very one stored, yet it must be read again: 99 s is too close to the reading at 100 s, while
  // old.gif's 50 s and 60 s are far enough. No row was written for new.gif.
  const Case cases[] = {
      {"old.gif", 1234, Old, Changed, 7, true},
      {"old.gif", 1235, Old, Changed, 7, false},
      {"old.gif", 1234, Old + 1, Changed, 7, false},  // a nanosecond counts
      {"old.gif", 1234, Old, Changed + 1, 7, false},  // the time put back, the change shows
      {"old.gif", 1234, Old, Changed, 9, false},      // another file in its place
      {"racy.gif", 1234, written - 1000000000, Changed, 8, false},
      {"new.gif", 1234, Old, Changed, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.size << " " << c.modified << " "
                                    << c.changed << " " << c.inode);
    EXPECT_EQ(writer->Current(c.path, FileStatusRecord{c.size, c.modified, c.changed, c.inode, 1}),
              c.current ? CatalogIndex::Currency::Current : CatalogIndex::Currency::Read);
  }
  EXPECT_TRUE(writer->Finish(CountsRecord()));
}

TEST(SqliteWriter, AnyOtherFileIsLeftAsItIs) {
  TempDir dir;
  const Bytes text = {'n', 'o', 't', 'e', 's', '\n'};
  ASSERT_TRUE(WriteBytesFile(dir.File("notes.txt"), text));
  const std::string before = ReadFileBytes(dir.File("notes.txt"));
  std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(dir.File("notes.txt"));
  EXPECT_FALSE(writer->Begin(RunRecord()));
  EXPECT_NE(writer->Error().find("notes.txt"), std::string::npos);
  // Destroys the writer before the file is compared, so that anything done on closing would show
  // too.
  writer.reset();
  EXPECT_EQ(ReadFileBytes(dir.File("notes.txt")), before);
}

}  // namespace
}  // namespace qel
