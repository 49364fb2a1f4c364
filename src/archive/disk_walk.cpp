// The files of a disk image handed to the walk's visitor as archive members, each read where
// it lies in the image, and entered one level deeper when it is an archive itself.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/levels.h"

namespace qel {

namespace {

// A file of a disk image read apart from the walk: bytes stored plainly in the image.
class DetachedDiskFile : public DetachedMember {
 public:
  explicit DetachedDiskFile(std::unique_ptr<DiskFileSource> content)
      : content_(std::move(content)) {}
  ByteReader& Reader() override {
    if (!reader_) reader_ = ByteReader::FromSource(*content_);  // where it is read
    return *reader_;
  }
  std::string_view Reason() const override { return content_->Reason(); }
  uint64_t Size() const override { return content_->Size(); }

 private:
  std::unique_ptr<DiskFileSource> content_;
  std::optional<ByteReader> reader_;
};

class DiskMember : public ArchiveMember {
 public:
  // detachable: a file of the disk image itself, read from the walk's own source.
  DiskMember(bool& ended, std::string path, const DiskFileRecord& file, DiskFileSource& content,
             bool detachable)
      : ended_(ended),
        path_(std::move(path)),
        file_(file),
        content_(content),
        detachable_(detachable) {}

  const std::string& Path() const override { return path_; }
  std::string_view Name() const override { return file_.TypeName; }
  uint64_t Size() const override { return file_.Size; }
  int64_t ModifiedNanoseconds() const override { return file_.ModifiedNanoseconds; }
  bool ArchiveFailure() const override { return false; }
  ByteReader& Reader() override {
    if (!reader_) reader_ = ByteReader::FromSource(content_);
    return *reader_;
  }
  ByteSource& Content() override { return content_; }
  std::string_view Reason() const override { return content_.Reason(); }
  std::string_view Format() const override { return {}; }
  uint64_t MembersRead() const override { return 0; }
  void EndWalk() override { ended_ = true; }
  std::unique_ptr<DetachedMember> Detach() override {
    if (!detachable_ || reader_) return nullptr;
    std::unique_ptr<DiskFileSource> apart = content_.Apart();
    if (!apart) return nullptr;
    return std::make_unique<DetachedDiskFile>(std::move(apart));
  }

 private:
  bool& ended_;
  std::string path_;
  const DiskFileRecord& file_;
  DiskFileSource& content_;
  bool detachable_;
  std::optional<ByteReader> reader_;
};

// The disk image's format as a failure names it.
std::string_view KindName(DiskImageKind kind) {
  switch (kind) {
    case DiskImageKind::Fat:
      return "FAT";
    case DiskImageKind::HfsPlus:
      return "HFS+";
    case DiskImageKind::Hfs:
      return "HFS";
    case DiskImageKind::Partitions:
      return "PARTITIONS";
    case DiskImageKind::RawCd:
    case DiskImageKind::HybridIso:
      return "ISO";
    case DiskImageKind::None:
      break;
  }
  return {};
}

class DiskFailure : public ArchiveMember {
 public:
  DiskFailure(bool& ended, std::string path, std::string reason, std::string_view format = {},
              uint64_t size = 0, uint64_t membersRead = 0)
      : ended_(ended),
        path_(std::move(path)),
        reason_(std::move(reason)),
        format_(format),
        size_(size),
        membersRead_(membersRead) {}
  const std::string& Path() const override { return path_; }
  std::string_view Name() const override { return ""; }
  uint64_t Size() const override { return size_; }
  int64_t ModifiedNanoseconds() const override { return 0; }
  bool ArchiveFailure() const override { return true; }
  ByteReader& Reader() override { return reader_; }    // never called: Reason() is not empty
  ByteSource& Content() override { return noBytes_; }  // likewise
  std::string_view Reason() const override { return reason_; }
  std::string_view Format() const override { return format_; }
  uint64_t MembersRead() const override { return membersRead_; }
  void EndWalk() override { ended_ = true; }

 private:
  // No bytes: what Content gives a caller that did not look at Reason first.
  struct NoBytes : ByteSource {
    uint64_t Size() const override { return 0; }
    size_t ReadAt(uint64_t, uint8_t*, size_t) override { return 0; }
  };
  bool& ended_;
  std::string path_;
  std::string reason_;
  std::string_view format_;
  uint64_t size_;
  uint64_t membersRead_;
  ByteReader reader_;
  NoBytes noBytes_;
};

}  // namespace

bool WalkDiskLevel(ByteSource& source, DiskImageKind kind, std::string_view path, WalkRecord& walk,
                   int depth, const std::unordered_set<uint64_t>* known) {
  const ArchiveLimitsRecord& limits = walk.Limits;
  // Faults are handed over after the walk: until it ends it may still prove no disk image.
  std::vector<std::string> faults;
  std::string unread;  // why the first file that could not be read was not
  uint64_t read = 0;   // files read without a failure
  const auto file = [&](const DiskFileRecord& record, DiskFileSource& content) {
    if (known != nullptr && known->count(content.StartOffset()) != 0) return true;
    std::string memberPath = std::string(path) + "!/" +
                             (walk.NameText != nullptr ? walk.NameText(record.Path) : record.Path);
    DiskMember member(walk.Ended, memberPath, record, content, &source == walk.Outermost);
    const bool taken = walk.Visit(member);
    if (content.Reason().empty()) {
      ++read;
    } else if (unread.empty()) {
      unread = content.Reason();
    }
    if (taken || walk.Ended || !content.Reason().empty()) return !walk.Ended;
    if (depth < limits.MaxDepth) {
      WalkAnyLevel(content, memberPath, walk, depth + 1);
    } else if (TellDiskImage(content) != DiskImageKind::None) {
      DiskFailure deep(walk.Ended, memberPath,
                       "a disk image nested more than " + std::to_string(limits.MaxDepth) +
                           " deep is not entered");
      walk.Visit(deep);
    }
    return !walk.Ended && !walk.Budget.Spent();
  };
  const auto fault = [&](std::string_view reason) { faults.emplace_back(reason); };
  if (!WalkDiskImage(source, kind, file, fault)) return false;
  if (walk.Ended) return true;
  // A spent budget ends every level; the outermost names it once.
  if (walk.Budget.Spent()) {
    if (depth > 1) return true;
    faults.push_back("archive cannot be read further: " + walk.Budget.Reason());
  }
  // One failure for the image, after its files: what could not be read of it, or the first
  // file that could not be read.
  std::string reason;
  for (const std::string& fault : faults) reason += (reason.empty() ? "" : "; ") + fault;
  if (reason.empty() && !unread.empty()) reason = "not every member could be read: " + unread;
  if (!reason.empty()) {
    DiskFailure failure(walk.Ended, std::string(path), std::move(reason), KindName(kind),
                        source.Size(), read);
    walk.Visit(failure);
  }
  return true;
}

}  // namespace qel
