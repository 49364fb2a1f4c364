// The catalogue command: walks every path, probes each chosen file once and hands its record
// to the writer of the format asked for.
#include "catalog/catalog.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "catalog/record.h"
#include "catalog/writer.h"
#include "exact/exact.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/prefetch.h"
#include "platform/tree_walk.h"
#include "probe/byte_reader.h"

namespace qel {

namespace {

// A path for a message line: as in the records, and with control bytes as "\xHH" so that no
// name can drive the terminal.
std::string MessagePath(std::string_view host) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : PathText(host)) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void ShowError(std::string_view line) { WriteAll(2, "qel: " + std::string(line) + "\n"); }

// The progress line on a terminal: files done and files per second, at most ten times a second.
// Drawn only when stderr is a terminal and the records do not go to that screen too.
class Progress {
 public:
  explicit Progress(bool recordsOnStdout)
      : shown_(IsTerminal(2) && !(recordsOnStdout && IsTerminal(1))),
        start_(shown_ ? MonotonicNanoseconds() : 0) {}

  void Count(uint64_t files) {
    if (!shown_) return;
    const int64_t now = MonotonicNanoseconds();
    if (now - last_ < Interval) return;
    last_ = now;
    const double seconds = static_cast<double>(now - start_) / 1e9;
    std::string line = "\r";
    AppendNumber(files, line);
    line += " files, ";
    AppendNumber(static_cast<uint64_t>(seconds > 0 ? static_cast<double>(files) / seconds : 0),
                 line);
    line += " files per second\x1B[K";
    WriteAll(2, line);
    drawn_ = true;
  }
  // Clears the line before anything else is written to stderr.
  void Clear() {
    if (drawn_) WriteAll(2, "\r\x1B[K");
    drawn_ = false;
  }

 private:
  static constexpr int64_t Interval = 100000000;  // 0.1 s
  bool shown_;
  int64_t start_;
  int64_t last_ = -Interval;
  bool drawn_ = false;
};

// Files gathered at most before they are taken back in order, so that memory stays flat (a
// power of two: the ring of them is indexed by the pool's tag), and directories they may come
// from (each held open meanwhile). Files are handed to the workers as the walk meets them, so
// the walk and the reading go on side by side, across directories.
constexpr size_t MostPending = 512;
static_assert((MostPending & (MostPending - 1)) == 0);
constexpr size_t MostDirectories = 64;

// The directories a run may hold open for files gathered: MostDirectories, fewer where the
// descriptor limit is low, so that the files can still be opened (one at the least).
size_t DirectoryBudget() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return MostDirectories;
  constexpr rlim_t Reserved = 32;  // the console, the output, the walk, the database
  if (limit.rlim_cur <= Reserved + 4) return 1;
  return std::min<size_t>(MostDirectories, static_cast<size_t>((limit.rlim_cur - Reserved) / 4));
}

// The record of an archive's member read apart from the walk, as one read in the walk is made.
CatalogRecord ProbeMember(std::string path, ImageType type, DetachedMember& member,
                          int64_t modified) {
  ExactFactsRecord facts;
  ByteReader& reader = member.Reader();
  if (member.Reason().empty()) ProbeExact(type, reader, facts);
  if (!member.Reason().empty()) {  // before the probe, or what its reads met
    facts = ExactFactsRecord();
    facts.Reason = member.Reason();
    facts.Size = member.Size();
  }
  return MakeRecord(std::move(path), type, facts, modified);
}

class CatalogVisitor : public TreeVisitor {
 public:
  // The files of a directory are gathered as the walk meets them and read and probed on the
  // workers of the pool, the records written here in the walk's order. The incremental
  // writer decides file by file whether a file is read at all, so there the workers only look
  // at each file's size and time, and what must be read again is read on this thread.
  CatalogVisitor(const CatalogRequestRecord& request, CatalogWriter& writer)
      : request_(request),
        writer_(writer),
        progress_(request.Format != CatalogFormat::Sqlite),
        pooled_(!writer.Incremental()),
        prefetch_(request.Jobs) {}
  ~CatalogVisitor() override { Flush(); }
  CatalogVisitor(const CatalogVisitor&) = delete;
  CatalogVisitor& operator=(const CatalogVisitor&) = delete;

  // With --archives, every file not named as an image is looked at as a possible archive.
  bool Wanted(std::string_view name) override {
    if (stopped_) return false;
    const std::optional<ImageType> type = TypeOfName(name);
    archive_ = !type && request_.Archives;
    if (archive_) return true;
    if (!type || (request_.Types & Bit(*type)) == 0) return false;
    type_ = *type;
    return true;
  }

