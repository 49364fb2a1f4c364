// FAT and HFS+ volumes and the partition maps through the Sleuth Kit, opened over our own
// source with the file system's type named (never the library's detection of every type,
// which reads much of the image). With tsk_library, the only file that includes the
// library's headers.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diskimage/tsk_library.h"
#include "diskimage/volumes.h"

namespace qel {

namespace {

// The library's functions, once WalkLibraryImage has found them loaded.
const TskFunctions& Tsk() { return *LoadTsk(); }

// The library's image over a source. Its read cache (32 blocks of 64 KiB) is allocated with
// it, zeroed pages the system hands out as the cache fills: at most 2 MiB an open image.
struct ImageHandle {
  TSK_IMG_INFO info;  // first, as the library takes the handle for its own image record
  ByteSource* source;
};

ssize_t ReadImage(TSK_IMG_INFO* image, TSK_OFF_T offset, char* buffer, size_t length) {
  auto* handle = reinterpret_cast<ImageHandle*>(image);
  if (offset < 0) return -1;
  size_t done = 0;
  while (done < length) {
    const size_t count =
        handle->source->ReadAt(static_cast<uint64_t>(offset) + done,
                               reinterpret_cast<uint8_t*>(buffer) + done, length - done);
    if (count == 0) break;
    done += count;
  }
  return done > 0 || length == 0 ? static_cast<ssize_t>(done) : -1;
}

void CloseImage(TSK_IMG_INFO* image) { std::free(image); }
void ImageStat(TSK_IMG_INFO*, FILE*) {}

std::string LibraryError() {
  const char* text = Tsk().ErrorGet();
  std::string reason = text != nullptr && *text != '\0' ? text : "damaged";
  Tsk().ErrorReset();
  return reason;
}

struct ImageCloser {
  void operator()(TSK_IMG_INFO* image) const { Tsk().ImgClose(image); }
};
struct FsCloser {
  void operator()(TSK_FS_INFO* fs) const { Tsk().FsClose(fs); }
};
struct VsCloser {
  void operator()(TSK_VS_INFO* vs) const { Tsk().VsClose(vs); }
};
struct DirCloser {
  void operator()(TSK_FS_DIR* dir) const { Tsk().FsDirClose(dir); }
};
struct FileCloser {
  void operator()(TSK_FS_FILE* file) const { Tsk().FsFileClose(file); }
};
using ImagePointer = std::unique_ptr<TSK_IMG_INFO, ImageCloser>;

ImagePointer OpenImage(ByteSource& source, unsigned sectorSize) {
  auto* handle = static_cast<ImageHandle*>(std::calloc(1, sizeof(ImageHandle)));
  if (handle == nullptr) return nullptr;
  handle->source = &source;
  TSK_IMG_INFO* image = Tsk().ImgOpenExternal(handle, static_cast<TSK_OFF_T>(source.Size()),
                                              sectorSize, ReadImage, CloseImage, ImageStat);
  if (image == nullptr) std::free(handle);
  return ImagePointer(image);
}

// Where a file stored plainly lies: its runs of blocks in the volume, in file order.
struct BlockRuns {
  struct Run {
    uint64_t FileBlock;  // the run's first block in the file
    uint64_t Address;    // and in the volume
    uint64_t Blocks;
  };
  uint64_t VolumeOffset = 0;  // the volume's first byte in the image
  uint64_t BlockSize = 0;
  std::vector<Run> Runs;

