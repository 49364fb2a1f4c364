// The SQLite writer: the only file that knows SQLite. Rows are keyed by path; a file is read
// again only when its size or time changed, when another version of the readers wrote its row,
// or when its time was too close to the moment its row was written to tell a later change
// apart. Every statement is prepared once with parameters; names and comments are only ever
// bound.
#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "catalog/writer.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace qel {

namespace {

// Marks a database as a QEL catalogue ("QEL" and a schema number), so that no other database
// is ever changed.
constexpr int ApplicationId = 0x51454C01;
// The steps that bring a catalogue of an older layout to this one, step n from layout n + 1
// (PRAGMA user_version). A change of the tables is one step more here, and the same change
// in the tables a new catalogue is made with.
constexpr const char* Upgrades[] = {
    "ALTER TABLE runs ADD COLUMN interrupted INTEGER NOT NULL DEFAULT 0",  // from layout 1
    // From layout 2: whether the file is whole, and the facts of camera, scan and animation.
    // The rows written before keep NULL in them and an older reader_version, so each is read
    // again by the next run.
    "ALTER TABLE images ADD COLUMN complete INTEGER;"
    "ALTER TABLE images ADD COLUMN orientation INTEGER;"
    "ALTER TABLE images ADD COLUMN x_dpi REAL;"
    "ALTER TABLE images ADD COLUMN y_dpi REAL;"
    "ALTER TABLE images ADD COLUMN make TEXT;"
    "ALTER TABLE images ADD COLUMN model TEXT;"
    "ALTER TABLE images ADD COLUMN taken TEXT;"
    "ALTER TABLE images ADD COLUMN duration_ms INTEGER;"
    "ALTER TABLE images ADD COLUMN loops INTEGER;",
};
// The layout of the tables; a catalogue of a later layout is left alone.
constexpr int SchemaVersion = 1 + static_cast<int>(std::size(Upgrades));
// Records written per transaction.
constexpr int BatchSize = 1000;
// A row is trusted only for a file whose time lies this far before the row was written: more
// than any file system's time granularity (FAT keeps 2 s) and the kernel's coarse clock.
constexpr int64_t RacyNanoseconds = 2000000000;

// The columns of the images table after the record's Fields: what only the database keeps.
struct ColumnRecord {
  std::string_view Name;
  std::string_view SqlType;
};
constexpr ColumnRecord DatabaseColumns[] = {
    {"mtime_ns", "INTEGER NOT NULL"},        // the time to the nanosecond, for currency
    {"probed_ns", "INTEGER NOT NULL"},       // the real time just before the file was read
    {"reader_version", "INTEGER NOT NULL"},  // ExactReaderVersion of the readers that read it
    {"run", "INTEGER NOT NULL"},             // the id of the run that wrote the row
};
constexpr int ColumnCount = FieldCount + static_cast<int>(std::size(DatabaseColumns));

// The name of column index (0 to ColumnCount - 1): the Fields, then DatabaseColumns.
std::string_view ColumnName(int index) {
  return index < FieldCount ? Fields[index].Name : DatabaseColumns[index - FieldCount].Name;
}

// The images table, one line a column.
std::string ImagesTable() {
  std::string sql = "CREATE TABLE images (\n";
  for (int i = 0; i < ColumnCount; ++i) {
    sql += "  ";
    sql += ColumnName(i);
    sql += ' ';
    sql += i < FieldCount ? Fields[i].SqlType : DatabaseColumns[i - FieldCount].SqlType;
    sql += i + 1 < ColumnCount ? ",\n" : "\n";
  }
  return sql + ");\n";
}

// Writes a row of every column, parameter ?N for column N - 1, replacing the row of its path,
// and gives its rowid.
std::string InsertSql() {
  std::string columns, values, updates;
  for (int i = 0; i < ColumnCount; ++i) {
    const std::string name(ColumnName(i));
    if (i > 0) {
      columns += ", ";
      values += ", ";
    }
    columns += name;
    values += "?" + std::to_string(i + 1);
    if (name == "path") continue;  // the key
    if (!updates.empty()) updates += ", ";
    updates += name + " = excluded." + name;
  }
  return "INSERT INTO images (" + columns + ") VALUES (" + values +
         ") ON CONFLICT (path) DO UPDATE SET " + updates + " RETURNING rowid";
}

constexpr const char* RunsTable = R"(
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
  complete INTEGER NOT NULL DEFAULT 0,
  interrupted INTEGER NOT NULL DEFAULT 0
);
)";

