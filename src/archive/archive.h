// An archive or disc image read in place as a directory: its regular members in archive order,
// each one a bounded window that a ByteReader reads. Archives inside archives are entered too,
// three levels deep. Nothing is written into an archive and nothing is extracted to disk.
//
// A member's bytes come through a window over the library's stream: only as much is
// decompressed as the highest byte read so far, the first HeadBytes and the last WindowBytes
// streamed are kept, and a read further back opens the archive again and streams anew (at most
// MaxRestreams times a member). A stored member of a ZIP, tar, ISO 9660 or LHA archive is
// read at its offset in the archive, with no streaming at all. A hard link (of a tar, a Rock
// Ridge disc image) is read as the member it links to, found among the members before it; a
// symbolic link is no member.
//
// Besides the bounds of each member, one archive has one budget for all it decompresses, its
// members and the archives inside it together: past it, the rest of the archive is passed
// over with a reason.
//
// A member of the archive itself (not of an archive inside it) may be detached from the walk
// and read on another thread while the walk goes on: a stored one as a range of the archive,
// a compressed ZIP member through a library handle of its own that starts at the member's
// local header (charged to the budget by its declared size when it is detached). Members of a
// compressed stream or a solid block (tar.gz, 7z, RAR, CAB) and of archives inside archives
// are read from the walk's one stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "probe/byte_reader.h"

namespace qel {

// Bytes of a member kept from its start, and of the stretch streamed last.
constexpr size_t HeadBytes = 64 * 1024;
constexpr size_t WindowBytes = 256 * 1024;
// Fresh streams from the member's start that backward reads may cost one member.
constexpr int MaxRestreams = 4;

// The bounds of one walk; tests make them small.
struct ArchiveLimitsRecord {
  // An archive is level 1, an archive inside it level 2; deeper than this is not entered.
  int MaxDepth = 3;
  // Decompressed bytes at most for a member probed as an image, and for a member entered as an
  // archive; a read that needs more gives the member a reason instead of a record.
  uint64_t MemberStream = 64ull * 1024 * 1024;
  uint64_t NestedStream = 1024ull * 1024 * 1024;
  // Decompressed bytes at most to pass over one member of a compressed stream or a solid
  // block (tar.gz, 7z, RAR, CAB), where passing over means decompressing; more ends the walk
  // of that archive with a reason.
  uint64_t PassOver = 1024ull * 1024 * 1024;
  // Decompressed bytes at most for one archive in all, members, passing over and nested
  // archives together: BudgetFactor times the larger of the archive's size and BudgetFloor
  // (1 GiB for an archive up to 64 MiB). Real files compress by less than that factor, so
  // a disc image or a tar.gz of them stays within it; a bomb does not.
  uint64_t BudgetFactor = 16;
  uint64_t BudgetFloor = 64ull * 1024 * 1024;
};

// What one archive may still decompress: made once for an outermost archive (or a disc
// image) and spent by everything read inside it. Used from one thread.
class DecompressionBudget {
 public:
  // A budget of bytes.
  explicit DecompressionBudget(uint64_t bytes) : limit_(bytes) {}
  // The budget of an archive of that size under limits (BudgetFactor, BudgetFloor).
  static DecompressionBudget ForArchive(uint64_t archiveSize, const ArchiveLimitsRecord& limits);
  // Counts bytes decompressed; false once more than the budget has been spent.
  bool Spend(uint64_t bytes) {
    spent_ = bytes > UINT64_MAX - spent_ ? UINT64_MAX : spent_ + bytes;
    return !Spent();
  }
  bool Spent() const { return spent_ > limit_; }
  uint64_t Limit() const { return limit_; }
  // The reason given once it is spent: more than Limit() bytes decompressed in all.
  std::string Reason() const;

