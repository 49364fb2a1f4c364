// Archives made by the real tools at test time, hostile ones made here: their members probed in
// place give what the same files unpacked give, and damage gives reasons, never a stop.
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/image_file.h"
#include "probe/formats.h"
#include "probe/probe.h"
#include "support/archive_fixtures.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// An archive file as a source, counting the bytes read from it.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path) { EXPECT_TRUE(file_.Open(path)) << path; }
  uint64_t Size() const override { return file_.Size(); }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    const size_t count = file_.ReadAt(offset, buffer, n);
    bytesRead += count;
    return count;
  }
  uint64_t bytesRead = 0;

 private:
  ImageFile file_;
};

std::optional<ImageType> TypeOfMember(std::string_view name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return std::nullopt;
  std::string ext;
  for (char c : name.substr(name.size() - 3)) ext += static_cast<char>(std::toupper(c));
  for (int t = 0; t < ImageTypeCount; ++t)
    if (TypeExt[t] == ext) return static_cast<ImageType>(t);
  return std::nullopt;
}

// The shown fields of a probe, in one text to compare.
std::string Shown(const ImageInfoRecord& info) {
  if (info.NotValid) return "not valid";
  std::string text;
  for (std::string_view field :
       {info.SizeText.View(), info.WidthText.View(), info.HeightText.View(), info.ColorsText.View(),
        info.CompText.View(), info.FramesText.View(), info.RatioText.View(), info.RawText.View(),
        info.InfoText.View()}) {
    text += field;
    text += '|';
  }
  return text;
}

std::string ProbeFile(ImageType type, const std::string& path) {
  ImageInfoRecord info;
  ProbeImage(type, path, info);
  return Shown(info);
}

// What a walk gives for one member or failure: the probe's fields, or the reason.
struct Seen {
  std::string path;
  std::string result;  // "reason" for a reason
  std::string why;     // the reason's text
};

std::vector<Seen> Walk(ByteSource& source, const std::string& path, bool* isArchive = nullptr,
                       const ArchiveLimitsRecord& limits = {},
                       DecompressionBudget* budget = nullptr) {
  std::vector<Seen> seen;
  const bool opened = WalkArchive(
      source, path,
      [&](ArchiveMember& member) {
        const std::optional<ImageType> type = TypeOfMember(member.Name());
        if (!member.Reason().empty() || !type) {
          if (member.ArchiveFailure()) {
            seen.push_back({member.Path(), "reason",
                            std::string(member.Format()) + " " +
                                std::to_string(member.MembersRead()) + " " +
                                std::string(member.Reason())});
          } else if (!member.Reason().empty()) {
            seen.push_back({member.Path(), "reason", std::string(member.Reason())});
          }
          return !member.Reason().empty();
        }
        ImageInfoRecord info;
        ProbeOpenFile(*type, member.Reader(), info);
        seen.push_back({member.Path(), member.Reason().empty() ? Shown(info) : "reason",
                        std::string(member.Reason())});
        return true;
      },
      limits, budget);
  if (isArchive != nullptr) *isArchive = opened;
  return seen;
}

std::vector<Seen> WalkFile(const std::string& file, const ArchiveLimitsRecord& limits = {},
                           DecompressionBudget* budget = nullptr) {
  FileSource source(file);
  bool opened = false;
  std::vector<Seen> seen =
      Walk(source, fs::path(file).filename().string(), &opened, limits, budget);
  EXPECT_TRUE(opened) << file << " is not taken for an archive";
  return seen;
}

// What the same files give unpacked, under the archive's name.
std::map<std::string, std::string> Unpacked(const std::string& archive) {
  std::map<std::string, std::string> expected;
  for (const auto& [path, data] : FixtureTree()) {
    if (auto type = TypeOfMember(path))
      expected[archive + "!/" + path] =
          ProbeFile(*type, std::string(QEL_SOURCE_DIR) + "/tests/data/" + data);
  }
  return expected;
}

std::map<std::string, std::string> AsMap(const std::vector<Seen>& seen) {
  std::map<std::string, std::string> map;
  for (const Seen& s : seen) map[s.path] = s.result;
  return map;
}

