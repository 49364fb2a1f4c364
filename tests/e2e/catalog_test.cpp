// The catalogue run as a process over a hostile fixture tree: JSON Lines read back by jq and
// Python, CSV by Python's csv module, the database by the sqlite3 client; incremental and
// interrupted database runs; exit codes; the progress line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

Bytes PngBytes() {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  return SizedTo(bytes, 64);
}

// The fixture tree in dir/tree. Names hold quotes, commas, a line end and a byte that is no
// UTF-8; a GIF comment holds control bytes and a code page 437 byte; a PNG is named .gif;
// sub/loop leads back up; closed/ cannot be read (made so by the caller when asked).
void MakeTree(const TempDir& dir, bool closed) {
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);  // for the unprivileged user
  const std::string t = dir.File("tree") + "/";
  for (const char* d : {"tree", "tree/sub", "tree/sub/deep", "tree/closed"})
    ASSERT_EQ(mkdir(dir.File(d).c_str(), 0755), 0);
  struct File {
    std::string name;
    Bytes bytes;
  };
  const File files[] = {
      {"a.gif", GifFile("89a", 320, 200, 0xF3, {"hi\x1B[2J\x01 caf\x82"})},
      {"UPPER.JPG", JpegBytes(640, 480, "shot, \"best\"")},
      {"fake.gif", PngBytes()},
      {"q\"uo,te.bmp", BmpHead(37, 23, 24)},
      {"line\nend.pcx", PcxHead(8, 319, 199, 1)},
      {"bad\xFF.tga", TgaHead(2, 37, 23, 24)},
      {"notes.txt", Bytes(10, 'x')},
      {".hidden.gif", GifFile("87a", 1, 1, 0)},
      {"sub/b.Tiff", TiffBytes({ShortEntry(TiffWidthTag, 800), ShortEntry(TiffLengthTag, 600)})},
      {"sub/deep/c.flc", FlicHead(FlcMagic, 5, 320, 200)},
      {"sub/deep/d.FLI", FlicHead(FliMagic, 3, 320, 200)},
      {"closed/e.gif", GifFile("87a", 2, 2, 0)},
  };
  for (const File& f : files) ASSERT_TRUE(WriteBytesFile(t + f.name, f.bytes));
  ASSERT_EQ(symlink("..", (t + "sub/loop").c_str()), 0);
  if (closed) {
    ASSERT_EQ(chmod((t + "closed").c_str(), 0), 0);
  }
}

// Every record as one line "path|type|content_type|valid|width|height|frames|comment", each
// a JSON string or value, sorted: what the JSON Lines and the CSV must agree on.
constexpr const char* Normalise = R"(
import csv, json, sys
keys = ["path", "type", "content_type", "valid", "width", "height", "frames", "comment"]
def line(r): return "|".join(json.dumps(r[k], ensure_ascii=False) for k in keys)
if sys.argv[1] == "json":
    rows = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8", newline="\n")]
else:
    table = list(csv.reader(open(sys.argv[2], encoding="utf-8", newline="")))
    assert table[0] == ["path", "type", "content_type", "valid", "reason", "size", "width",
        "height", "bits", "colors", "frames", "compression", "version", "comment", "software",
        "raw_size", "ratio", "mtime", "complete", "orientation", "x_dpi", "y_dpi", "make",
        "model", "taken", "duration_ms", "loops", "archive", "sha256", "members"], table[0]
    rows = []
    for cells in table[1:]:
        assert len(cells) == len(table[0]), cells
        r = dict(zip(table[0], cells))
        for k in ["width", "height", "frames"]: r[k] = int(r[k]) if r[k] else None
        if not r["comment"]: r["comment"] = None
        r["valid"] = {"true": True, "false": False}[r["valid"]]
        rows.append(r)
for l in sorted(line(r) for r in rows): print(l)
)";