  uint64_t ImageOffset(const Run& run, uint64_t within) const {
    return VolumeOffset + run.Address * BlockSize + within;
  }
  // The file's first byte in the image; 0 when it has no blocks.
  uint64_t Start() const { return Runs.empty() ? 0 : ImageOffset(Runs.front(), 0); }
  // True when the runs cover the file's size bytes one after another, and all of those bytes
  // lie inside an image of imageSize bytes: no read of the file can fail then.
  bool Whole(uint64_t size, uint64_t imageSize) const {
    uint64_t covered = 0;  // bytes of the file the runs so far cover
    for (const Run& run : Runs) {
      uint64_t first = 0, bytes = 0, address = 0, start = 0, end = 0;
      if (covered >= size) break;
      if (__builtin_mul_overflow(run.FileBlock, BlockSize, &first) || first != covered ||
          __builtin_mul_overflow(run.Blocks, BlockSize, &bytes) ||
          __builtin_mul_overflow(run.Address, BlockSize, &address) ||
          __builtin_add_overflow(VolumeOffset, address, &start))
        return false;
      const uint64_t needed = std::min(bytes, size - covered);
      if (__builtin_add_overflow(start, needed, &end) || end > imageSize) return false;
      covered += needed;
    }
    return covered >= size;
  }
  // Up to n bytes of the file at offset, from the image; 0 with a reason on a fault.
  size_t Read(ByteSource& image, uint64_t offset, uint8_t* buffer, size_t n,
              std::string& reason) const {
    const uint64_t block = offset / BlockSize;
    for (const Run& run : Runs) {
      if (block < run.FileBlock || block - run.FileBlock >= run.Blocks) continue;
      const uint64_t within = offset - run.FileBlock * BlockSize;
      const size_t count =
          image.ReadAt(ImageOffset(run, within), buffer,
                       static_cast<size_t>(std::min<uint64_t>(n, run.Blocks * BlockSize - within)));
      if (count == 0) reason = "its data lies past the end of the image";
      return count;
    }
    reason = "its runs of blocks cover less than its size";
    return 0;
  }
};

// A regular file's bytes through the library. A file stored plainly in runs of blocks (FAT's
// clusters, HFS+ extents) is read straight from the image where its runs put the bytes asked
// for; the library's own read, whose cache reads 64 KiB around every byte, only for the rest
// (compressed HFS+ files, sparse runs).
class LibraryFile : public DiskFileSource {
 public:
  LibraryFile(ByteSource& image, TSK_FS_INFO* fs, TSK_FS_FILE* file, uint64_t size)
      : image_(image), file_(file), size_(size) {
    runs_.VolumeOffset = static_cast<uint64_t>(fs->offset);
    runs_.BlockSize = fs->block_size;
  }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (!reason_.empty() || offset >= size_ || n == 0) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    MapRuns();
    if (plain_) return runs_.Read(image_, offset, buffer, n, reason_);
    const ssize_t count =
        Tsk().FsFileRead(file_, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer), n,
                         TSK_FS_FILE_READ_FLAG_NONE);
    if (count <= 0) {
      reason_ = "its data cannot be read: " + LibraryError();
      return 0;
    }
    return static_cast<size_t>(count);
  }
  std::string_view Reason() const override { return reason_; }
  uint64_t StartOffset() override {
    MapRuns();
    return plain_ ? runs_.Start() : 0;
  }
  std::unique_ptr<DiskFileSource> Apart() override;
  void SetReason(std::string reason) { reason_ = std::move(reason); }

 private:
  // Learns once whether the file is stored plainly, and its runs if so.
  void MapRuns() {
    if (mapped_) return;
    mapped_ = true;
    if (file_ == nullptr || file_->meta == nullptr) return;  // no entry: nothing to map
    const TSK_FS_ATTR* attr = Tsk().FsFileAttrGet(file_);
    if (attr == nullptr) {
      Tsk().ErrorReset();
      return;
    }
    constexpr int NotPlain = TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC | TSK_FS_ATTR_SPARSE;
    if ((attr->flags & TSK_FS_ATTR_NONRES) == 0 || (attr->flags & NotPlain) != 0 ||
        attr->nrd.skiplen != 0 || attr->nrd.initsize < static_cast<TSK_OFF_T>(size_))
      return;
    for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run != nullptr; run = run->next) {
      if ((run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0) {
        runs_.Runs.clear();
        return;  // a gap: the library's read fills it
      }
      if (run->len != 0) runs_.Runs.push_back({run->offset, run->addr, run->len});
    }
    plain_ = true;
  }

