// The readers of the disk image module, internal to it: one a kind of volume or map, each
// walking what lies at an offset of the image, and the name helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diskimage/diskimage.h"

namespace qel {

// Where one volume lies and how its files' paths begin.
struct VolumeRecord {
  uint64_t Offset = 0;     // the volume's first byte in the image
  uint64_t Length = 0;     // its bytes (the rest of the image when not known)
  std::string PathPrefix;  // "" or "partition-N/"
};

// The walk's reach: what it calls, its bounds, and the names it has looked at so far.
struct DiskWalkRecord {
  const DiskFileVisitor& Visit;
  const DiskFaultVisitor& Fault;
  const DiskLimitsRecord& Limits;
  uint64_t Entries = 0;
  bool Stopped = false;  // the visitor asked to end the walk
};

// Big-endian and little-endian values at a byte offset of a buffer the caller has bounded.
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint64_t Be64(const uint8_t* p) { return uint64_t{Be32(p)} << 32 | Be32(p + 4); }
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Reads exactly n bytes at offset; false when the source has fewer there.
bool ReadExactly(ByteSource& source, uint64_t offset, uint8_t* buffer, size_t n);

// The kind of volume that starts at offset (Fat, HfsPlus, Hfs), or None.
DiskImageKind TellVolume(ByteSource& source, uint64_t offset);

// FAT and HFS+ volumes and the partition maps, through the Sleuth Kit. False, with no fault
// handed over, when the content proves to be no disk image after all (a FAT boot sector
// whose few bytes were chance).
bool WalkLibraryImage(ByteSource& source, DiskImageKind kind, DiskWalkRecord& walk);

// A classic HFS volume, read by our own code. False when it could not be opened (a fault).
bool WalkHfsVolume(ByteSource& source, const VolumeRecord& volume, DiskWalkRecord& walk);

// Where an HFS+ volume's allocation blocks lie.
struct HfsPlusGeometryRecord {
  uint64_t VolumeOffset = 0;  // block 0's first byte in the image
  uint32_t BlockSize = 0;
  uint64_t Blocks = 0;
};
// Called with each leaf record of an HFS+ catalog: its key (the key's length field first,
// keyLength bytes with it) and its data (dataLength bytes, to its node's end at most). False
// ends the walk.
using CatalogRecordVisitor = std::function<bool(const uint8_t* key, size_t keyLength,
                                                const uint8_t* data, size_t dataLength)>;
enum class CatalogWalk : uint8_t {
  Done,     // every leaf record handed over, or the visitor ended the walk
  Broken,   // the catalog is damaged: the reason says how; the records before it handed over
  NotOurs,  // nothing handed over: the catalog lies in more than the volume header's eight
            // extents, or the header is not one read here (an HFS wrapper): the library's
};
// The leaf records of an HFS+ catalog read by our own code, in the leaf chain's order, from
// the extents the volume header gives it; the volume's geometry into geometry.
CatalogWalk EachHfsPlusCatalogRecord(ByteSource& source, const VolumeRecord& volume,
                                     const DiskLimitsRecord& limits,
                                     HfsPlusGeometryRecord& geometry,
                                     const CatalogRecordVisitor& each, std::string& reason);

// A name part as shown in a path: a "/" inside it becomes ":", as the Mac's POSIX layer shows
// it; control bytes are kept.
std::string NamePartText(std::string_view name);
// A classic HFS name (MacRoman bytes) as UTF-8.
std::string MacRomanToUtf8(std::string_view macRoman);
// An HFS+ name (count big-endian UTF-16 units) as UTF-8; a lone surrogate as U+FFFD.
std::string Utf16BeToUtf8(const uint8_t* units, size_t count);
// UTF-8 as HFS+ stores it (decomposed) composed again: a letter and the combining marks the
// Latin, Greek and Cyrillic letters of precomposed form use become that one character.
std::string ComposedUtf8(std::string_view utf8);
// The name whose extension chooses the type: name itself, or name plus the extension of the
// picture format a Mac type code names when name has no extension of its own.
std::string TypeNameFor(std::string_view name, const uint8_t typeCode[4]);
// Seconds since 1904 (the Mac's epoch, local time taken as UTC) as nanoseconds since 1970.
int64_t MacTimeNanoseconds(uint32_t seconds);

}  // namespace qel