const std::string Expected =
    "\"tree/UPPER.JPG\"|\"JPG\"|\"JPG\"|true|640|480|null|\"shot, \\\"best\\\"\"\n"
    "\"tree/a.gif\"|\"GIF\"|\"GIF\"|true|320|200|1|\"hi\\u001b[2J\\u0001 café\"\n"
    "\"tree/bad\\\\xFF.tga\"|\"TGA\"|\"TGA\"|true|37|23|null|null\n"
    "\"tree/fake.gif\"|\"GIF\"|\"PNG\"|false|null|null|null|null\n"
    "\"tree/line\\nend.pcx\"|\"PCX\"|\"PCX\"|true|320|200|null|null\n"
    "\"tree/q\\\"uo,te.bmp\"|\"BMP\"|\"BMP\"|true|37|23|null|null\n"
    "\"tree/sub/b.Tiff\"|\"TIF\"|\"TIF\"|true|800|600|1|null\n"
    "\"tree/sub/deep/c.flc\"|\"FLC\"|\"FLC\"|true|320|200|5|null\n"
    "\"tree/sub/deep/d.FLI\"|\"FLI\"|\"FLI\"|true|320|200|3|null\n";

TEST(Catalog, JsonLinesAndCsvReadBackByRealParsers) {
  TempDir dir;
  MakeTree(dir, true);
  ASSERT_TRUE(WriteBytesFile(dir.File("normalise.py"),
                             Bytes(Normalise, Normalise + std::strlen(Normalise))));
  const QelResult result = RunScript(dir.Path(), R"(
$AS "$QEL" --json --recursive tree >out.jsonl; echo "json $?"
$AS "$QEL" --json --recursive tree | cmp - out.jsonl && echo same
jq -c . out.jsonl >/dev/null && echo "jq ok"
jq -r 'select(.content_type != .type) | .path' out.jsonl
python3 normalise.py json out.jsonl >json.txt && echo "python ok"
$AS "$QEL" --csv --recursive tree >out.csv 2>csv.err; echo "csv $?"
python3 normalise.py csv out.csv >csv.txt && cmp json.txt csv.txt && echo "csv same"
)");
  EXPECT_EQ(result.out, "json 1\nsame\njq ok\ntree/fake.gif\npython ok\ncsv 1\ncsv same\n");
  EXPECT_EQ(ReadFileBytes(dir.File("json.txt")), Expected);
  // The closed folder is named with the system's reason; everything else was catalogued.
  EXPECT_EQ(result.err,
            "qel: cannot read \"tree/closed\": Permission denied.\n"
            "qel: cannot read \"tree/closed\": Permission denied.\n");
  const std::string csv = ReadFileBytes(dir.File("out.csv"));
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  EXPECT_NE(csv.find("\"tree/line\nend.pcx\""), std::string::npos);
}

