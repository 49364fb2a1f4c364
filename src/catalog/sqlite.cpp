// The SQLite writer: the only file that knows SQLite. Rows are keyed by the canonical path; a
// file is read again only when its size, its times (of the content and of the status) or its
// inode changed, when another version of the readers wrote its row, or when its time was too
// close to the moment its row was written to tell a later change apart. A file renamed or moved
// keeps its row. A row is removed as vanished only when the run would have met it and did
// not. Every statement is prepared once with parameters; names and comments are only ever
// bound.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "catalog/writer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host_paths.h"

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
    // From layout 3: who holds a member, the hash, an archive's members, the file's status
    // change time and identity, and every option of a run. A member's row is known by the
    // "!/" in its path, as that layout wrote it; its ctime_ns of 0 has it read again.
    "ALTER TABLE images ADD COLUMN archive TEXT;"
    "ALTER TABLE images ADD COLUMN sha256 TEXT;"
    "ALTER TABLE images ADD COLUMN members INTEGER;"
    "ALTER TABLE images ADD COLUMN ctime_ns INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE images ADD COLUMN inode INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE images ADD COLUMN device INTEGER NOT NULL DEFAULT 0;"
    "UPDATE images SET archive = substr(path, 1, instr(path, '!/') - 1) "
    "WHERE instr(path, '!/') > 0;"
    "CREATE INDEX images_file ON images (inode, device);"
    "ALTER TABLE runs ADD COLUMN given TEXT;"
    "ALTER TABLE runs ADD COLUMN archives INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE runs ADD COLUMN hash INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE runs ADD COLUMN jobs INTEGER;"
    "ALTER TABLE runs ADD COLUMN moved INTEGER",
};
// The layout whose rows were keyed by the paths as given: from it on they are canonical.
constexpr int CanonicalLayout = 4;
// The layout of the tables; a catalogue of a later layout is left alone.
constexpr int SchemaVersion = 1 + static_cast<int>(std::size(Upgrades));
// Records written per transaction.
constexpr int BatchSize = 1000;
// How long a run waits for another run that writes the same database.
constexpr int BusyMilliseconds = 5000;
// A row is trusted only for a file whose time lies this far before the row was written: more
// than any file system's time granularity (FAT keeps 2 s) and the kernel's coarse clock.
constexpr int64_t RacyNanoseconds = 2000000000;

// The columns of the images table after the record's Fields: what only the database keeps.
struct ColumnRecord {
  std::string_view Name;
  std::string_view SqlType;
};
constexpr ColumnRecord DatabaseColumns[] = {
    {"mtime_ns", "INTEGER NOT NULL"},            // the time to the nanosecond, for currency
    {"ctime_ns", "INTEGER NOT NULL DEFAULT 0"},  // the status change time, likewise
    {"inode", "INTEGER NOT NULL DEFAULT 0"},     // 0 for a member of an archive
    {"device", "INTEGER NOT NULL DEFAULT 0"},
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
  return sql + ");\nCREATE INDEX images_file ON images (inode, device);\n";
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
  interrupted INTEGER NOT NULL DEFAULT 0,
  given TEXT,
  archives INTEGER NOT NULL DEFAULT 0,
  hash INTEGER NOT NULL DEFAULT 0,
  jobs INTEGER,
  moved INTEGER
);
)";

// The row of a path: its rowid and what tells whether it is current.
constexpr const char* LookupSql =
    "SELECT rowid, size, mtime_ns, reader_version, probed_ns, ctime_ns, inode, "
    "sha256 IS NOT NULL FROM images WHERE path = ?1";
// A walk over an unchanged tree meets its rows in the order it first wrote them, so the row
// after the one found last is tried first: the rows from there on, stepped through one by one
// while the walk finds them in turn, which costs less than a search by path for each.
constexpr const char* FollowingSql =
    "SELECT rowid, size, mtime_ns, reader_version, probed_ns, ctime_ns, inode, "
    "sha256 IS NOT NULL, path FROM images WHERE rowid > ?1 ORDER BY rowid";