TEST(ArchiveWalk, MembersOfEveryFormatProbeAsTheFilesUnpacked) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  std::vector<MemberBytes> dosMembers;
  for (const auto& [path, data] : FixtureTree()) {
    if (data.empty()) continue;
    std::string name = path;
    std::replace(name.begin(), name.end(), '/', '\\');
    Bytes bytes;
    ImageFile file;
    ASSERT_TRUE(file.Open(std::string(QEL_SOURCE_DIR) + "/tests/data/" + data));
    bytes.resize(file.Size());
    ASSERT_EQ(file.ReadAt(0, bytes.data(), bytes.size()), bytes.size());
    dosMembers.push_back({name, bytes});
  }
  ASSERT_TRUE(WriteBytesFile(dir.File("A.LZH"), LhaStored(dosMembers)));
  ASSERT_TRUE(WriteBytesFile(dir.File("A.RAR"), RarStored(dosMembers)));
  ASSERT_TRUE(RunTool(dir.Path(), "lhasa t A.LZH")) << "lhasa does not read the LHA file back";

  struct Case {
    const char* archive;
    const char* command;  // run inside tree/
  };
  const Case cases[] = {
      {"A.ZIP", "zip -q -r ../A.ZIP ."},
      {"STORED.ZIP", "zip -q -0 -r ../STORED.ZIP ."},
      {"A.7Z", "7z a -bd ../A.7Z . "},
      {"A.TAR", "tar cf ../A.TAR *"},
      {"A.TGZ", "tar czf ../A.TGZ *"},
      {"A.TAR.BZ2", "tar cjf ../A.TAR.BZ2 *"},
      {"A.TXZ", "tar cJf ../A.TXZ *"},
      {"CD.ISO", "genisoimage -quiet -R -J -o ../CD.ISO ."},
      {"X.ISO", "xorriso -as mkisofs -quiet -R -J -o ../X.ISO ."},
      {"A.CAB", "gcab -c -z ../A.CAB $(find . -type f | sed 's,^./,,')"},
      {"A.LZH", "true"},
      {"A.RAR", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ASSERT_TRUE(RunTool(dir.File("tree"), c.command)) << c.command;
    std::map<std::string, std::string> expected = Unpacked(c.archive);
    EXPECT_EQ(AsMap(WalkFile(dir.File(c.archive))), expected);
  }
}

TEST(ArchiveWalk, ContentDecidesNotTheName) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"), "zip -q -r ../PICS.DAT PICS"));
  EXPECT_EQ(WalkFile(dir.File("PICS.DAT")).size(), 4u);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"EMPTY.ZIP", {}},
      {"TEXT.ZIP", Bytes(5000, 'a')},
      {"G.TAR", GifFile("89a", 4, 4, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(dir.File(c.name), c.bytes));
    FileSource source(dir.File(c.name));
    bool opened = true;
    EXPECT_TRUE(Walk(source, c.name, &opened).empty());
    EXPECT_FALSE(opened);
  }
}