  ByteSource& image_;
  TSK_FS_FILE* file_;
  uint64_t size_;
  bool mapped_ = false;
  bool plain_ = false;  // stored in runs_, read from the image directly
  BlockRuns runs_;
  std::string reason_;
};

// An HFS+ file whose catalog record holds all its extents, read from the image by them.
class ExtentFile : public DiskFileSource {
 public:
  ExtentFile(ByteSource& image, BlockRuns runs, uint64_t size, std::string reason = "")
      : image_(image), runs_(std::move(runs)), size_(size), reason_(std::move(reason)) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (!reason_.empty() || offset >= size_ || n == 0) return 0;
    return runs_.Read(image_, offset, buffer,
                      static_cast<size_t>(std::min<uint64_t>(n, size_ - offset)), reason_);
  }
  std::string_view Reason() const override { return reason_; }
  uint64_t StartOffset() override { return runs_.Start(); }
  std::unique_ptr<DiskFileSource> Apart() override {
    if (!reason_.empty() || !runs_.Whole(size_, image_.Size())) return nullptr;
    return std::make_unique<ExtentFile>(image_, runs_, size_);
  }

 private:
  ByteSource& image_;
  BlockRuns runs_;
  uint64_t size_;
  std::string reason_;
};

std::unique_ptr<DiskFileSource> LibraryFile::Apart() {
  MapRuns();
  if (!plain_ || !reason_.empty() || !runs_.Whole(size_, image_.Size())) return nullptr;
  return std::make_unique<ExtentFile>(image_, runs_, size_);
}

// Hands a regular file the library opened to the visitor, its size and time from the
// library's entry (or a reason when the entry could not be read).
void VisitLibraryFile(ByteSource& image, TSK_FS_INFO* fs, TSK_FS_FILE* file, DiskFileRecord& record,
                      DiskWalkRecord& walk) {
  const TSK_FS_META* meta = file != nullptr ? file->meta : nullptr;
  LibraryFile content(image, fs, file, meta != nullptr && meta->size > 0 ? meta->size : 0);
  if (meta == nullptr) {
    content.SetReason("its entry cannot be read: " + LibraryError());
  } else {
    record.Size = content.Size();
    record.ModifiedNanoseconds =
        meta->mtime != 0 ? int64_t{meta->mtime} * 1000000000 + meta->mtime_nano : 0;
  }
  if (!walk.Visit(record, content)) walk.Stopped = true;
}

