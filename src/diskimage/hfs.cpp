// Classic HFS volumes, read by our own code: the master directory block, the catalog
// B-tree's leaf nodes in their chain, and each file's data fork by its extents (the three of
// its catalog record, then those of the extents overflow file). All offsets and counts come
// from the image and are checked before use; the chain is followed at most once a node. The
// leaf records of an HFS+ catalog are read the same way (its nodes are built alike).
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "diskimage/volumes.h"

namespace qel {

namespace {

// The master directory block, 1024 bytes into the volume, and its fields used here.
constexpr uint64_t MdbAt = 1024;
constexpr size_t MdbBytes = 162;
constexpr size_t AllocationBlockSizeAt = 20;
constexpr size_t FirstAllocationSectorAt = 28;  // in 512-byte sectors from the volume's start
constexpr size_t ExtentsFileSizeAt = 130;
constexpr size_t ExtentsFileExtentsAt = 134;
constexpr size_t CatalogFileSizeAt = 146;
constexpr size_t CatalogFileExtentsAt = 150;

// A B-tree node: a 14-byte descriptor, records, and their offsets from the node's end.
constexpr size_t DescriptorBytes = 14;
constexpr uint8_t LeafNode = 0xFF;  // -1
// The header record's fields, from the header node's first record.
constexpr size_t FirstLeafAt = DescriptorBytes + 10;
constexpr size_t NodeSizeAt = DescriptorBytes + 18;

// Catalog records, after their key.
constexpr uint8_t FolderRecord = 1;
constexpr uint8_t FileRecord = 2;
constexpr size_t FolderIdAt = 6;
constexpr size_t FileTypeAt = 4;
constexpr size_t FileIdAt = 20;
constexpr size_t FileLengthAt = 26;
constexpr size_t FileModifiedAt = 48;
constexpr size_t FileExtentsAt = 74;
constexpr size_t FileRecordBytes = 102;
constexpr size_t FolderRecordBytes = 70;
constexpr uint32_t RootFolderId = 2;
constexpr uint32_t CatalogFileId = 4;
// Records of three extents each looked up in the extents overflow file for one fork: each
// lookup reads the file's leaves, so a fork scattered wider is not read.
constexpr int MaxOverflowRecords = 1000;

struct Extent {
  uint32_t Start = 0;  // allocation block
  uint32_t Count = 0;
};

struct GeometryRecord {
  uint64_t VolumeOffset = 0;
  uint64_t VolumeLength = 0;
  uint64_t BlocksAt = 0;  // the first allocation block's offset in the image
  uint32_t BlockSize = 0;
};

// A fork of a file: its logical length and its extents, in order.
struct ForkRecord {
  uint64_t Length = 0;
  std::vector<Extent> Extents;
  uint64_t Covered(uint32_t blockSize) const {
    uint64_t blocks = 0;
    for (const Extent& e : Extents) blocks += e.Count;
    return blocks * blockSize;
  }
};

void ReadExtents(const uint8_t* p, std::vector<Extent>& out) {
  for (int i = 0; i < 3; ++i) {
    const Extent e{Be16(p + 4 * i), Be16(p + 4 * i + 2)};
    if (e.Count != 0) out.push_back(e);
  }
}

// The byte of the image where a fork's byte at offset lies, and how many bytes follow it in
// the same extent; false when it lies in no extent or past the volume.
bool Locate(const GeometryRecord& g, const ForkRecord& fork, uint64_t offset, uint64_t& at,
            uint64_t& run) {
  uint64_t start = 0;
  for (const Extent& e : fork.Extents) {
    const uint64_t bytes = uint64_t{e.Count} * g.BlockSize;
    if (offset < start + bytes) {
      const uint64_t within = uint64_t{e.Start} * g.BlockSize + (offset - start);
      if (g.BlocksAt - g.VolumeOffset + within >= g.VolumeLength) return false;
      at = g.BlocksAt + within;
      run = std::min(bytes - (offset - start),
                     g.VolumeLength - (g.BlocksAt - g.VolumeOffset + within));
      return true;
    }
    start += bytes;
  }
  return false;
}

class ForkSource : public DiskFileSource {
 public:
  ForkSource(ByteSource& image, const GeometryRecord& g, ForkRecord fork, std::string reason)
      : image_(image), g_(g), fork_(std::move(fork)), reason_(std::move(reason)) {}
  uint64_t Size() const override { return fork_.Length; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (!reason_.empty() || offset >= fork_.Length) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, fork_.Length - offset));
    uint64_t at = 0;
    uint64_t run = 0;
    if (!Locate(g_, fork_, offset, at, run)) {
      reason_ = "its extents lie past the end of the volume";
      return 0;
    }
    const size_t count = image_.ReadAt(at, buffer, static_cast<size_t>(std::min<uint64_t>(n, run)));
    if (count == 0) reason_ = "its data lies past the end of the image";
    return count;
  }
  std::string_view Reason() const override { return reason_; }
  uint64_t StartOffset() override {
    uint64_t at = 0;
    uint64_t run = 0;
    return fork_.Length > 0 && Locate(g_, fork_, 0, at, run) ? at : 0;
  }