// The pool reads a directory's files on several threads; the output must not show it. A
// directory of many files (more than the pool holds at once), one of them unreadable and an
// archive among them, next to the fixture tree: every job count gives the same bytes on
// stdout and stderr, and the same rows in a fresh database.
TEST(Catalog, SameOutputForEveryJobCount) {
  TempDir dir;
  MakeTree(dir, true);
  ASSERT_EQ(mkdir(dir.File("tree/many").c_str(), 0755), 0);
  for (int i = 0; i < 600; ++i) {
    const std::string name = dir.File("tree/many/m") + std::to_string(i);
    const Bytes bytes = i % 3 == 0   ? GifFile("89a", 1 + i, 2 + i, 0xF3, {"c" + std::to_string(i)})
                        : i % 3 == 1 ? BmpHead(1 + i, 3 + i, 24)
                                     : TgaHead(2, 1 + i, 5, 24);
    ASSERT_TRUE(WriteBytesFile(name + (i % 3 == 0 ? ".gif" : i % 3 == 1 ? ".bmp" : ".tga"), bytes));
  }
  ASSERT_EQ(chmod(dir.File("tree/many/m7.bmp").c_str(), 0), 0);
  const QelResult result = RunScript(dir.Path(), R"(
(cd tree && zip -q many/pack.zip a.gif sub/b.Tiff)
for j in 1 2 3 4 5 6 7 8; do
  $AS "$QEL" --json --recursive --jobs=$j tree >json.$j 2>json.err.$j
  $AS "$QEL" --csv --recursive --archives --jobs=$j tree >csv.$j 2>csv.err.$j
  "$QEL" --sqlite=db.$j --recursive --jobs=$j tree 2>/dev/null
  sqlite3 db.$j "select path, type, content_type, valid, reason, size, width, height, bits,
    colors, frames, compression, version, comment, software, raw_size, ratio, mtime
    from images order by path" >rows.$j
done
wc -l <json.1; grep -c pack.zip csv.1; sqlite3 db.1 "select count(*) from images"
for j in 2 3 4 5 6 7 8; do
  for f in json json.err csv csv.err rows; do cmp -s $f.1 $f.$j || echo "$f differs at $j"; done
done
# With few descriptors a batch holds fewer directories open, and every file is still read.
for i in $(seq 1 80); do mkdir -p narrow/d$i && cp tree/a.gif narrow/d$i/; done
"$QEL" --json --recursive narrow >narrow.json
for n in 24 48; do
  (ulimit -n $n; $AS "$QEL" --json --recursive tree narrow >json.low 2>json.err.low)
  cat json.1 narrow.json | cmp -s - json.low || echo "json differs with $n descriptors"
  cmp -s json.err.1 json.err.low || echo "messages differ with $n descriptors"
done
sort json.err.1
)");
  EXPECT_EQ(result.out,
            "608\n2\n610\n"
            "qel: 1 file named as an archive was not looked into; --archives enters them.\n"
            "qel: cannot read \"tree/closed\": Permission denied.\n"
            "qel: cannot read \"tree/many/m7.bmp\": Permission denied.\n");
  EXPECT_EQ(result.err, "");
}

TEST(Catalog, ExitCodesAndTypes) {
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"(
"$QEL" --json --recursive tree >/dev/null; echo "all $?"
"$QEL" --json tree/sub tree/a.gif tree/notes.txt | jq -r .path
"$QEL" --json --types=fli,flc --recursive tree | jq -r .path | sort
"$QEL" --json tree missing 2>err.txt | wc -l; echo "missing $?"; cat err.txt
"$QEL" --json >/dev/null 2>&1; echo "no path $?"
"$QEL" --json --types=pdf tree >/dev/null 2>&1; echo "bad type $?"
"$QEL" --csv --json tree >/dev/null 2>&1; echo "two formats $?"
)");
  EXPECT_EQ(result.out,
            "all 0\n"
            "tree/sub/b.Tiff\ntree/a.gif\n"
            "tree/sub/deep/c.flc\ntree/sub/deep/d.FLI\n"
            "6\nmissing 0\nqel: cannot read \"missing\": No such file or directory.\n"
            "qel: 2 subdirectories were not entered; --recursive enters them.\n"
            "no path 2\nbad type 2\ntwo formats 2\n");
}

// sqlite3's answer to a query, in its list mode. $P in it is the directory's canonical path,
// under which the database keeps its rows.
std::string Query(const TempDir& dir, const std::string& sql) {
  const std::string script = "sqlite3 c.db \"" + sql + "\"\n";
  return RunScript(dir.Path(), script).out;
}