// The row of a path: its rowid and what tells whether it is current.
constexpr const char* LookupSql =
    "SELECT rowid, size, mtime_ns, reader_version, probed_ns FROM images WHERE path = ?1";
// A walk over an unchanged tree meets its rows in the order it first wrote them, so the row
// after the one found last is tried first: a step by rowid costs less than a search by path.
constexpr const char* FollowingSql =
    "SELECT rowid, size, mtime_ns, reader_version, probed_ns, path FROM images "
    "WHERE rowid > ?1 ORDER BY rowid LIMIT 1";
// The rows this run saw, as ranges of rowids, in a temporary table of the connection: a walk
// over an unchanged tree meets its rows in the order it first wrote them, so a whole tree is
// a few ranges and a run over it writes almost nothing. The ranges never overlap.
constexpr const char* SeenTable =
    "CREATE TEMP TABLE seen (first INTEGER PRIMARY KEY, last INTEGER NOT NULL)";
// The range that begins last at or before ?1.
constexpr const char* SeenBeforeSql =
    "SELECT first, last FROM temp.seen WHERE first <= ?1 ORDER BY first DESC LIMIT 1";
constexpr const char* SeenLastInsideSql =
    "SELECT max(last) FROM temp.seen WHERE first BETWEEN ?1 AND ?2";
constexpr const char* SeenDeleteSql = "DELETE FROM temp.seen WHERE first BETWEEN ?1 AND ?2";
constexpr const char* SeenInsertSql = "INSERT INTO temp.seen (first, last) VALUES (?1, ?2)";
// The rows this run would have seen: under one of its paths (right inside it unless
// recursive; ?4 is the path and "/", ?6 the path and "0", the byte after "/") and of a
// chosen type. With all types chosen the type is not asked, so the search stays inside the
// path's index.
std::string UnderPathWhere(bool allTypes) {
  return std::string(" FROM images WHERE ") +
         (allTypes ? "" : "instr(?2, ',' || type || ',') > 0 AND ") +
         "(path = ?3 OR (path >= ?4 AND path < ?6 AND (?5 OR instr(substr(path, length(?4) + "
         "1), '/') = 0)))";
}

