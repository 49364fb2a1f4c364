// --archives as a process, in the catalogue and in the listing run: archives made by the real
// tools hold the images of tests/data, and every member's record or list line equals that of
// the same file unpacked (path and time aside); damaged and encrypted archives give reasons
// and the run goes on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveCatalog, MembersGiveTheRecordsOfTheFilesUnpacked) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  std::vector<MemberBytes> lha;
  for (const auto& [path, data] : FixtureTree()) {
    if (data.empty()) continue;
    std::string name = path;
    for (char& c : name) c = c == '/' ? '\\' : c;
    const std::string bytes = ReadFileBytes(dir.File("tree/" + path));
    lha.push_back({name, Bytes(bytes.begin(), bytes.end())});
  }
  ASSERT_TRUE(fs::create_directories(dir.File("in/deep")));
  ASSERT_TRUE(WriteBytesFile(dir.File("in/A.LZH"), LhaStored(lha)));
  ASSERT_TRUE(WriteBytesFile(dir.File("in/A.RAR"), RarStored(lha)));
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "touch -d 2020-01-01 $(find .) && zip -q -r ../in/A.ZIP . && 7z a -bd "
                      "../in/A.7Z . && tar czf ../in/A.TGZ * && "
                      "tar cf ../in/deep/A.TAR * && gcab -c -z ../in/A.CAB $(find . -type f | sed "
                      "'s,^./,,') && zip -q -0 -r ../in/FAKE.DAT . && mkdir ../cd && "
                      "cp ../in/A.ZIP ../cd/NEST.ZIP && genisoimage -quiet -R -J -o ../in/CD.ISO "
                      "../cd"));
  const QelResult unpacked = Catalog(dir, {"--json", "--recursive", "tree"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  const std::map<std::string, std::string> expected = Records(unpacked.out, "tree/");
  ASSERT_EQ(expected.size(), FixtureTree().size() - 1);

  const QelResult packed = Catalog(dir, {"--json", "--recursive", "--archives", "in"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  for (const char* archive :
       {"in/A.ZIP!/", "in/A.7Z!/", "in/A.TGZ!/", "in/deep/A.TAR!/", "in/A.CAB!/", "in/A.LZH!/",
        "in/A.RAR!/", "in/FAKE.DAT!/", "in/CD.ISO!/NEST.ZIP!/"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(Records(packed.out, archive), expected);
  }
  // Without --archives nothing inside them is read.
  const QelResult plain = Catalog(dir, {"--json", "--recursive", "in"});
  EXPECT_EQ(plain.out.find('!'), std::string::npos);
  // A database run again reads no member whose size and time in its archive are unchanged
  // (the times lie years back, so that none is too recent to trust).
  const std::vector<std::string> database = {"--sqlite=cat.db", "--recursive", "--archives", "in"};
  const QelResult first = Catalog(dir, database);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find(" 0 unchanged"), std::string::npos) << first.err;
  const QelResult second = Catalog(dir, database);
  EXPECT_NE(second.err.find(": 0 read, "), std::string::npos) << second.err;
}

TEST(ArchiveCatalog, DamagedAndEncryptedArchivesGiveReasonsAndTheRunGoesOn) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "mkdir ../in && tar czf ../in/A.TGZ PICS && head -c 2000 ../in/A.TGZ > "
                      "../in/CUT.TGZ && zip -q -P secret ../in/E.ZIP B8RLE.BMP"));
  // Damaged content is data: each archive not read whole has a record of its own, and the run
  // exits 0.
  const QelResult result = Catalog(dir, {"--json", "--archives", "in"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::map<std::string, std::string> archives = Records(result.out, "in/");
  EXPECT_EQ(archives.at("CUT.TGZ"),
            "\"type\":\"ARCHIVE\",\"content_type\":\"\",\"valid\":false,\"reason\":\"archive "
            "cannot be read further: truncated gzip input\",\"size\":2000,\"width\":null,"
            "\"height\":null,\"bits\":null,\"colors\":null,\"frames\":null,\"compression\":"
            "null,\"version\":null,\"comment\":null,\"software\":null,\"raw_size\":null,"
            "\"ratio\":null");
  EXPECT_NE(result.out.find("{\"path\":\"in/E.ZIP\",\"type\":\"ARCHIVE\",\"content_type\":"
                            "\"ZIP\",\"valid\":false,\"reason\":\"not every member could be "
                            "read: encrypted\""),
            std::string::npos)
      << result.out;
  const std::map<std::string, std::string> encrypted = Records(result.out, "in/E.ZIP!/");
  ASSERT_EQ(encrypted.size(), 1u);
  EXPECT_NE(encrypted.begin()->second.find("\"valid\":false,\"reason\":\"encrypted\""),
            std::string::npos)
      << encrypted.begin()->second;
  EXPECT_EQ(Records(result.out, "in/A.TGZ!/").size(), 4u);
}

// The member paths of an archive's records, in the order written, with the archive's own
// path and "!/" cut off.
std::vector<std::string> MemberOrder(const std::string& out, const std::string& archive) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string path = Split(out.substr(start, end - start)).first;
    if (path.compare(0, archive.size(), archive) == 0) paths.push_back(path.substr(archive.size()));
    start = end + 1;
  }
  return paths;
}