TEST(Catalog, DatabaseTablesAndIncrementalRuns) {
  TempDir dir;
  MakeTree(dir, false);
  // Old times, so that no row is too recent to trust.
  const QelResult first = RunScript(dir.Path(), R"(
find tree -exec touch -h -d 2020-01-01 {} +
"$QEL" --sqlite=c.db --recursive tree; echo "first $?"
"$QEL" --sqlite=c.db --recursive tree; echo "second $?"
)");
  EXPECT_EQ(first.out, "first 0\nsecond 0\n");
  EXPECT_EQ(first.err,
            "qel: 10 files: 10 read, 0 unchanged; 0 vanished removed.\n"
            "qel: 10 files: 0 read, 10 unchanged; 0 vanished removed.\n");
  EXPECT_EQ(Query(dir,
                  "select name, type, pk from pragma_table_info('images') where name in "
                  "('path', 'valid', 'width', 'ratio', 'mtime', 'comment')"),
            "path|TEXT|1\nvalid|INTEGER|0\nwidth|INTEGER|0\ncomment|TEXT|0\nratio|REAL|0\n"
            "mtime|TEXT|0\n");
  EXPECT_EQ(Query(dir,
                  "select replace(path, '$P/', '') from images where width = 320 and "
                  "height = 200 and "
                  "content_type = type and type in ('FLI', 'FLC') order by path"),
            "tree/sub/deep/c.flc\ntree/sub/deep/d.FLI\n");
  EXPECT_EQ(Query(dir,
                  "select replace(path, '$P/', ''), valid, width is null from images where "
                  "content_type <> type"),
            "tree/fake.gif|0|1\n");
  EXPECT_EQ(Query(dir, "select mtime from images where path = '$P/tree/a.gif'"),
            "2020-01-01T00:00:00Z\n");
  // A text the file does not give is NULL, as a number is: no comment, no GIF version.
  EXPECT_EQ(Query(dir,
                  "select replace(path, '$P/', ''), comment is null, version is null, software "
                  "is null from images where type in ('GIF', 'PCX') order by path"),
            "tree/a.gif|0|0|1\ntree/closed/e.gif|1|0|1\ntree/fake.gif|1|1|1\n"
            "tree/line\nend.pcx|1|1|1\n");

  // A file added, one changed (same size, new time), one deleted; a file outside the tree
  // given before stays in the database.
  const QelResult third = RunScript(dir.Path(), R"(
cp tree/a.gif tree/sub/new.gif
touch -d 2021-01-01 tree/sub/new.gif tree/UPPER.JPG
rm tree/sub/b.Tiff
"$QEL" --sqlite=c.db --recursive tree; echo "third $?"
"$QEL" --sqlite=c.db --types=gif tree; echo "only gif $?"
"$QEL" --sqlite=c.db --recursive tree/sub tree tree/sub; echo "overlapping $?"
)");
  EXPECT_EQ(third.out, "third 0\nonly gif 0\noverlapping 0\n");
  EXPECT_EQ(third.err,
            "qel: 10 files: 2 read, 8 unchanged; 1 vanished removed.\n"
            "qel: 2 subdirectories were not entered; --recursive enters them.\n"
            "qel: 2 files: 0 read, 2 unchanged; 0 vanished removed.\n"
            "qel: 16 files: 0 read, 16 unchanged; 0 vanished removed.\n");
  EXPECT_EQ(Query(dir,
                  "select count(*), sum(path = '$P/tree/sub/b.Tiff'), sum(path = "
                  "'$P/tree/sub/new.gif') from images"),
            "10|0|1\n");
  EXPECT_EQ(Query(dir, "select id, files, probed, unchanged, removed, complete from runs"),
            "1|10|10|0|0|1\n2|10|0|10|0|1\n3|10|2|8|1|1\n4|2|0|2|0|1\n5|16|0|16|0|1\n");
}

TEST(Catalog, RecentFilesAreReadAgainNextTime) {
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"(
"$QEL" --sqlite=c.db tree 2>/dev/null
"$QEL" --sqlite=c.db tree
)");
  // Just made: a change within the same tick would not show in size or time.
  EXPECT_EQ(result.err,
            "qel: 2 subdirectories were not entered; --recursive enters them.\n"
            "qel: 6 files: 6 read, 0 unchanged; 0 vanished removed.\n");
}