  void Visit(const FoundFile& file) override {
    if (archive_) {
      Flush();
      return VisitArchive(file);
    }
    if (file.DirectoryFd() != ImageFile::CurrentDirectory) return Gather(type_, file);
    Flush();
    VisitFile(type_, file);
  }

  void Failed(std::string_view path, int error) override {
    Flush();
    Report(path, error);
  }

  // The walk closes the directory: the next file gathered needs a descriptor of its own.
  void Leaving() override {
    walkFd_ = -1;
    if (streaming_) TakeReady();
  }

  // Takes back every file gathered, in the order they were met; the stream ends.
  void Flush() {
    while (gathered_ > taken_) Take(prefetch_.Next());
    streaming_ = false;
    CloseDirectories();
  }

 private:
  // A file gathered for the pool: its path (host bytes), its name in its directory, the type
  // its name gives, and the record a worker made of it. One entry of a ring of MostPending,
  // indexed by the pool's tag: the calling thread fills it before the file is added and reads
  // the record only once the file is handed back, and a worker touches only the file it reads.
  struct Pending {
    std::string Path;
    int DirectoryFd = -1;
    std::string Name;
    ImageType Type = TGA;
    CatalogRecord Record;
    // An archive's member instead of a file: its bytes, and the time its record gives.
    std::unique_ptr<DetachedMember> Member;
    int64_t Modified = 0;
  };

  // A directory the gathered files are opened in, open until the last of them is taken back.
  struct HeldDirectory {
    int Fd;
    uint64_t Last;  // the number of the last file gathered from it
  };

  Pending& PendingOf(uint64_t number) { return pending_[number % MostPending]; }

  void StartStream() {
    if (streaming_) return;
    streaming_ = true;
    gathered_ = taken_ = 0;
    if (!pooled_) return prefetch_.StartStream(nullptr, nullptr, true);
    const auto probe = [this](PrefetchedFile& file, std::string&) {  // on a worker
      if (!file.Opened) return;
      Pending& found = pending_[static_cast<size_t>(file.Tag) % MostPending];
      if (found.Member != nullptr) {
        found.Record = ProbeMember(PathText(found.Path), found.Type, *found.Member, found.Modified);
        found.Member.reset();  // its buffers go here, on the worker
        return;
      }
      const int64_t modified = file.File.ModifiedNanoseconds();
      // After a failed first read the reader reads (and meets the failure) itself.
      ByteReader reader = ByteReader::FromOpenFile(std::move(file.File), file.First,
                                                   file.Error == 0 ? file.Length : 0);
      found.Record = ProbeRecord(PathText(found.Path), found.Type, reader, modified);
    };
    prefetch_.StartStream(nullptr, probe);
  }

  // One file handed back by the pool, the next in order: its record written, or (for the
  // incremental writer) its size and time asked about and the file read here if need be.
  void Take(PrefetchedFile* file) {
    if (file == nullptr) {  // cannot be while files are out; the stream is over
      taken_ = gathered_;
      return;
    }
    Pending& found = PendingOf(taken_);
    ++taken_;
    if (!stopped_) {
      if (!pooled_) {
        if (!file->Opened) {
          Report(found.Path, file->Error);
        } else {
          const FileStatusRecord status{file->Size, file->ModifiedNanoseconds};
          VisitFile(found.Type, FoundFile(found.DirectoryFd, found.Name.c_str(), found.Path),
                    &status);
        }
      } else if (!file->Opened) {  // no regular file any more: passed over, as when read here
        if (file->Error != 0) Report(found.Path, file->Error);
      } else {
        ++counts_.Files;
        ++counts_.Probed;
        if (!writer_.Write(std::move(found.Record), 0)) {
          stopped_ = true;
        } else {
          progress_.Count(counts_.Files);
        }
      }
    }
    found.Record = CatalogRecord();
    // Every file is taken from the pool, also once the writer failed, so that no worker is
    // left reading in a directory closed here.
    while (!held_.empty() && held_.front().Last < taken_ &&
           (held_.size() > 1 || walkFd_ < 0)) {
      close(held_.front().Fd);
      held_.pop_front();
    }
  }

  // Takes back the files whose workers are done, without waiting.
  void TakeReady() {
    while (gathered_ > taken_) {
      PrefetchedFile* file = prefetch_.Ready();
      if (file == nullptr) return;
      Take(file);
    }
  }

  void CloseDirectories() {
    for (const HeldDirectory& held : held_) close(held.Fd);
    held_.clear();
    walkFd_ = -1;
  }

