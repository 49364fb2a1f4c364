// Disk images read in place as trees of files: FAT12/16/32 volumes, disks with an MBR, GPT or
// Apple partition map, HFS+ and HFSX volumes, classic HFS volumes, and CD images in raw
// 2352-byte sectors. Nothing is mounted and nothing is extracted: a file's bytes are read
// from the image where its clusters, extents or sectors lie, and only when asked for.
//
// Every structure of an image is untrusted: chains and B-trees with loops, extents past the
// end, partition tables pointing outside the image. Each such fault gives a reason; the walk
// goes on where it can, and never holds more than a bounded amount of the image in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "probe/byte_reader.h"

namespace qel {

// What the content of a source is, told from a few fixed offsets.
enum class DiskImageKind : uint8_t {
  None,        // no disk image the program reads
  Fat,         // a FAT12, FAT16 or FAT32 volume from its first byte
  HfsPlus,     // an HFS+ or HFSX volume from its first byte
  Hfs,         // a classic HFS volume from its first byte
  Partitions,  // a disk with an MBR, GPT or Apple partition map
  RawCd,       // a CD image in raw 2352-byte sectors whose first track is data
  HybridIso,   // ISO 9660 with an HFS or HFS+ side (an Apple partition map or a volume header)
};

// The kind of disk image source holds; None for anything else (an ISO 9660 image without a
// Mac side among them: that is an archive's concern).
DiskImageKind TellDiskImage(ByteSource& source);

// One file of an image as a walk hands it over.
struct DiskFileRecord {
  // The path inside the image, "/" between parts, UTF-8; a partition other than the first
  // with a file system read is its first part, "partition-N" (N counted from 1 in the map).
  std::string Path;
  // The name whose extension chooses the file's type: the last part of Path, with ".GIF",
  // ".JPG", ... added when it has no extension and its Mac type code names a picture format.
  std::string TypeName;
  uint64_t Size = 0;
  // The file's modification time, nanoseconds since 1970 UTC; 0 when none.
  int64_t ModifiedNanoseconds = 0;
};

// A file's bytes; reads past a fault give 0 and leave a reason.
class DiskFileSource : public ByteSource {
 public:
  // Why the file's bytes cannot be read (all or further); empty while all is well.
  virtual std::string_view Reason() const = 0;
  // Where the file's first byte lies in the image; 0 when not known (an empty file). It may
  // read the file's map of clusters or extents, so it is asked only when needed.
  virtual uint64_t StartOffset() = 0;
  // The same bytes read with nothing of the walk's, for another thread, when the file is
  // stored plainly and wholly inside the image (so that reading it can meet no fault of the
  // image); nullptr otherwise. Its reads go to the image the walk reads: its ReadAt must be
  // safe from several threads at once.
  virtual std::unique_ptr<DiskFileSource> Apart() { return nullptr; }
};

// Called once a file, in the image's directory order, with the file and its bytes (valid
// until the call returns). Returns false to end the walk.
using DiskFileVisitor = std::function<bool(const DiskFileRecord& file, DiskFileSource& content)>;

// Called for each fault that ends the walk of a volume or a partition map, with the reason.
using DiskFaultVisitor = std::function<void(std::string_view reason)>;

// The bounds of one walk; tests make them small.
struct DiskLimitsRecord {
  int MaxDirectoryDepth = 64;     // folders inside folders; deeper ones are not entered
  uint64_t MaxEntries = 1000000;  // names looked at in all, folders included
  uint64_t MaxNodes = 1000000;    // B-tree nodes read from one classic HFS catalog
  int MaxPartitions = 64;         // partitions of one map looked at
};

// Walks the files of a disk image of that kind. The faults met are handed to fault. False,
// with nothing handed over, when the content proves to be no disk image after all (a few
// bytes of a FAT boot sector by chance), and for None and RawCd.
bool WalkDiskImage(ByteSource& source, DiskImageKind kind, const DiskFileVisitor& visit,
                   const DiskFaultVisitor& fault, const DiskLimitsRecord& limits = {});

// The data track of a raw CD image as 2048-byte sectors (MODE1, or MODE2 form 1), read from
// raw through a window of one sector. A sector of no data (an audio track, a form 2 sector)
// ends the content. REQUIRES: TellDiskImage(raw) gave RawCd; raw outlives the result.
std::unique_ptr<ByteSource> CookedSectors(ByteSource& raw);

}  // namespace qel