TEST(Catalog, VanishedRowsKeptWhenAPathCouldNotBeRead) {
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"(
chmod 0777 .
find tree -exec touch -h -d 2020-01-01 {} +
$AS "$QEL" --sqlite=c.db --recursive tree 2>/dev/null; echo "first $?"
chmod 0 tree/closed
$AS "$QEL" --sqlite=c.db --recursive tree; echo "second $?"
)");
  EXPECT_EQ(result.out, "first 0\nsecond 1\n");
  EXPECT_EQ(result.err,
            "qel: cannot read \"tree/closed\": Permission denied.\n"
            "qel: 9 files: 0 read, 9 unchanged; 0 vanished removed, 1 vanished kept (some "
            "paths could not be read).\n");
}

TEST(Catalog, FilesThatAreNoCatalogueAreLeftAsTheyAre) {
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"sh(
sqlite3 other.db "create table images (path text); insert into images values ('mine')"
cp other.db before.db
"$QEL" --sqlite=other.db tree; echo "other $?"
cmp other.db before.db && echo unchanged
"$QEL" --sqlite=layout.db tree 2>/dev/null && sqlite3 layout.db "pragma user_version = 7"
cp layout.db before.db
"$QEL" --sqlite=layout.db tree; echo "layout $?"
cmp layout.db before.db && echo unchanged
"$QEL" --sqlite=kept.db tree 2>/dev/null && cp kept.db before.db && chmod 444 kept.db
"$QEL" --sqlite=kept.db tree; echo "read-only $?"
cmp kept.db before.db && echo unchanged
mkfifo pipe.db
"$QEL" --sqlite=pipe.db tree; echo "fifo $?"
)sh");
  EXPECT_EQ(result.out,
            "other 1\nunchanged\nlayout 1\nunchanged\nread-only 1\nunchanged\nfifo 1\n");
  EXPECT_EQ(result.err,
            "qel: \"other.db\" is not a QEL catalogue; it was left as it is.\n"
            "qel: \"layout.db\" is a catalogue of a later QEL (layout 7); it was left as it is.\n"
            "qel: \"kept.db\" is read-only; it was left as it is.\n"
            "qel: \"pipe.db\" is not a regular file; it was left as it is.\n");
}

// Another user's run on a database it may not write, in a sticky folder: refused before SQLite
// opens it, so no journal file of that user is left beside it that the owner could neither
// use nor remove; the owner's next run works. Needs root to make the users.
TEST(Catalog, DatabaseOfAnotherUserIsRefusedAndStaysUsable) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"sh(
OWNER="setpriv --reuid=4321 --regid=4321 --clear-groups --"
mkdir sticky && chmod 1777 sticky
$OWNER "$QEL" --sqlite=sticky/own.db tree 2>/dev/null; echo "first $?"
chmod 644 sticky/own.db
$AS "$QEL" --sqlite=sticky/own.db tree; echo "other $?"
$AS "$QEL" --sqlite=sticky/new.db tree 2>/dev/null; echo "new $?"
rm -f sticky/new.db
ls -A sticky
$OWNER "$QEL" --sqlite=sticky/own.db tree 2>/dev/null; echo "owner $?"
ls -A sticky
mkdir closed && chmod 755 closed
$AS "$QEL" --sqlite=closed/none.db tree; echo "closed $?"
ls -A closed
)sh");
  EXPECT_EQ(result.out, "first 0\nother 1\nnew 0\nown.db\nowner 0\nown.db\nclosed 1\n");
  EXPECT_EQ(result.err,
            "qel: \"sticky/own.db\" is not yours to write; it was left as it is.\n"
            "qel: \"closed/none.db\" is not yours to write; it was left as it is.\n");
}

