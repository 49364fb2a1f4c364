// The database as a catalogue to trust, run as a process over a fixture tree of real images
// and archives (one cut short, one encrypted), a folder named like an archive, files changed
// with their times put back, renamed and moved, named three ways; two runs at once; a
// catalogue of the layout before. Every assertion is on the rows, read by the sqlite3 client.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/catalog_layouts.h"
#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// The fixture tree coll/: images, a folder "WOW!" and a ZIP named "WOW" each holding a.gif,
// a good ZIP, an encrypted one and one cut short; every time in 2020, so that no row is too
// recent to trust. Everything is the unprivileged user's to change.
constexpr const char* MakeTree = R"(
chmod 0777 .
mkdir -p coll/sub coll/closed 'coll/WOW!' pack
cp "$DATA/g87.gif" coll/a.gif; cp "$DATA/b8.bmp" coll/b.bmp; cp "$DATA/j320.jpg" coll/c.jpg
cp "$DATA/x8.pcx" coll/sub/d.pcx; cp "$DATA/g89.gif" coll/closed/e.gif; cp "$DATA/g320.gif" 'coll/WOW!/a.gif'
cp "$DATA/g89com.gif" pack/a.gif; cp "$DATA/tg24.tga" pack/t.tga; cp "$DATA/b24.bmp" pack/u.bmp
touch -d 2020-01-01 pack/*
(cd pack && zip -q ../coll/WOW.zip a.gif && mv ../coll/WOW.zip ../coll/WOW && zip -q ../coll/good.zip t.tga u.bmp a.gif &&
  zip -q -P secret ../coll/locked.zip a.gif)
head -c 300 coll/good.zip >coll/cut.zip
find coll -exec touch -h -d 2020-01-01 {} +
chmod -R a+rwX coll
)";

// The rows as "path|type|valid|archive", paths below $P, in path order.
constexpr const char* Rows =
    "$AS sqlite3 c.db \"select replace(path, '$P/', ''), type, valid, replace(archive, '$P/', "
    "'') from images order by path\"\n";

TEST(CatalogTrust, DamagedArchivesAreRecordsAndNoTwoFilesShareAPath) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeTree) + R"(
$AS "$QEL" --sqlite=c.db --recursive --archives coll; echo "exit $?"
)" + Rows + R"(
echo damaged:
$AS sqlite3 c.db "select replace(path, '$P/', ''), content_type, members, reason from images
  where type = 'ARCHIVE' and not valid order by path"
echo members: $($AS sqlite3 c.db "select count(*) from images where archive is not null")
"$QEL" --json --archives 'coll/WOW!' coll/WOW | jq -r '.path + " " + (.archive // "-")'
)");
  EXPECT_EQ(result.out,
            "exit 0\n"
            "coll/WOW!/a.gif|GIF|1|coll/WOW\n"
            "coll/WOW\\x21/a.gif|GIF|1|\n"
            "coll/a.gif|GIF|1|\n"
            "coll/b.bmp|BMP|1|\n"
            "coll/c.jpg|JPG|1|\n"
            "coll/closed/e.gif|GIF|1|\n"
            "coll/cut.zip|ARCHIVE|0|\n"
            "coll/cut.zip!/t.tga|TGA|0|coll/cut.zip\n"
            "coll/good.zip!/a.gif|GIF|1|coll/good.zip\n"
            "coll/good.zip!/t.tga|TGA|1|coll/good.zip\n"
            "coll/good.zip!/u.bmp|BMP|1|coll/good.zip\n"
            "coll/locked.zip|ARCHIVE|0|\n"
            "coll/locked.zip!/a.gif|GIF|0|coll/locked.zip\n"
            "coll/sub/d.pcx|PCX|1|\n"
            "damaged:\n"
            "coll/cut.zip|ZIP|0|archive cannot be read further: Truncated input file (needed 7489 "
            "bytes, only 0 available)\n"
            "coll/locked.zip|ZIP|0|not every member could be read: encrypted\n"
            "members: 6\n"
            "coll/WOW\\x21/a.gif -\n"
            "coll/WOW!/a.gif coll/WOW\n");
  EXPECT_EQ(result.err, "qel: 12 files: 12 read, 0 unchanged; 0 vanished removed.\n");
}

// Each run removes only rows it would have met and did not: a run without --archives, of
// other types, not recursive, with a folder it could not read or an archive it could not
// read whole keeps the rows it did not look at, and still removes what did vanish.
TEST(CatalogTrust, ARunRemovesOnlyRowsItWouldHaveMet) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeTree) + R"sh(
q() { $AS "$QEL" --sqlite=c.db "$@" 2>&1; echo "exit $?"; }
count() { echo "rows $($AS sqlite3 c.db "select count(*) from images")"; }
q --recursive --archives coll >/dev/null; count
rm coll/b.bmp
q coll; count
rm coll/c.jpg
q --types=gif,bmp --recursive --archives coll; count
q --recursive --archives coll; count
chmod 0 coll/closed; rm coll/sub/d.pcx
q --recursive --archives coll; count
chmod 0777 coll/closed
head -c 2000 coll/good.zip >cut && cat cut >coll/good.zip && rm 'coll/WOW!/a.gif'
q --recursive --archives coll; count
)sh" + Rows + R"sh(
$AS sqlite3 c.db "select id, replace(paths, '$P/', ''), given, types, recursive, archives,
  hash, removed, kept, complete from runs"
)sh");
  // The types of a run that chose none are every format of the catalogue, written "ALL" here.
  const std::string all =
      ",TGA,GIF,BMP,PCX,JPG,FLI,FLC,TIF,PNG,WEBP,HEIF,AVIF,JXL,JP2,J2K,PSD,ICO,CUR,SVG,QOI,PNM,"
      "IFF,PICT,PCD,GEM,WPG,MSP,DCX,SGI,SUN,XBM,XPM,DEGAS,NEO,MACPAINT,CUT,";
  std::string out = result.out;
  for (size_t at = out.find(all); at != std::string::npos; at = out.find(all, at))
    out.replace(at, all.size(), ",ALL,");
  EXPECT_EQ(out,
            "rows 14\n"
            // Not recursive, no archives: the members and the rows below stay.
            "qel: 3 subdirectories were not entered; --recursive enters them.\n"
            "qel: 3 files named as archives were not looked into; --archives enters them.\n"
            "qel: 2 files: 0 read, 2 unchanged; 1 vanished removed.\n"
            "exit 0\nrows 13\n"
            // The JPG's row stays while JPGs are not asked for, and goes when they are.
            "qel: 7 files: 0 read, 7 unchanged; 0 vanished removed.\n"
            "exit 0\nrows 13\n"
            "qel: 10 files: 0 read, 10 unchanged; 1 vanished removed.\n"
            "exit 0\nrows 12\n"
            // A closed folder keeps its rows; a file deleted elsewhere still goes.
            "qel: cannot read \"coll/closed\": Permission denied.\n"
            "qel: 8 files: 0 read, 8 unchanged; 1 vanished removed, 1 vanished kept (some paths "
            "could not be read).\n"
            "exit 1\nrows 11\n"
            // An archive damaged since keeps the rows of the members it no longer gives.
            "qel: 6 files: 0 read, 6 unchanged; 1 vanished removed, 2 vanished kept (some paths "
            "could not be read).\n"
            "exit 0\nrows 11\n"
            "coll/WOW!/a.gif|GIF|1|coll/WOW\n"
            "coll/a.gif|GIF|1|\n"
            "coll/closed/e.gif|GIF|1|\n"
            "coll/cut.zip|ARCHIVE|0|\n"
            "coll/cut.zip!/t.tga|TGA|0|coll/cut.zip\n"
            "coll/good.zip|ARCHIVE|0|\n"
            "coll/good.zip!/a.gif|GIF|1|coll/good.zip\n"
            "coll/good.zip!/t.tga|TGA|1|coll/good.zip\n"
            "coll/good.zip!/u.bmp|BMP|1|coll/good.zip\n"
            "coll/locked.zip|ARCHIVE|0|\n"
            "coll/locked.zip!/a.gif|GIF|0|coll/locked.zip\n"
            // Every option of every run.
            "1|[\"coll\"]|[\"coll\"]|,ALL,|1|1|0|0|0|1\n"
            "2|[\"coll\"]|[\"coll\"]|,ALL,|0|0|0|1|0|1\n"
            "3|[\"coll\"]|[\"coll\"]|,GIF,BMP,|1|1|0|0|0|1\n"
            "4|[\"coll\"]|[\"coll\"]|,ALL,|1|1|0|1|0|1\n"
            "5|[\"coll\"]|[\"coll\"]|,ALL,|1|1|0|1|1|1\n"
            "6|[\"coll\"]|[\"coll\"]|,ALL,|1|1|0|1|2|1\n");
}

// A row is current only while size, both times and inode are the file's: a file changed with
// its time put back is read again. A file renamed or moved keeps its row. The same tree named
// three ways (and through a link) is one set of rows.
TEST(CatalogTrust, CurrentMeansCurrentAndMovedFilesKeepTheirRows) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeTree) + R"sh(
q() { "$QEL" --sqlite=c.db --recursive "$@" 2>&1; echo "exit $?"; }
id() { sqlite3 c.db "select rowid || ' ' || width from images where path = '$P/$1'"; }
q coll >/dev/null
echo "a $(id coll/a.gif), c $(id coll/c.jpg), d $(id coll/sub/d.pcx)"
printf '\377' | dd of=coll/a.gif bs=1 seek=6 conv=notrunc 2>/dev/null
touch -d 2020-01-01 coll/a.gif
mv coll/c.jpg coll/renamed.jpg
mv coll/sub/d.pcx coll/closed/d.pcx
q coll
echo "a $(id coll/a.gif), c $(id coll/renamed.jpg), d $(id coll/closed/d.pcx)"
ln -s coll link
q ./coll; q "$PWD/coll/"; q link
sqlite3 c.db "select count(*), count(distinct inode) from images where archive is null"
"$QEL" --json coll/ 2>/dev/null | jq -r .path | sort | head -2
)sh");
  EXPECT_EQ(result.out,
            // The GIF changed with its time put back is read again; the JPG renamed and the
            // PCX moved keep their rows (rowid and facts), nothing of them read.
            "a 1 37, c 5 320, d 3 37\n"
            "qel: 3 files named as archives were not looked into; --archives enters them.\n"
            "qel: 6 files: 1 read, 3 unchanged, 2 moved; 0 vanished removed.\n"
            "exit 0\n"
            "a 1 255, c 5 320, d 3 37\n"
            // ./coll, $PWD/coll/ and a link to it: the same rows.
            "qel: 3 files named as archives were not looked into; --archives enters them.\n"
            "qel: 6 files: 0 read, 6 unchanged; 0 vanished removed.\n"
            "exit 0\n"
            "qel: 3 files named as archives were not looked into; --archives enters them.\n"
            "qel: 6 files: 0 read, 6 unchanged; 0 vanished removed.\n"
            "exit 0\n"
            "qel: 3 files named as archives were not looked into; --archives enters them.\n"
            "qel: 6 files: 0 read, 6 unchanged; 0 vanished removed.\n"
            "exit 0\n"
            "6|6\n"
            // JSON keeps the path as given.
            "coll/a.gif\ncoll/b.bmp\n");
}

// A second run on a database that another run writes waits for it, and gives up after a few
// seconds with a clear line; two runs started together both finish, one after the other;
// a reader meanwhile sees the last committed state.
TEST(CatalogTrust, TwoRunsOnOneDatabase) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeTree) + R"sh(
"$QEL" --sqlite=c.db --recursive coll 2>/dev/null
cp c.db before.db
flock c.db sleep 8 &
sleep 1
sqlite3 c.db "select count(*) from images"
start=$(date +%s)
"$QEL" --sqlite=c.db --recursive coll; echo "exit $? after $(( $(date +%s) - start >= 4 ))"
cmp c.db before.db && echo unchanged
wait
"$QEL" --sqlite=c.db --recursive --archives coll 2>/dev/null & first=$!
"$QEL" --sqlite=c.db --recursive --archives coll 2>/dev/null; echo "second $?"
wait $first; echo "first $?"
sqlite3 c.db "pragma integrity_check"
sqlite3 c.db "select count(*), sum(complete) from runs"
sqlite3 c.db "select count(*) from images"
)sh");
  EXPECT_EQ(result.out,
            "6\n"
            "exit 1 after 1\n"
            "unchanged\n"
            "second 0\nfirst 0\n"
            "ok\n"
            "3|3\n"
            "14\n");
  EXPECT_EQ(result.err, "qel: \"c.db\" is being written by another run.\n");
}

// A catalogue of the layout before, as that layout made it: rows keyed by the paths as given
// (the same tree under two spellings), a member's row, a file deleted since. It is brought up
// to date in place: every row kept under its canonical path (one per file), read again, the
// deleted one removed, the member's row known as a member. A layout newer than the program
// is left alone.
TEST(CatalogTrust, AnOldCatalogueIsCarriedForwardANewerOneLeftAlone) {
  TempDir dir;
  const QelResult result = RunScript(
      dir.Path(), std::string(MakeTree) + "\nsqlite3 c.db <<'EOF'\n" + FirstLayoutTables + R"sh(
INSERT INTO runs VALUES (1, '2021-01-01T00:00:00Z', '2021-01-01T00:00:01Z', '["coll"]',
  ',TGA,GIF,BMP,PCX,JPG,FLI,FLC,TIF,', 1, 1, 2, 2, 0, 0, 0, 0, 1);
INSERT INTO runs VALUES (2, '2021-01-02T00:00:00Z', '2021-01-02T00:00:01Z', '["./coll/"]',
  ',TGA,GIF,BMP,PCX,JPG,FLI,FLC,TIF,', 1, 1, 1, 1, 0, 0, 0, 0, 1);
INSERT INTO images VALUES ('coll/a.gif', 'GIF', 'GIF', 1, '', 1087, 1, 1, 8, 256, 1, 'LZW',
  '87a', NULL, NULL, 1, 1.0, '2020-01-01T00:00:00Z', 1577836800000000000, 1609459200000000000,
  1, 1);
INSERT INTO images VALUES ('coll/gone.gif', 'GIF', 'GIF', 1, '', 10, 1, 1, 8, 256, 1, 'LZW',
  '87a', NULL, NULL, 1, 1.0, '2020-01-01T00:00:00Z', 1577836800000000000, 1609459200000000000,
  1, 1);
INSERT INTO images VALUES ('coll/good.zip!/t.tga', 'TGA', 'TGA', 1, '', 9234, 1, 1, 24, NULL,
  NULL, NULL, NULL, NULL, NULL, 1, 1.0, '2020-01-01T00:00:00Z', 1577836800000000000,
  1609459200000000000, 1, 1);
INSERT INTO images VALUES ('./coll/a.gif', 'GIF', 'GIF', 1, '', 1087, 1, 1, 8, 256, 1, 'LZW',
  '87a', NULL, NULL, 1, 1.0, '2020-01-01T00:00:00Z', 1577836800000000000, 1609459200000000000,
  1, 2);
PRAGMA application_id = 1363495937;
PRAGMA user_version = 1;
EOF
"$QEL" --sqlite=c.db --recursive coll; echo "exit $?"
sqlite3 c.db "pragma user_version"
sqlite3 c.db "select rowid, replace(path, '$P/', ''), width, replace(archive, '$P/', '')
  from images where path like '%a.gif' or archive is not null order by path"
sqlite3 c.db "select count(*), sum(path like '$P/%') from images"
sqlite3 c.db "select id, complete from runs"
sqlite3 c.db "pragma user_version = 9" && cp c.db later.db
"$QEL" --sqlite=c.db coll; echo "exit $?"
cmp c.db later.db && echo unchanged
)sh");
  EXPECT_EQ(result.out,
            "exit 0\n"
            "4\n"
            "6|coll/WOW\\x21/a.gif|320|\n"
            // The row of the first spelling, read again; the second spelling's row is gone.
            "1|coll/a.gif|37|\n"
            // A member's row, not removed by a run without --archives.
            "3|coll/good.zip!/t.tga|1|coll/good.zip\n"
            "7|7\n"
            "1|1\n2|1\n3|1\n"
            "exit 1\n"
            "unchanged\n");
  EXPECT_EQ(result.err,
            "qel: 3 files named as archives were not looked into; --archives enters them.\n"
            "qel: 6 files: 6 read, 0 unchanged; 1 vanished removed.\n"
            "qel: \"c.db\" is a catalogue of a later QEL (layout 9); it was left as it is.\n");
}

// --hash: the SHA-256 of every file's bytes (of a member: its own bytes), as sha256sum gives
// it; null without it. The duplicates of a collection are one query; an incremental run keeps
// a current row's hash, and a run with --hash reads again only the rows that have none.
TEST(CatalogTrust, HashesOnRequestFindTheDuplicates) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeTree) + R"sh(
"$QEL" --json --archives --hash coll/a.gif coll/WOW | jq -r '.path + " " + .sha256' >ours
sha256sum coll/a.gif pack/a.gif | sed 's,  pack/, coll/WOW!/,' | awk '{print $2 " " $1}' |
  cmp - ours && echo "as sha256sum"
"$QEL" --json coll/a.gif | jq -r .sha256
cp coll/a.gif coll/sub/copy.gif && touch -d 2020-01-01 coll/sub/copy.gif
"$QEL" --sqlite=c.db --recursive --archives --hash coll 2>/dev/null
sqlite3 c.db "select group_concat(replace(path, '$P/', ''), ' ') from images
  where sha256 is not null group by sha256 having count(*) > 1 order by 1"
sqlite3 c.db "select count(sha256), count(*) - count(sha256) from images"
cp coll/b.bmp coll/sub/late.bmp && touch -d 2020-01-01 coll/sub/late.bmp
"$QEL" --sqlite=c.db --recursive --archives coll
sqlite3 c.db "select count(sha256), count(*) - count(sha256) from images"
"$QEL" --sqlite=c.db --recursive --archives --hash coll
sqlite3 c.db "select count(sha256), count(*) - count(sha256) from images"
)sh");
  EXPECT_EQ(result.out,
            "as sha256sum\n"
            "null\n"
            // The duplicates: two members of two archives, a file and its copy.
            "coll/WOW!/a.gif coll/good.zip!/a.gif\n"
            "coll/a.gif coll/sub/copy.gif\n"
            // No hash for the two archives not read whole and their two unreadable members.
            "11|4\n"
            // Kept by a run without --hash; the file added then has none.
            "11|5\n"
            "12|4\n");
  EXPECT_EQ(result.err,
            "qel: 14 files: 1 read, 13 unchanged; 0 vanished removed.\n"
            "qel: 14 files: 3 read, 11 unchanged; 0 vanished removed.\n");
}

}  // namespace
}  // namespace qel