 private:
  ByteSource& image_;
  const GeometryRecord& g_;
  ForkRecord fork_;
  std::string reason_;
};

// A B-tree file (the catalog or the extents overflow file) read a node at a time.
class Tree {
 public:
  Tree(ByteSource& image, const GeometryRecord& g, ForkRecord fork)
      : image_(image), g_(g), fork_(std::move(fork)) {}

  // Reads the header node; false with a reason when it is not sound.
  bool Open(std::string& reason) {
    nodeSize_ = 512;
    if (!Read(0)) {
      reason = "its header node cannot be read";
      return false;
    }
    const uint16_t size = Be16(node_.data() + NodeSizeAt);
    if (size < 512 || size > 32768 || (size & (size - 1)) != 0) {
      reason = "its node size " + std::to_string(size) + " is not one of a B-tree";
      return false;
    }
    firstLeaf_ = Be32(node_.data() + FirstLeafAt);
    nodeSize_ = size;
    nodes_ = fork_.Length / nodeSize_;
    return true;
  }

  // Reads node n into the node buffer; false when it lies outside the tree or the image.
  bool Read(uint32_t n) {
    node_.resize(nodeSize_);
    if (n >= fork_.Length / nodeSize_) return false;
    for (size_t done = 0; done < nodeSize_;) {
      uint64_t at = 0;
      uint64_t run = 0;
      if (!Locate(g_, fork_, uint64_t{n} * nodeSize_ + done, at, run)) return false;
      const size_t count = static_cast<size_t>(std::min<uint64_t>(nodeSize_ - done, run));
      if (!ReadExactly(image_, at, node_.data() + done, count)) return false;
      done += count;
    }
    return true;
  }

  // The records of the node in the buffer: their offsets, checked to lie inside it in order.
  bool Records(std::vector<std::pair<size_t, size_t>>& records) const {
    records.clear();
    const size_t count = Be16(node_.data() + 10);
    if (DescriptorBytes + 2 * (count + 1) > nodeSize_) return false;
    const size_t table = nodeSize_ - 2 * (count + 1);  // the last entry: free space's offset
    for (size_t i = 0; i < count; ++i) {
      const size_t start = Be16(node_.data() + nodeSize_ - 2 * (i + 1));
      const size_t end = Be16(node_.data() + nodeSize_ - 2 * (i + 2));
      if (start < DescriptorBytes || end <= start || end > table) return false;
      records.emplace_back(start, end);
    }
    return true;
  }

  const uint8_t* Node() const { return node_.data(); }
  uint32_t NodeSize() const { return nodeSize_; }
  uint32_t FirstLeaf() const { return firstLeaf_; }
  uint64_t Nodes() const { return nodes_; }