// A database on a read-only file system, there already or to be made: named as such, and
// nothing opened. Needs a read-only bind mount.
TEST(Catalog, DatabaseOnAReadOnlyFileSystemIsRefused) {
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"sh(
mkdir ro && "$QEL" --sqlite=ro/kept.db tree 2>/dev/null
mount --bind ro ro 2>/dev/null && mount -o remount,bind,ro ro 2>/dev/null || { echo none; exit; }
"$QEL" --sqlite=ro/kept.db tree; echo "kept $?"
"$QEL" --sqlite=ro/new.db tree; echo "new $?"
ls -A ro
umount ro
)sh");
  if (result.out == "none\n") GTEST_SKIP() << "no read-only mount can be made here";
  EXPECT_EQ(result.out, "kept 1\nnew 1\nkept.db\n");
  EXPECT_EQ(result.err,
            "qel: \"ro/kept.db\" is on a read-only file system; it was left as it is.\n"
            "qel: \"ro/new.db\" is on a read-only file system; it was left as it is.\n");
}

TEST(Catalog, RowsOfAnotherReaderVersionAndFailedOutput) {
  TempDir dir;
  MakeTree(dir, false);
  const QelResult result = RunScript(dir.Path(), R"sh(
find tree -exec touch -h -d 2020-01-01 {} +
"$QEL" --sqlite=c.db tree 2>/dev/null
sqlite3 c.db "update images set reader_version = reader_version + 1 where type = 'GIF'"
"$QEL" --sqlite=c.db tree
sqlite3 c.db "select count(*) from images where reader_version <> (select reader_version from runs where id = 1)"
"$QEL" --json tree >/dev/full; echo "full $?"
)sh");
  EXPECT_EQ(result.out, "0\nfull 1\n");
  EXPECT_EQ(result.err,
            "qel: 2 subdirectories were not entered; --recursive enters them.\n"
            "qel: 6 files: 2 read, 4 unchanged; 0 vanished removed.\n"
            "qel: cannot write the records: No space left on device.\n");
}

// A run killed in the middle of its writes leaves a sound database, and the next run
// completes it.
// dir/big: directories of small GIF files, each with a comment.
void MakeBigTree(const TempDir& dir, int directories, int filesEach) {
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const Bytes gif = GifFile("89a", 64, 64, 0xF7, {"comment"});
  ASSERT_EQ(mkdir(dir.File("big").c_str(), 0755), 0);
  for (int d = 0; d < directories; ++d) {
    const std::string sub = dir.File("big/d" + std::to_string(d));
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    for (int f = 0; f < filesEach; ++f)
      ASSERT_TRUE(WriteBytesFile(sub + "/f" + std::to_string(f) + ".gif", gif));
  }
}

// Starts qel --sqlite=db --recursive dir/big, stderr into dir/stderr.txt, and sends signal
// once its first batches are in the write-ahead log; the wait status of the child.
int SignalDatabaseRun(const TempDir& dir, int signal) {
  const std::string db = dir.File("c.db");
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(dir.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(QEL_BINARY, QEL_BINARY, ("--sqlite=" + db).c_str(), "--recursive",
          dir.File("big").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  const std::string wal = db + "-wal";
  const long long deadline = MonotonicMillis() + 20000;
  struct stat status;
  while (MonotonicMillis() < deadline &&
         (stat(wal.c_str(), &status) != 0 || status.st_size < 200000))
    usleep(1000);
  kill(child, signal);
  int childStatus = 0;
  waitpid(child, &childStatus, 0);
  return childStatus;
}

TEST(Catalog, KilledRunLeavesASoundDatabase) {
  TempDir dir;
  MakeBigTree(dir, 40, 500);
  const int childStatus = SignalDatabaseRun(dir, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(childStatus)) << "the run ended before it could be killed";

  const QelResult result = RunScript(dir.Path(), R"(
sqlite3 c.db "pragma integrity_check"
sqlite3 c.db "select count(*) < 20000 from images"
"$QEL" --sqlite=c.db --recursive "$PWD/big" 2>/dev/null; echo "rerun $?"
sqlite3 c.db "pragma integrity_check"
sqlite3 c.db "select count(*) from images"
sqlite3 c.db "select id, files, complete from runs"
)");
  EXPECT_EQ(result.out, "ok\n1\nrerun 0\nok\n20000\n1||0\n2|20000|1\n");
}

// What the program draws on a pseudo-terminal that is its stderr (and its stdout too unless
// recordsAway), reading for at most 5 s; ends only its own child.
std::string Screen(const std::vector<std::string>& args, bool recordsAway, int& exitCode) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (recordsAway) dup2(open("/dev/null", O_WRONLY), 1);
    std::vector<char*> argv = {const_cast<char*>(QEL_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QEL_BINARY, argv.data());
    _exit(127);
  }
  std::string screen;
  if (child < 0) return screen;
  const long long deadline = MonotonicMillis() + 5000;
  char buffer[4096];
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    const long long left = deadline - MonotonicMillis();
    if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    screen.append(buffer, static_cast<size_t>(got));
  }
  kill(child, SIGKILL);  // a no-op once it has ended
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return screen;
}

