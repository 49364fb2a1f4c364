// What a disk image is, told from its fixed offsets, the walk handed to the reader of its
// kind, and the data track of a raw CD image de-framed.
#include "diskimage/diskimage.h"

#include <algorithm>
#include <cstring>

#include "diskimage/volumes.h"

namespace qel {

namespace {

// A raw CD sector: 12 sync bytes, 3 of address, the mode, then 2048 bytes of data (MODE1) or
// an 8-byte subheader and 2048 (MODE2 form 1) or 2324 (form 2) bytes of data.
constexpr size_t RawSectorBytes = 2352;
constexpr size_t CookedSectorBytes = 2048;
constexpr uint8_t Sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
constexpr size_t ModeAt = 15;
constexpr size_t Mode1DataAt = 16;
constexpr size_t Mode2DataAt = 24;
constexpr uint8_t Form2Bit = 0x20;  // of the subheader's submode byte (its third)
// ISO 9660's volume descriptors start at sector 16: a raw image smaller has no volume.
constexpr uint64_t IsoDescriptorAt = 16 * CookedSectorBytes;

bool IsDataSector(const uint8_t* sector) {
  if (std::memcmp(sector, Sync, sizeof Sync) != 0) return false;
  if (sector[ModeAt] == 1) return true;
  return sector[ModeAt] == 2 && (sector[Mode1DataAt + 2] & Form2Bit) == 0;
}

class RawCdSource : public ByteSource {
 public:
  explicit RawCdSource(ByteSource& raw)
      : raw_(raw), size_(raw.Size() / RawSectorBytes * CookedSectorBytes) {}

  uint64_t Size() const override { return size_; }

  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    size_t done = 0;
    while (done < n && offset + done < size_) {
      const uint64_t sector = (offset + done) / CookedSectorBytes;
      if (sector != held_ && !Hold(sector)) break;
      const size_t within = static_cast<size_t>((offset + done) % CookedSectorBytes);
      const size_t count = std::min(n - done, CookedSectorBytes - within);
      std::memcpy(buffer + done, window_ + dataAt_ + within, count);
      done += count;
    }
    return done;
  }

 private:
  // Reads one raw sector into the window; false when it holds no 2048 bytes of data.
  bool Hold(uint64_t sector) {
    held_ = UINT64_MAX;
    if (!ReadExactly(raw_, sector * RawSectorBytes, window_, RawSectorBytes) ||
        !IsDataSector(window_))
      return false;
    dataAt_ = window_[ModeAt] == 1 ? Mode1DataAt : Mode2DataAt;
    held_ = sector;
    return true;
  }

  ByteSource& raw_;
  uint64_t size_;
  uint8_t window_[RawSectorBytes];
  uint64_t held_ = UINT64_MAX;
  size_t dataAt_ = Mode1DataAt;
};

// The first bytes of a source read once, where every test of the content looks; reads
// beyond them go to the source.
class HeadSource : public ByteSource {
 public:
  explicit HeadSource(ByteSource& source) : source_(source) {
    length_ = source.ReadAt(0, head_, sizeof head_);
  }
  uint64_t Size() const override { return source_.Size(); }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (offset + n > length_) return source_.ReadAt(offset, buffer, n);
    std::memcpy(buffer, head_ + offset, n);
    return n;
  }

 private:
  ByteSource& source_;
  uint8_t head_[4096];
  size_t length_ = 0;
};

bool HasBytes(ByteSource& source, uint64_t offset, std::string_view bytes) {
  uint8_t there[16];
  return bytes.size() <= sizeof there && ReadExactly(source, offset, there, bytes.size()) &&
         std::memcmp(there, bytes.data(), bytes.size()) == 0;
}

// Where an HFS master directory block names the HFS+ volume it wraps.
constexpr size_t EmbeddedSignatureAt = 124;

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A boot sector whose BIOS parameter block a FAT volume would have.
bool HasFatBootSector(const uint8_t* b) {
  if (b[0] != 0xEB && b[0] != 0xE9) return false;  // the jump to the boot code
  const uint16_t bytesPerSector = Le16(b + 11);
  const uint8_t sectorsPerCluster = b[13];
  const uint16_t reserved = Le16(b + 14);
  const uint8_t fats = b[16];
  const uint8_t media = b[21];
  const uint32_t sectors = Le16(b + 19) != 0 ? Le16(b + 19) : Le32(b + 32);
  return bytesPerSector >= 512 && bytesPerSector <= 4096 && IsPowerOfTwo(bytesPerSector) &&
         IsPowerOfTwo(sectorsPerCluster) && reserved >= 1 && fats >= 1 && fats <= 4 &&
         (media == 0xF0 || media >= 0xF8) && sectors != 0;
}