 private:
  ByteSource& image_;
  const GeometryRecord& g_;
  ForkRecord fork_;
  std::vector<uint8_t> node_;
  uint32_t nodeSize_ = 512;
  uint32_t firstLeaf_ = 0;
  uint64_t nodes_ = 0;
};

// A catalog leaf record split into its key and its data, both inside the node.
struct CatalogEntry {
  uint32_t Parent = 0;
  std::string_view Name;  // MacRoman
  const uint8_t* Data = nullptr;
  size_t DataBytes = 0;
};

bool SplitRecord(const uint8_t* record, size_t length, CatalogEntry& entry) {
  const size_t keyLength = record[0];
  if (keyLength < 6 || 1 + keyLength > length) return false;
  entry.Parent = Be32(record + 2);
  const size_t nameLength = std::min<size_t>(record[6], keyLength - 6);
  entry.Name = std::string_view(reinterpret_cast<const char*>(record + 7), nameLength);
  size_t data = 1 + keyLength;
  data += data & 1;  // the data starts at an even offset
  if (data >= length) return false;
  entry.Data = record + data;
  entry.DataBytes = length - data;
  return true;
}

// Calls each(record, length) for every leaf record of the tree, in the leaf chain's order,
// until it returns false; false with a reason when the chain is broken or loops.
template <typename Each>
bool EachLeafRecord(Tree& tree, const DiskLimitsRecord& limits, std::string& reason,
                    const Each& each) {
  std::vector<bool> seen(static_cast<size_t>(std::min<uint64_t>(tree.Nodes(), limits.MaxNodes)));
  std::vector<std::pair<size_t, size_t>> records;
  for (uint32_t n = tree.FirstLeaf(); n != 0;) {
    if (n >= seen.size()) {
      reason = n >= tree.Nodes() ? "its leaf chain points outside the tree"
                                 : "more than " + std::to_string(limits.MaxNodes) + " nodes";
      return false;
    }
    if (seen[n]) {
      reason = "its leaf chain loops";
      return false;
    }
    seen[n] = true;
    if (!tree.Read(n) || tree.Node()[8] != LeafNode || !tree.Records(records)) {
      reason = "leaf node " + std::to_string(n) + " is damaged";
      return false;
    }
    for (const auto& [start, end] : records)
      if (!each(tree.Node() + start, end - start)) return true;
    n = Be32(tree.Node());  // the forward link
  }
  return true;
}

// The extents beyond the first three of a fork, from the extents overflow file, whose keys
// are: key length, fork (0 the data fork), file id, the fork's first block they cover.
bool OverflowExtents(Tree& extents, const DiskLimitsRecord& limits, uint32_t fileId,
                     ForkRecord& fork, uint32_t blockSize, std::string& reason) {
  int lookups = 0;
  for (bool found = true; found && fork.Covered(blockSize) < fork.Length;) {
    if (++lookups > MaxOverflowRecords) {
      reason = "it lies in more than " + std::to_string(MaxOverflowRecords * 3) + " extents";
      return false;
    }
    uint32_t firstBlock = 0;
    for (const Extent& e : fork.Extents) firstBlock += e.Count;
    found = false;
    const bool sound = EachLeafRecord(extents, limits, reason, [&](const uint8_t* r, size_t n) {
      const size_t data = 1 + r[0] + ((1 + r[0]) & 1);
      if (r[0] < 7 || data + 12 > n) return true;
      if (r[1] != 0 || Be32(r + 2) != fileId || Be16(r + 6) != firstBlock) return true;
      const size_t before = fork.Extents.size();
      ReadExtents(r + data, fork.Extents);
      found = fork.Extents.size() > before;
      return false;
    });
    if (!sound) return false;
  }
  if (fork.Covered(blockSize) < fork.Length) {
    reason = "its extents cover less than its length";
    return false;
  }
  return true;
}

// The HFS+ volume header, 1024 bytes into the volume, and its fields used here.
constexpr size_t PlusHeaderBytes = 512;
constexpr size_t PlusBlockSizeAt = 40;
constexpr size_t PlusTotalBlocksAt = 44;
constexpr size_t PlusCatalogForkAt = 272;  // its length, clump size, blocks, eight extents
constexpr int PlusForkExtents = 8;

}  // namespace

