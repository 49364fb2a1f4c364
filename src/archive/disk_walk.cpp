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
  DiskMember(std::string path, const DiskFileRecord& file, DiskFileSource& content)
      : path_(std::move(path)), file_(file), content_(content) {}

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

 private:
  std::string path_;
  const DiskFileRecord& file_;
  DiskFileSource& content_;
  std::optional<ByteReader> reader_;
};

class DiskFailure : public ArchiveMember {
 public:
  DiskFailure(std::string path, std::string reason)
      : path_(std::move(path)), reason_(std::move(reason)) {}
  const std::string& Path() const override { return path_; }
  std::string_view Name() const override { return ""; }
  uint64_t Size() const override { return 0; }
  int64_t ModifiedNanoseconds() const override { return 0; }
  bool ArchiveFailure() const override { return true; }
  ByteReader& Reader() override { return reader_; }  // never called: Reason() is not empty
  std::string_view Reason() const override { return reason_; }

 private:
  std::string path_;
  std::string reason_;
  ByteReader reader_;
};

}  // namespace

bool WalkDiskLevel(ByteSource& source, DiskImageKind kind, std::string_view path,
                   const ArchiveVisitor& visit, const ArchiveLimitsRecord& limits, int depth,
                   const std::unordered_set<uint64_t>* known) {
  // Faults are handed over after the walk: until it ends it may still prove no disk image.
  std::vector<std::string> faults;
  const auto file = [&](const DiskFileRecord& record, DiskFileSource& content) {
    if (known != nullptr && known->count(content.StartOffset()) != 0) return true;
    std::string memberPath = std::string(path) + "!/" + record.Path;
    DiskMember member(memberPath, record, content);
    if (visit(member) || !content.Reason().empty()) return true;
    if (depth < limits.MaxDepth) {
      WalkAnyLevel(content, memberPath, visit, limits, depth + 1);
    } else if (TellDiskImage(content) != DiskImageKind::None) {
      DiskFailure deep(memberPath, "a disk image nested more than " +
                                       std::to_string(limits.MaxDepth) + " deep is not entered");
      visit(deep);
    }
    return true;
  };
  const auto fault = [&](std::string_view reason) { faults.emplace_back(reason); };
  if (!WalkDiskImage(source, kind, file, fault)) return false;
  for (std::string& reason : faults) {
    DiskFailure failure(std::string(path), std::move(reason));
    visit(failure);
  }
  return true;
}

}  // namespace qel