// The files of one opened FAT volume, folder by folder in the volume's own order: a folder's
// files first, then its folders. A folder met twice (a loop) is not entered again.
void WalkFatVolume(ByteSource& image, TSK_FS_INFO* fs, const std::string& prefix,
                   DiskWalkRecord& walk) {
  struct Folder {
    TSK_INUM_T Inum;
    std::string Path;
    int Depth;
  };
  std::vector<Folder> pending{{fs->root_inum, "", 0}};
  std::unordered_set<TSK_INUM_T> entered{fs->root_inum};
  while (!pending.empty() && !walk.Stopped) {
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    std::unique_ptr<TSK_FS_DIR, DirCloser> dir(Tsk().FsDirOpenMeta(fs, folder.Inum));
    if (!dir) {
      walk.Fault("folder \"" + prefix + folder.Path + "\" cannot be read: " + LibraryError());
      continue;
    }
    std::vector<Folder> inner;
    const size_t count = Tsk().FsDirGetsize(dir.get());
    for (size_t i = 0; i < count && !walk.Stopped; ++i) {
      if (++walk.Entries > walk.Limits.MaxEntries) {
        walk.Fault("more than " + std::to_string(walk.Limits.MaxEntries) + " names");
        walk.Stopped = true;
        break;
      }
      std::unique_ptr<TSK_FS_FILE, FileCloser> file(Tsk().FsDirGet(dir.get(), i));
      if (!file || file->name == nullptr) {
        Tsk().ErrorReset();
        continue;
      }
      const TSK_FS_NAME* name = file->name;
      if ((name->flags & TSK_FS_NAME_FLAG_ALLOC) == 0) continue;  // a deleted entry
      const char* raw = name->name != nullptr ? name->name : "";
      if (TSK_FS_ISDOT(raw) || raw[0] == '\0') continue;
      const std::string path = folder.Path + NamePartText(raw);
      if (name->type == TSK_FS_NAME_TYPE_DIR) {
        if (folder.Depth + 1 < walk.Limits.MaxDirectoryDepth &&
            entered.insert(name->meta_addr).second)
          inner.push_back({name->meta_addr, path + "/", folder.Depth + 1});
        continue;
      }
      if (name->type != TSK_FS_NAME_TYPE_REG) continue;  // virtual files, links, devices
      DiskFileRecord record;
      record.Path = prefix + path;
      record.TypeName = NamePartText(raw);
      const TSK_FS_META* meta = file->meta;
      if (meta != nullptr && meta->type != TSK_FS_META_TYPE_REG) continue;
      // The library lists a FAT volume's label as an empty file of its root so named.
      if (folder.Depth == 0 && meta != nullptr && meta->size == 0 &&
          std::string_view(raw).ends_with(" (Volume Label Entry)"))
        continue;
      VisitLibraryFile(image, fs, file.get(), record, walk);
    }
    pending.insert(pending.end(), std::make_move_iterator(inner.rbegin()),
                   std::make_move_iterator(inner.rend()));
  }
}

// The leaf records of an HFS+ catalog our reader leaves to the library (one in more than
// eight extents, a volume inside an HFS wrapper), through the library's traversal, which
// reads the nodes. The index and the leaf chain are untrusted: a node met twice, or more
// nodes than the limits allow, ends the walk with a reason.
struct CatalogTraversal {
  CatalogTraversal(const DiskLimitsRecord& limits, const CatalogRecordVisitor& leaf)
      : Limits(limits), Leaf(leaf) {}
  const DiskLimitsRecord& Limits;
  const CatalogRecordVisitor& Leaf;
  std::unordered_set<uint64_t> Leaves;
  std::unordered_set<TSK_OFF_T> IndexKeys;
  uint64_t LastLeaf = UINT64_MAX;
  std::string Reason;
  std::exception_ptr Error;  // thrown by Leaf, held across the library's C frames
};

// The library hands over a key with its offset in the catalog and the bytes of its node from
// the key on (not the node's size): the two added give where the node ends, which names it.
uint8_t OnCatalogKey(HFS_INFO*, int8_t level, const hfs_btree_key_cat* key, int keyLength,
                     size_t available, TSK_OFF_T keyOffset, void* pointer) {
  auto& walk = *static_cast<CatalogTraversal*>(pointer);
  if (keyOffset < 0 || keyLength < 0) return HFS_BTREE_CB_ERR;
  if (level == HFS_BT_NODE_TYPE_IDX) {
    // Every index key of a descent is met once; to reach the first leaf, the first child.
    if (!walk.IndexKeys.insert(keyOffset).second || walk.IndexKeys.size() > walk.Limits.MaxNodes) {
      walk.Reason = "its index loops";
      return HFS_BTREE_CB_ERR;
    }
    return HFS_BTREE_CB_IDX_EQGT;
  }
  if (level != HFS_BT_NODE_TYPE_LEAF) return HFS_BTREE_CB_LEAF_GO;
  const uint64_t node = static_cast<uint64_t>(keyOffset) + available;
  if (node != walk.LastLeaf) {
    if (!walk.Leaves.insert(node).second) {
      walk.Reason = "its leaf chain loops";
      return HFS_BTREE_CB_ERR;
    }
    if (walk.Leaves.size() > walk.Limits.MaxNodes) {
      walk.Reason = "more than " + std::to_string(walk.Limits.MaxNodes) + " nodes";
      return HFS_BTREE_CB_ERR;
    }
    walk.LastLeaf = node;
  }
  const auto length = static_cast<size_t>(keyLength);
  if (length > available) return HFS_BTREE_CB_LEAF_GO;
  const auto* bytes = reinterpret_cast<const uint8_t*>(key);
  try {
    if (!walk.Leaf(bytes, length, bytes + length, available - length))
      return HFS_BTREE_CB_LEAF_STOP;
  } catch (...) {
    walk.Error = std::current_exception();
    return HFS_BTREE_CB_LEAF_STOP;
  }
  return HFS_BTREE_CB_LEAF_GO;
}

