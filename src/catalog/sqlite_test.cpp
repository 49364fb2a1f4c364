// The database writer on its own: which files it refuses, which rows it removes as vanished,
// and that its work is committed in batches while a run goes on.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/record.h"
#include "catalog/writer.h"
#include "support/catalog_layouts.h"
#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// A second connection to the database: the first column of the first row of sql, or -1.
int64_t Query(const std::string& db, const std::string& sql) {
  sqlite3* connection = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(connection);
  return value;
}

// Runs sql on a database of its own, made when missing.
void Execute(const std::string& db, const std::string& sql) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close_v2(connection);
}

CatalogRecord RecordOf(const std::string& path) {
  CatalogRecord record;
  record.Path = path;
  record.Type = Format::GIF;
  record.Valid = true;
  record.Size = 10;
  record.ModifiedNanoseconds = 1000000000;  // long before it was read
  return record;
}

RunRecord RunOver(const std::string& path) {
  RunRecord run;
  run.Paths = {path};
  run.Given = {path};
  return run;
}

constexpr int64_t Probed = 100LL * 1000000000;

// One run over root that sees the files named and writes those not current; its summary.
std::string RunOnce(const std::string& db, const std::string& root,
                    const std::vector<std::string>& files, CountsRecord counts = CountsRecord()) {
  std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(db);
  EXPECT_TRUE(writer->Begin(RunOver(root))) << writer->Error();
  for (const std::string& file : files) {
    const FileStatusRecord status{10, 1000000000};
    if (writer->Current(file, status) != CatalogIndex::Currency::Read) continue;
    writer->Probing(Probed, status);
    EXPECT_TRUE(writer->Write(RecordOf(file))) << writer->Error();
  }
  EXPECT_TRUE(writer->Finish(counts)) << writer->Error();
  return writer->Summary();
}

TEST(SqliteWriter, RefusesEveryFileThatIsNoCatalogueOfItsOwn) {
  TempDir dir;
  const std::string readOnly = dir.File("kept.db");
  RunOnce(readOnly, "d", {"d/a.gif"});
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(mkdir(dir.File("folder.db").c_str(), 0755), 0);
  Execute(dir.File("other.db"), "CREATE TABLE notes (text TEXT)");
  RunOnce(dir.File("later.db"), "d", {"d/a.gif"});
  Execute(dir.File("later.db"), "PRAGMA user_version = 99");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"kept.db", "is read-only; it was left as it is."},
      {"folder.db", "is not a regular file; it was left as it is."},
      {"other.db", "is not a QEL catalogue; it was left as it is."},
      {"later.db", "is a catalogue of a later QEL (layout 99); it was left as it is."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    const std::string before = ReadFileBytes(file);
    std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(file);
    EXPECT_FALSE(writer->Begin(RunOver("d")));
    EXPECT_EQ(writer->Error(), "\"" + file + "\" " + c.reason);
    writer.reset();
    EXPECT_EQ(ReadFileBytes(file), before);
  }
}

TEST(SqliteWriter, VanishedRowsGoOnlyAfterAWalkThatFinishedAndNotWhereItCouldNotLook) {
  TempDir dir;
  const std::string db = dir.File("c.db");
  EXPECT_EQ(RunOnce(db, "d", {"d/a.gif", "d/b.gif", "d/sub/c.gif", "e/x.gif"}),
            "0 files: 0 read, 0 unchanged; 0 vanished removed.");
  // b.gif is gone, but could not be looked at: kept and told.
  CountsRecord failed;
  failed.Failures = 1;
  failed.NotLookedAt = {"d/b.gif"};
  EXPECT_EQ(RunOnce(db, "d", {"d/a.gif"}, failed),
            "0 files: 0 read, 0 unchanged; 0 vanished removed, 1 vanished kept (some paths could "
            "not be read).");
  CountsRecord unfinished;
  unfinished.WalkFinished = false;
  RunOnce(db, "d", {"d/a.gif"}, unfinished);
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), 4);
  // A walk that finished: b.gif goes; d/sub is not under d without --recursive, e not at all.
  EXPECT_EQ(RunOnce(db, "d", {"d/a.gif"}), "0 files: 0 read, 0 unchanged; 1 vanished removed.");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images WHERE path = 'd/b.gif'"), 0);
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), 3);
  EXPECT_EQ(Query(db, "SELECT count(*) FROM runs WHERE complete = 1"), 3);
}