TEST(ArchiveWalk, NestedArchivesAreEnteredThreeDeep) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.Path(),
                      "cd tree/PICS && zip -q -r ../../PICS.ZIP . && cd ../.. && mkdir cd && "
                      "cp PICS.ZIP cd/ && cp tree/B8RLE.BMP cd/ && "
                      "genisoimage -quiet -R -J -o CD.ISO cd"));
  const std::string gif = ProbeFile(GIF, std::string(QEL_SOURCE_DIR) + "/tests/data/g320.gif");
  const std::string bmp = ProbeFile(BMP, std::string(QEL_SOURCE_DIR) + "/tests/data/b8rle.bmp");
  std::map<std::string, std::string> seen = AsMap(WalkFile(dir.File("CD.ISO")));
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen["CD.ISO!/PICS.ZIP!/G320.GIF"], gif);
  EXPECT_EQ(seen["CD.ISO!/B8RLE.BMP"], bmp);

  // Each level a ZIP in a tar.gz in a 7z ...: the fourth level is named, not entered.
  ASSERT_TRUE(RunTool(dir.Path(),
                      "mkdir l && cp tree/B8RLE.BMP l/ && cd l && zip -q L4.ZIP B8RLE.BMP && "
                      "tar czf L3.TGZ L4.ZIP B8RLE.BMP && 7z a -bd L2.7Z L3.TGZ B8RLE.BMP && "
                      "zip -q -0 L1.ZIP L2.7Z B8RLE.BMP"));
  const std::vector<Seen> deep = WalkFile(dir.File("l/L1.ZIP"));
  std::vector<std::string> paths;
  for (const Seen& s : deep) paths.push_back(s.path + " " + (s.result == bmp ? "bmp" : s.result));
  // 7z stores its members in an order of its own.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "L1.ZIP!/L2.7Z!/B8RLE.BMP bmp", "L1.ZIP!/L2.7Z!/L3.TGZ!/L4.ZIP reason",
                       "L1.ZIP!/L2.7Z!/L3.TGZ!/B8RLE.BMP bmp", "L1.ZIP!/B8RLE.BMP bmp"}));
}

// A member whose byte i is a function of i, to check any byte read.
uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

TEST(ArchiveWindow, ReadsAnyOffsetForwardAndBackBoundedly) {
  TempDir dir;
  constexpr size_t Size = 3 * 1024 * 1024;
  Bytes bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = PatternByte(i);
  ASSERT_TRUE(WriteBytesFile(dir.File("P.BIN"), bytes));
  ASSERT_TRUE(RunTool(dir.Path(), "zip -q P.ZIP P.BIN && tar czf P.TGZ P.BIN"));
  // Forward reads stream; a read far before the window streams again from the start, at most
  // MaxRestreams times; the head and the window are always at hand.
  struct Step {
    uint64_t position;
    bool restreams;
  };
  const Step steps[] = {{0, false},     {100, false},     {Size - 1, false}, {2000000, true},
                        {10, false},    {1950000, false}, {2900000, false},  {1000000, true},
                        {100000, true}, {1500000, false}, {200000, true},    {Size - 10, false},
                        {60000, false}, {500000, true}};
  for (const char* archive : {"P.ZIP", "P.TGZ"}) {
    SCOPED_TRACE(archive);
    FileSource source(dir.File(archive));
    int visits = 0;
    std::string failure;
    WalkArchive(source, archive, [&](ArchiveMember& member) {
      if (member.ArchiveFailure()) {
        failure = member.Reason();
        return true;
      }
      ++visits;
      ByteReader& reader = member.Reader();
      EXPECT_EQ(reader.Size(), Size);
      int restreams = 0;
      for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        restreams += step.restreams;
        reader.Seek(step.position);
        const uint8_t byte = reader.ReadByte();
        if (restreams > MaxRestreams) {
          EXPECT_NE(member.Reason(), "");
          return true;
        }
        EXPECT_EQ(byte, PatternByte(step.position));
        EXPECT_EQ(member.Reason(), "");
      }
      ADD_FAILURE() << "more backward reads were served than allowed";
      return true;
    });
    EXPECT_EQ(visits, 1);
    // A member that could not be read leaves its archive not read whole.
    EXPECT_EQ(failure.substr(0, 33), "not every member could be read: r");
  }
}