// Archives whose members the workers read (stored ZIP, deflated ZIP, tar, ISO 9660 plain and
// with its members compressed, LHA) and those read as one stream (tar.gz, 7z, an archive
// inside an archive), many members each, beside damaged ones: every job count gives the bytes --jobs=1 gives, records, messages and
// exit status; members before the damage keep their records, in the archive's order.
TEST(ArchiveCatalog, SameRecordsForEveryJobCountAndUpToTheDamage) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(fs::create_directories(dir.File("tree/MANY")));
  std::vector<MemberBytes> lha;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "M" + std::to_string(i);
    const Bytes bytes = i % 3 == 0   ? GifFile("89a", 1 + i, 2 + i, 0xF3, {"c" + std::to_string(i)})
                        : i % 3 == 1 ? BmpHead(1 + i, 3 + i, 24)
                                     : TgaHead(2, 1 + i, 5, 24);
    const std::string file = name + (i % 3 == 0 ? ".GIF" : i % 3 == 1 ? ".BMP" : ".TGA");
    ASSERT_TRUE(WriteBytesFile(dir.File("tree/MANY/" + file), bytes));
    lha.push_back({"MANY\\" + file, bytes});
  }
  // A disc's first member too small to be compressed (a GIF of 14 bytes): the compressed
  // members after it are met on the workers first.
  ASSERT_TRUE(WriteBytesFile(dir.File("tree/0.GIF"),
                             Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}));
  ASSERT_TRUE(fs::create_directories(dir.File("in")));
  ASSERT_TRUE(WriteBytesFile(dir.File("in/A.LZH"), LhaStored(lha)));
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "zip -q -r ../in/A.ZIP . && zip -q -0 -r ../in/S.ZIP . && "
                      "tar cf ../in/A.TAR * && tar czf ../in/A.TGZ * && 7z a -bd ../in/A.7Z . && "
                      "genisoimage -quiet -R -J -o ../in/CD.ISO . && "
                      "mkzftree . ../z && genisoimage -quiet -R -J -z -o ../in/Z.ISO ../z && "
                      "cp ../in/S.ZIP NEST.ZIP && zip -q ../in/N.ZIP NEST.ZIP B8RLE.BMP && "
                      "rm NEST.ZIP && zip -q -P secret ../in/E.ZIP B8RLE.BMP JCOM.JPG"));
  // Damage in the middle: a deflated ZIP cut at half its length, and one whose local header
  // in the middle lost its signature.
  const std::string zip = ReadFileBytes(dir.File("in/A.ZIP"));
  const size_t middle = zip.find("PK\x03\x04", zip.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  size_t before = 0;  // files (not folders) whose headers lie before the damage
  for (size_t at = zip.find("PK\x03\x04"); at < middle; at = zip.find("PK\x03\x04", at + 1)) {
    const size_t nameLength =
        static_cast<uint8_t>(zip[at + 26]) + 256u * static_cast<uint8_t>(zip[at + 27]);
    if (zip[at + 30 + nameLength - 1] != '/') ++before;
  }
  std::string broken = zip;
  broken.replace(middle, 4, "XXXX");
  ASSERT_TRUE(WriteBytesFile(dir.File("in/MID.ZIP"), Bytes(broken.begin(), broken.end())));
  ASSERT_TRUE(
      WriteBytesFile(dir.File("in/CUT.ZIP"), Bytes(zip.begin(), zip.begin() + middle + 40)));

  const QelResult one = Catalog(dir, {"--json", "--archives", "--jobs=1", "in"});
  EXPECT_EQ(one.exitCode, 0) << one.err;  // damaged content is data
  const std::map<std::string, std::string> unpacked =
      Records(Catalog(dir, {"--json", "--recursive", "tree"}).out, "tree/");
  for (const char* archive : {"in/A.ZIP!/", "in/S.ZIP!/", "in/A.TAR!/", "in/A.TGZ!/", "in/A.7Z!/",
                              "in/CD.ISO!/", "in/Z.ISO!/", "in/N.ZIP!/NEST.ZIP!/"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(Records(one.out, archive), unpacked);
  }
  EXPECT_EQ(Records(one.out, "in/A.LZH!/").size(), 300u);
  EXPECT_EQ(Records(one.out, "in/E.ZIP!/").size(), 2u);
  const std::vector<std::string> order = MemberOrder(one.out, "in/A.ZIP!/");
  for (const char* damaged : {"in/MID.ZIP!/", "in/CUT.ZIP!/"}) {
    SCOPED_TRACE(damaged);
    const std::vector<std::string> kept = MemberOrder(one.out, damaged);
    ASSERT_GE(kept.size(), before - 1);  // the last before the damage may lose its data
    ASSERT_LT(kept.size(), order.size());
    EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + before - 1),
              std::vector<std::string>(order.begin(), order.begin() + before - 1));
    const std::map<std::string, std::string> records = Records(one.out, damaged);
    for (size_t i = 0; i + 1 < before; ++i) EXPECT_EQ(records.at(kept[i]), unpacked.at(kept[i]));
  }
  // The archive not read whole has a record of its own, after its members'.
  const std::map<std::string, std::string> archives = Records(one.out, "in/");
  EXPECT_NE(archives.at("CUT.ZIP").find("\"reason\":\"archive cannot be read further"),
            std::string::npos)
      << archives.at("CUT.ZIP");
  EXPECT_GT(one.out.find("{\"path\":\"in/CUT.ZIP\","), one.out.rfind("\"path\":\"in/CUT.ZIP!/"));
  for (int jobs = 2; jobs <= 8; ++jobs) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    const QelResult many =
        Catalog(dir, {"--json", "--archives", "--jobs=" + std::to_string(jobs), "in"});
    EXPECT_EQ(many.exitCode, one.exitCode);
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(many.out == one.out) << "records differ";
  }
}

