// Disk images with --archives, as a process: FAT floppies and hard disks (MBR with an extended
// partition, GPT), classic HFS, HFS+, hybrid ISO/HFS discs and raw CD images, made at test
// time by the real tools from the images of tests/data. Every member's record equals that of
// the same file unpacked, by the tree they were made from and by independent readers (the
// Sleuth Kit's tsk_recover, hfsutils' hcopy); damaged structures give reasons and the run
// goes on; the archives inside an image spend the image's one decompression budget.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// hfsutils keeps its mounted volume in $HOME: each test its own.
const std::string HfsHome = "export HOME=\"$PWD/..\" && ";

bool HaveTools(const char* tools) {
  return RunTool(".", std::string("for t in ") + tools + "; do command -v $t; done");
}

const char* const AllTools =
    "mkfs.fat mcopy sfdisk hformat hmkdir hcopy humount xorriso genisoimage python3 tsk_recover "
    "mmls";

// The HFS+ volume of a hybrid disc xorriso made, cut out by its Apple partition map: an HFS+
// volume alone, whose files no ISO 9660 side reads first.
std::string CutHfsPlus(const std::string& disc, const std::string& volume) {
  return "dd if=" + disc + " of=" + volume + " bs=512 status=none skip=$(mmls " + disc +
         " | awk '/Apple_HFS/ {print $3 + 0; exit}')";
}

// FixtureTree() on a FAT12 floppy, a hard disk of a FAT16 primary and a FAT32 logical
// partition, a GPT disk, an HFS floppy, an HFS+ hybrid disc, its HFS+ volume alone (twice),
// and MODE1
// (with an audio track) and MODE2 raw CD images: the commands, run in the tree, write into
// ../in.
const std::string MakeImages =
    "mkfs.fat -C -n PICS ../in/FLOPPY.IMA 1440 && mcopy -s -i ../in/FLOPPY.IMA * :: && "
    "mkfs.fat -C -F 16 ../p1 10240 && mcopy -s -i ../p1 * :: && "
    "mkfs.fat -C -F 32 -s 1 ../p2 36000 && mcopy -s -i ../p2 * :: && "
    "truncate -s 50M ../in/HARD.DSK && "
    "printf 'label: dos\\n2048,20480,6\\n,,5\\n,,c\\n' | sfdisk -q ../in/HARD.DSK && "
    "dd if=../p1 of=../in/HARD.DSK bs=512 seek=2048 conv=notrunc && "
    "dd if=../p2 of=../in/HARD.DSK bs=512 seek=24576 conv=notrunc && "
    "truncate -s 12M ../in/GPT.IMG && printf 'label: gpt\\n2048,20480,L\\n' | sfdisk -q "
    "../in/GPT.IMG && dd if=../p1 of=../in/GPT.IMG bs=512 seek=2048 conv=notrunc && "
    "dd if=/dev/zero of=../in/MAC.HFS bs=1k count=1440 && hformat -l Pics ../in/MAC.HFS && "
    "for d in $(find * -type d); do hmkdir \":$(echo $d | tr / :)\"; done && "
    "for f in $(find * -type f); do hcopy -r $f \":$(echo $f | tr / :)\"; done && humount && "
    "xorriso -as mkisofs -quiet -hfsplus -r -o ../in/HFSPLUS.ISO . && " +
    CutHfsPlus("../in/HFSPLUS.ISO", "../in/HFSPLUS.HFS") +
    " && "
    // The same volume with a header whose catalog is longer than its eight extents: our
    // reader leaves that catalog to the library's.
    "cp ../in/HFSPLUS.HFS ../in/LONGCAT.HFS && python3 -c \"import struct; "
    "f=open('../in/LONGCAT.HFS','r+b'); f.seek(1024+272); n=struct.unpack('>Q',f.read(8))[0]; "
    "f.seek(1024+272); f.write(struct.pack('>Q',2*n))\" && "
    "genisoimage -quiet -R -o ../cd.iso . && "
    "python3 " QEL_SOURCE_DIR
    "/tests/support/iso_to_bin.py ../cd.iso ../in/CD.bin "
    "--audio-sectors 300 && "
    "python3 " QEL_SOURCE_DIR "/tests/support/iso_to_bin.py ../cd.iso ../in/CD2.bin --mode 2";