// An MBR: the boot signature, and four entries of which none is malformed and one is used.
bool HasMbr(const uint8_t* b) {
  if (b[510] != 0x55 || b[511] != 0xAA) return false;
  bool used = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = b + 446 + 16 * i;
    if (entry[0] != 0 && entry[0] != 0x80) return false;
    if (entry[4] != 0 && Le32(entry + 12) != 0) used = true;
  }
  return used;
}

bool HasAppleMap(ByteSource& source) {
  return HasBytes(source, 0, "ER") && (HasBytes(source, 512, "PM") || HasBytes(source, 2048, "PM"));
}

}  // namespace

bool ReadExactly(ByteSource& source, uint64_t offset, uint8_t* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const size_t count = source.ReadAt(offset + done, buffer + done, n - done);
    if (count == 0) return false;
    done += count;
  }
  return true;
}

DiskImageKind TellVolume(ByteSource& source, uint64_t offset) {
  uint8_t boot[512];
  if (!ReadExactly(source, offset, boot, sizeof boot)) return DiskImageKind::None;
  if (HasFatBootSector(boot)) return DiskImageKind::Fat;
  uint8_t header[EmbeddedSignatureAt + 2];
  if (ReadExactly(source, offset + 1024, header, sizeof header)) {
    const uint16_t signature = Be16(header);
    const uint16_t version = Be16(header + 2);
    if ((signature == 0x482B && version == 4) || (signature == 0x4858 && version == 5))
      return DiskImageKind::HfsPlus;  // "H+" or "HX"
    // "BD"; an HFS volume that wraps an HFS+ one (as Mac OS formatted them) is the HFS+ one's
    if (signature == 0x4244)
      return Be16(header + EmbeddedSignatureAt) == 0x482B ? DiskImageKind::HfsPlus
                                                          : DiskImageKind::Hfs;
  }
  return DiskImageKind::None;
}

DiskImageKind TellDiskImage(ByteSource& whole) {
  HeadSource source(whole);
  uint8_t first[RawSectorBytes];
  if (!ReadExactly(source, 0, first, 512)) return DiskImageKind::None;
  if (HasBytes(source, IsoDescriptorAt + 1, "CD001")) {
    if (HasAppleMap(source) || TellVolume(source, 0) == DiskImageKind::HfsPlus ||
        TellVolume(source, 0) == DiskImageKind::Hfs)
      return DiskImageKind::HybridIso;
    return DiskImageKind::None;
  }
  if (source.Size() >= (16 + 1) * RawSectorBytes && ReadExactly(source, 0, first, RawSectorBytes) &&
      IsDataSector(first))
    return DiskImageKind::RawCd;
  if (const DiskImageKind volume = TellVolume(source, 0); volume != DiskImageKind::None)
    return volume;
  if (HasAppleMap(source) || HasBytes(source, 512, "EFI PART") || HasMbr(first))
    return DiskImageKind::Partitions;
  return DiskImageKind::None;
}

bool WalkDiskImage(ByteSource& source, DiskImageKind kind, const DiskFileVisitor& visit,
                   const DiskFaultVisitor& fault, const DiskLimitsRecord& limits) {
  DiskWalkRecord walk{visit, fault, limits};
  switch (kind) {
    case DiskImageKind::None:
    case DiskImageKind::RawCd:  // its cooked sectors are an ISO 9660 image: an archive's
      return false;
    case DiskImageKind::Hfs:
      WalkHfsVolume(source, {0, source.Size(), ""}, walk);
      return true;
    case DiskImageKind::Fat:
    case DiskImageKind::HfsPlus:
    case DiskImageKind::Partitions:
      return WalkLibraryImage(source, kind, walk);
    case DiskImageKind::HybridIso: {
      const DiskImageKind volume = TellVolume(source, 0);
      if (volume == DiskImageKind::Hfs) {
        WalkHfsVolume(source, {0, source.Size(), ""}, walk);
        return true;
      }
      if (volume == DiskImageKind::HfsPlus) return WalkLibraryImage(source, volume, walk);
      return WalkLibraryImage(source, DiskImageKind::Partitions, walk);
    }
  }
  return false;
}

std::unique_ptr<ByteSource> CookedSectors(ByteSource& raw) {
  return std::make_unique<RawCdSource>(raw);
}

}  // namespace qel