// False with a reason when the catalog is broken.
bool TraverseCatalog(TSK_FS_INFO* fs, const DiskLimitsRecord& limits,
                     const CatalogRecordVisitor& leaf, std::string& reason) {
  CatalogTraversal traversal(limits, leaf);
  const bool failed =
      Tsk().HfsCatTraverse(reinterpret_cast<HFS_INFO*>(fs), OnCatalogKey, &traversal) != 0;
  if (traversal.Error) std::rethrow_exception(traversal.Error);
  if (!failed) return true;
  const std::string error = LibraryError();
  reason = traversal.Reason.empty() ? error : traversal.Reason;
  return false;
}

// The name of a catalog key as shown in a path (UTF-8, composed, a "/" as ":"); empty when
// it cannot be read or starts with a NUL (the volume's private folders).
std::string CatalogName(const uint8_t* key, size_t keyLength) {
  constexpr size_t NameAt = offsetof(hfs_btree_key_cat, name.unicode);
  if (keyLength < NameAt) return "";
  const size_t units = Be16(key + offsetof(hfs_btree_key_cat, name.length));
  if (units == 0 || units > (keyLength - NameAt) / 2 || Be16(key + NameAt) == 0) return "";
  return NamePartText(ComposedUtf8(Utf16BeToUtf8(key + NameAt, units)));
}

// Catalog node ids below this one are the HFS+ volume's own files (catalog, extents, ...).
constexpr uint32_t HfsFirstUserId = 16;
constexpr uint32_t HfsRootFolderId = 2;