  // A member of an archive, read on a worker as a file is: no directory of its own.
  void GatherMember(std::string path, ImageType type, int64_t modified,
                    std::unique_ptr<DetachedMember> member) {
    StartStream();
    if (gathered_ - taken_ >= MostPending) Take(prefetch_.Next());
    Pending& found = PendingOf(gathered_);
    found.Path = std::move(path);
    found.DirectoryFd = DirectoryPrefetch::NoFile;
    found.Name.clear();
    found.Type = type;
    found.Member = std::move(member);
    found.Modified = modified;
    ++gathered_;
    prefetch_.Add({DirectoryPrefetch::NoFile, std::string()});
    TakeReady();
  }

  void Gather(ImageType type, const FoundFile& file) {
    StartStream();
    if (file.DirectoryFd() != walkFd_) {  // another directory: a descriptor the run keeps
      walkFd_ = -1;
      while (held_.size() >= mostDirectories_ && gathered_ > taken_) Take(prefetch_.Next());
      int fd = fcntl(file.DirectoryFd(), F_DUPFD_CLOEXEC, 0);
      if (fd < 0 && gathered_ > taken_) {  // out of descriptors: take back what is out
        Flush();
        StartStream();
        fd = fcntl(file.DirectoryFd(), F_DUPFD_CLOEXEC, 0);
      }
      if (fd < 0) return Report(file.Path(), errno);
      held_.push_back({fd, gathered_});
      walkFd_ = file.DirectoryFd();
    }
    if (gathered_ - taken_ >= MostPending) Take(prefetch_.Next());
    Pending& found = PendingOf(gathered_);
    found.Path.assign(file.Path());
    found.DirectoryFd = held_.back().Fd;
    found.Name.assign(file.HostName());
    found.Type = type;
    held_.back().Last = gathered_;
    ++gathered_;
    prefetch_.Add({found.DirectoryFd, found.Name});
    TakeReady();
  }

  void Report(std::string_view path, int error) {
    ++counts_.Failures;
    progress_.Clear();
    ShowError("cannot read \"" + MessagePath(path) + "\": " + SystemReason(error) + ".");
  }

 public:
  // False once the writer failed: nothing more is written then.
  bool Stopped() const { return stopped_; }
  CountsRecord& Counts() { return counts_; }
  Progress& ProgressLine() { return progress_; }

 private:
  // The per-file step: one file found by the walk, of the type its name gives.
  // known, when given, is the file's size and time as a worker found them.
  void VisitFile(ImageType type, const FoundFile& file, const FileStatusRecord* known = nullptr) {
    std::string path = PathText(file.Path());
    int64_t probed = 0;
    if (writer_.Incremental()) {
      FileStatusRecord status;
      const int error = known != nullptr ? 0 : file.Status(status);
      if (error != 0) return Failed(file.Path(), error);
      if (known != nullptr) status = *known;
      if (writer_.Current(path, status.Size, status.ModifiedNanoseconds)) {
        ++counts_.Files;
        ++counts_.Unchanged;
        return progress_.Count(counts_.Files);
      }
      probed = RealTimeNanoseconds();
    }
    ImageFile image;
    const int error = file.Open(image);
    if (error == ImageFile::NotRegular) return;  // changed into something else meanwhile
    if (error != 0) return Report(file.Path(), error);
    ++counts_.Files;
    ++counts_.Probed;
    const int64_t modified = image.ModifiedNanoseconds();
    const uint8_t none = 0;
    ByteReader reader = ByteReader::FromOpenFile(std::move(image), &none, 0);
    if (!writer_.Write(ProbeRecord(std::move(path), type, reader, modified), probed)) {
      stopped_ = true;
      return;
    }
    progress_.Count(counts_.Files);
  }

  // A file that may be an archive: its members as the files of a directory; nothing at all
  // when its content is no archive.
  void VisitArchive(const FoundFile& file) {
    ImageFile image;
    const int error = file.Open(image);
    if (error == ImageFile::NotRegular) return;
    if (error != 0) return Failed(file.Path(), error);
    const int64_t modified = image.ModifiedNanoseconds();
    ImageFileSource source(image);
    WalkArchive(source, file.Path(),
                [&](ArchiveMember& member) { return VisitMember(member, modified); });
    Flush();  // every member read before the archive closes
  }