bool WalkHfsVolume(ByteSource& source, const VolumeRecord& volume, DiskWalkRecord& walk) {
  uint8_t mdb[MdbBytes];
  if (!ReadExactly(source, volume.Offset + MdbAt, mdb, sizeof mdb) || Be16(mdb) != 0x4244) {
    walk.Fault("its HFS master directory block cannot be read");
    return false;
  }
  GeometryRecord g;
  g.VolumeOffset = volume.Offset;
  g.VolumeLength = volume.Length;
  g.BlockSize = Be32(mdb + AllocationBlockSizeAt);
  g.BlocksAt = volume.Offset + uint64_t{Be16(mdb + FirstAllocationSectorAt)} * 512;
  if (g.BlockSize == 0 || g.BlockSize % 512 != 0) {
    walk.Fault("its allocation block size " + std::to_string(g.BlockSize) + " is not sound");
    return false;
  }
  ForkRecord catalogFork;
  catalogFork.Length = Be32(mdb + CatalogFileSizeAt);
  ReadExtents(mdb + CatalogFileExtentsAt, catalogFork.Extents);
  ForkRecord extentsFork;
  extentsFork.Length = Be32(mdb + ExtentsFileSizeAt);
  ReadExtents(mdb + ExtentsFileExtentsAt, extentsFork.Extents);
  std::string reason;
  Tree extents(source, g, extentsFork);
  const bool haveExtents = extents.Open(reason);
  if (catalogFork.Covered(g.BlockSize) < catalogFork.Length &&
      (!haveExtents ||
       !OverflowExtents(extents, walk.Limits, CatalogFileId, catalogFork, g.BlockSize, reason))) {
    walk.Fault("its catalog cannot be read: " + reason);
    return false;
  }
  Tree catalog(source, g, catalogFork);
  if (!catalog.Open(reason)) {
    walk.Fault("its catalog cannot be read: " + reason);
    return false;
  }
  // First the folders, to make paths of; then the files, in the catalog's order.
  struct Folder {
    uint32_t Parent;
    std::string Name;
  };
  std::unordered_map<uint32_t, Folder> folders;
  const bool foldersRead =
      EachLeafRecord(catalog, walk.Limits, reason, [&](const uint8_t* r, size_t n) {
        CatalogEntry e;
        if (!SplitRecord(r, n, e) || e.DataBytes < FolderRecordBytes || e.Data[0] != FolderRecord)
          return true;
        if (++walk.Entries > walk.Limits.MaxEntries) return false;
        folders.emplace(Be32(e.Data + FolderIdAt),
                        Folder{e.Parent, MacRomanToUtf8(NamePartText(e.Name))});
        return true;
      });
  // A chain broken part way still gives the folders and files before the break.
  const std::string foldersReason = reason;
  std::unordered_map<uint32_t, std::string> paths;  // folder id to "A/B/", made once each
  const auto pathOf = [&](uint32_t id, std::string& path) {
    if (auto found = paths.find(id); found != paths.end()) {
      path = found->second;
      return true;
    }
    std::vector<const std::string*> names;
    for (uint32_t at = id; at != RootFolderId;) {
      const auto folder = folders.find(at);
      if (folder == folders.end() || names.size() >= size_t(walk.Limits.MaxDirectoryDepth))
        return false;  // an orphan, a loop, or too deep
      names.push_back(&folder->second.Name);
      at = folder->second.Parent;
    }
    path.clear();
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += **name + "/";
    paths.emplace(id, path);
    return true;
  };
  const bool filesRead =
      EachLeafRecord(catalog, walk.Limits, reason, [&](const uint8_t* r, size_t n) {
        if (walk.Stopped) return false;
        CatalogEntry e;
        if (!SplitRecord(r, n, e) || e.DataBytes < FileRecordBytes || e.Data[0] != FileRecord)
          return true;
        if (++walk.Entries > walk.Limits.MaxEntries) {
          walk.Fault("more than " + std::to_string(walk.Limits.MaxEntries) + " names");
          walk.Stopped = true;
          return false;
        }
        std::string folderPath;
        if (!pathOf(e.Parent, folderPath)) return true;  // a file of no folder on the volume
        const std::string name = MacRomanToUtf8(NamePartText(e.Name));
        DiskFileRecord record;
        record.Path = volume.PathPrefix + folderPath + name;
        record.TypeName = TypeNameFor(name, e.Data + FileTypeAt);
        record.ModifiedNanoseconds = MacTimeNanoseconds(Be32(e.Data + FileModifiedAt));
        ForkRecord fork;
        fork.Length = Be32(e.Data + FileLengthAt);
        ReadExtents(e.Data + FileExtentsAt, fork.Extents);
        record.Size = fork.Length;
        std::string fileReason;
        if (fork.Covered(g.BlockSize) < fork.Length &&
            (!haveExtents || !OverflowExtents(extents, walk.Limits, Be32(e.Data + FileIdAt), fork,
                                              g.BlockSize, fileReason)))
          fileReason = "its data fork cannot be read: " +
                       (fileReason.empty() ? std::string("no extents overflow file") : fileReason);
        ForkSource content(source, g, std::move(fork), fileReason);
        if (!walk.Visit(record, content)) walk.Stopped = true;
        return !walk.Stopped;
      });
  if (!foldersRead || !filesRead)
    walk.Fault("its catalog cannot be read: " + (foldersRead ? reason : foldersReason));
  return true;
}