// The files of an HFS+ or HFSX volume, from two walks of its catalog's leaf records: the
// first learns every folder's parent and name, the second hands over each file of a folder
// reached from the root (at most the depth limit down), in the catalog's order (by folder,
// then name). Our own reader walks the leaves, not the library, whose opening of a volume
// lists its root folder and whose listing of a folder costs the square of its size; and a
// file whose record holds all its extents is read by them. The library opens the volume only
// for what it does well: the other files (compressed, in more extents, hard links) and the
// catalogs our reader leaves to it. False when the volume cannot be opened (a fault).
bool WalkHfsPlusVolume(TSK_IMG_INFO* image, ByteSource& source, const VolumeRecord& volume,
                       DiskWalkRecord& walk) {
  std::unique_ptr<TSK_FS_INFO, FsCloser> fs;
  bool fsTried = false;
  std::string fsReason;
  const auto library = [&]() -> TSK_FS_INFO* {
    if (!fsTried) {
      fsTried = true;
      fs.reset(Tsk().FsOpenImg(image, static_cast<TSK_OFF_T>(volume.Offset), TSK_FS_TYPE_HFS));
      if (!fs) fsReason = LibraryError();
    }
    return fs.get();
  };
  HfsPlusGeometryRecord geometry;
  bool ours = true;
  bool opened = true;
  // Walks every leaf record; false with a reason when the catalog is broken.
  const auto eachRecord = [&](const CatalogRecordVisitor& each, std::string& reason) {
    if (ours) {
      switch (EachHfsPlusCatalogRecord(source, volume, walk.Limits, geometry, each, reason)) {
        case CatalogWalk::Done:
          return true;
        case CatalogWalk::Broken:
          return false;
        case CatalogWalk::NotOurs:
          ours = false;
      }
    }
    TSK_FS_INFO* volumeFs = library();
    if (volumeFs == nullptr) {
      opened = false;
      return false;
    }
    geometry = {static_cast<uint64_t>(volumeFs->offset), volumeFs->block_size,
                volumeFs->block_count};
    return TraverseCatalog(volumeFs, walk.Limits, each, reason);
  };

  struct Folder {
    uint32_t Parent = 0;
    std::string Name;
    int Depth = -1;  // -1 not yet known, -2 not entered
    std::string Path;
  };
  std::unordered_map<uint32_t, Folder> folders;
  folders[HfsRootFolderId].Depth = 0;
  const auto counted = [&] {
    if (++walk.Entries <= walk.Limits.MaxEntries) return true;
    walk.Fault("more than " + std::to_string(walk.Limits.MaxEntries) + " names");
    walk.Stopped = true;
    return false;
  };
  constexpr size_t ParentAt = offsetof(hfs_btree_key_cat, parent_cnid);
  constexpr size_t KeyBytes = offsetof(hfs_btree_key_cat, name);
  const auto typeOf = [](const uint8_t* data, size_t length) {
    return length >= 2 ? Be16(data) : 0;
  };
  std::string reason;
  const bool foldersRead = eachRecord(
      [&](const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length) {
        if (typeOf(data, length) != HFS_FOLDER_RECORD || length < sizeof(hfs_folder) ||
            keyLength < KeyBytes)
          return true;
        if (!counted()) return false;
        const uint32_t id = Be32(data + offsetof(hfs_folder, std.cnid));
        if (id == HfsRootFolderId) return true;
        Folder& folder = folders[id];
        folder.Parent = Be32(key + ParentAt);
        folder.Name = CatalogName(key, keyLength);
        return true;
      },
      reason);
  if (!opened) {
    walk.Fault(std::string(volume.PathPrefix.empty() ? "its volume" : volume.PathPrefix) +
               " cannot be opened: " + fsReason);
    return false;
  }
  if (walk.Stopped) return true;
  const std::string foldersReason = reason;

  // A folder as entered, or nullptr when it is not: not reached from the root within the
  // depth limit (a loop of parents never is), named by no record, or private.
  const auto enteredFolder = [&](uint32_t id) -> const Folder* {
    std::vector<Folder*> chain;
    Folder* known = nullptr;
    for (uint32_t at = id;;) {
      const auto found = folders.find(at);
      if (found == folders.end()) break;
      Folder& folder = found->second;
      if (folder.Depth != -1) {
        known = &folder;
        break;
      }
      if (folder.Name.empty() || chain.size() >= size_t(walk.Limits.MaxDirectoryDepth)) break;
      chain.push_back(&folder);
      at = folder.Parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Folder& folder = **it;
      if (known == nullptr || known->Depth < 0 ||
          known->Depth + 1 >= walk.Limits.MaxDirectoryDepth) {
        folder.Depth = -2;
      } else {
        folder.Depth = known->Depth + 1;
        folder.Path = known->Path + folder.Name + "/";
      }
      known = &folder;
    }
    const auto found = folders.find(id);
    return found != folders.end() && found->second.Depth >= 0 ? &found->second : nullptr;
  };

  const auto file = [&](const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length) {
    if (typeOf(data, length) != HFS_FILE_RECORD || keyLength < KeyBytes) return true;
    if (!counted()) return false;
    if (length < sizeof(hfs_file)) return true;
    hfs_file record;
    std::memcpy(&record, data, sizeof record);
    const uint32_t id = Be32(record.std.cnid);
    const Folder* folder = enteredFolder(Be32(key + ParentAt));
    const std::string name = CatalogName(key, keyLength);
    if (folder == nullptr || name.empty() || id < HfsFirstUserId) return true;
    const unsigned format = Be16(record.std.perm.mode) & HFS_IN_IFMT;
    if (format != 0 && format != HFS_IN_IFREG) return true;  // links, devices
    const uint32_t typeCode = Be32(record.std.u_info.file_type);
    const uint32_t creator = Be32(record.std.u_info.file_cr);
    if (typeCode == HFS_LINKDIR_FILE_TYPE) return true;  // a folder's hard link

    DiskFileRecord entry;
    entry.Path = volume.PathPrefix + folder->Path + name;
    entry.TypeName = TypeNameFor(name, record.std.u_info.file_type);
    // Read by its extents unless it is compressed, a hard link, in more than the record's
    // eight extents, or has an extent outside the volume.
    const uint64_t size = Be64(record.data.logic_sz);
    BlockRuns runs{geometry.VolumeOffset, geometry.BlockSize, {}};
    uint64_t blocks = 0;
    bool plain = (record.std.perm.o_flags & HFS_PERM_OFLAG_COMPRESSED) == 0 &&
                 !(typeCode == HFS_HARDLINK_FILE_TYPE && creator == HFS_HARDLINK_FILE_CREATOR);
    for (const hfs_ext_desc& extent : record.data.extents) {
      const uint64_t start = Be32(extent.start_blk);
      const uint64_t count = Be32(extent.blk_cnt);
      if (count == 0) break;
      if (start + count > geometry.Blocks) plain = false;
      runs.Runs.push_back({blocks, start, count});
      blocks += count;
    }
    plain = plain && blocks == Be32(record.data.total_blk) && size <= blocks * geometry.BlockSize;
    if (plain) {
      entry.Size = size;
      const uint32_t modified = Be32(record.std.cmtime);
      entry.ModifiedNanoseconds = modified > NSEC_BTWN_1904_1970 ? MacTimeNanoseconds(modified) : 0;
      ExtentFile content(source, std::move(runs), size);
      if (!walk.Visit(entry, content)) walk.Stopped = true;
      return !walk.Stopped;
    }
    TSK_FS_INFO* volumeFs = library();
    std::unique_ptr<TSK_FS_FILE, FileCloser> handle(
        volumeFs != nullptr ? Tsk().FsFileOpenMeta(volumeFs, nullptr, id) : nullptr);
    const TSK_FS_META* meta = handle ? handle->meta : nullptr;
    if (meta != nullptr && meta->type != TSK_FS_META_TYPE_REG) return true;
    if (volumeFs == nullptr) {  // no volume of the library's to read the file through
      ExtentFile unread(source, {}, 0, "its entry cannot be read: " + fsReason);
      if (!walk.Visit(entry, unread)) walk.Stopped = true;
      return !walk.Stopped;
    }
    VisitLibraryFile(source, volumeFs, handle.get(), entry, walk);
    return !walk.Stopped;
  };
  const bool filesRead = eachRecord(file, reason);
  if (!foldersRead || !filesRead)
    walk.Fault("its catalog cannot be read: " + (foldersRead ? reason : foldersReason));
  return true;
}