// The hard links of a tar or of a Rock Ridge disc image, unpacked, are ordinary files: each gets
// the record of the member it links to, under its own path; a symbolic link gets none, as in a
// directory walk that is not asked to follow it.
TEST(ArchiveCatalog, HardLinksOfATarGetTheRecordsOfTheirMembers) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "ln B8RLE.BMP SAME.BMP && ln -s B8RLE.BMP SOFT.BMP && mkdir ../in && "
                      "tar cf ../in/L.TAR B8RLE.BMP SAME.BMP SOFT.BMP && "
                      "tar czf ../in/L.TGZ B8RLE.BMP SAME.BMP SOFT.BMP && "
                      "genisoimage -quiet -R -o ../in/L.ISO B8RLE.BMP SAME.BMP SOFT.BMP"));
  const QelResult result = Catalog(dir, {"--json", "--archives", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (const char* archive : {"in/L.TAR!/", "in/L.TGZ!/", "in/L.ISO!/"}) {
    SCOPED_TRACE(archive);
    const std::map<std::string, std::string> records = Records(result.out, archive);
    ASSERT_EQ(records.size(), 2u) << result.out;
    EXPECT_EQ(records.at("SAME.BMP"), records.at("B8RLE.BMP"));
    EXPECT_NE(records.at("SAME.BMP").find("\"valid\":true"), std::string::npos);
  }
}

// Files removed while the catalogue runs: the run is held up on its output (a pipe nobody
// reads) partway through a tree, then the later directories lose their files, an archive
// included. Every record is of a file that was there, in the walk's order; the files removed
// before the walk met them get nothing, the ones it had met a record or a "cannot read"
// line; nothing else goes wrong, for every job count.
TEST(ArchiveCatalog, FilesVanishingDuringTheRun) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "src");
  ASSERT_TRUE(RunTool(dir.File("src"), "zip -q -r ../A.ZIP ."));
  for (int jobs : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    const std::string tree = dir.File("tree" + std::to_string(jobs));
    std::vector<std::string> all;  // the paths in the order of one walk, before anything goes
    for (int d = 0; d < 8; ++d) {
      const std::string sub = tree + "/d" + std::to_string(d);
      ASSERT_TRUE(fs::create_directories(sub));
      for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(WriteBytesFile(sub + "/f" + std::to_string(i) + ".gif",
                                   GifFile("89a", 1 + i, 1 + d, 0xF3, {std::string(200, 'c')})));
      fs::copy_file(dir.File("A.ZIP"), sub + "/A.ZIP");
    }
    const QelResult before = Catalog(
        dir, {"--json", "--recursive", "--archives", "--jobs=" + std::to_string(jobs), tree});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string command = "'" + std::string(QEL_BINARY) +
                                "' --json --recursive --archives --jobs=" + std::to_string(jobs) +
                                " '" + tree + "' 2>'" + tree + ".err'";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[4096];
    std::string text;
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);  // the run has started writing
    text += line;
    // The walk's order: the directories as the file system gives them.
    std::vector<std::string> order;
    for (size_t start = 0; start < before.out.size();) {
      const size_t end = before.out.find('\n', start);
      order.push_back(Split(before.out.substr(start, end - start)).first);
      start = end + 1;
    }
    std::set<std::string> removed;
    for (int d = 0; d < 8; ++d) {
      const std::string sub = tree + "/d" + std::to_string(d);
      if (order.front().rfind(sub + "/", 0) == 0) continue;  // the first stays whole
      for (const auto& entry : fs::directory_iterator(sub)) {
        removed.insert(entry.path().string());
        fs::remove(entry.path());
      }
    }
    while (fgets(line, sizeof line, out) != nullptr) text += line;
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    const std::string err = ReadFileBytes(tree + ".err");
    size_t at = 0;  // each record's place in the walk before
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      const std::string record = text.substr(start, end - start);
      start = end + 1;
      const std::string path = Split(record).first;
      while (at < order.size() && order[at] != path) ++at;
      ASSERT_LT(at, order.size()) << "out of order or unknown: " << path;
      EXPECT_NE(record.find("\"valid\":true"), std::string::npos) << record;
    }
    // A message only for a file removed after the walk met it.
    for (size_t start = 0; start < err.size();) {
      const size_t end = err.find('\n', start);
      const std::string message = err.substr(start, end - start);
      start = end + 1;
      const std::string head = "qel: cannot read \"";
      ASSERT_EQ(message.compare(0, head.size(), head), 0) << message;
      const std::string path =
          message.substr(head.size(), message.find('"', head.size()) - head.size());
      EXPECT_EQ(removed.count(path), 1u) << message;
    }
    // The pipe holds a few hundred records and the walk is at most a few batches ahead of
    // the output: the files of the later directories went before it met them.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), static_cast<long>(order.size()) / 2);
  }
}

