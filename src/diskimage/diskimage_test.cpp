// What a disk image is told to be from its fixed offsets, raw CD sectors de-framed, and the
// names of Mac volumes as shown. Whole images made by the real tools are tested end to end.
#include "diskimage/diskimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diskimage/volumes.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const size_t count = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }

 private:
  Bytes bytes_;
};

Bytes With(Bytes bytes, size_t at, std::string_view put) {
  if (bytes.size() < at + put.size()) bytes.resize(at + put.size());
  std::memcpy(bytes.data() + at, put.data(), put.size());
  return bytes;
}

// The boot sector of a 1440 KiB FAT12 floppy as mkfs.fat writes its BIOS parameter block.
Bytes FatBoot() {
  Bytes b(64 * 1024);
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  b[11] = 0x00, b[12] = 0x02;  // 512 bytes a sector
  b[13] = 1;                   // a sector a cluster
  b[14] = 1;                   // one reserved sector
  b[16] = 2;                   // two FATs
  b[19] = 0x40, b[20] = 0x0B;  // 2880 sectors
  b[21] = 0xF0;                // the media byte of a floppy
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

Bytes Mbr(uint8_t bootFlag) {
  Bytes b(64 * 1024);
  b[446] = bootFlag;
  b[446 + 4] = 0x06;   // FAT16
  b[446 + 8] = 0x40;   // starting at sector 64
  b[446 + 12] = 0x10;  // 16 sectors
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

constexpr char Sync[] = "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00";

// A raw sector of mode 1 or 2 (form 1) whose 2048 data bytes are all fill.
Bytes RawSector(uint8_t mode, uint8_t fill) {
  Bytes s(2352, 0);
  std::memcpy(s.data(), Sync, 12);
  s[15] = mode;
  std::memset(s.data() + (mode == 1 ? 16 : 24), fill, 2048);
  return s;
}

Bytes Joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(TellDiskImage, KindFromFixedOffsets) {
  const Bytes zeros(64 * 1024);
  const Bytes iso = With(zeros, 32769, "CD001");
  Bytes form2 = RawSector(2, 'x');
  form2[16 + 2] = 0x20;
  struct Case {
    const char* name;
    Bytes bytes;
    DiskImageKind kind;
  };
  const Case cases[] = {
      {"FAT boot sector", FatBoot(), DiskImageKind::Fat},
      {"FAT boot sector of no media byte", With(FatBoot(), 21, "\x12"), DiskImageKind::None},
      {"MBR", Mbr(0x80), DiskImageKind::Partitions},
      {"MBR of a bad boot flag", Mbr(0x12), DiskImageKind::None},
      {"MBR of no partition", With(zeros, 510, "\x55\xAA"), DiskImageKind::None},
      {"GPT", With(Mbr(0), 512, "EFI PART"), DiskImageKind::Partitions},
      {"Apple map, 512-byte blocks", With(With(zeros, 0, "ER"), 512, "PM"),
       DiskImageKind::Partitions},
      {"Apple map, 2048-byte blocks", With(With(zeros, 0, "ER"), 2048, "PM"),
       DiskImageKind::Partitions},
      {"HFS", With(zeros, 1024, "BD"), DiskImageKind::Hfs},
      {"HFS+", With(zeros, 1024, std::string_view("H+\0\4", 4)), DiskImageKind::HfsPlus},
      {"HFSX", With(zeros, 1024, std::string_view("HX\0\5", 4)), DiskImageKind::HfsPlus},
      {"HFS wrapping HFS+", With(With(zeros, 1024, "BD"), 1024 + 124, "H+"),
       DiskImageKind::HfsPlus},
      {"HFS+ of a wrong version", With(zeros, 1024, std::string_view("H+\0\5", 4)),
       DiskImageKind::None},
      {"ISO 9660 alone (an archive)", iso, DiskImageKind::None},
      {"ISO 9660 with HFS", With(iso, 1024, "BD"), DiskImageKind::HybridIso},
      {"ISO 9660 with an Apple map", With(With(iso, 0, "ER"), 512, "PM"), DiskImageKind::HybridIso},
      {"raw MODE1", Joined(std::vector<Bytes>(17, RawSector(1, 0))), DiskImageKind::RawCd},
      {"raw MODE2 form 1", Joined(std::vector<Bytes>(17, RawSector(2, 0))), DiskImageKind::RawCd},
      {"raw MODE2 form 2 first", Joined(std::vector<Bytes>(17, form2)), DiskImageKind::None},
      {"raw, too short for a volume", Joined(std::vector<Bytes>(16, RawSector(1, 0))),
       DiskImageKind::None},
      {"zeros", zeros, DiskImageKind::None},
      {"empty", {}, DiskImageKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.bytes);
    EXPECT_EQ(TellDiskImage(source), c.kind);
  }
}

TEST(CookedSectors, DataOfMode1AndMode2EndsAtAnAudioSector) {
  MemorySource raw(Joined({RawSector(1, 'a'), RawSector(2, 'b'), Bytes(2352, 0x55)}));
  const std::unique_ptr<ByteSource> cooked = CookedSectors(raw);
  EXPECT_EQ(cooked->Size(), 3u * 2048);
  uint8_t buffer[4096];
  // A read across the two data sectors gives both; one into the audio sector gives nothing.
  ASSERT_EQ(cooked->ReadAt(2040, buffer, 16), 16u);
  EXPECT_EQ(std::string(buffer, buffer + 16), std::string(8, 'a') + std::string(8, 'b'));
  EXPECT_EQ(cooked->ReadAt(4000, buffer, 200), 96u);
  EXPECT_EQ(cooked->ReadAt(4096, buffer, 16), 0u);
  EXPECT_EQ(cooked->ReadAt(1u << 30, buffer, 16), 0u);
}

TEST(MacNames, ShownAsUtf8WithSlashAsColon) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {"Caf\x8E", "Caf\xC3\xA9"},              // é
      {"\xA5 Bullet", "\xE2\x80\xA2 Bullet"},  // •
      {"a/b", "a:b"},
      {"\xF0", "\xEF\xA3\xBF"},  // the Apple logo, in the private use area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(MacRomanToUtf8(NamePartText(c.stored)), c.shown);
  }
}