// A GIF 89a of size bytes, its comment at the very end: the probe reads the start and the tail.
Bytes BigGif(size_t size) {
  Bytes bytes = GifHead("89a", 640, 480, 0xF7);
  Bytes tail = {0x00, 0x21, 0xFE, 5, 'H', 'E', 'L', 'L', 'O', 0x00, 0x3B};
  bytes.resize(size - tail.size());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

TEST(ArchiveWindow, StoredMembersAreReadInPlace) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("t")));
  ASSERT_TRUE(WriteBytesFile(dir.File("t/BIG.GIF"), BigGif(40 * 1024 * 1024)));
  const std::string expected = ProbeFile(GIF, dir.File("t/BIG.GIF"));
  ASSERT_NE(expected.find("HELLO"), std::string::npos);
  struct Case {
    const char* archive;
    const char* command;  // inside t/
    bool inPlace;
  };
  const Case cases[] = {
      {"S.ZIP", "zip -q -0 ../S.ZIP BIG.GIF", true},
      {"S.TAR", "tar cf ../S.TAR BIG.GIF", true},
      {"S.ISO", "genisoimage -quiet -R -o ../S.ISO .", true},
      {"D.ZIP", "zip -q ../D.ZIP BIG.GIF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ASSERT_TRUE(RunTool(dir.File("t"), c.command));
    FileSource source(dir.File(c.archive));
    bool opened = false;
    const std::vector<Seen> seen = Walk(source, c.archive, &opened);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].result, expected);
    if (c.inPlace) {
      EXPECT_LT(source.bytesRead, 1024u * 1024);
    }
  }
}

TEST(ArchiveHostile, ZipBombGivesAReasonAndTheWalkGoesOn) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("b")));
  // 256 MiB of zeros behind a GIF 89a header: its tail is past the stream limit.
  ASSERT_TRUE(WriteBytesFile(dir.File("b/BOMB.GIF"), GifHead("89a", 16, 16, 0x80)));
  fs::resize_file(dir.File("b/BOMB.GIF"), 256ull * 1024 * 1024);
  ASSERT_TRUE(WriteBytesFile(dir.File("b/NEXT.GIF"), GifFile("87a", 9, 7, 0x80)));
  ASSERT_TRUE(WriteBytesFile(dir.File("b/BIG.TXT"), {}));
  fs::resize_file(dir.File("b/BIG.TXT"), 64ull * 1024 * 1024);
  ASSERT_TRUE(RunTool(dir.File("b"),
                      "7z a -bd -tzip -mx=1 ../BOMB.ZIP BOMB.GIF NEXT.GIF && "
                      "tar cf - BIG.TXT NEXT.GIF | gzip -1 > ../PASS.TGZ && rm BOMB.GIF BIG.TXT"));
  const std::string next = ProbeFile(GIF, dir.File("b/NEXT.GIF"));
  const std::vector<Seen> bomb = WalkFile(dir.File("BOMB.ZIP"));
  ASSERT_EQ(bomb.size(), 3u);
  EXPECT_EQ(bomb[0].path + " " + bomb[0].result, "BOMB.ZIP!/BOMB.GIF reason");
  EXPECT_EQ(bomb[1].result, next);
  // The archive was not read whole: one of its two members was not.
  EXPECT_EQ(bomb[2].path + " " + bomb[2].why.substr(0, 47),
            "BOMB.ZIP ZIP 1 not every member could be read: more than");
  // Passing over a member of a compressed stream costs its decompression: bounded too.
  EXPECT_EQ(AsMap(WalkFile(dir.File("PASS.TGZ")))["PASS.TGZ!/NEXT.GIF"], next);
  ArchiveLimitsRecord small;
  small.PassOver = 8 * 1024 * 1024;
  const std::vector<Seen> stopped = WalkFile(dir.File("PASS.TGZ"), small);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].path + " " + stopped[0].result, "PASS.TGZ reason");
}