 private:
  uint64_t limit_;
  uint64_t spent_ = 0;
};

// A member's bytes apart from the walk: made on the walk's thread, then read and dropped on any
// one thread, while the walk goes on and after it has moved past the member (not after the
// walk's source is gone). It reads the walk's source only through ReadAt.
class DetachedMember {
 public:
  virtual ~DetachedMember() = default;
  // A reader over the member's bytes, positioned at 0.
  virtual ByteReader& Reader() = 0;
  // Why the member cannot be read; empty when all is well. Reads can set it: test it after
  // probing, as for ArchiveMember.
  virtual std::string_view Reason() const = 0;
  // The member's size as its archive declares it.
  virtual uint64_t Size() const = 0;
};

// A file of the archive's content, or a failure of the archive itself, as the walk hands it over.
class ArchiveMember {
 public:
  virtual ~ArchiveMember() = default;
  // The archive's path, "!/", the member's own path; nested: one "!/" a level
  // ("CD.ISO!/PICS.ZIP!/A.PCX"). For a failure of an archive: that archive's path.
  virtual const std::string& Path() const = 0;
  // The member's own path inside its archive, as stored (host bytes, not checked).
  virtual std::string_view Name() const = 0;
  // The member's size as its archive declares it; for a failure: the archive's size.
  virtual uint64_t Size() const = 0;
  // The member's time as its archive gives it, nanoseconds since 1970 UTC; 0 when none.
  virtual int64_t ModifiedNanoseconds() const = 0;
  // True when this stands for an archive that could not be read whole, not a member: it broke
  // off, or a member's bytes could not be read (encrypted, an unknown method, damaged). Given
  // after the members that were read.
  virtual bool ArchiveFailure() const = 0;
  // For a failure: the archive's format by its content ("ZIP", "7Z", "RAR", "LHA", "TAR",
  // "CAB", "ISO"; empty when not told), and how many of its members were read without one.
  virtual std::string_view Format() const = 0;
  virtual uint64_t MembersRead() const = 0;
  // A reader over the member's bytes, positioned at 0; valid until the visit returns.
  // REQUIRES: Reason() was empty before the first call.
  virtual ByteReader& Reader() = 0;
  // The member's bytes as a source, to read it whole (its hash), after the probe's reads.
  // REQUIRES: Reason() was empty.
  virtual ByteSource& Content() = 0;
  // Why the member (or archive) cannot be read; empty when all is well. A probe's reads can set
  // it (an end past the stream limit, data shorter than declared): test it after probing.
  virtual std::string_view Reason() const = 0;
  // The member's bytes as a DetachedMember, when they can be read apart from the walk's stream
  // (see above); nullptr when not, and then Reader() reads them here. Only before Reader().
  virtual std::unique_ptr<DetachedMember> Detach() { return nullptr; }
  // Ends the walk once this visit returns: no further member or failure is visited, in this
  // archive or the ones around it (the output failed).
  virtual void EndWalk() = 0;
};

// Called once for every regular member and every archive failure, in archive order. Returns
// true when it took the member (as an image); a member not taken is entered when its content
// is an archive.
using ArchiveVisitor = std::function<bool(ArchiveMember& member)>;

// How a member's own path (as MemberPathText gives it) is written after "!/" in Path(); none:
// as it is.
using MemberNameText = std::string (*)(std::string_view memberPath);

// Reads source as an archive and visits its members, archives inside it included; path is the
// archive's own path. False, with nothing visited, when the content is no archive or disc
// image the program reads (the name is not looked at). A damaged archive gives the members up
// to the damage and then one failure; so does one whose budget is spent. budget: what it may
// decompress, shared with what holds it (a disc image); nullptr: ForArchive(source.Size()).
// An archive met with its budget spent gives its failure at once. Detached members read
// source from other threads: its ReadAt must be safe to call from several threads at once
// (an ImageFileSource is).
bool WalkArchive(ByteSource& source, std::string_view path, const ArchiveVisitor& visit,
                 const ArchiveLimitsRecord& limits = {}, DecompressionBudget* budget = nullptr,
                 MemberNameText nameText = nullptr);

// The member path shown after "!/": leading "/" and "./" dropped, empty and "." components
// dropped. Anything else, ".." and control bytes included, is kept: nothing is opened by it.
std::string MemberPathText(std::string_view stored);

}  // namespace qel
