// FAT and HFS+ volumes and the partition maps through the Sleuth Kit, opened over our own
// source with the file system's type named (never the library's detection of every type,
// which reads much of the image). The only file that includes the library's headers.
// clang-format off
#include <tsk/libtsk.h>
extern "C" {  // the HFS header, unlike the others, declares its C functions without this
#include <tsk/fs/tsk_hfs.h>
}
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include "diskimage/volumes.h"

namespace qel {

namespace {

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
  const char* text = tsk_error_get();
  std::string reason = text != nullptr && *text != '\0' ? text : "damaged";
  tsk_error_reset();
  return reason;
}

struct ImageCloser {
  void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct FsCloser {
  void operator()(TSK_FS_INFO* fs) const { tsk_fs_close(fs); }
};
struct VsCloser {
  void operator()(TSK_VS_INFO* vs) const { tsk_vs_close(vs); }
};
struct DirCloser {
  void operator()(TSK_FS_DIR* dir) const { tsk_fs_dir_close(dir); }
};
struct FileCloser {
  void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
using ImagePointer = std::unique_ptr<TSK_IMG_INFO, ImageCloser>;

ImagePointer OpenImage(ByteSource& source, unsigned sectorSize) {
  auto* handle = static_cast<ImageHandle*>(std::calloc(1, sizeof(ImageHandle)));
  if (handle == nullptr) return nullptr;
  handle->source = &source;
  TSK_IMG_INFO* image = tsk_img_open_external(handle, static_cast<TSK_OFF_T>(source.Size()),
                                              sectorSize, ReadImage, CloseImage, ImageStat);
  if (image == nullptr) std::free(handle);
  return ImagePointer(image);
}

// A regular file's bytes. A file stored plainly in runs of blocks (FAT's clusters, HFS+
// extents) is read straight from the image where its runs put the bytes asked for; the
// library's own read, whose cache reads 64 KiB around every byte, only for the rest
// (compressed HFS+ files, sparse runs).
class LibraryFile : public DiskFileSource {
 public:
  LibraryFile(ByteSource& image, TSK_FS_INFO* fs, TSK_FS_FILE* file, uint64_t size)
      : image_(image), fs_(fs), file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (!reason_.empty() || offset >= size_ || n == 0) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    MapRuns();
    if (plain_) return ReadFromRuns(offset, buffer, n);
    const ssize_t count =
        tsk_fs_file_read(file_, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer), n,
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
    return plain_ && !runs_.empty() ? ImageOffset(runs_.front(), 0) : 0;
  }
  void SetReason(std::string reason) { reason_ = std::move(reason); }

 private:
  struct Run {
    uint64_t FileBlock;  // the run's first block in the file
    uint64_t Address;    // and in the file system
    uint64_t Blocks;
  };

  // Learns once whether the file is stored plainly, and its runs if so.
  void MapRuns() {
    if (mapped_) return;
    mapped_ = true;
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file_);
    if (attr == nullptr) {
      tsk_error_reset();
      return;
    }
    constexpr int NotPlain = TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC | TSK_FS_ATTR_SPARSE;
    if ((attr->flags & TSK_FS_ATTR_NONRES) == 0 || (attr->flags & NotPlain) != 0 ||
        attr->nrd.skiplen != 0 || attr->nrd.initsize < static_cast<TSK_OFF_T>(size_))
      return;
    for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run != nullptr; run = run->next) {
      if ((run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0) {
        runs_.clear();
        return;  // a gap: the library's read fills it
      }
      if (run->len != 0) runs_.push_back({run->offset, run->addr, run->len});
    }
    plain_ = true;
  }

  uint64_t ImageOffset(const Run& run, uint64_t within) const {
    return static_cast<uint64_t>(fs_->offset) + run.Address * fs_->block_size + within;
  }

  size_t ReadFromRuns(uint64_t offset, uint8_t* buffer, size_t n) {
    const uint64_t blockSize = fs_->block_size;
    const uint64_t block = offset / blockSize;
    for (const Run& run : runs_) {
      if (block < run.FileBlock || block - run.FileBlock >= run.Blocks) continue;
      const uint64_t within = offset - run.FileBlock * blockSize;
      const size_t count = image_.ReadAt(
          ImageOffset(run, within), buffer,
          static_cast<size_t>(std::min<uint64_t>(n, run.Blocks * blockSize - within)));
      if (count == 0) reason_ = "its data lies past the end of the image";
      return count;
    }
    reason_ = "its runs of blocks cover less than its size";
    return 0;
  }