// The rows are read ahead in the order they were written, on a thread of their own, while the
// walk asks for them: a walk in that order, backwards, in blocks out of order, with jumps far
// ahead, with some files changed in between or a file renamed, finds every unchanged file
// current, and reads exactly the changed ones.
TEST(SqliteWriter, EveryOrderOfTheWalkFindsItsRowsCurrent) {
  TempDir dir;
  const std::string db = dir.File("c.db");
  constexpr int Files = 5000;  // many chunks of the rows read ahead
  std::vector<std::string> inOrder;
  for (int i = 0; i < Files; ++i) inOrder.push_back("d/f" + std::to_string(10000 + i) + ".gif");
  RunOnce(db, "d", inOrder);
  ASSERT_EQ(Query(db, "SELECT count(*) FROM images"), Files);

  std::vector<std::string> backwards(inOrder.rbegin(), inOrder.rend());
  std::vector<std::string> blocks;  // blocks of 700 from the last block to the first
  for (int start = (Files - 1) / 700 * 700; start >= 0; start -= 700)
    for (int i = start; i < std::min(Files, start + 700); ++i) blocks.push_back(inOrder[i]);
  std::vector<std::string> jumps;  // the last 100, then the first 4900
  jumps.insert(jumps.end(), inOrder.end() - 100, inOrder.end());
  jumps.insert(jumps.end(), inOrder.begin(), inOrder.end() - 100);
  const struct {
    const char* name;
    const std::vector<std::string>& files;
  } orders[] = {{"in order", inOrder}, {"backwards", backwards}, {"blocks", blocks},
                {"jumps", jumps}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(db);
    ASSERT_TRUE(writer->Begin(RunOver("d"))) << writer->Error();
    int read = 0;
    for (size_t i = 0; i < order.files.size(); ++i) {
      // Every 997th file changed (one byte more): read, and written in the middle of the run.
      const bool changed = i % 997 == 500;
      const FileStatusRecord status{changed ? 11u : 10u, 1000000000};
      if (writer->Current(order.files[i], status) != CatalogIndex::Currency::Read) continue;
      ++read;
      EXPECT_TRUE(changed) << order.files[i];
      CatalogRecord record = RecordOf(order.files[i]);
      record.Size = 10;  // written as it was, so that the next order finds it current again
      writer->Probing(Probed, FileStatusRecord{10, 1000000000});
      ASSERT_TRUE(writer->Write(record)) << writer->Error();
    }
    EXPECT_EQ(read, (Files + 496) / 997);
    ASSERT_TRUE(writer->Finish(CountsRecord())) << writer->Error();
    EXPECT_EQ(writer->Summary(), "0 files: 0 read, 0 unchanged; 0 vanished removed.");
  }
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), Files);
}

TEST(SqliteWriter, CommitsInBatchesWhileARunGoesOn) {
  TempDir dir;
  const std::string db = dir.File("c.db");
  std::unique_ptr<IndexedWriter> writer = MakeSqliteWriter(db);
  ASSERT_TRUE(writer->Begin(RunOver("d"))) << writer->Error();
  writer->Probing(Probed, FileStatusRecord{10, 1000000000});
  for (int i = 0; i < 999; ++i)
    ASSERT_TRUE(writer->Write(RecordOf("d/" + std::to_string(i) + ".gif")));
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), 0);  // nothing committed yet
  ASSERT_TRUE(writer->Write(RecordOf("d/last.gif")));
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), 1000);  // one whole batch
  ASSERT_TRUE(writer->Write(RecordOf("d/more.gif")));
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), 1000);
  // An interrupted run commits what it did and says so.
  CountsRecord counts;
  counts.WalkFinished = false;
  counts.Interrupted = true;
  ASSERT_TRUE(writer->Finish(counts)) << writer->Error();
  writer.reset();
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images"), 1001);
  EXPECT_EQ(Query(db, "SELECT interrupted * 10 + complete FROM runs"), 10);
}

// The tables as the first layout made them, with one row and one run.
const std::string FirstLayout = std::string(FirstLayoutTables) + R"(
INSERT INTO images VALUES ('d/a.gif', 'GIF', 'GIF', 1, '', 10, 1, 1, 8, 256, 1, 'LZW', '89a',
  NULL, NULL, 1, 100.0, '1970-01-01T00:00:01Z', 1000000000, 100000000000, 1, 1);
INSERT INTO runs VALUES (1, '2020-01-01T00:00:00Z', '2020-01-01T00:00:01Z', '["d"]',
  ',GIF,', 0, 1, 1, 1, 0, 0, 0, 0, 1);
PRAGMA application_id = 1363495937;
PRAGMA user_version = 1;
)";

TEST(SqliteWriter, ACatalogueOfTheFirstLayoutIsBroughtUpToDate) {
  TempDir dir;
  const std::string db = dir.File("c.db");
  Execute(db, FirstLayout);
  // Its row is kept (and read again by the readers of now), with every column the later
  // layouts added.
  EXPECT_EQ(RunOnce(db, "d", {"d/a.gif"}), "0 files: 0 read, 0 unchanged; 0 vanished removed.");
  EXPECT_EQ(Query(db, "PRAGMA user_version"), 4);
  EXPECT_EQ(Query(db, "SELECT count(*) FROM runs WHERE interrupted = 0 AND archives = 0"), 2);
  EXPECT_EQ(Query(db, "SELECT count(*) FROM images WHERE path = 'd/a.gif'"), 1);
  EXPECT_EQ(Query(db,
                  "SELECT count(*) FROM pragma_table_info('images') WHERE name IN "
                  "('archive', 'sha256', 'members', 'ctime_ns', 'inode', 'device', 'loops')"),
            7);
}

}  // namespace
}  // namespace qel