// ... and that it did not see: in no range of seen.
constexpr const char* NotSeen =
    " AND NOT EXISTS (SELECT 1 FROM (SELECT last FROM temp.seen WHERE first <= images.rowid "
    "ORDER BY first DESC LIMIT 1) WHERE last >= images.rowid)";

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
  // As Text, for a text that stays unchanged until the statement has been reset: not copied.
  void KeptText(int index, const std::string& text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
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

std::string TypeList(FormatSet types) {
  std::string list = ",";
  for (const FormatRecord& row : FormatTable)
    if (types & FormatBit(row.Id)) list += std::string(row.Name) + ",";
  return list;
}

class SqliteWriter : public IndexedWriter {
 public:
  explicit SqliteWriter(std::string fileName) : fileName_(std::move(fileName)) {}

  bool Begin(const RunRecord& run) override {
    run_ = run;
    // A read-only file stays as it is even for root; a FIFO or device is never opened. A file
    // the running user may not write is never opened either: SQLite would open it read-only
    // and leave its journal files beside it, owned by this user, where the owner of the
    // database could neither use nor, in a sticky folder, remove them.
    switch (StateOfHostFile(fileName_)) {
      case HostFileState::Missing:
      case HostFileState::Writable:
        break;
      case HostFileState::ReadOnly:
        return Fail("is read-only; it was left as it is", false);
      case HostFileState::NotRegular:
        return Fail("is not a regular file; it was left as it is", false);
      case HostFileState::NotYours:
        return Fail("is not yours to write; it was left as it is", false);
      case HostFileState::ReadOnlyFileSystem:
        return Fail("is on a read-only file system; it was left as it is", false);
    }
    if (sqlite3_open_v2(fileName_.c_str(), &database_.handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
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
      if (!Execute(ImagesTable() + RunsTable) ||
          !Execute("PRAGMA application_id = " + std::to_string(ApplicationId)) ||
          !Execute("PRAGMA user_version = " + std::to_string(SchemaVersion)))
        return Fail("cannot create the tables");
    }
    int64_t layout = 0;
    if (!Single("PRAGMA user_version", layout)) return Fail("cannot read the database");
    if (layout >= 1 && layout < SchemaVersion) {
      for (int step = static_cast<int>(layout) - 1; step < SchemaVersion - 1; ++step)
        if (!Execute(Upgrades[step])) return Fail("cannot bring the tables up to date");
      if (!Execute("PRAGMA user_version = " + std::to_string(SchemaVersion)))
        return Fail("cannot bring the tables up to date");
      layout = SchemaVersion;
    }
    if (layout != SchemaVersion) {
      Execute("ROLLBACK");
      return Fail("is a QEL catalogue of another layout; it was left as it is", false);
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
    // A page cache of a fixed 16 MiB: lookups in walk order mostly find their pages there.
    Execute("PRAGMA cache_size = -16384");
    if (!Execute(SeenTable) || !lookup_.Prepare(db_, LookupSql) ||
        !following_.Prepare(db_, FollowingSql) || !insert_.Prepare(db_, InsertSql()) ||
        !seenBefore_.Prepare(db_, SeenBeforeSql) ||
        !seenLastInside_.Prepare(db_, SeenLastInsideSql) ||
        !seenDelete_.Prepare(db_, SeenDeleteSql) || !seenInsert_.Prepare(db_, SeenInsertSql))
      return Fail("cannot prepare the statements");
    return Execute("BEGIN") || Fail("cannot start a transaction");
  }

  bool Current(const std::string& path, const FileStatusRecord& status) override {
    const uint64_t size = status.Size;
    const int64_t modified = status.ModifiedNanoseconds;
    bool found = false, current = false;
    int64_t image = 0;
    // The columns of a row found, rowid first, as both statements give them.
    const auto take = [&](sqlite3_stmt* row) {
      found = true;
      image = sqlite3_column_int64(row, 0);
      current = sqlite3_column_int64(row, 1) == static_cast<int64_t>(size) &&
                sqlite3_column_int64(row, 2) == modified &&
                sqlite3_column_int64(row, 3) == ExactReaderVersion &&
                modified < sqlite3_column_int64(row, 4) - RacyNanoseconds;
    };
    following_.Integer(1, lastFound_);
    if (following_.Row()) {
      const auto* text = static_cast<const char*>(sqlite3_column_blob(*following_, 5));
      const int bytes = sqlite3_column_bytes(*following_, 5);
      if (text != nullptr && std::string_view(text, static_cast<size_t>(bytes)) == path)
        take(*following_);
    }
    following_.Reset();
    if (!found) {
      lookup_.KeptText(1, path);
      if (lookup_.Row()) take(*lookup_);
      lookup_.Reset();
    }
    if (found) lastFound_ = image;
    if (!current) return false;  // read it again; a failing database shows in Write
    Mark(image);                 // a failing database shows in the next Write
    return true;
  }

  void Probing(int64_t probedNanoseconds) override { probed_ = probedNanoseconds; }

  bool Write(const CatalogRecord& record) override {
    for (int i = 0; i < FieldCount; ++i) {
      const FieldValue value = Fields[i].Of(record);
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
    insert_.Integer(FieldCount + 2, probed_);
    insert_.Integer(FieldCount + 3, ExactReaderVersion);
    insert_.Integer(FieldCount + 4, runId_);
    if (!insert_.Row()) {
      insert_.Reset();
      return Fail("cannot write a row");
    }
    const int64_t image = sqlite3_column_int64(*insert_, 0);
    insert_.Reset();
    return Mark(image) && Counted();
  }

  bool Finish(const CountsRecord& counts) override {
    if (!CloseRange()) return false;
    int64_t removed = 0, kept = 0;
    const bool remove = counts.WalkFinished && counts.Failures == 0;
    const std::string types = TypeList(run_.Types);
    const std::string under = UnderPathWhere(run_.Types == AllFormats);
    for (const std::string& root : run_.Paths) {
      const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
      const std::string end = prefix.substr(0, prefix.size() - 1) + "0";
      const auto bind = [&](Statement& statement) {
        statement.Text(2, types);
        statement.Text(3, root);
        statement.Text(4, prefix);
        statement.Integer(5, run_.Recursive ? 1 : 0);
        statement.Text(6, end);
      };
      if (run_.Paths.size() == 1) {
        // One path: every row seen lies under it, so as many rows under it as seen means
        // none vanished, and the rows need not be looked at one by one.
        int64_t seen = 0, rows = 0;
        Statement count;
        if (!Single("SELECT coalesce(sum(last - first + 1), 0) FROM temp.seen", seen) ||
            !count.Prepare(db_, "SELECT count(*)" + under))
          return Fail("cannot look for vanished files");
        bind(count);
        if (count.Row()) rows = sqlite3_column_int64(*count, 0);
        count.Reset();
        if (rows == seen) continue;
      }
      Statement vanished;
      if (!vanished.Prepare(db_, (remove ? "DELETE" : "SELECT count(*)") + under + NotSeen))
        return Fail("cannot look for vanished files");
      bind(vanished);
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
                     "failures = ?6, removed = ?7, kept = ?8, complete = ?9, interrupted = ?10 "
                     "WHERE id = ?1"))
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
    end.Integer(10, counts.Interrupted ? 1 : 0);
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
  // Notes that this run saw the image row: the open range grows by a row that follows it;
  // any other row closes it and opens the next.
  bool Mark(int64_t image) {
    if (open_ && image == last_ + 1) {
      last_ = image;
      return true;
    }
    if (open_ && image >= first_ && image <= last_) return true;  // seen twice
    if (!CloseRange()) return false;
    open_ = true;
    first_ = last_ = image;
    return true;
  }

  // Writes the open range into seen, merged with the ranges it meets or touches, so that
  // ranges never overlap (a path given twice sees its rows twice).
  bool CloseRange() {
    if (!open_) return true;
    open_ = false;
    int64_t first = first_, last = last_;
    seenBefore_.Integer(1, first - 1);
    if (seenBefore_.Row() && sqlite3_column_int64(*seenBefore_, 1) >= first - 1) {
      first = sqlite3_column_int64(*seenBefore_, 0);
      last = std::max<int64_t>(last, sqlite3_column_int64(*seenBefore_, 1));
    }
    seenBefore_.Reset();
    seenLastInside_.Integer(1, first);
    seenLastInside_.Integer(2, last + 1);
    if (seenLastInside_.Row() && sqlite3_column_type(*seenLastInside_, 0) != SQLITE_NULL)
      last = std::max<int64_t>(last, sqlite3_column_int64(*seenLastInside_, 0));
    seenLastInside_.Reset();
    seenDelete_.Integer(1, first);
    seenDelete_.Integer(2, last + 1);
    seenInsert_.Integer(1, first);
    seenInsert_.Integer(2, last);
    if (seenDelete_.Run() != SQLITE_DONE || seenInsert_.Run() != SQLITE_DONE)
      return Fail("cannot note the rows seen");
    return true;
  }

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
  Statement lookup_, following_, insert_, seenBefore_, seenLastInside_, seenDelete_, seenInsert_;
  int64_t lastFound_ = 0;  // the rowid of the row Current found last
  bool open_ = false;      // the range of rowids seen last, not yet in seen
  int64_t first_ = 0, last_ = 0;
  int64_t runId_ = 0;
  int64_t probed_ = 0;  // as Probing noted it last
  int pending_ = 0;
  std::string error_, summary_;
};

}  // namespace

std::unique_ptr<IndexedWriter> MakeSqliteWriter(const std::string& fileName) {
  return std::make_unique<SqliteWriter>(fileName);
}

}  // namespace qel