  // One member of an archive, or the failure of one: true when it was taken as an image (or
  // is of a type not chosen), false to let the walk enter it when it is an archive.
  bool VisitMember(ArchiveMember& member, int64_t archiveModified) {
    if (stopped_) return true;
    if (member.ArchiveFailure()) {
      Flush();  // the members before the failure come first
      ++counts_.Failures;
      progress_.Clear();
      ShowError("cannot read \"" + MessagePath(member.Path()) +
                "\": " + std::string(member.Reason()) + ".");
      return true;
    }
    const std::optional<ImageType> type = TypeOfName(member.Name());
    if (!type) {
      Flush();  // entered when it is an archive: its members come after those before it
      return false;
    }
    if ((request_.Types & Bit(*type)) == 0) return true;
    const int64_t modified =
        member.ModifiedNanoseconds() != 0 ? member.ModifiedNanoseconds() : archiveModified;
    if (pooled_) {
      if (std::unique_ptr<DetachedMember> detached = member.Detach()) {
        GatherMember(member.Path(), *type, modified, std::move(detached));
        return true;
      }
      Flush();  // read here: the members gathered before it go first
    }
    std::string path = PathText(member.Path());
    ++counts_.Files;
    int64_t probed = 0;
    if (writer_.Incremental()) {
      if (writer_.Current(path, member.Size(), modified)) {
        ++counts_.Unchanged;
        progress_.Count(counts_.Files);
        return true;
      }
      probed = RealTimeNanoseconds();
    }
    ++counts_.Probed;
    ExactFactsRecord facts;
    if (member.Reason().empty()) ProbeExact(*type, member.Reader(), facts);
    if (!member.Reason().empty()) {  // before the probe, or what its reads met
      facts = ExactFactsRecord();
      facts.Reason = member.Reason();
      facts.Size = member.Size();
    }
    if (!writer_.Write(MakeRecord(std::move(path), *type, facts, modified), probed)) {
      stopped_ = true;
      return true;
    }
    progress_.Count(counts_.Files);
    return true;
  }

  const CatalogRequestRecord& request_;
  CatalogWriter& writer_;
  CountsRecord counts_;
  Progress progress_;
  ImageType type_ = TGA;  // the type Wanted found for the entry at hand
  bool archive_ = false;  // Wanted took the entry at hand as a possible archive
  bool stopped_ = false;
  bool pooled_;
  // The files out with the pool: numbered in the order gathered, [taken_, gathered_) still
  // out; their directories, and the ring of their paths and records (one entry each, so no
  // two workers write the same).
  const size_t mostDirectories_ = DirectoryBudget();
  int walkFd_ = -1;  // the walk's descriptor of the directory gathered from last
  std::deque<HeldDirectory> held_;
  std::vector<Pending> pending_ = std::vector<Pending>(MostPending);
  bool streaming_ = false;
  uint64_t gathered_ = 0;
  uint64_t taken_ = 0;
  DirectoryPrefetch prefetch_;  // last: its workers stop before what they write is gone
};

}  // namespace

int RunCatalog(const CatalogRequestRecord& request) {
  if (request.Paths.empty()) {
    ShowError("the catalogue needs at least one PATH; qel --help for help.");
    return 2;
  }
  if (request.Archives) SettleTimeZone();  // before the workers start
  ByteSink out(1);
  std::unique_ptr<CatalogWriter> writer;
  switch (request.Format) {
    case CatalogFormat::Json:
      writer = MakeJsonWriter(out);
      break;
    case CatalogFormat::Csv:
      writer = MakeCsvWriter(out);
      break;
    case CatalogFormat::Sqlite:
      writer = MakeSqliteWriter(request.SqliteFile);
      break;
  }
  RunRecord run;
  for (const std::string& path : request.Paths) run.Paths.push_back(PathText(path));
  run.Roots = request.Paths;
  run.Types = request.Types;
  run.Recursive = request.Recursive;
  run.StartNanoseconds = RealTimeNanoseconds();
  if (!writer->Begin(run)) {
    ShowError(writer->Error());
    return 1;
  }
  CatalogVisitor visitor(request, *writer);
  for (const std::string& path : request.Paths) {
    if (visitor.Stopped()) break;
    WalkTree(path, request.Recursive, visitor);
    visitor.Flush();
  }
  visitor.ProgressLine().Clear();
  CountsRecord& counts = visitor.Counts();
  counts.WalkFinished = !visitor.Stopped();
  const bool finished = !visitor.Stopped() && writer->Finish(counts);
  if (!finished) {
    ShowError(writer->Error());
    return 1;
  }
  const std::string summary = writer->Summary();
  if (!summary.empty()) ShowError(summary);
  return counts.Failures == 0 ? 0 : 1;
}

}  // namespace qel