// The lines of a list file, without their CR LF.
std::vector<std::string> ListLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFileBytes(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Output that fails (a full disk, a closed pipe with SIGPIPE ignored, as service units run)
// ends the run between two members of an archive too. The archive holds a million members:
// read to its end it costs seconds of CPU, past the limit of one second each run is given
// (SIGXCPU ends it: status 152); stopped at the failure it costs milliseconds.
TEST(ArchiveCatalog, FailedOutputStopsBetweenMembers) {
  TempDir dir;
  // One stored member written again a million times under names of one length: local
  // headers only, so the archive ends without its directory, as if cut short.
  const Bytes one = ZipStored({{"D00/0000000.GIF", GifFile("87a", 9, 7, 0x80, {}, 8)}});
  const size_t member = 30 + 15 + GifFile("87a", 9, 7, 0x80, {}, 8).size();
  Bytes archive;
  for (int i = 0; i < 1000000; ++i) {
    const std::string name = "D" + std::to_string(100 + i % 97).substr(1) + "/" +
                             std::to_string(10000000 + i).substr(1) + ".GIF";
    archive.insert(archive.end(), one.begin(), one.begin() + static_cast<std::ptrdiff_t>(member));
    std::copy(name.begin(), name.end(), archive.end() - static_cast<std::ptrdiff_t>(member) + 30);
  }
  ASSERT_TRUE(WriteBytesFile(dir.File("BIG.ZIP"), archive));
  archive = Bytes();
  const QelResult result = RunScript(dir.Path(), R"sh(
(ulimit -t 1; exec "$QEL" --json --archives BIG.ZIP >/dev/full 2>full.txt); echo "full $?"
(trap '' PIPE; ulimit -t 1; "$QEL" --json --archives BIG.ZIP 2>pipe.txt; echo "pipe $?" >&2) |
  head -c 1 >/dev/null
"$QEL" --json --archives BIG.ZIP 2>/dev/null | tail -n 2 | grep -o '"path":"[^"]*"'
)sh");
  // Read to its end: the last member, then the archive's own record (it has no directory).
  EXPECT_EQ(result.out, "full 1\n\"path\":\"BIG.ZIP!/D26/0999999.GIF\"\n\"path\":\"BIG.ZIP\"\n");
  EXPECT_EQ(result.err, "pipe 0\n");  // a closed output ends the run quietly
  EXPECT_EQ(ReadFileBytes(dir.File("full.txt")),
            "qel: cannot write the records: No space left on device.\n");
  EXPECT_EQ(ReadFileBytes(dir.File("pipe.txt")), "");
}

// Nested archives whose members each stay within their own limit but together decompress
// more than the outermost archive's budget (16 times 64 MiB for a small archive): the run
// ends that archive with a reason, in seconds, and goes on. Five stored ZIPs of five GIFs of
// 60 MB each, one frame of data sub-blocks that are walked: 1.5 GB from 1.5 MB.
TEST(ArchiveCatalog, NestedArchivesPastTheirBudgetEndWithAReason) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("n")));
  ASSERT_TRUE(WriteBytesFile(dir.File("n/G1.GIF"), GifFile("89a", 16, 16, 0x80, {}, 60000000)));
  ASSERT_TRUE(WriteBytesFile(dir.File("n/NEXT.GIF"), GifFile("87a", 9, 7, 0x80)));
  ASSERT_TRUE(RunTool(dir.File("n"),
                      "for i in 2 3 4 5; do ln G1.GIF G$i.GIF; done && zip -q -1 IN.ZIP G?.GIF && "
                      "for z in A B C D E; do cp IN.ZIP $z.ZIP; done && "
                      "zip -q -0 ../TOP.ZIP ?.ZIP && rm G?.GIF ?.ZIP IN.ZIP"));
  const QelResult result = Catalog(dir, {"--json", "--archives", "TOP.ZIP", "n"});
  // The archive not read whole is a record of its own, not a failure of the run.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < result.out.size(); start = end + 1) {
    end = result.out.find('\n', start);
    lines.push_back(result.out.substr(start, end - start));
  }
  // Every GIF before the budget was spent is read whole; the one that spent it has the reason;
  // the archive's rest gives nothing but its own record, and the run goes on to the next path.
  ASSERT_GE(lines.size(), 5u);
  ASSERT_LT(lines.size(), 26u);
  for (size_t i = 0; i + 3 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("{\"path\":\"TOP.ZIP!/"), 0u) << lines[i];
    EXPECT_NE(lines[i].find("\"valid\":true"), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines[lines.size() - 3].find("\"reason\":\"more than 1073741824 bytes decompressed"),
            std::string::npos)
      << lines[lines.size() - 3];
  EXPECT_EQ(
      lines[lines.size() - 2].find("{\"path\":\"TOP.ZIP\",\"type\":\"ARCHIVE\",\"content_type\":"
                                   "\"ZIP\",\"valid\":false,\"reason\":\"archive cannot be "
                                   "read further: more than 1073741824 bytes decompressed"),
      0u)
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back().find("{\"path\":\"n/NEXT.GIF\""), 0u) << lines.back();
}