CatalogWalk EachHfsPlusCatalogRecord(ByteSource& source, const VolumeRecord& volume,
                                     const DiskLimitsRecord& limits,
                                     HfsPlusGeometryRecord& geometry,
                                     const CatalogRecordVisitor& each, std::string& reason) {
  uint8_t header[PlusHeaderBytes];
  if (!ReadExactly(source, volume.Offset + MdbAt, header, sizeof header))
    return CatalogWalk::NotOurs;
  const uint16_t signature = Be16(header);
  if (signature != 0x482B && signature != 0x4858) return CatalogWalk::NotOurs;  // "H+", "HX"
  GeometryRecord g;
  g.VolumeOffset = volume.Offset;
  g.BlocksAt = volume.Offset;
  g.BlockSize = Be32(header + PlusBlockSizeAt);
  const uint32_t blocks = Be32(header + PlusTotalBlocksAt);
  if (g.BlockSize < 512 || (g.BlockSize & (g.BlockSize - 1)) != 0) return CatalogWalk::NotOurs;
  g.VolumeLength = std::min<uint64_t>(volume.Length, uint64_t{blocks} * g.BlockSize);
  ForkRecord fork;
  fork.Length = Be64(header + PlusCatalogForkAt);
  for (int i = 0; i < PlusForkExtents; ++i) {
    const uint8_t* e = header + PlusCatalogForkAt + 16 + 8 * i;
    if (Be32(e + 4) != 0) fork.Extents.push_back({Be32(e), Be32(e + 4)});
  }
  // A catalog in more extents than the header's eight lies partly in the extents overflow
  // file: the library reads that.
  if (fork.Covered(g.BlockSize) < fork.Length) return CatalogWalk::NotOurs;
  geometry = {volume.Offset, g.BlockSize, blocks};
  Tree catalog(source, g, std::move(fork));
  if (!catalog.Open(reason)) return CatalogWalk::Broken;
  const bool sound = EachLeafRecord(catalog, limits, reason, [&](const uint8_t* r, size_t n) {
    if (n < 2) return true;
    const size_t keyLength = 2 + size_t{Be16(r)};  // the key's length, then the key
    return keyLength > n || each(r, keyLength, r + keyLength, n - keyLength);
  });
  return sound ? CatalogWalk::Done : CatalogWalk::Broken;
}

}  // namespace qel