// Each member within its own limit, but together past the archive's budget: the member that
// spends it gets a reason, the rest of the archive, nested archives included, is passed over,
// and the outermost archive names the budget once.
TEST(ArchiveHostile, AnArchiveIsBoundedByOneBudgetAcrossMembersAndNesting) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("b")));
  // 1 MiB GIFs 89a whose tail is looked at: each is decompressed whole.
  Bytes gif = GifHead("89a", 16, 16, 0x80);
  gif.resize(1024 * 1024);
  for (const char* name : {"b/A.GIF", "b/B.GIF", "b/C.GIF", "b/D.GIF"})
    ASSERT_TRUE(WriteBytesFile(dir.File(name), gif));
  ASSERT_TRUE(RunTool(dir.File("b"),
                      "zip -q -1 IN.ZIP A.GIF B.GIF C.GIF D.GIF && zip -q -0 ../OUT.ZIP IN.ZIP && "
                      "tar cf - A.GIF B.GIF C.GIF | gzip -1 > ../ALL.TGZ"));
  const std::string whole = ProbeFile(GIF, dir.File("b/A.GIF"));
  struct Case {
    const char* archive;
    uint64_t budget;
    std::vector<std::string> expected;  // path and result, the reason's text when there is one
  };
  const std::string spent = "more than 2500000 bytes decompressed for the archive in all";
  const Case cases[] = {
      {"OUT.ZIP",
       2500000,
       {"OUT.ZIP!/IN.ZIP!/A.GIF " + whole, "OUT.ZIP!/IN.ZIP!/B.GIF " + whole,
        "OUT.ZIP!/IN.ZIP!/C.GIF " + spent,
        "OUT.ZIP ZIP 1 archive cannot be read further: " + spent}},
      {"OUT.ZIP",
       5000000,
       {"OUT.ZIP!/IN.ZIP!/A.GIF " + whole, "OUT.ZIP!/IN.ZIP!/B.GIF " + whole,
        "OUT.ZIP!/IN.ZIP!/C.GIF " + whole, "OUT.ZIP!/IN.ZIP!/D.GIF " + whole}},
      // Passing over a member of a compressed stream spends it too.
      {"ALL.TGZ",
       2500000,
       {"ALL.TGZ!/A.GIF " + whole, "ALL.TGZ!/B.GIF " + whole, "ALL.TGZ!/C.GIF " + spent,
        "ALL.TGZ TAR 2 archive cannot be read further: " + spent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.budget));
    DecompressionBudget budget(c.budget);
    std::vector<std::string> seen;
    for (const Seen& s : WalkFile(dir.File(c.archive), {}, &budget))
      seen.push_back(s.path + " " + (s.result == "reason" ? s.why : s.result));
    EXPECT_EQ(seen, c.expected);
  }
  // The rule: 16 times the larger of the archive's size and 64 MiB.
  EXPECT_EQ(DecompressionBudget::ForArchive(1000, {}).Limit(), 1024ull * 1024 * 1024);
  EXPECT_EQ(DecompressionBudget::ForArchive(10ull << 30, {}).Limit(), 160ull << 30);
  EXPECT_EQ(DecompressionBudget::ForArchive(UINT64_MAX / 2, {}).Limit(), UINT64_MAX);
}

// A visitor that ends the walk (its output failed) is visited no more: not by the members
// after it, the archives around it, or the damage further on.
TEST(ArchiveWalk, AVisitorEndsTheWalk) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("e")));
  for (const char* name : {"e/A.GIF", "e/B.GIF", "e/C.GIF"})
    ASSERT_TRUE(WriteBytesFile(dir.File(name), GifFile("87a", 9, 7, 0x80)));
  ASSERT_TRUE(RunTool(dir.File("e"),
                      "zip -q -0 IN.ZIP A.GIF B.GIF C.GIF && zip -q -0 ../OUT.ZIP IN.ZIP A.GIF && "
                      "head -c 300 ../OUT.ZIP > ../CUT.ZIP && cat IN.ZIP >> ../CUT.ZIP"));
  for (const char* archive : {"OUT.ZIP", "CUT.ZIP"}) {
    SCOPED_TRACE(archive);
    FileSource source(dir.File(archive));
    std::vector<std::string> visited;
    WalkArchive(source, archive, [&](ArchiveMember& member) {
      visited.push_back(member.Path());
      if (member.Path().find("B.GIF") != std::string::npos) member.EndWalk();
      return member.Path().find(".GIF") != std::string::npos;
    });
    EXPECT_EQ(visited, (std::vector<std::string>{std::string(archive) + "!/IN.ZIP",
                                                 std::string(archive) + "!/IN.ZIP!/A.GIF",
                                                 std::string(archive) + "!/IN.ZIP!/B.GIF"}));
  }
}