// Ctrl-C stops a database run between two files: what was done is committed, the run is
// written down as interrupted, and the exit code is 128 + the signal.
TEST(Catalog, InterruptedDatabaseRunKeepsWhatWasDone) {
  TempDir dir;
  MakeBigTree(dir, 40, 500);
  const int childStatus = SignalDatabaseRun(dir, SIGINT);
  ASSERT_TRUE(WIFEXITED(childStatus)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(childStatus), 130);
  const std::string err = ReadFileBytes(dir.File("stderr.txt"));
  EXPECT_NE(err.find(" vanished removed.\nqel: run interrupted.\n"), std::string::npos) << err;
  const QelResult result = RunScript(dir.Path(), R"(
sqlite3 c.db "pragma integrity_check"
sqlite3 c.db "select count(*) > 0 and count(*) < 20000 from images"
sqlite3 c.db "select files = (select count(*) from images), removed, complete, interrupted from runs"
"$QEL" --sqlite=c.db --recursive "$PWD/big" 2>/dev/null; echo "rerun $?"
sqlite3 c.db "select count(*) from images"
sqlite3 c.db "select id, complete, interrupted from runs"
)");
  EXPECT_EQ(result.out, "ok\n1\n1|0|0|1\nrerun 0\n20000\n1|0|1\n2|1|0\n");
}

// A reader that stops reading (head) ends a JSON or CSV run quietly, with exit code 0; a
// signal ends it with whole lines written.
TEST(Catalog, ClosedOutputEndsTheRunQuietly) {
  TempDir dir;
  MakeBigTree(dir, 4, 500);
  const QelResult result = RunScript(dir.Path(), R"(
{ "$QEL" --json --recursive big 2>json.err; echo $? >json.code; } | head -1 | cut -c1-8
{ "$QEL" --csv --recursive big 2>csv.err; echo $? >csv.code; } | head -c 10; echo
cat json.code json.err csv.code csv.err
)");
  EXPECT_EQ(result.out, "{\"path\":\npath,type,\n0\n0\n");
  EXPECT_EQ(result.err, "");
}

TEST(Catalog, ProgressLineOnATerminal) {
  TempDir dir;
  MakeTree(dir, false);
  int code = -1;
  const std::string progress = Screen({"--json", "--recursive", dir.File("tree")}, true, code);
  EXPECT_EQ(code, 0);
  // Drawn at the first file, cleared at the end.
  EXPECT_EQ(progress.rfind("\r1 files, ", 0), 0u) << progress;
  EXPECT_NE(progress.find(" files per second\x1B[K"), std::string::npos);
  EXPECT_EQ(progress.substr(progress.size() - 4), "\r\x1B[K");
  // Records on the same screen: no line is drawn over them.
  const std::string records = Screen({"--json", "--recursive", dir.File("tree")}, false, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(records.find("files per second"), std::string::npos);
  EXPECT_NE(records.find("\"path\":"), std::string::npos);
}

}  // namespace
}  // namespace qel