// False when the volume cannot be opened: a fault, unless quiet.
bool WalkVolumeAt(TSK_IMG_INFO* image, ByteSource& source, DiskImageKind kind,
                  const VolumeRecord& volume, DiskWalkRecord& walk, bool quiet = false) {
  if (kind == DiskImageKind::Hfs) return WalkHfsVolume(source, volume, walk);
  if (kind == DiskImageKind::HfsPlus) return WalkHfsPlusVolume(image, source, volume, walk);
  std::unique_ptr<TSK_FS_INFO, FsCloser> fs(
      Tsk().FsOpenImg(image, static_cast<TSK_OFF_T>(volume.Offset), TSK_FS_TYPE_FAT_DETECT));
  if (!fs) {
    if (quiet) {
      Tsk().ErrorReset();
      return false;
    }
    walk.Fault(std::string(volume.PathPrefix.empty() ? "its volume" : volume.PathPrefix) +
               " cannot be opened: " + LibraryError());
    return false;
  }
  WalkFatVolume(source, fs.get(), volume.PathPrefix, walk);
  return true;
}

bool WalkPartitions(TSK_IMG_INFO* image, ByteSource& source, DiskWalkRecord& walk) {
  uint8_t probe[8];
  TSK_VS_TYPE_ENUM type = TSK_VS_TYPE_DOS;
  if (ReadExactly(source, 0, probe, 2) && probe[0] == 'E' && probe[1] == 'R')
    type = TSK_VS_TYPE_MAC;
  else if (ReadExactly(source, 512, probe, 8) &&
           std::string_view(reinterpret_cast<char*>(probe), 8) == "EFI PART")
    type = TSK_VS_TYPE_GPT;
  std::unique_ptr<TSK_VS_INFO, VsCloser> vs(Tsk().VsOpen(image, 0, type));
  if (!vs) {
    walk.Fault("its partition map cannot be read: " + LibraryError());
    return true;
  }
  bool opened = false;
  int number = 0;
  for (TSK_PNUM_T i = 0; i < vs->part_count && !walk.Stopped; ++i) {
    const TSK_VS_PART_INFO* part = Tsk().VsPartGet(vs.get(), i);
    if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
    if (++number > walk.Limits.MaxPartitions) {
      walk.Fault("more than " + std::to_string(walk.Limits.MaxPartitions) + " partitions");
      break;
    }
    const std::string label = "partition-" + std::to_string(number);
    if (vs->block_size == 0 || part->start >= source.Size() / vs->block_size) {
      walk.Fault(label + " lies outside the image");
      continue;
    }
    const uint64_t offset = uint64_t{part->start} * vs->block_size;
    const uint64_t length =
        std::min<uint64_t>(part->len, source.Size() / vs->block_size) * vs->block_size;
    const DiskImageKind kind = TellVolume(source, offset);
    if (kind == DiskImageKind::None) continue;
    const VolumeRecord volume{offset, std::min(length, source.Size() - offset),
                              opened ? label + "/" : ""};
    if (WalkVolumeAt(image, source, kind, volume, walk)) opened = true;
  }
  return true;
}