// A tar's hard link is the member it links to, read again, with the link's own path; a link
// to nothing before it in the archive gets a reason, and a symbolic link no record at all.
TEST(ArchiveWalk, HardLinksOfATarAreTheMembersTheyLinkTo) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("h")));
  ASSERT_TRUE(fs::create_directory(dir.File("h/sub")));
  ASSERT_TRUE(WriteBytesFile(dir.File("h/A.GIF"), GifFile("89a", 9, 7, 0x80, {"kept"})));
  ASSERT_TRUE(WriteBytesFile(dir.File("h/N.GIF"), GifFile("87a", 3, 2, 0x80)));
  ASSERT_TRUE(RunTool(dir.File("h"),
                      "ln A.GIF sub/SAME.GIF && ln -s A.GIF SOFT.GIF && ln N.GIF NAMED.DAT && "
                      "ln N.GIF sub/N2.GIF && "
                      "tar cf ../L.TAR A.GIF sub/SAME.GIF SOFT.GIF NAMED.DAT sub/N2.GIF && "
                      "gzip -1 -k ../L.TAR && cp ../L.TAR ../GONE.TAR && "
                      "tar --delete -f ../GONE.TAR A.GIF"));
  const std::string a = ProbeFile(GIF, dir.File("h/A.GIF"));
  const std::string n = ProbeFile(GIF, dir.File("h/N.GIF"));
  for (const char* archive : {"L.TAR", "L.TAR.gz"}) {
    SCOPED_TRACE(archive);
    const std::string prefix = std::string(archive) + "!/";
    EXPECT_EQ(
        AsMap(WalkFile(dir.File(archive))),
        (std::map<std::string, std::string>{
            {prefix + "A.GIF", a}, {prefix + "sub/SAME.GIF", a}, {prefix + "sub/N2.GIF", n}}));
  }
  const std::vector<Seen> gone = WalkFile(dir.File("GONE.TAR"));
  ASSERT_EQ(gone.size(), 3u);
  EXPECT_EQ(gone[0].path + " " + gone[0].why,
            "GONE.TAR!/sub/SAME.GIF a hard link to \"A.GIF\", which the archive does not hold "
            "before it");
  EXPECT_EQ(gone[1].path + " " + gone[1].result, "GONE.TAR!/sub/N2.GIF " + n);
  // The link it could not read leaves the archive not read whole.
  EXPECT_EQ(gone[2].path + " " + gone[2].why,
            "GONE.TAR TAR 2 not every member could be read: a hard link to \"A.GIF\", which the "
            "archive does not hold before it");
}

TEST(ArchiveHostile, DamagedArchivesGiveTheMembersBeforeTheDamageAndOneReason) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "zip -q -r ../A.ZIP PICS B8RLE.BMP && tar czf ../A.TGZ PICS && "
                      "7z a -bd ../A.7Z PICS"));
  const std::string bmp = ProbeFile(BMP, std::string(QEL_SOURCE_DIR) + "/tests/data/b8rle.bmp");
  struct Case {
    const char* name;
    std::string command;  // makes the damaged copy
    size_t records;       // members probed before the damage
    const char* failure;  // the start of the archive's failure: its format, members read
  };
  const Case cases[] = {
      {"CUT.ZIP", "head -c 9000 A.ZIP > CUT.ZIP", 1, "ZIP 1 archive cannot be read further"},
      {"CUT.TGZ", "head -c 3000 A.TGZ > CUT.TGZ", 0,
       " 0 archive cannot be read further: truncated"},
      {"CUT.7Z", "head -c 3000 A.7Z > CUT.7Z", 0, "7Z 0 archive cannot be read further"},
      // A byte of the first member's deflated data changed: that member fails, the rest is read.
      {"BAD.ZIP",
       "cd tree && zip -q -X ../BAD.ZIP B8RLE.BMP TG24RLE.TGA && cd .. && "
       "printf '\\377\\377\\377\\377' | dd of=BAD.ZIP bs=1 seek=39 conv=notrunc",
       1, "ZIP 1 not every member could be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunTool(dir.Path(), c.command));
    const std::vector<Seen> seen = WalkFile(dir.File(c.name));
    size_t records = 0, reasons = 0;
    for (const Seen& s : seen) (s.result == "reason" ? reasons : records) += 1;
    EXPECT_EQ(records, c.records);
    EXPECT_GE(reasons, 1u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().path, c.name);
    EXPECT_EQ(seen.back().why.substr(0, strlen(c.failure)), c.failure) << seen.back().why;
  }
}

