// The SQLite writer: the only file that knows SQLite. Rows are keyed by path; a file is read
// again only when its size or time changed, when an older reader wrote its row, or when its
// time was too close to the moment its row was written to tell a later change apart. Every
// statement is prepared once with parameters; names and comments are only ever bound.
#include <sqlite3.h>

#include "catalog/writer.h"
#include "platform/clock.h"

namespace qel {

namespace {

// Marks a database as a QEL catalogue ("QEL" and a schema number), so that no other database
// is ever changed.
constexpr int ApplicationId = 0x51454C01;
// Records and marks per transaction.
constexpr int BatchSize = 1000;
// A row is trusted only for a file whose time lies this far before the row was written: more
// than any file system's time granularity (FAT keeps 2 s) and the kernel's coarse clock.
constexpr int64_t RacyNanoseconds = 2000000000;

constexpr const char* Schema = R"(
CREATE TABLE images (
  path TEXT PRIMARY KEY NOT NULL,
  type TEXT NOT NULL,
  content_type TEXT NOT NULL,
  valid INTEGER NOT NULL,
  reason TEXT NOT NULL,
  size INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  bits INTEGER,
  colors INTEGER,
  frames INTEGER,
  compression TEXT NOT NULL,
  version TEXT NOT NULL,
  comment TEXT NOT NULL,
  software TEXT NOT NULL,
  raw_size INTEGER,
  ratio REAL,
  mtime TEXT NOT NULL,
  mtime_ns INTEGER NOT NULL,
  probed_ns INTEGER NOT NULL,
  reader_version INTEGER NOT NULL,
  run INTEGER NOT NULL
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  finished TEXT,
  paths TEXT NOT NULL,
  types TEXT NOT NULL,
  recursive INTEGER NOT NULL,
  reader_version INTEGER NOT NULL,
  files INTEGER,
  probed INTEGER,
  unchanged INTEGER,
  failures INTEGER,
  removed INTEGER,
  kept INTEGER,
  complete INTEGER NOT NULL DEFAULT 0
);
)";

// The row of a file seen again unchanged: marked with this run, and true when it was current.
constexpr const char* CurrentSql =
    "UPDATE images SET run = ?1 WHERE path = ?2 AND size = ?3 AND mtime_ns = ?4 AND "
    "reader_version = ?5 AND mtime_ns < probed_ns - ?6";
constexpr const char* InsertSql =
    "INSERT OR REPLACE INTO images (path, type, content_type, valid, reason, size, width, "
    "height, bits, colors, frames, compression, version, comment, software, raw_size, ratio, "
    "mtime, mtime_ns, probed_ns, reader_version, run) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)";
// The rows this run would have seen but did not: under one of its paths (right inside it
// unless recursive) and of a chosen type.
constexpr const char* VanishedWhere =
    " FROM images WHERE run <> ?1 AND instr(?2, ',' || type || ',') > 0 AND (path = ?3 OR "
    "(substr(path, 1, length(?4)) = ?4 AND (?5 OR instr(substr(path, length(?4) + 1), '/') = "
    "0)))";

// A prepared statement, finalised with its owner.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }
  bool Prepare(sqlite3* db, const std::string& sql) {
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement_,
                              nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* operator*() const { return statement_; }
  void Text(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void Integer(int index, int64_t n) { sqlite3_bind_int64(statement_, index, n); }
  void Real(int index, double x) { sqlite3_bind_double(statement_, index, x); }
  void Null(int index) { sqlite3_bind_null(statement_, index); }
  // Runs it to its end; the last step's result code (SQLITE_DONE when it went well).
  int Run() {
    int result;
    while ((result = sqlite3_step(statement_)) == SQLITE_ROW) {
    }
    sqlite3_reset(statement_);
    return result;
  }
  // Steps once for one row; true when there is one. Reset() afterwards.
  bool Row() { return sqlite3_step(statement_) == SQLITE_ROW; }
  void Reset() { sqlite3_reset(statement_); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string TypeList(TypeSet types) {
  std::string list = ",";
  for (int t = 0; t < ImageTypeCount; ++t)
    if (types & Bit(static_cast<ImageType>(t))) list += std::string(TypeExt[t]) + ",";
  return list;
}

class SqliteWriter : public CatalogWriter {
 public:
  explicit SqliteWriter(std::string fileName) : fileName_(std::move(fileName)) {}

  bool Begin(const RunRecord& run) override {
    run_ = run;
    if (sqlite3_open_v2(fileName_.c_str(), &database_.handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      return Fail("cannot open the database");
    sqlite3_busy_timeout(db_, 10000);
    if (!Execute("BEGIN IMMEDIATE")) return Fail("cannot use the database");
    int64_t id = 0;
    if (!Single("PRAGMA application_id", id)) return Fail("cannot read the database");
    if (id != ApplicationId) {
      int64_t objects = 0;
      if (!Single("SELECT count(*) FROM sqlite_schema", objects))
        return Fail("cannot read the database");
      if (id != 0 || objects != 0) {
        Execute("ROLLBACK");
        return Fail("is not a QEL catalogue; it was left as it is", false);
      }
      if (!Execute(Schema) || !Execute("PRAGMA application_id = " + std::to_string(ApplicationId)))
        return Fail("cannot create the tables");
    }
    Statement start;
    if (!start.Prepare(db_,
                       "INSERT INTO runs (started, paths, types, recursive, reader_version) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)"))
      return Fail("cannot write the runs table");
    std::string paths = "[";
    for (const std::string& path : run.Paths) {
      if (paths.size() > 1) paths += ',';
      AppendJsonString(path, paths);
    }
    paths += ']';
    start.Text(1, UtcText(run.StartNanoseconds));
    start.Text(2, paths);
    start.Text(3, TypeList(run.Types));
    start.Integer(4, run.Recursive ? 1 : 0);
    start.Integer(5, ExactReaderVersion);
    if (start.Run() != SQLITE_DONE) return Fail("cannot write the runs table");
    runId_ = sqlite3_last_insert_rowid(db_);
    if (!Execute("COMMIT")) return Fail("cannot write the runs table");
    // WAL: readers see the last committed batch while a run writes; a kill leaves the log,
    // which the next open replays.
    Execute("PRAGMA journal_mode = WAL");
    Execute("PRAGMA synchronous = NORMAL");
    if (!current_.Prepare(db_, CurrentSql) || !insert_.Prepare(db_, InsertSql))
      return Fail("cannot prepare the statements");
    return Execute("BEGIN") || Fail("cannot start a transaction");
  }

  bool Incremental() const override { return true; }

  bool Current(const std::string& path, uint64_t size, int64_t modified) override {
    current_.Integer(1, runId_);
    current_.Text(2, path);
    current_.Integer(3, static_cast<int64_t>(size));
    current_.Integer(4, modified);
    current_.Integer(5, ExactReaderVersion);
    current_.Integer(6, RacyNanoseconds);
    if (current_.Run() != SQLITE_DONE) return false;  // read it again; Write reports a failure
    if (sqlite3_changes(db_) != 1) return false;
    Counted();  // a failed commit fails the next Write
    return true;
  }

  bool Write(const CatalogRecord& record, int64_t probed) override {
    for (int i = 0; i < FieldCount; ++i) {
      const FieldValue value = FieldOf(record, i);
      const int index = i + 1;
      if (!value.Present) {
        insert_.Null(index);
        continue;
      }
      switch (value.Kind) {
        case FieldKind::Text:
          insert_.Text(index, value.Text);
          break;
        case FieldKind::Integer:
          insert_.Integer(index, static_cast<int64_t>(value.Integer));
          break;
        case FieldKind::Real:
          insert_.Real(index, value.Real);
          break;
        case FieldKind::Boolean:
          insert_.Integer(index, value.Boolean ? 1 : 0);
          break;
      }
    }
    insert_.Integer(FieldCount + 1, record.ModifiedNanoseconds);
    insert_.Integer(FieldCount + 2, probed);
    insert_.Integer(FieldCount + 3, ExactReaderVersion);
    insert_.Integer(FieldCount + 4, runId_);
    if (insert_.Run() != SQLITE_DONE) return Fail("cannot write a row");
    return Counted();
  }

  bool Finish(const CountsRecord& counts) override {
    int64_t removed = 0, kept = 0;
    for (size_t i = 0; i < run_.Paths.size(); ++i) {
      Statement vanished;
      const bool remove = counts.WalkFinished && counts.Failures == 0;
      if (!vanished.Prepare(db_,
                            (remove ? "DELETE" : "SELECT count(*)") + std::string(VanishedWhere)))
        return Fail("cannot look for vanished files");
      const std::string& root = run_.Paths[i];
      const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
      vanished.Integer(1, runId_);
      vanished.Text(2, TypeList(run_.Types));
      vanished.Text(3, root);
      vanished.Text(4, prefix);
      vanished.Integer(5, run_.Recursive ? 1 : 0);
      if (remove) {
        if (vanished.Run() != SQLITE_DONE) return Fail("cannot remove vanished rows");
        removed += sqlite3_changes(db_);
      } else {
        if (vanished.Row()) kept += sqlite3_column_int64(*vanished, 0);
        vanished.Reset();
      }
    }
    Statement end;
    if (!end.Prepare(db_,
                     "UPDATE runs SET finished = ?2, files = ?3, probed = ?4, unchanged = ?5, "
                     "failures = ?6, removed = ?7, kept = ?8, complete = ?9 WHERE id = ?1"))
      return Fail("cannot write the runs table");
    end.Integer(1, runId_);
    end.Text(2, UtcText(RealTimeNanoseconds()));
    end.Integer(3, static_cast<int64_t>(counts.Files));
    end.Integer(4, static_cast<int64_t>(counts.Probed));
    end.Integer(5, static_cast<int64_t>(counts.Unchanged));
    end.Integer(6, static_cast<int64_t>(counts.Failures));
    end.Integer(7, removed);
    end.Integer(8, kept);
    end.Integer(9, counts.WalkFinished ? 1 : 0);
    if (end.Run() != SQLITE_DONE || !Execute("COMMIT")) return Fail("cannot write the runs table");
    summary_ = std::to_string(counts.Files) + " files: " + std::to_string(counts.Probed) +
               " read, " + std::to_string(counts.Unchanged) + " unchanged; " +
               std::to_string(removed) + " vanished removed";
    if (kept > 0)
      summary_ += ", " + std::to_string(kept) + " vanished kept (some paths could not be read)";
    summary_ += ".";
    return true;
  }

  const std::string& Error() const override { return error_; }
  std::string Summary() const override { return summary_; }

 private:
  // Commits every BatchSize changes, so that a kill loses one batch at most.
  bool Counted() {
    if (++pending_ < BatchSize) return true;
    pending_ = 0;
    return (Execute("COMMIT") && Execute("BEGIN")) || Fail("cannot commit a batch");
  }

  bool Execute(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool Single(const char* sql, int64_t& value) {
    Statement statement;
    if (!statement.Prepare(db_, sql) || !statement.Row()) return false;
    value = sqlite3_column_int64(*statement, 0);
    statement.Reset();
    return true;
  }

  bool Fail(std::string_view what, bool withReason = true) {
    if (error_.empty()) {
      error_ = "\"" + fileName_ + "\" " + std::string(what);
      if (withReason && db_ != nullptr) error_ += ": " + std::string(sqlite3_errmsg(db_));
      error_ += ".";
    }
    return false;
  }

  std::string fileName_;
  RunRecord run_;
  // The connection closes after the statements are finalised (members go in reverse order);
  // closing inside a transaction rolls back only the batch not yet committed.
  struct Database {
    sqlite3* handle = nullptr;
    ~Database() { sqlite3_close_v2(handle); }
  } database_;
  sqlite3*& db_ = database_.handle;
  Statement current_, insert_;
  int64_t runId_ = 0;
  int pending_ = 0;
  std::string error_, summary_;
};

}  // namespace

std::unique_ptr<CatalogWriter> MakeSqliteWriter(const std::string& fileName) {
  return std::make_unique<SqliteWriter>(fileName);
}

}  // namespace qel
