// The files of a disk image handed to the walk's visitor as archive members, each read where
// it lies in the image, and entered one level deeper when it is an archive itself.
#include <optional>
#include <string>
#include <vector>

#include "archive/levels.h"

namespace qel {

namespace {

class DiskMember : public ArchiveMember {
 public:
  DiskMember(bool& ended, std::string path, const DiskFileRecord& file, DiskFileSource& content)
      : ended_(ended), path_(std::move(path)), file_(file), content_(content) {}

  const std::string& Path() const override { return path_; }
  std::string_view Name() const override { return file_.TypeName; }
  uint64_t Size() const override { return file_.Size; }
  int64_t ModifiedNanoseconds() const override { return file_.ModifiedNanoseconds; }
  bool ArchiveFailure() const override { return false; }
  ByteReader& Reader() override {
    if (!reader_) reader_ = ByteReader::FromSource(content_);
    return *reader_;
  }
  std::string_view Reason() const override { return content_.Reason(); }
  void EndWalk() override { ended_ = true; }

 private:
  bool& ended_;
  std::string path_;
  const DiskFileRecord& file_;
  DiskFileSource& content_;
  std::optional<ByteReader> reader_;
};

class DiskFailure : public ArchiveMember {
 public:
  DiskFailure(bool& ended, std::string path, std::string reason)
      : ended_(ended), path_(std::move(path)), reason_(std::move(reason)) {}
  const std::string& Path() const override { return path_; }
  std::string_view Name() const override { return ""; }
  uint64_t Size() const override { return 0; }
  int64_t ModifiedNanoseconds() const override { return 0; }
  bool ArchiveFailure() const override { return true; }
  ByteReader& Reader() override { return reader_; }  // never called: Reason() is not empty
  std::string_view Reason() const override { return reason_; }
  void EndWalk() override { ended_ = true; }

 private:
  bool& ended_;
  std::string path_;
  std::string reason_;
  ByteReader reader_;
};

}  // namespace

bool WalkDiskLevel(ByteSource& source, DiskImageKind kind, std::string_view path, WalkRecord& walk,
                   int depth, const std::unordered_set<uint64_t>* known) {
  const ArchiveLimitsRecord& limits = walk.Limits;
  // Faults are handed over after the walk: until it ends it may still prove no disk image.
  std::vector<std::string> faults;
  const auto file = [&](const DiskFileRecord& record, DiskFileSource& content) {
    if (known != nullptr && known->count(content.StartOffset()) != 0) return true;
    std::string memberPath = std::string(path) + "!/" + record.Path;
    DiskMember member(walk.Ended, memberPath, record, content);
    if (walk.Visit(member) || walk.Ended || !content.Reason().empty()) return !walk.Ended;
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
  for (std::string& reason : faults) {
    DiskFailure failure(walk.Ended, std::string(path), std::move(reason));
    walk.Visit(failure);
    if (walk.Ended) break;
  }
  return true;
}

}  // namespace qel