// The rows of files on disk with that identity, size and time: a file renamed or moved.
constexpr const char* SameFileSql =
    "SELECT rowid, path, reader_version, probed_ns, sha256 IS NOT NULL FROM images "
    "WHERE inode = ?1 AND device = ?2 AND size = ?3 AND mtime_ns = ?4 AND archive IS NULL "
    "AND type <> 'ARCHIVE'";
constexpr const char* MoveSql =
    "UPDATE images SET path = ?2, ctime_ns = ?3, run = ?4 WHERE rowid = ?1";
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
// The rows this run would have met: under one of its paths (right inside it unless recursive,
// for a member: its archive; ?4 is the path and "/", ?6 the path and "0", the byte after
// "/"; the members of the path itself when it is an archive), of a chosen type, and rows of
// archives and their members only when the run looked into archives (?7). With all types
// chosen the type is not asked, so the search stays inside the path's index.
std::string UnderPathWhere(bool allTypes) {
  return std::string(" FROM images WHERE ") +
         (allTypes ? "" : "(type = 'ARCHIVE' OR instr(?2, ',' || type || ',') > 0) AND ") +
         "(?7 OR (archive IS NULL AND type <> 'ARCHIVE')) AND "
         "(path = ?3 OR archive = ?3 OR (path >= ?4 AND path < ?6 AND (?5 OR "
         "instr(substr(coalesce(archive, path), length(?4) + 1), '/') = 0)))";
}

// ... and at or under no path the run could not look at whole (a folder or file it could not
// read, an archive it could not read whole).
constexpr const char* LookedAt =
    " AND NOT EXISTS (SELECT 1 FROM temp.unlooked WHERE images.path = p OR "
    "substr(images.path, 1, length(p) + 1) = p || '/' OR "
    "substr(images.path, 1, length(p) + 2) = p || '!/')";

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

// What a row says of the file it stands for, as LookupSql and FollowingSql give it (rowid
// first): the facts that tell whether it is current.
struct RowFacts {
  int64_t Id = 0;
  int64_t Size = 0;
  int64_t Modified = 0;
  int64_t ReaderVersion = 0;
  int64_t Probed = 0;
  int64_t Changed = 0;
  int64_t Inode = 0;
  bool Hashed = false;
};

RowFacts FactsOf(sqlite3_stmt* row) {
  return {sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
          sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3),
          sqlite3_column_int64(row, 4), sqlite3_column_int64(row, 5),
          sqlite3_column_int64(row, 6), sqlite3_column_int64(row, 7) != 0};
}

// The rows of the images table in rowid order, read ahead on a thread of their own through a
// second connection that only reads, while the walk meets the files in the same order: the
// steps through the table, a third of the calling thread's time over an unchanged tree, go
// there. The rows come in chunks, at most MostChunks of them ahead; asked for a row far
// ahead of them, the reader starts again from there. The reader sees what was last committed:
// a row this run changed may be seen as it was.
class RowsAhead {
 public:
  struct Row {
    RowFacts Facts;
    std::string Path;
  };

  ~RowsAhead() { Stop(); }

  // Opens the second connection and starts its thread; when either cannot be, Running() stays
  // false and the caller steps through the rows itself.
  void Start(const std::string& fileName) {
    if (sqlite3_open_v2(fileName.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db_, FollowingSql, -1, SQLITE_PREPARE_PERSISTENT, &rows_, nullptr) !=
            SQLITE_OK) {
      Close();
      return;
    }
    try {
      thread_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
      Close();
    }
  }

  // True between a Start that worked and Stop.
  bool Running() const { return thread_.joinable(); }