// The sector size of an Apple partition map: its entries lie one a block from the second.
unsigned SectorSizeOf(ByteSource& source) {
  uint8_t there[2];
  const bool at512 = ReadExactly(source, 512, there, 2) && there[0] == 'P' && there[1] == 'M';
  const bool at2048 = ReadExactly(source, 2048, there, 2) && there[0] == 'P' && there[1] == 'M';
  return !at512 && at2048 ? 2048 : 512;
}

}  // namespace

bool WalkLibraryImage(ByteSource& source, DiskImageKind kind, DiskWalkRecord& walk) {
  if (LoadTsk() == nullptr) {
    walk.Fault("its volumes cannot be read: " + TskLoadFailure());
    return true;
  }
  ImagePointer image =
      OpenImage(source, kind == DiskImageKind::Partitions ? SectorSizeOf(source) : 512);
  if (!image) {
    walk.Fault("its image cannot be opened: " + LibraryError());
    return true;
  }
  if (kind == DiskImageKind::Partitions) return WalkPartitions(image.get(), source, walk);
  // A FAT boot sector's few bytes may be chance, as an MBR's may.
  return WalkVolumeAt(image.get(), source, kind, {0, source.Size(), ""}, walk,
                      kind == DiskImageKind::Fat) ||
         kind != DiskImageKind::Fat;
}

}  // namespace qel