  ByteSource& image_;
  TSK_FS_INFO* fs_;
  TSK_FS_FILE* file_;
  uint64_t size_;
  bool mapped_ = false;
  bool plain_ = false;  // stored in runs_, read from the image directly
  std::vector<Run> runs_;
  std::string reason_;
};

// The Finder's type code of an HFS+ file; zeros when it cannot be read.
void HfsTypeCode(TSK_FS_INFO* fs, TSK_INUM_T inum, uint8_t code[4]) {
  std::fill(code, code + 4, uint8_t{0});
  HFS_ENTRY entry;
  if (hfs_cat_file_lookup(reinterpret_cast<HFS_INFO*>(fs), inum, &entry, 0) != 0) {
    tsk_error_reset();
    return;
  }
  std::copy(entry.cat.std.u_info.file_type, entry.cat.std.u_info.file_type + 4, code);
}

// Catalog node ids below this one are the HFS+ volume's own files (catalog, extents, ...).
constexpr TSK_INUM_T HfsFirstUserId = 16;

std::string ShownName(const char* name, bool hfs) {
  std::string text = NamePartText(name != nullptr ? name : "");
  return hfs ? ComposedUtf8(text) : text;
}

// The files of one opened volume, folder by folder in the volume's own order: a folder's files
// first, then its folders. A folder met twice (a loop) is not entered again.
void WalkFileSystem(ByteSource& image, TSK_FS_INFO* fs, const std::string& prefix,
                    DiskWalkRecord& walk) {
  const bool hfs = TSK_FS_TYPE_ISHFS(fs->ftype);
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
    std::unique_ptr<TSK_FS_DIR, DirCloser> dir(tsk_fs_dir_open_meta(fs, folder.Inum));
    if (!dir) {
      walk.Fault("folder \"" + prefix + folder.Path + "\" cannot be read: " + LibraryError());
      continue;
    }
    std::vector<Folder> inner;
    const size_t count = tsk_fs_dir_getsize(dir.get());
    for (size_t i = 0; i < count && !walk.Stopped; ++i) {
      if (++walk.Entries > walk.Limits.MaxEntries) {
        walk.Fault("more than " + std::to_string(walk.Limits.MaxEntries) + " names");
        walk.Stopped = true;
        break;
      }
      std::unique_ptr<TSK_FS_FILE, FileCloser> file(tsk_fs_dir_get(dir.get(), i));
      if (!file || file->name == nullptr) {
        tsk_error_reset();
        continue;
      }
      const TSK_FS_NAME* name = file->name;
      if ((name->flags & TSK_FS_NAME_FLAG_ALLOC) == 0) continue;  // a deleted entry
      const char* raw = name->name != nullptr ? name->name : "";
      if (TSK_FS_ISDOT(raw) || raw[0] == '\0') continue;  // HFS+ private folders start with NULs
      const std::string path = folder.Path + ShownName(raw, hfs);
      if (name->type == TSK_FS_NAME_TYPE_DIR) {
        if (folder.Depth + 1 < walk.Limits.MaxDirectoryDepth &&
            entered.insert(name->meta_addr).second)
          inner.push_back({name->meta_addr, path + "/", folder.Depth + 1});
        continue;
      }
      if (name->type != TSK_FS_NAME_TYPE_REG) continue;  // virtual files, links, devices
      DiskFileRecord record;
      record.Path = prefix + path;
      record.TypeName = ShownName(raw, hfs);
      const TSK_FS_META* meta = file->meta;
      if (meta != nullptr && meta->type != TSK_FS_META_TYPE_REG) continue;
      if (hfs && name->meta_addr < HfsFirstUserId) continue;  // the volume's own files
      // The library lists a FAT volume's label as an empty file of its root so named.
      if (!hfs && folder.Depth == 0 && meta != nullptr && meta->size == 0 &&
          std::string_view(raw).ends_with(" (Volume Label Entry)"))
        continue;
      LibraryFile content(image, fs, file.get(),
                          meta != nullptr && meta->size > 0 ? meta->size : 0);
      if (meta == nullptr) {
        content.SetReason("its entry cannot be read: " + LibraryError());
      } else {
        record.Size = content.Size();
        record.ModifiedNanoseconds =
            meta->mtime != 0 ? int64_t{meta->mtime} * 1000000000 + meta->mtime_nano : 0;
        if (hfs && record.TypeName.find('.') == std::string::npos) {
          uint8_t code[4];
          HfsTypeCode(fs, meta->addr, code);
          record.TypeName = TypeNameFor(record.TypeName, code);
        }
      }
      if (!walk.Visit(record, content)) walk.Stopped = true;
    }
    pending.insert(pending.end(), std::make_move_iterator(inner.rbegin()),
                   std::make_move_iterator(inner.rend()));
  }
}

// False when the volume cannot be opened: a fault, unless quiet.
bool WalkVolumeAt(TSK_IMG_INFO* image, ByteSource& source, DiskImageKind kind,
                  const VolumeRecord& volume, DiskWalkRecord& walk, bool quiet = false) {
  if (kind == DiskImageKind::Hfs) return WalkHfsVolume(source, volume, walk);
  const TSK_FS_TYPE_ENUM type =
      kind == DiskImageKind::Fat ? TSK_FS_TYPE_FAT_DETECT : TSK_FS_TYPE_HFS;
  std::unique_ptr<TSK_FS_INFO, FsCloser> fs(
      tsk_fs_open_img(image, static_cast<TSK_OFF_T>(volume.Offset), type));
  if (!fs) {
    if (quiet) {
      tsk_error_reset();
      return false;
    }
    walk.Fault(std::string(volume.PathPrefix.empty() ? "its volume" : volume.PathPrefix) +
               " cannot be opened: " + LibraryError());
    return false;
  }
  WalkFileSystem(source, fs.get(), volume.PathPrefix, walk);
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
  std::unique_ptr<TSK_VS_INFO, VsCloser> vs(tsk_vs_open(image, 0, type));
  if (!vs) {
    walk.Fault("its partition map cannot be read: " + LibraryError());
    return true;
  }
  bool opened = false;
  int number = 0;
  for (TSK_PNUM_T i = 0; i < vs->part_count && !walk.Stopped; ++i) {
    const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs.get(), i);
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
    const uint64_t length = std::min<uint64_t>(part->len, source.Size() / vs->block_size) *
                            vs->block_size;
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
