// The catalogue command: walks every path, probes each chosen file once and hands its record
// to the writer of the format asked for.
#include "catalog/catalog.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "catalog/record.h"
#include "catalog/sha256.h"
#include "catalog/writer.h"
#include "exact/exact.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/host_paths.h"
#include "platform/interrupt.h"
#include "platform/prefetch.h"
#include "platform/tree_walk.h"
#include "probe/byte_reader.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

// True for a name that archives and disc images commonly have, for the note on what a run
// without --archives passed over (the content alone decides what --archives enters).
bool NamedAsArchive(std::string_view name) {
  constexpr std::string_view Endings[] = {".zip", ".7z",  ".rar", ".lzh", ".lha", ".arj", ".cab",
                                          ".tar", ".tgz", ".iso", ".gz",  ".bz2", ".xz"};
  for (const std::string_view ending : Endings) {
    if (name.size() <= ending.size()) continue;
    const std::string_view tail = name.substr(name.size() - ending.size());
    bool same = true;
    for (size_t i = 0; i < ending.size(); ++i) same = same && LowerChar(tail[i]) == ending[i];
    if (same) return true;
  }
  return false;
}

// "1 subdirectory", "2 subdirectories": a count and its noun.
std::string Counted(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The SHA-256 of the open file, for --hash: none when it cannot be read to its end.
std::string FileSha256(ImageFile& file) {
  ImageFileSource source(file);
  return Sha256Hex(source).value_or("");
}

// The progress row: files done and files per second, redrawn at most ten times a second.
class Progress {
 public:
  Progress() : start_(ProgressShown() ? MonotonicNanoseconds() : 0) {}

  void Count(uint64_t files) {
    if (!ProgressShown()) return;
    const int64_t now = MonotonicNanoseconds();
    if (now - last_ < Interval) return;
    last_ = now;
    const double seconds = static_cast<double>(now - start_) / 1e9;
    std::string line;
    AppendNumber(files, line);
    line += " files, ";
    AppendNumber(static_cast<uint64_t>(seconds > 0 ? static_cast<double>(files) / seconds : 0),
                 line);
    line += " files per second";
    ShowProgress(line);
  }

 private:
  static constexpr int64_t Interval = 100000000;  // 0.1 s
  int64_t start_;
  int64_t last_ = -Interval;
};

// Files gathered at most before they are taken back in order, so that memory stays flat (a
// power of two: the ring of them is indexed by the pool's tag), and directories they may come
// from (each held open meanwhile). Files are handed to the workers as the walk meets them, so
// the walk and the reading go on side by side, across directories.
constexpr size_t MostPending = 512;
static_assert((MostPending & (MostPending - 1)) == 0);
constexpr size_t MostDirectories = 64;

// The directories the gathered files may hold open: MostDirectories, fewer where the
// descriptor budget is low (a quarter of it, the pool holding at most half), one at the least.
size_t DirectoryBudget() { return std::clamp<size_t>(DescriptorBudget() / 4, 1, MostDirectories); }

// The record of an archive's member read apart from the walk, as one read in the walk is made
// (a member to hash, or to be told by its content, is read in the walk).
CatalogRecord ProbeMember(std::string path, Format type, DetachedMember& member, int64_t modified) {
  ExactFactsRecord facts;
  ByteReader& reader = member.Reader();
  if (member.Reason().empty()) ProbeExactByContent(type, reader, facts);
  if (!member.Reason().empty()) {  // before the probe, or what its reads met
    facts = ExactFactsRecord();
    facts.Reason = member.Reason();
    facts.Size = member.Size();
  }
  return MakeRecord(std::move(path), type, facts, modified);
}

class CatalogVisitor : public TreeVisitor {
 public:
  // The files of a directory are handed to the workers of the pool as the walk meets them and
  // read and probed there, the records written here in the walk's order. The incremental
  // writer decides file by file whether a file is read at all, so there the workers only look
  // at each file's size and time, and what must be read again is read on this thread.
  CatalogVisitor(const CatalogRequestRecord& request, CatalogWriter& writer, CatalogIndex* index)
      : request_(request),
        writer_(writer),
        index_(index),
        pooled_(index == nullptr),
        prefetch_(request.Jobs) {}
  ~CatalogVisitor() override { Flush(); }
  CatalogVisitor(const CatalogVisitor&) = delete;
  CatalogVisitor& operator=(const CatalogVisitor&) = delete;

  // With --archives, every file not named as an image is looked at as a possible archive, and
  // so is one of an extension that disc images share (".img"); with --by-content every file is
  // wanted and its content decides.
  bool Wanted(std::string_view name) override {
    if (Stopped()) return false;
    type_ = FormatOfName(name);
    archive_ = request_.Archives && (!type_ || (FormatBit(*type_) & SharedWithDiscImages) != 0);
    if (archive_) return true;
    if (!type_ && NamedAsArchive(name)) ++archivesNotEntered_;
    if (request_.ByContent) return true;
    return type_ && (request_.Types & FormatBit(*type_)) != 0;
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

  void NotEntered(std::string_view) override { ++notEntered_; }

  // The path given of the walk to come, and how the records spell it: as given, or (for the
  // database) its canonical absolute path, so that one file has one row however it is named.
  void SetRoot(const std::string& given, const std::string& spelled) {
    given_ = given;
    spelled_ = spelled;
  }

  // The host path of the walk's path as the records spell it: the spelled root and what the
  // walk added to the given one.
  std::string Spelled(std::string_view walked) const {
    if (spelled_ == given_ || walked.substr(0, given_.size()) != given_) return std::string(walked);
    std::string_view rest = walked.substr(given_.size());
    std::string path = spelled_;
    if (!rest.empty() && rest[0] == '/' && !path.empty() && path.back() == '/')
      rest.remove_prefix(1);
    else if (!rest.empty() && rest[0] != '/' && (path.empty() || path.back() != '/'))
      path += '/';
    path += rest;
    return path;
  }
  std::string SpelledText(std::string_view walked) const { return PathText(Spelled(walked)); }

  // The note on what the run met and did not enter, for stderr; empty when nothing.
  std::vector<std::string> Notes() const {
    std::vector<std::string> notes;
    if (notEntered_ > 0)
      notes.push_back(Counted(notEntered_, "subdirectory was", "subdirectories were") +
                      " not entered; --recursive enters them.");
    if (archivesNotEntered_ > 0)
      notes.push_back(Counted(archivesNotEntered_, "file named as an archive was",
                              "files named as archives were") +
                      " not looked into; --archives enters them.");
    return notes;
  }

  // Takes back every file gathered, in the order they were met; the stream ends.
  void Flush() {
    while (gathered_ > taken_) Take(prefetch_.Next());
    streaming_ = false;
    held_.clear();
    walkFd_ = -1;
  }

 private:
  // A file gathered for the pool: its path (host bytes), its name in its directory, the format
  // its name gives, and the record a worker made of it (none: by content, of no format
  // chosen). One entry of a ring of MostPending, indexed by the pool's tag: the calling thread
  // fills it before the file is added and reads the record only once the file is handed
  // back, and a worker touches only the file it reads.
  struct Pending {
    std::string Path;
    int DirectoryFd = -1;
    std::string Name;
    std::optional<Format> Type;
    std::optional<CatalogRecord> Record;
    int ReadError = 0;  // the errno of a read of it that the system failed, or 0
    // An archive's member instead of a file: its bytes, and the time its record gives.
    std::unique_ptr<DetachedMember> Member;
    int64_t Modified = 0;
  };

  // A directory the gathered files are opened in, open until the last of them is taken back.
  struct HeldDirectory {
    UniqueFd Fd;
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
      found.ReadError = 0;
      found.Record.reset();
      if (found.Member != nullptr) {
        found.Record = ProbeMember(found.Path, *found.Type, *found.Member, found.Modified);
        found.Member.reset();  // its buffers go here, on the worker
        return;
      }
      const int64_t modified = file.File.ModifiedNanoseconds();
      std::string sha256 = request_.Hash ? FileSha256(file.File) : std::string();
      // After a failed first read the reader reads (and meets the failure) itself.
      ByteReader reader = ByteReader::FromOpenFile(std::move(file.File), file.First,
                                                   file.Error == 0 ? file.Length : 0);
      const std::optional<Format> format =
          ChosenFormat(found.Type, request_.ByContent, request_.Types, reader);
      if (format) {
        found.Record = ProbeRecord(SpelledText(found.Path), *format, reader, modified);
        found.Record->Sha256 = std::move(sha256);
      }
      found.ReadError = reader.Error();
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
    // Every file is taken from the pool, also once the run stopped, so that no worker is left
    // reading in a directory closed here.
    if (!Stopped()) {
      if (!pooled_) {
        if (!file->Opened) {
          Report(found.Path, file->Error);
        } else {
          const FileStatusRecord status{file->Size, file->ModifiedNanoseconds,
                                        file->ChangedNanoseconds, file->Inode, file->Device};
          VisitFile(found.Type, FoundFile(found.DirectoryFd, found.Name.c_str(), found.Path),
                    &status);
        }
      } else if (!file->Opened) {  // no regular file any more: passed over, as when read here
        if (file->Error != 0) Report(found.Path, file->Error);
      } else if (found.ReadError != 0) {  // a read the system failed is no fact of the file
        Report(found.Path, found.ReadError);
      } else if (found.Record) {  // none: by content, of no format chosen
        if (found.DirectoryFd == DirectoryPrefetch::NoFile) found.Record->Archive = archivePath_;
        Record(*found.Record);
      }
    }
    found.Record.reset();
    while (!held_.empty() && held_.front().Last < taken_ && (held_.size() > 1 || walkFd_ < 0))
      held_.pop_front();
  }

  // Takes back the files whose workers are done, without waiting.
  void TakeReady() {
    while (gathered_ > taken_) {
      PrefetchedFile* file = prefetch_.Ready();
      if (file == nullptr) return;
      Take(file);
    }
  }

  // A member of an archive, read on a worker as a file is: no directory of its own. path is
  // its path text.
  void GatherMember(std::string path, Format type, int64_t modified,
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

  void Gather(std::optional<Format> type, const FoundFile& file) {
    StartStream();
    if (file.DirectoryFd() != walkFd_) {  // another directory: a descriptor the run keeps
      walkFd_ = -1;
      while (held_.size() >= mostDirectories_ && gathered_ > taken_) Take(prefetch_.Next());
      UniqueFd fd = DuplicateFd(file.DirectoryFd());
      if (!fd.Valid() && gathered_ > taken_) {  // out of descriptors: take back what is out
        Flush();
        StartStream();
        fd = DuplicateFd(file.DirectoryFd());
      }
      if (!fd.Valid()) return Report(file.Path(), errno);
      held_.push_back({std::move(fd), gathered_});
      walkFd_ = file.DirectoryFd();
    }
    if (gathered_ - taken_ >= MostPending) Take(prefetch_.Next());
    Pending& found = PendingOf(gathered_);
    found.Path.assign(file.Path());
    found.DirectoryFd = held_.back().Fd.Get();
    found.Name.assign(file.HostName());
    found.Type = type;
    found.Member.reset();
    held_.back().Last = gathered_;
    ++gathered_;
    prefetch_.Add({found.DirectoryFd, found.Name});
    TakeReady();
  }

  void Report(std::string_view path, int error) {
    ++counts_.Failures;
    counts_.NotLookedAt.push_back(SpelledText(path));
    ShowMessage("cannot read \"" + PathText(path) + "\": " + SystemReason(error) + ".");
  }

 public:
  // True once the writer failed or an interrupt came: nothing more is read or written then,
  // and the walk ends.
  bool Stopped() const override { return stopped_ || Interrupted(); }
  // True once the writer failed.
  bool WriterFailed() const { return stopped_; }
  CountsRecord& Counts() { return counts_; }

 private:
  // The per-file step: one file found by the walk, of the type its name gives.
  // known, when given, is the file's size and time as a worker found them.
  // named is the format the name gives; with --by-content the content may give another, and
  // a file that is of no chosen format either way is passed over.
  void VisitFile(std::optional<Format> named, const FoundFile& file,
                 const FileStatusRecord* known = nullptr) {
    std::string path = SpelledText(file.Path());
    if (index_ != nullptr) {
      FileStatusRecord status;
      const int error = known != nullptr ? 0 : file.Status(status);
      if (error != 0) return Failed(file.Path(), error);
      if (known != nullptr) status = *known;
      if (Unchanged(path, status)) return;
    }
    ImageFile image;
    const int error = file.Open(image);
    if (error == ImageFile::NotRegular) return;  // changed into something else meanwhile
    if (error != 0) return Report(file.Path(), error);
    const int64_t modified = image.ModifiedNanoseconds();
    std::string sha256 = request_.Hash ? FileSha256(image) : std::string();
    const uint8_t none = 0;
    ByteReader reader = ByteReader::FromOpenFile(std::move(image), &none, 0);
    const std::optional<Format> type =
        ChosenFormat(named, request_.ByContent, request_.Types, reader);
    if (reader.Error() != 0) return Report(file.Path(), reader.Error());
    if (!type) return;
    CatalogRecord record = ProbeRecord(std::move(path), *type, reader, modified);
    if (reader.Error() != 0) return Report(file.Path(), reader.Error());
    record.Sha256 = std::move(sha256);
    Record(record);
  }

  // The steps every source shares (a file of the walk, a member of an archive, a file the
  // pool read). True when the index holds path as it is (or as it was before a rename or
  // move): counted as unchanged or moved, not read. Otherwise the moment just before the read
  // and the file's status are noted for the index.
  bool Unchanged(const std::string& path, const FileStatusRecord& status) {
    if (index_ == nullptr) return false;
    const CatalogIndex::Currency currency = index_->Current(path, status);
    if (currency != CatalogIndex::Currency::Read) {
      ++counts_.Files;
      ++(currency == CatalogIndex::Currency::Moved ? counts_.Moved : counts_.Unchanged);
      progress_.Count(counts_.Files);
      return true;
    }
    index_->Probing(RealTimeNanoseconds(), status);
    return false;
  }

  // The record of a file read: counted and written; a failed output stops the run.
  void Record(const CatalogRecord& record) {
    ++counts_.Files;
    ++counts_.Probed;
    if (!writer_.Write(record)) {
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
    // Member paths are made as path texts, level by level, so that "!/" in them is always
    // an archive's boundary.
    const std::string archive = SpelledText(file.Path());
    archivePath_ = archive;
    const bool walked = WalkArchive(
        source, archive,
        [&](ArchiveMember& member) { return VisitMember(member, archive, modified); }, {}, nullptr,
        PathText);
    Flush();  // every member read before the archive closes
    // What the disk could not give is a failure of the system, not damage of the archive.
    if (image.Error() != 0) return Report(file.Path(), image.Error());
    // No archive: a picture of a name disc images share, or of the format its content gives.
    if (!walked && (type_ || request_.ByContent)) VisitFile(type_, file);
  }

  // One member of an archive, or the failure of one: true when it was taken as an image (or
  // is of a type not chosen), false to let the walk enter it when it is an archive.
  // archive is the path text of the file on disk that holds it.
  bool VisitMember(ArchiveMember& member, const std::string& archive, int64_t archiveModified) {
    if (Stopped()) {  // the output failed, or an interrupt: nothing more of the archive is read
      member.EndWalk();
      return true;
    }
    if (member.ArchiveFailure()) {
      Flush();  // the members before the failure come first
      return VisitDamaged(member, archive, archiveModified);
    }
    const std::optional<Format> named = FormatOfName(member.Name());
    std::optional<Format> type = named;
    if (request_.ByContent && member.Reason().empty())
      type = ChosenFormat(named, true, AllFormats, member.Reader());
    if (!type) {
      Flush();  // entered when it is an archive: its members come after those before it
      return false;
    }
    if ((request_.Types & FormatBit(*type)) == 0) return true;
    const int64_t modified =
        member.ModifiedNanoseconds() != 0 ? member.ModifiedNanoseconds() : archiveModified;
    if (pooled_ && !request_.Hash) {  // by content the reader was made here: it stays here
      if (std::unique_ptr<DetachedMember> detached = member.Detach()) {
        GatherMember(member.Path(), *type, modified, std::move(detached));
        return true;
      }
    }
    Flush();  // read here: the members gathered before it go first
    std::string path = member.Path();
    if (Unchanged(path, FileStatusRecord{member.Size(), modified})) return true;
    ExactFactsRecord facts;
    if (member.Reason().empty()) ProbeExactByContent(*type, member.Reader(), facts);
    if (!member.Reason().empty()) {  // before the probe, or what its reads met
      facts = ExactFactsRecord();
      facts.Reason = member.Reason();
      facts.Size = member.Size();
    }
    CatalogRecord record = MakeRecord(std::move(path), *type, facts, modified);
    record.Archive = archive;
    if (request_.Hash && member.Reason().empty())
      record.Sha256 = Sha256Hex(member.Content()).value_or("");
    Record(record);
    if (Stopped()) member.EndWalk();
    return true;
  }

  // An archive that could not be read whole: a record of its own, and nothing under it counts
  // as vanished. archive is the path text of the file on disk (the archive itself, or the
  // one that holds it).
  bool VisitDamaged(ArchiveMember& failure, const std::string& archive, int64_t modified) {
    CatalogRecord record;
    record.Path = failure.Path();
    record.OfArchive = true;
    record.ContentType = failure.Format();
    record.Reason = FileText(failure.Reason());
    record.Size = failure.Size();
    record.Members = failure.MembersRead();
    record.ModifiedNanoseconds = modified;
    if (failure.Path() != archive) record.Archive = archive;
    counts_.NotLookedAt.push_back(failure.Path());
    if (index_ != nullptr) index_->Probing(RealTimeNanoseconds(), FileStatusRecord{});
    if (!writer_.Write(record)) stopped_ = true;
    return true;
  }

  const CatalogRequestRecord& request_;
  CatalogWriter& writer_;
  CatalogIndex* index_;  // the database's, or null: every file is read
  CountsRecord counts_;
  Progress progress_;           // made after MessagesStart
  std::optional<Format> type_;  // the format the name of the entry at hand gives
  bool archive_ = false;        // Wanted took the entry at hand as a possible archive
  bool stopped_ = false;
  std::string given_, spelled_;      // the path of the walk at hand, as given and as spelled
  uint64_t notEntered_ = 0;          // subdirectories met, not entered
  uint64_t archivesNotEntered_ = 0;  // files named as archives met without --archives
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
  std::string archivePath_;     // the path text of the archive on disk being walked
  DirectoryPrefetch prefetch_;  // last: its workers stop before what they write is gone
};

}  // namespace

int RunCatalog(const CatalogRequestRecord& request) {
  MessagesStart(request.Format != CatalogFormat::Sqlite);
  if (request.Paths.empty()) {
    ShowMessage("the catalogue needs at least one PATH; qel --help for help.");
    return 2;
  }
  ByteSink out(1);
  std::unique_ptr<CatalogWriter> writer;
  CatalogIndex* index = nullptr;
  switch (request.Format) {
    case CatalogFormat::Json:
      writer = MakeJsonWriter(out);
      break;
    case CatalogFormat::Csv:
      writer = MakeCsvWriter(out);
      break;
    case CatalogFormat::Sqlite: {
      std::unique_ptr<IndexedWriter> database = MakeSqliteWriter(request.SqliteFile);
      index = database.get();
      writer = std::move(database);
      break;
    }
  }
  // The database keys its rows by the canonical absolute path, so that "coll", "./coll" and
  // "$PWD/coll/" are one set of rows; JSON and CSV keep the paths as given, as find does.
  std::vector<std::string> spelled;
  for (const std::string& path : request.Paths) {
    std::string canonical;
    if (request.Format == CatalogFormat::Sqlite) canonical = CanonicalPath(path);
    spelled.push_back(canonical.empty() ? path : canonical);
  }
  RunRecord run;
  for (size_t i = 0; i < request.Paths.size(); ++i) {
    run.Paths.push_back(PathText(spelled[i]));
    run.Given.push_back(PathText(request.Paths[i]));
  }
  run.Types = request.Types;
  run.Recursive = request.Recursive;
  run.Archives = request.Archives;
  run.Hash = request.Hash;
  run.Jobs = request.Jobs;
  run.StartNanoseconds = RealTimeNanoseconds();
  if (!writer->Begin(run)) {
    ShowMessage(writer->Error());
    return 1;
  }
  // From here an interrupt stops the run between two files; what was done is kept.
  CatchInterrupts();
  CatalogVisitor visitor(request, *writer, index);
  for (size_t i = 0; i < request.Paths.size(); ++i) {
    if (visitor.Stopped()) break;
    visitor.SetRoot(request.Paths[i], spelled[i]);
    WalkTree(request.Paths[i], request.Recursive, visitor);
    visitor.Flush();
  }
  ClearProgress();
  CountsRecord& counts = visitor.Counts();
  const int signal = InterruptSignal();
  counts.Interrupted = signal != 0;
  counts.WalkFinished = !visitor.Stopped();
  if (visitor.WriterFailed() || !writer->Finish(counts)) {
    if (writer->OutputClosed()) return signal != 0 ? 128 + signal : 0;  // the reader has gone
    ShowMessage(writer->Error());
    return 1;
  }
  for (const std::string& note : visitor.Notes()) ShowMessage(note);
  const std::string summary = writer->Summary();
  if (!summary.empty()) ShowMessage(summary);
  if (signal != 0) {
    ShowMessage("run interrupted.");
    return 128 + signal;
  }
  return counts.Failures == 0 ? 0 : 1;
}

}  // namespace qel