TEST(DiskImageCatalog, MembersGiveTheRecordsOfTheFilesUnpacked) {
  if (!HaveTools(AllTools)) GTEST_SKIP() << "a tool of: " << AllTools;
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  ASSERT_TRUE(RunTool(dir.File("tree"), HfsHome + "mkdir ../in && " + MakeImages));
  const QelResult unpacked = Catalog(dir, {"--json", "--recursive", "tree"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  const std::map<std::string, std::string> expected = Records(unpacked.out, "tree/");
  ASSERT_EQ(expected.size(), FixtureTree().size() - 1);

  const QelResult packed = Catalog(dir, {"--json", "--archives", "in"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");  // the CUE sheets beside the raw images are passed over
  for (const char* image : {"in/FLOPPY.IMA!/", "in/HARD.DSK!/", "in/HARD.DSK!/partition-2/",
                            "in/GPT.IMG!/", "in/MAC.HFS!/", "in/HFSPLUS.ISO!/", "in/HFSPLUS.HFS!/",
                            "in/LONGCAT.HFS!/", "in/CD.bin!/", "in/CD2.bin!/"}) {
    SCOPED_TRACE(image);
    EXPECT_EQ(Records(packed.out, image), expected);
  }

  // The files an image on disk stores plainly are read by the workers: every job count gives
  // the bytes one job gives.
  for (int jobs : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    const QelResult again =
        Catalog(dir, {"--json", "--archives", "--jobs=" + std::to_string(jobs), "in"});
    EXPECT_TRUE(again.out == packed.out) << "records differ";
  }

  // The raw images are CD images to libcdio too (when its tools are there).
  if (HaveTools("cd-info")) {
    EXPECT_TRUE(RunTool(dir.File("in"),
                        "cd-info --no-device-info --cue-file CD.cue | grep -q 'ISO 9660: '"));
  }
  // The same files as independent readers unpack them.
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      HfsHome + "tsk_recover -a ../in/FLOPPY.IMA ../fat && hmount ../in/MAC.HFS && "
                                "for f in $(find * -type f); do mkdir -p ../hfs/$(dirname $f) && "
                                "hcopy -r \":$(echo $f | tr / :)\" ../hfs/$f; done && humount"));
  const QelResult recovered = Catalog(dir, {"--json", "--recursive", "fat", "hfs"});
  EXPECT_EQ(Records(recovered.out, "fat/"), expected);
  EXPECT_EQ(Records(recovered.out, "hfs/"), expected);
}

TEST(DiskImageCatalog, HybridDiscsAreSeenWholeAndMacNamesAndTypesKept) {
  if (!HaveTools(AllTools)) GTEST_SKIP() << "a tool of: " << AllTools;
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  // A folder the ISO 9660 and Joliet trees leave out exists on the Mac side only; an HFS
  // floppy holds a picture without an extension but with its type code, a MacRoman name and
  // a name with a "/".
  ASSERT_TRUE(RunTool(
      dir.File("tree"),
      HfsHome +
          "mkdir ../in ../mac && cp -r PICS '../mac/Mac Only' && cp JCOM.JPG B8RLE.BMP ../mac && "
          "genisoimage -quiet -hfs -r -J -hide 'Mac Only' -hide-joliet 'Mac Only' -o "
          "../in/HYBRID.ISO ../mac && "
          "genisoimage -quiet -hfs -part -r -J -hide 'Mac Only' -hide-joliet 'Mac Only' -o "
          "../in/APM.ISO ../mac && "
          "dd if=/dev/zero of=../in/NAMES.HFS bs=1k count=800 && hformat ../in/NAMES.HFS && "
          "hcopy -r PICS/G320.GIF ':G320 picture' && hattrib -t GIFf ':G320 picture' && "
          "hcopy -r JCOM.JPG \":Caf$(printf '\\216').jpg\" && hcopy -r B8RLE.BMP ':a/b.bmp' && "
          "humount"));
  const QelResult unpacked = Catalog(dir, {"--json", "--recursive", "tree"});
  const std::map<std::string, std::string> tree = Records(unpacked.out, "tree/");
  const QelResult packed = Catalog(dir, {"--json", "--archives", "in"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  for (const char* disc : {"in/HYBRID.ISO!/", "in/APM.ISO!/"}) {
    SCOPED_TRACE(disc);
    const std::map<std::string, std::string> records = Records(packed.out, disc);
    // Each picture once: the shared ones from the ISO 9660 side, the Mac-only ones besides.
    EXPECT_EQ(records.size(), 6u);
    EXPECT_EQ(records.at("JCOM.JPG"), tree.at("JCOM.JPG"));
    EXPECT_EQ(records.at("B8RLE.BMP"), tree.at("B8RLE.BMP"));
    EXPECT_EQ(records.at("Mac Only/G320.GIF"), tree.at("PICS/G320.GIF"));
    EXPECT_EQ(records.at("Mac Only/SUB/X8.PCX"), tree.at("PICS/SUB/X8.PCX"));
  }
  const std::map<std::string, std::string> names = Records(packed.out, "in/NAMES.HFS!/");
  ASSERT_EQ(names.count("G320 picture"), 1u);
  EXPECT_EQ(names.at("G320 picture"), tree.at("PICS/G320.GIF"));
  EXPECT_EQ(names.at("Caf\xC3\xA9.jpg"), tree.at("JCOM.JPG"));
  EXPECT_EQ(names.at("a:b.bmp"), tree.at("B8RLE.BMP"));
}

TEST(DiskImageCatalog, HfsPlusNamesAreComposed) {
  if (!HaveTools("xorriso")) GTEST_SKIP() << "xorriso";
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  // HFS+ stores names decomposed; the ISO side is left without the file, so that the name
  // shown is the HFS+ one.
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "mkdir ../in ../mac && cp JCOM.JPG \"../mac/Caf$(printf '\\303\\251').jpg\" "
                      "&& xorriso -as mkisofs -quiet -hfsplus -r -hide '*.jpg' -o ../in/HP.ISO "
                      "../mac"));
  const QelResult packed = Catalog(dir, {"--json", "--archives", "in"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_NE(packed.out.find("\"path\":\"in/HP.ISO!/Caf\xC3\xA9.jpg\""), std::string::npos)
      << packed.out;
}

TEST(DiskImageCatalog, AnHfsPlusFolderOfThousandsIsReadWhole) {
  if (!HaveTools("xorriso mmls")) GTEST_SKIP() << "xorriso or mmls";
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  // 3,000 names in one folder fill a catalog of many leaves under an index of more than one
  // level; a folder beside it holds the rest.
  ASSERT_TRUE(RunTool(dir.File("tree"),
                      "mkdir -p ../mac/big && cp -r PICS ../mac/ && for i in $(seq 1000 3999); do "
                      "ln PICS/G320.GIF ../mac/big/picture-$i.gif; done && mkdir ../in && "
                      "xorriso -as mkisofs -quiet -hfsplus -r -o ../disc.iso ../mac && " +
                          CutHfsPlus("../disc.iso", "../in/BIG.HFS")));
  const QelResult unpacked = Catalog(dir, {"--json", "--recursive", "mac"});
  const QelResult packed = Catalog(dir, {"--json", "--archives", "in"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  const std::map<std::string, std::string> records = Records(packed.out, "in/BIG.HFS!/");
  const std::map<std::string, std::string> expected = Records(unpacked.out, "mac/");
  EXPECT_EQ(expected.size(), 3000u + 4u);  // and the four of PICS/
  EXPECT_EQ(records, expected);
}

// Damage of a floppy's bytes at an offset, by a short Python command.
std::string Poke(const std::string& file, const std::string& offset, const std::string& bytes) {
  return "python3 -c \"import sys; f=open('" + file + "','r+b'); f.seek(" + offset +
         "); f.write(bytes.fromhex('" + bytes + "'))\"";
}

TEST(DiskImageCatalog, DamagedStructuresGiveReasonsAndTheRunGoesOn) {
  if (!HaveTools(AllTools)) GTEST_SKIP() << "a tool of: " << AllTools;
  TempDir dir;
  WriteFixtureTree(dir.Path(), "tree");
  // Each case a copy of a good image with one structure broken.
  ASSERT_TRUE(RunTool(
      dir.File("tree"),
      HfsHome + "mkdir ../in && " +
          "mkfs.fat -C -n PICS ../fat 1440 && mcopy -s -i ../fat * :: && "
          "dd if=/dev/zero of=../hfs bs=1k count=1440 && hformat ../hfs && "
          "for f in $(find * -type f); do hcopy -r $f \":$(basename $f)\"; done && humount && "
          // The catalog's last leaf links back to its first.
          "cp ../hfs ../in/LOOP.HFS && python3 -c \"import struct; f=open('../in/LOOP.HFS','r+b'); "
          "f.seek(1024+28); ab=struct.unpack('>H',f.read(2))[0]; f.seek(1024+20); "
          "bs=struct.unpack('>I',f.read(4))[0]; f.seek(1024+150); "
          "cs=struct.unpack('>H',f.read(2))[0]; cat=ab*512+cs*bs; f.seek(cat+14+10); "
          "first,last=struct.unpack('>II',f.read(8)); f.seek(cat+last*512); "
          "f.write(struct.pack('>I',first))\" && "
          // The catalog declares four billion bytes of nodes its extents do not hold.
          "cp ../hfs ../in/HUGE.HFS && " +
          Poke("../in/HUGE.HFS", "1024+146", "fffffe00") +
          " && "
          // An HFS+ catalog's last leaf links back to its first; another's catalog starts
          // past the end of the volume.
          "xorriso -as mkisofs -quiet -hfsplus -r -o ../plus.iso . && " +
          CutHfsPlus("../plus.iso", "../plus") +
          " && cp ../plus ../in/LOOP.HFSPLUS && python3 -c \"import struct; "
          "f=open('../in/LOOP.HFSPLUS','r+b'); f.seek(1024+40); "
          "bs=struct.unpack('>I',f.read(4))[0]; "
          "f.seek(1024+272+16); cat=struct.unpack('>I',f.read(4))[0]*bs; f.seek(cat+14+10); "
          "first,last=struct.unpack('>II',f.read(8)); f.seek(cat+14+18); "
          "ns=struct.unpack('>H',f.read(2))[0]; f.seek(cat+last*ns); "
          "f.write(struct.pack('>I',first))\" && cp ../plus ../in/FAR.HFSPLUS && " +
          Poke("../in/FAR.HFSPLUS", "1024+272+16", "7fffff00") +
          " && "
          // A FAT whose every chain's last cluster points at itself: chains without end.
          "cp ../fat ../in/CHAIN.IMA && python3 -c \"f=open('../in/CHAIN.IMA','r+b'); "
          "f.seek(512); t=bytearray(f.read(4608)); "
          "get=lambda c: (t[c*3//2]|t[c*3//2+1]<<8)>>(4*(c&1))&0xFFF; "
          "cs=[c for c in range(2,2800) if get(c)>=0xFF8]; "
          "[t.__setitem__(slice(c*3//2,c*3//2+2),(((t[c*3//2]|t[c*3//2+1]<<8)&(0x000F if c&1 "
          "else 0xF000))|(c<<(4*(c&1)))).to_bytes(2,'little')) for c in cs]; f.seek(512); "
          "f.write(t)\" && "
          // An MBR whose one partition starts far outside the image.
          "truncate -s 2M ../in/OUT.DSK && printf 'label: dos\\n2048,,6\\n' | sfdisk -q "
          "../in/OUT.DSK && " +
          Poke("../in/OUT.DSK", "446+8", "00000010") +
          " && "
          // A FAT floppy inside a ZIP inside a FAT floppy: each level entered.
          "mkfs.fat -C ../inner 720 && mcopy -i ../inner PICS/G320.GIF :: && cp ../inner "
          "../INNER.IMA && (cd .. && zip -q NEST.ZIP INNER.IMA) && mkfs.fat -C ../in/NEST.IMA "
          "1440 && mcopy -i ../in/NEST.IMA ../NEST.ZIP :: && cp ../fat ../in/GOOD.IMA"));
  const QelResult result = Catalog(dir, {"--json", "--archives", "in"});
  // A damaged image is a record of its own, after the files that could be read.
  EXPECT_NE(result.out.find("{\"path\":\"in/LOOP.HFS\",\"type\":\"ARCHIVE\",\"content_type\":"
                            "\"HFS\",\"valid\":false,\"reason\":\"its catalog cannot be read: "
                            "its leaf chain loops\""),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("{\"path\":\"in/HUGE.HFS\",\"type\":\"ARCHIVE\",\"content_type\":"
                            "\"HFS\",\"valid\":false,\"reason\":\"its catalog cannot be read"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("{\"path\":\"in/LOOP.HFSPLUS\",\"type\":\"ARCHIVE\",\"content_type\":"
                            "\"HFS+\",\"valid\":false,\"reason\":\"its catalog cannot be read: "
                            "its leaf chain loops\""),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("{\"path\":\"in/FAR.HFSPLUS\",\"type\":\"ARCHIVE\",\"content_type\":"
                            "\"HFS+\",\"valid\":false,\"reason\":\"its catalog cannot be read: "
                            "its header node cannot be read\""),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"path\":\"in/NEST.IMA!/NEST.ZIP!/INNER.IMA!/G320.GIF\""),
            std::string::npos)
      << result.out;
  // Chains without end still give each file a record, valid or with a reason.
  EXPECT_EQ(Records(result.out, "in/CHAIN.IMA!/").size(), FixtureTree().size() - 1);
  EXPECT_NE(result.out.find("{\"path\":\"in/OUT.DSK\",\"type\":\"ARCHIVE\""), std::string::npos)
      << result.out;
  // The run went on past every broken image: the good floppy after them is whole.
  EXPECT_EQ(Records(result.out, "in/GOOD.IMA!/").size(), FixtureTree().size() - 1);
  // The looping leaf was read once: its files are there once each.
  EXPECT_EQ(Records(result.out, "in/LOOP.HFS!/").size(), FixtureTree().size() - 1);
  EXPECT_EQ(Records(result.out, "in/LOOP.HFSPLUS!/").size(), FixtureTree().size() - 1);
  // Damaged content is data: the run exits 0.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  // What the workers read of the images and what the walk reads come in the same order, with
  // the same reasons, for one job and for many.
  for (int jobs : {1, 8}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    const QelResult again =
        Catalog(dir, {"--json", "--archives", "--jobs=" + std::to_string(jobs), "in"});
    EXPECT_TRUE(again.out == result.out) << "records differ";
    EXPECT_EQ(again.exitCode, 0);
  }
}

TEST(DiskImageCatalog, OneBudgetCoversTheArchivesAnImageHolds) {
  if (!HaveTools("mkfs.fat mcopy python3")) GTEST_SKIP() << "mkfs.fat, mcopy or python3";
  TempDir dir;
  // Two tar.gz files of 600 MiB of zeros each on one floppy: passing over both decompresses
  // more than the floppy's budget (16 times 64 MiB).
  ASSERT_TRUE(RunTool(
      dir.Path(),
      "python3 -c \"import tarfile, io, gzip\n"
      "class Zeros(io.RawIOBase):\n"
      "  def __init__(s, n): s.n = n\n"
      "  def readable(s): return True\n"
      "  def readinto(s, b):\n"
      "    k = min(len(b), s.n); b[:k] = bytes(k); s.n -= k; return k\n"
      "for name in ('A.TGZ', 'B.TGZ'):\n"
      "  with gzip.open(name, 'wb', compresslevel=6) as g, tarfile.open(fileobj=g, mode='w|') "
      "as t:\n"
      "    i = tarfile.TarInfo('Z.BIN'); i.size = 600 << 20\n"
      "    t.addfile(i, io.BufferedReader(Zeros(i.size), 1 << 20))\n\" && "
      "mkfs.fat -C FLOP.IMA 2880 && mcopy -i FLOP.IMA A.TGZ B.TGZ ::"));
  const QelResult result = Catalog(dir, {"--json", "--archives", "FLOP.IMA"});
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("{\"path\":\"FLOP.IMA\",\"type\":\"ARCHIVE\",\"content_type\":"
                            "\"FAT\",\"valid\":false,\"reason\":\"archive cannot be read further: "
                            "more than 1073741824 bytes decompressed for the archive in all\""),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace qel