TEST(ArchiveHostile, EncryptedMembersGiveReasons) {
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "zip -q -P secret ../E.ZIP B8RLE.BMP TG24RLE.TGA && 7z a -bd -psecret "
                      "../E.7Z B8RLE.BMP && 7z a -bd -psecret -mhe=on ../H.7Z B8RLE.BMP"));
  // Each encrypted member gives its reason, and the archive that it was not read whole, in
  // its format, no member read.
  EXPECT_EQ(
      AsMap(WalkFile(dir.File("E.ZIP"))),
      (std::map<std::string, std::string>{
          {"E.ZIP!/B8RLE.BMP", "reason"}, {"E.ZIP!/TG24RLE.TGA", "reason"}, {"E.ZIP", "reason"}}));
  std::vector<Seen> seen = WalkFile(dir.File("E.7Z"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path + " " + seen[0].why, "E.7Z!/B8RLE.BMP encrypted");
  EXPECT_EQ(seen[1].path + " " + seen[1].why,
            "E.7Z 7Z 0 not every member could be read: encrypted");
  // Encrypted names: the archive itself gives the reason.
  EXPECT_EQ(AsMap(WalkFile(dir.File("H.7Z"))),
            (std::map<std::string, std::string>{{"H.7Z", "reason"}}));
}

// Little-endian 32-bit value at offset.
void SetLong(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(ArchiveHostile, DeclaredSizesThatLieAreBounded) {
  TempDir dir;
  const Bytes gif = GifFile("89a", 37, 23, 0xF7);
  const Bytes next = GifFile("87a", 9, 7, 0x80);
  struct Case {
    const char* name;
    uint32_t declared;  // the first member's declared size
    bool record;        // a record for it, else a reason
  };
  const Case cases[] = {{"BIG.ZIP", 0xFFFFFFF0u, false}, {"SMALL.ZIP", 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes zip = ZipStored({{"A.GIF", gif}, {"N.GIF", next}});
    SetLong(zip, 22, c.declared);  // the local header's original size; the stored size stays
    ASSERT_TRUE(WriteBytesFile(dir.File(c.name), zip));
    const std::vector<Seen> seen = WalkFile(dir.File(c.name));
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].result != "reason", c.record) << seen[0].result;
  }
}

TEST(ArchiveHostile, HostileNamesAreKeptAsBytesAndNothingIsOpenedByThem) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("n")));
  const Bytes gif = GifFile("87a", 9, 7, 0x80);
  for (const char* name : {"A.GIF", "C\x01\x1b[2J.GIF", "\xff\xfe.GIF"}) {
    ASSERT_TRUE(RunTool(dir.File("n"), std::string("printf 'x' > \"$(printf '") + name + "')\""));
    ASSERT_TRUE(RunTool(dir.File("n"), "f=\"$(printf '" + std::string(name) +
                                           "')\" && cat ../n/A.GIF > \"$f\" 2>/dev/null; true"));
  }
  ASSERT_TRUE(WriteBytesFile(dir.File("n/A.GIF"), gif));
  ASSERT_TRUE(RunTool(dir.File("n"),
                      "for f in *; do cp A.GIF \"$f\" 2>/dev/null; done; "
                      "tar cf ../N.TAR --transform 's,^A,../../A,' A.GIF && "
                      "tar rf ../N.TAR -P --transform 's,^,/abs/,' A.GIF && "
                      "tar rf ../N.TAR --transform 's,^,./x/./,' A.GIF && "
                      "tar rf ../N.TAR --exclude A.GIF *"));
  std::set<std::string> paths;
  for (const Seen& s : WalkFile(dir.File("N.TAR"))) {
    EXPECT_NE(s.result, "reason") << s.path;
    paths.insert(s.path);
  }
  EXPECT_EQ(paths,
            (std::set<std::string>{"N.TAR!/../../A.GIF", "N.TAR!/abs/A.GIF", "N.TAR!/x/A.GIF",
                                   "N.TAR!/C\x01\x1b[2J.GIF", "N.TAR!/\xff\xfe.GIF"}));
}