TEST(MacNames, DecomposedNamesComposed) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"Cafe\xCC\x81.gif", "Caf\xC3\xA9.gif"},                   // e + acute
      {"A\xCC\x8A", "\xC3\x85"},                                 // A + ring: Å
      {"e\xCC\xA3\xCC\x82", "\xE1\xBB\x87"},                     // e + dot below + circumflex: ệ
      {"\xD0\x98\xCC\x86", "\xD0\x99"},                          // Cyrillic И + breve: Й
      {"q\xCC\x81", "q\xCC\x81"},                                // no precomposed q with acute
      {"\xCC\x81start", "\xCC\x81start"},                        // a mark with nothing before it
      {"bad \xFF\xCC\x81", "bad \xFF\xCC\x81"},                  // after an invalid byte
      {"\xF0\x90\x81\x81\xCC\x81", "\xF0\x90\x81\x81\xCC\x81"},  // U+10041 is no A
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ComposedUtf8(c.stored), c.shown);
  }
}

TEST(MacNames, Utf16NamesAsUtf8) {
  struct Case {
    std::string stored;  // big-endian UTF-16
    const char* shown;
  };
  const Case cases[] = {
      {std::string("\0A\0.\0g", 6), "A.g"},
      {std::string("\0\xE9\x20\xAC", 4), "\xC3\xA9\xE2\x82\xAC"},  // é €
      {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},    // a surrogate pair
      {std::string("\xD8\x3D\0x", 4), "\xEF\xBF\xBDx"},            // a lone high one
      {std::string("\0x\xDE\x00", 4), "x\xEF\xBF\xBD"},            // a lone low one
      {std::string("\0a\xD8\x3D", 4), "a\xEF\xBF\xBD"},            // high at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Utf16BeToUtf8(reinterpret_cast<const uint8_t*>(c.stored.data()), c.stored.size() / 2),
              c.shown);
  }
}

TEST(MacNames, TypeCodeGivesAnExtensionToANameWithout) {
  struct Case {
    const char* name;
    const char* code;
    const char* typeName;
  };
  const Case cases[] = {
      {"Picture", "GIFf", "Picture.GIF"}, {"Picture", "JPEG", "Picture.JPG"},
      {"Picture", "TIFF", "Picture.TIF"}, {"Picture", "BMPf", "Picture.BMP"},
      {"Picture", "PICT", "Picture.PCT"}, {"Picture", "TEXT", "Picture"},
      {"x.jpg", "GIFf", "x.jpg"},         {".hidden", "GIFf", ".hidden.GIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.code);
    EXPECT_EQ(TypeNameFor(c.name, reinterpret_cast<const uint8_t*>(c.code)), c.typeName);
  }
}

TEST(MacNames, TimesFrom1904) {
  EXPECT_EQ(MacTimeNanoseconds(0), 0);
  EXPECT_EQ(MacTimeNanoseconds(2082844800u), 0);  // 1970-01-01
  EXPECT_EQ(MacTimeNanoseconds(2082844801u), 1000000000);
}

}  // namespace
}  // namespace qel