TEST(ArchiveListing, MembersListLikeFilesWhoseDirectoryIsTheArchive) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "mkdir ../pics ../flat && cp ../tree/B8RLE.BMP ../pics/ && "
                      "cp " QEL_SOURCE_DIR "/tests/data/broken.gif PICS/BROKEN.GIF && "
                      "zip -q -r ../pics/A.ZIP PICS B8RLE.BMP && zip -q -P secret ../pics/E.ZIP "
                      "PICS/G89COM.GIF && tar czf - PICS | head -c 600 > ../pics/CUT.TGZ && "
                      "cp PICS/*.GIF PICS/SUB/* ../flat/"));
  const std::vector<std::string> lists = {"-gG.LST", "-xX.LST", "-fF.LST", "-bB.LST", "-p"};
  std::vector<std::string> args = {"./pics", "-lL.LOG", "--archives"};
  args.insert(args.end(), lists.begin(), lists.end());
  ASSERT_EQ(Catalog(dir, args).exitCode, 0);
  args = {"./flat"};
  args.insert(args.end(), lists.begin(), lists.end());
  for (std::string& arg : args)
    if (arg.size() > 2 && arg[0] == '-' && arg[2] != '.') arg.insert(2, "FLAT");
  ASSERT_EQ(Catalog(dir, args).exitCode, 0);
  struct Case {
    const char* list;
    const char* flatList;
    std::vector<std::string> paths;  // of the member lines, in order
  };
  const Case cases[] = {
      {"G.LST", "FLATG.LST", {"./PICS\\A.ZIP!\\PICS", "./PICS\\A.ZIP!\\PICS"}},
      {"X.LST", "FLATX.LST", {"./PICS\\A.ZIP!\\PICS\\SUB"}},
      {"F.LST", "FLATF.LST", {"./PICS\\A.ZIP!\\PICS\\SUB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::vector<std::string> lines = ListLines(dir.File(c.list));
    std::multiset<std::string> shown, unpacked;
    ASSERT_EQ(lines.size(), c.paths.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_GE(lines[i].size(), c.paths[i].size());
      EXPECT_EQ(lines[i].substr(lines[i].size() - c.paths[i].size()), c.paths[i]);
      shown.insert(lines[i].substr(0, lines[i].size() - c.paths[i].size()));
    }
    for (const std::string& line : ListLines(dir.File(c.flatList)))
      unpacked.insert(line.substr(0, line.size() - std::string("./FLAT").size()));
    EXPECT_EQ(shown, unpacked);
  }
  // The directory's own BMP comes first, then the same file in the archive, in no folder there.
  const std::vector<std::string> bmp = ListLines(dir.File("B.LST"));
  ASSERT_EQ(bmp.size(), 2u);
  EXPECT_EQ(bmp[0] + "\\A.ZIP", bmp[1]);
  const std::string log = ReadFileBytes(dir.File("L.LOG"));
  for (const char* line : {"\"A.ZIP!\\PICS\\BROKEN\" is not a valid GIF-file.\r\n",
                           "\"E.ZIP!\\PICS\\G89COM\" cannot be read: encrypted.\r\n",
                           "\"CUT.TGZ\" cannot be read: archive cannot be read further: "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Without --archives no member is listed.
  args = {"./pics", "-gPLAIN.LST", "-p"};
  ASSERT_EQ(Catalog(dir, args).exitCode, 0);
  EXPECT_FALSE(PathExists(dir.File("PLAIN.LST")));
}

}  // namespace
}  // namespace qel