TEST(ArchiveHostile, AHundredThousandMembersAreAllRead) {
  TempDir dir;
  const Bytes gif = GifFile("87a", 9, 7, 0x80);
  std::vector<MemberBytes> members;
  for (int i = 0; i < 100000; ++i)
    members.push_back({"D" + std::to_string(i % 97) + "/" + std::to_string(i) + ".GIF", gif});
  ASSERT_TRUE(WriteBytesFile(dir.File("MANY.ZIP"), ZipStored(members)));
  FileSource source(dir.File("MANY.ZIP"));
  size_t valid = 0;
  std::string last;
  WalkArchive(source, "MANY.ZIP", [&](ArchiveMember& member) {
    ImageInfoRecord info;
    ProbeOpenFile(GIF, member.Reader(), info);
    valid += !info.NotValid && member.Reason().empty();
    last = member.Path();
    return true;
  });
  EXPECT_EQ(valid, members.size());
  EXPECT_EQ(last, "MANY.ZIP!/D89/99999.GIF");
}

TEST(ArchiveHostile, ADiscImageThatHoldsItselfStopsThreeDeep) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("d")));
  ASSERT_TRUE(WriteBytesFile(dir.File("d/G.GIF"), GifFile("87a", 9, 7, 0x80)));
  ASSERT_TRUE(WriteBytesFile(dir.File("d/SELF.ISO"), Bytes(100000, 0)));
  ASSERT_TRUE(RunTool(dir.Path(), "genisoimage -quiet -R -J -o CD.ISO d"));
  // The directory records of SELF.ISO made to point at the whole image: sector 0, its size.
  const std::string text = ReadFileBytes(dir.File("CD.ISO"));
  Bytes iso(text.begin(), text.end());
  int patched = 0;
  const std::string name = "SELF.ISO;1";
  for (size_t at = 33; at + name.size() <= iso.size(); ++at) {
    if (iso[at - 1] != name.size() || text.compare(at, name.size(), name) != 0) continue;
    const size_t record = at - 33;
    const auto size = static_cast<uint32_t>(iso.size());
    for (int i = 0; i < 4; ++i) {
      iso[record + 2 + i] = iso[record + 9 - i] = 0;  // extent: both byte orders
      iso[record + 10 + i] = static_cast<uint8_t>(size >> (8 * i));
      iso[record + 17 - i] = static_cast<uint8_t>(size >> (8 * i));
    }
    ++patched;
  }
  ASSERT_GE(patched, 1);
  ASSERT_TRUE(WriteBytesFile(dir.File("CD.ISO"), iso));
  std::vector<std::string> paths;
  for (const Seen& s : WalkFile(dir.File("CD.ISO"))) paths.push_back(s.path + " " + s.result);
  const std::string gif = ProbeFile(GIF, dir.File("d/G.GIF"));
  EXPECT_EQ(paths,
            (std::vector<std::string>{"CD.ISO!/SELF.ISO!/SELF.ISO!/SELF.ISO reason",
                                      "CD.ISO!/SELF.ISO!/SELF.ISO!/G.GIF " + gif,
                                      "CD.ISO!/SELF.ISO!/G.GIF " + gif, "CD.ISO!/G.GIF " + gif}));
}

TEST(ArchivePath, MemberPathText) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"A.GIF", "A.GIF"},
      {"/abs/A.GIF", "abs/A.GIF"},
      {"//x//y/./A.GIF", "x/y/A.GIF"},
      {"./A.GIF", "A.GIF"},
      {"../../A.GIF", "../../A.GIF"},
      {"dir/", "dir"},
      {"a\\b.GIF", "a\\b.GIF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MemberPathText(c.stored), c.shown) << c.stored;
}

}  // namespace
}  // namespace qel