  // Ends the thread and closes the connection.
  void Stop() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    Close();
  }

  // The first row after the rowid after that the reader has not passed yet, or null when
  // none is left. Rows before the ones read ahead are not read again: a walk that went back
  // finds them otherwise, and meets the rows ahead again when it comes back in turn.
  const Row* After(int64_t after) {
    for (;;) {
      while (at_ < current_.size() && current_[at_].Facts.Id <= after) ++at_;
      if (at_ < current_.size()) return &current_[at_];
      if (!NextChunk(after)) return nullptr;
    }
  }

  // Moves past the row After gave.
  void Pop() { ++at_; }

 private:
  static constexpr size_t ChunkRows = 256;
  static constexpr size_t MostChunks = 8;

  // The next chunk in place of the one used up; false at the table's end. A chunk that ends
  // before after is passed over whole; when the reader is more than MostChunks chunks behind
  // after, it starts again from there.
  bool NextChunk(int64_t after) {
    std::unique_lock lock(mutex_);
    if (!current_.empty()) spare_.push_back(std::move(current_));
    current_.clear();
    at_ = 0;
    for (;;) {
      wake_.wait(lock, [&] { return !ready_.empty() || ended_; });
      if (ready_.empty()) return false;
      std::vector<Row> chunk = std::move(ready_.front());
      ready_.pop_front();
      wake_.notify_all();
      const int64_t last = chunk.back().Facts.Id;
      spare_.push_back(std::move(chunk));
      if (last > after) {
        current_ = std::move(spare_.back());
        spare_.pop_back();
        return true;
      }
      if (ready_.empty() && !ended_ &&
          after - last > static_cast<int64_t>(ChunkRows * MostChunks))
        RestartLocked(after);
    }
  }

  // The reader drops what it read and reads on from after.
  void RestartLocked(int64_t after) {
    for (std::vector<Row>& chunk : ready_) spare_.push_back(std::move(chunk));
    ready_.clear();
    from_ = after;
    ++generation_;
    ended_ = false;
    wake_.notify_all();
  }

  // On the reader's thread: steps through the rows, a chunk at a time, each chunk in a read
  // of its own, so that the writer's log never waits on this reader for long.
  void Read() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (ended_ || ready_.size() >= MostChunks) {
        wake_.wait(lock, [&] { return stopping_ || (!ended_ && ready_.size() < MostChunks); });
        continue;
      }
      const uint64_t generation = generation_;
      const int64_t from = from_;
      std::vector<Row> chunk;
      if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
      }
      lock.unlock();
      sqlite3_bind_int64(rows_, 1, from);
      size_t count = 0;
      bool end = false;
      for (; count < ChunkRows; ++count) {
        if (sqlite3_step(rows_) != SQLITE_ROW) {
          end = true;
          break;
        }
        if (count >= chunk.size()) chunk.emplace_back();
        Row& row = chunk[count];
        row.Facts = FactsOf(rows_);
        const auto* text = static_cast<const char*>(sqlite3_column_blob(rows_, 8));
        row.Path.assign(text != nullptr ? text : "",
                        static_cast<size_t>(sqlite3_column_bytes(rows_, 8)));
      }
      sqlite3_reset(rows_);
      chunk.resize(count);
      lock.lock();
      if (generation != generation_ || chunk.empty()) {  // asked to read from elsewhere meanwhile
        spare_.push_back(std::move(chunk));
        ended_ = ended_ || (generation == generation_ && end);
        wake_.notify_all();
        continue;
      }
      from_ = chunk.back().Facts.Id;
      ready_.push_back(std::move(chunk));
      ended_ = end;
      wake_.notify_all();
    }
  }

  void Close() {
    sqlite3_finalize(rows_);
    rows_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* rows_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Under mutex_: the chunks read and not yet taken, chunks to reuse, where the reader reads
  // from (it starts again when generation_ changes), and whether it reached the end.
  std::deque<std::vector<Row>> ready_;
  std::vector<std::vector<Row>> spare_;
  int64_t from_ = 0;
  uint64_t generation_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  // The caller's: the chunk in use and the place in it.
  std::vector<Row> current_;
  size_t at_ = 0;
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
    // One run writes a database at a time, from its first statement to its last: a second
    // waits a few seconds and then leaves it alone. Readers take no part: they see what was
    // committed last.
    sqlite3_busy_timeout(db_, BusyMilliseconds);
    // A file system without advisory locks leaves SQLite's own locks to keep the file sound.
    if (lock_.Take(fileName_, BusyMilliseconds) == EWOULDBLOCK)
      return Fail("is being written by another run", false);
    if (!Execute("BEGIN IMMEDIATE")) {
      if (sqlite3_errcode(db_) == SQLITE_BUSY)
        return Fail("is being written by another run", false);
      return Fail("cannot use the database");
    }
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
    // A catalogue of an earlier layout is brought up to this one in the same transaction as
    // the run's start: all of it, or (should a step fail) none of it.
    if (layout >= 1 && layout < SchemaVersion) {
      for (int step = static_cast<int>(layout) - 1; step < SchemaVersion - 1; ++step)
        if (!Execute(Upgrades[step])) return Fail("cannot bring the tables up to date");
      if (layout < CanonicalLayout && !CanonicalKeys())
        return Fail("cannot bring the tables up to date");
      if (!Execute("PRAGMA user_version = " + std::to_string(SchemaVersion)))
        return Fail("cannot bring the tables up to date");
      layout = SchemaVersion;
    }
    if (layout > SchemaVersion) {
      Execute("ROLLBACK");
      return Fail("is a catalogue of a later QEL (layout " + std::to_string(layout) +
                      "); it was left as it is",
                  false);
    }
    if (layout != SchemaVersion) {
      Execute("ROLLBACK");
      return Fail("is a QEL catalogue of another layout; it was left as it is", false);
    }
    Statement start;
    if (!start.Prepare(db_,
                       "INSERT INTO runs (started, paths, types, recursive, reader_version, "
                       "given, archives, hash, jobs) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"))
      return Fail("cannot write the runs table");
    start.Text(1, UtcText(run.StartNanoseconds));
    start.Text(2, JsonList(run.Paths));
    start.Text(3, TypeList(run.Types));
    start.Integer(4, run.Recursive ? 1 : 0);
    start.Integer(5, ExactReaderVersion);
    start.Text(6, JsonList(run.Given));
    start.Integer(7, run.Archives ? 1 : 0);
    start.Integer(8, run.Hash ? 1 : 0);
    if (run.Jobs > 0)
      start.Integer(9, run.Jobs);
    else
      start.Null(9);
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
        !sameFile_.Prepare(db_, SameFileSql) || !move_.Prepare(db_, MoveSql) ||
        !seenBefore_.Prepare(db_, SeenBeforeSql) ||
        !seenLastInside_.Prepare(db_, SeenLastInsideSql) ||
        !seenDelete_.Prepare(db_, SeenDeleteSql) || !seenInsert_.Prepare(db_, SeenInsertSql))
      return Fail("cannot prepare the statements");
    // A table with rows is read ahead on a thread of its own; without one (or should the
    // thread not start) this thread steps through the rows itself.
    int64_t rows = 0;
    if (Single("SELECT max(rowid) FROM images", rows) && rows > 0) ahead_.Start(fileName_);
    return Execute("BEGIN") || Fail("cannot start a transaction");
  }

  Currency Current(const std::string& path, const FileStatusRecord& status) override {
    std::optional<RowFacts> row;
    // The row read ahead after the one found last, then the one this connection steps to
    // after it, then a search by path. A row this run moved is no longer what it was read as.
    if (ahead_.Running()) {
      const RowsAhead::Row* ahead = ahead_.After(lastFound_);
      if (ahead != nullptr && ahead->Path == path && !moved_.contains(ahead->Facts.Id)) {
        row = ahead->Facts;
        ahead_.Pop();
      }
    }
    if (!row) {
      if (!followingOpen_ || followingAfter_ != lastFound_) {
        following_.Reset();
        following_.Integer(1, lastFound_);
        followingOpen_ = true;
        followingAfter_ = lastFound_;
        followingRow_ = following_.Row();
      }
      if (followingRow_) {
        const auto* text = static_cast<const char*>(sqlite3_column_blob(*following_, 8));
        const int bytes = sqlite3_column_bytes(*following_, 8);
        if (text != nullptr && std::string_view(text, static_cast<size_t>(bytes)) == path) {
          row = FactsOf(*following_);
          followingAfter_ = row->Id;  // the next row, for the next file
          followingRow_ = following_.Row();
        }
      }
    }
    if (!row) {
      lookup_.KeptText(1, path);
      if (lookup_.Row()) row = FactsOf(*lookup_);
      lookup_.Reset();
    }
    int64_t image = 0;
    if (row) {
      image = row->Id;
      lastFound_ = image;
    } else if (status.Inode != 0 && Moved(path, status, image)) {
      lastFound_ = image;
      moved_.insert(image);
      Mark(image);
      return Currency::Moved;
    }
    // Current when size, both times and the inode are the file's (a restore or cp -p puts the
    // modification time back, not the change time), the same readers read it, long enough
    // after its time, and with its hash when one is asked for.
    const int64_t modified = status.ModifiedNanoseconds;
    const bool current = row && row->Size == static_cast<int64_t>(status.Size) &&
                         row->Modified == modified && row->ReaderVersion == ExactReaderVersion &&
                         modified < row->Probed - RacyNanoseconds &&
                         row->Changed == status.ChangedNanoseconds &&
                         row->Inode == static_cast<int64_t>(status.Inode) &&
                         (!run_.Hash || row->Hashed);
    if (!current) return Currency::Read;  // a failing database shows in Write
    Mark(image);                          // a failing database shows in the next Write
    return Currency::Current;
  }

  void Probing(int64_t probedNanoseconds, const FileStatusRecord& status) override {
    probed_ = probedNanoseconds;
    status_ = status;
  }

  bool Write(const CatalogRecord& record) override {
    StopFollowing();
    for (int i = 0; i < FieldCount; ++i) {
      const FieldValue value = Fields[i].Of(record);
      const int index = i + 1;
      if (!value.Present) {
        insert_.Null(index);
        continue;
      }
      switch (value.Kind) {
        case FieldKind::Text:
          insert_.Text(index, value.Text());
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
    insert_.Integer(FieldCount + 2, status_.ChangedNanoseconds);
    insert_.Integer(FieldCount + 3, static_cast<int64_t>(status_.Inode));
    insert_.Integer(FieldCount + 4, static_cast<int64_t>(status_.Device));
    insert_.Integer(FieldCount + 5, probed_);
    insert_.Integer(FieldCount + 6, ExactReaderVersion);
    insert_.Integer(FieldCount + 7, runId_);
    status_ = FileStatusRecord();
    if (!insert_.Row()) {
      insert_.Reset();
      return Fail("cannot write a row");
    }
    const int64_t image = sqlite3_column_int64(*insert_, 0);
    insert_.Reset();
    return Mark(image) && Counted();
  }

  bool Finish(const CountsRecord& counts) override {
    ahead_.Stop();
    StopFollowing();
    if (!CloseRange()) return false;
    int64_t removed = 0, kept = 0;
    // An interrupted walk met only some of its rows: nothing is removed then. Otherwise what
    // could not be looked at keeps its rows.
    const bool remove = counts.WalkFinished;
    Statement unlooked;
    if (!Execute("CREATE TEMP TABLE IF NOT EXISTS unlooked (p TEXT NOT NULL)") ||
        !unlooked.Prepare(db_, "INSERT INTO temp.unlooked (p) VALUES (?1)"))
      return Fail("cannot look for vanished files");
    for (const std::string& path : counts.NotLookedAt) {
      unlooked.Text(1, path);
      if (unlooked.Run() != SQLITE_DONE) return Fail("cannot look for vanished files");
    }
    const bool guarded = !counts.NotLookedAt.empty();
    const std::string types = TypeList(run_.Types);
    const std::string under = UnderPathWhere(run_.Types == AllFormats);
    // As many rows seen as the table holds (the ranges never overlap): the run saw every row,
    // none vanished under any of its paths, and no row need be looked at.
    int64_t seenRows = 0, allRows = 0;
    if (!Single("SELECT coalesce(sum(last - first + 1), 0) FROM temp.seen", seenRows) ||
        !Single("SELECT count(*) FROM images", allRows))
      return Fail("cannot look for vanished files");
    for (const std::string& root : run_.Paths) {
      if (seenRows == allRows) break;
      const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
      const std::string end = prefix.substr(0, prefix.size() - 1) + "0";
      const auto bind = [&](Statement& statement) {
        statement.Text(2, types);
        statement.Text(3, root);
        statement.Text(4, prefix);
        statement.Integer(5, run_.Recursive ? 1 : 0);
        statement.Text(6, end);
        statement.Integer(7, run_.Archives ? 1 : 0);
      };
      if (run_.Paths.size() == 1) {
        // One path: every row seen lies under it, so as many rows under it as seen means
        // none vanished, and the rows need not be looked at one by one.
        int64_t rows = 0;
        Statement count;
        if (!count.Prepare(db_, "SELECT count(*)" + under))
          return Fail("cannot look for vanished files");
        bind(count);
        if (count.Row()) rows = sqlite3_column_int64(*count, 0);
        count.Reset();
        if (rows == seenRows) continue;
      }
      int64_t unseen = 0;  // rows the run would have met and did not
      Statement count;
      if (!count.Prepare(db_, "SELECT count(*)" + under + NotSeen))
        return Fail("cannot look for vanished files");
      bind(count);
      if (count.Row()) unseen = sqlite3_column_int64(*count, 0);
      count.Reset();
      if (unseen == 0) continue;
      if (!remove) {
        kept += unseen;
        continue;
      }
      Statement vanished;
      if (!vanished.Prepare(db_, "DELETE" + under + NotSeen + (guarded ? LookedAt : "")))
        return Fail("cannot look for vanished files");
      bind(vanished);
      if (vanished.Run() != SQLITE_DONE) return Fail("cannot remove vanished rows");
      const int64_t gone = sqlite3_changes(db_);
      removed += gone;
      kept += unseen - gone;
    }
    Statement end;
    if (!end.Prepare(db_,
                     "UPDATE runs SET finished = ?2, files = ?3, probed = ?4, unchanged = ?5, "
                     "failures = ?6, removed = ?7, kept = ?8, complete = ?9, interrupted = ?10, "
                     "moved = ?11 WHERE id = ?1"))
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
    end.Integer(11, static_cast<int64_t>(counts.Moved));
    if (end.Run() != SQLITE_DONE || !Execute("COMMIT")) return Fail("cannot write the runs table");
    summary_ = std::to_string(counts.Files) + " files: " + std::to_string(counts.Probed) +
               " read, " + std::to_string(counts.Unchanged) + " unchanged";
    if (counts.Moved > 0) summary_ += ", " + std::to_string(counts.Moved) + " moved";
    summary_ += "; " + std::to_string(removed) + " vanished removed";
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

  // True, with its rowid, when a row of a plain file of that device, inode, size and time lies
  // under a path where nothing is any more: the file was renamed or moved, and its row takes
  // the new path and change time. A row whose old path still exists (a hard link, a copy
  // that kept the inode) is left where it is; so is one that would be read again anyway.
  bool Moved(const std::string& path, const FileStatusRecord& status, int64_t& image) {
    sameFile_.Integer(1, static_cast<int64_t>(status.Inode));
    sameFile_.Integer(2, static_cast<int64_t>(status.Device));
    sameFile_.Integer(3, static_cast<int64_t>(status.Size));
    sameFile_.Integer(4, status.ModifiedNanoseconds);
    bool moved = false;
    while (!moved && sameFile_.Row()) {
      const auto* text = static_cast<const char*>(sqlite3_column_blob(*sameFile_, 1));
      const std::string old(text != nullptr ? text : "",
                            static_cast<size_t>(sqlite3_column_bytes(*sameFile_, 1)));
      // A path text with an escape is no host path to look at.
      if (old.find('\\') != std::string::npos || HostPathExists(old)) continue;
      moved = sqlite3_column_int64(*sameFile_, 2) == ExactReaderVersion &&
              status.ModifiedNanoseconds < sqlite3_column_int64(*sameFile_, 3) - RacyNanoseconds &&
              (!run_.Hash || sqlite3_column_int64(*sameFile_, 4) != 0);
      if (moved) image = sqlite3_column_int64(*sameFile_, 0);
    }
    sameFile_.Reset();
    if (!moved) return false;
    StopFollowing();
    move_.Integer(1, image);
    move_.KeptText(2, path);
    move_.Integer(3, status.ChangedNanoseconds);
    move_.Integer(4, runId_);
    return move_.Run() == SQLITE_DONE && Counted();
  }

  // Rows of the layouts before CanonicalLayout are keyed by the paths as given: those under a
  // relative path of an earlier run are keyed anew under its canonical path, taken from where
  // this run starts, when that path still leads somewhere. A row that would meet a row of the
  // same file under another spelling goes: the other one stands for it.
  bool CanonicalKeys() {
    Statement roots;
    if (!roots.Prepare(db_, "SELECT DISTINCT value FROM runs, json_each(runs.paths)")) return false;
    std::vector<std::string> given;
    while (roots.Row()) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*roots, 0));
      if (text != nullptr) given.emplace_back(text);
    }
    roots.Reset();
    Statement rekey, archives, duplicates;
    if (!rekey.Prepare(db_,
                       "UPDATE OR IGNORE images SET path = ?2 || substr(path, length(?1) + 1) "
                       "WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'") ||
        !archives.Prepare(db_,
                          "UPDATE images SET archive = ?2 || substr(archive, length(?1) + 1) "
                          "WHERE archive = ?1 OR substr(archive, 1, length(?1) + 1) = ?1 || '/'") ||
        !duplicates.Prepare(db_,
                            "DELETE FROM images WHERE path = ?1 OR "
                            "substr(path, 1, length(?1) + 1) = ?1 || '/'"))
      return false;
    for (std::string root : given) {
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      // Absolute paths stay; a text with an escape is no host path to resolve.
      if (root.empty() || root[0] == '/' || root.find('\\') != std::string::npos) continue;
      const std::string canonical = CanonicalPath(root);
      if (canonical.empty() || canonical.find('\\') != std::string::npos) continue;
      for (Statement* statement : {&rekey, &archives, &duplicates}) {
        statement->Text(1, root);
        if (statement != &duplicates) statement->Text(2, canonical);
        if (statement->Run() != SQLITE_DONE) return false;
      }
    }
    return true;
  }

  // A list of texts as a JSON array, for the runs table.
  static std::string JsonList(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (const std::string& text : texts) {
      if (list.size() > 1) list += ',';
      AppendJsonString(text, list);
    }
    return list + "]";
  }

  // Commits every BatchSize changes, so that a kill loses one batch at most.
  bool Counted() {
    if (++pending_ < BatchSize) return true;
    pending_ = 0;
    StopFollowing();
    return (Execute("COMMIT") && Execute("BEGIN")) || Fail("cannot commit a batch");
  }

  // Ends the step through the rows before the table is written: the rows a statement still
  // steps through are read again from the one found last once the writing is done.
  void StopFollowing() {
    if (!followingOpen_) return;
    following_.Reset();
    followingOpen_ = false;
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
  // Dropped after the connection closes (members go in reverse order), so that closing its
  // descriptor never takes the library's own locks of the file with it.
  FileLock lock_;
  // The connection closes after the statements are finalised (members go in reverse order);
  // closing inside a transaction rolls back only the batch not yet committed.
  struct Database {
    sqlite3* handle = nullptr;
    ~Database() { sqlite3_close_v2(handle); }
  } database_;
  sqlite3*& db_ = database_.handle;
  // Its connection closes before the writer's (members go in reverse order).
  RowsAhead ahead_;
  std::unordered_set<int64_t> moved_;  // rows this run gave another path
  Statement lookup_, following_, insert_, sameFile_, move_, seenBefore_, seenLastInside_,
      seenDelete_, seenInsert_;
  int64_t lastFound_ = 0;  // the rowid of the row Current found last
  // following_ steps through the rows after followingAfter_; followingRow_: it holds one.
  bool followingOpen_ = false;
  int64_t followingAfter_ = 0;
  bool followingRow_ = false;
  bool open_ = false;      // the range of rowids seen last, not yet in seen
  int64_t first_ = 0, last_ = 0;
  int64_t runId_ = 0;
  int64_t probed_ = 0;       // as Probing noted it last
  FileStatusRecord status_;  // likewise
  int pending_ = 0;
  std::string error_, summary_;
};

}  // namespace

std::unique_ptr<IndexedWriter> MakeSqliteWriter(const std::string& fileName) {
  return std::make_unique<SqliteWriter>(fileName);
}

}  // namespace qel
