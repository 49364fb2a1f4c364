// The walk of one level of nesting, internal to the archive module: an archive read through
// the library, or a disk image read through the disk image module, each entering the
// members that are archives or disk images themselves one level deeper.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "archive/archive.h"
#include "diskimage/diskimage.h"

namespace qel {

// One walk from its outermost archive or disk image down: the visitor, the bounds, the
// decompression budget they share, and whether a visitor ended it.
struct WalkRecord {
  const ArchiveVisitor& Visit;
  const ArchiveLimitsRecord& Limits;
  DecompressionBudget& Budget;
  MemberNameText NameText = nullptr;  // how member names are written into paths
  bool Ended = false;
  // The outermost source, safe to read from several threads: only its own members may be
  // detached from the walk.
  const ByteSource* Outermost = nullptr;
};

// Reads source at that depth as whatever archive or disk image its content is; false, with
// nothing visited, when it is none.
bool WalkAnyLevel(ByteSource& source, std::string_view path, WalkRecord& walk, int depth);

// The files of a disk image of that kind as members. With known, a file whose data starts at
// one of those offsets of the image is passed over (it was visited from the ISO 9660 side of
// a hybrid disc). False when the content proves to be no disk image after all.
// A spent budget ends the walk as it ends an archive's.
bool WalkDiskLevel(ByteSource& source, DiskImageKind kind, std::string_view path, WalkRecord& walk,
                   int depth, const std::unordered_set<uint64_t>* known = nullptr);

}  // namespace qel
