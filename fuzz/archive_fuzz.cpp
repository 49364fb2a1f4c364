// libFuzzer target of the archive path: any bytes as an archive, a member named as one of the
// types probed through its window as that type; of the others every second is probed as TIFF
// (whose reads jump) and the rest are entered as archives; every other image member is
// detached from the walk and read apart from it. Checks that every path keeps its
// archive's prefix; the sanitizers catch the rest. The library's own faults are not ours, but
// the window, the callbacks and the bounds are.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/archive.h"
#include "memory_source.h"
#include "probe/formats.h"
#include "probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::MemorySource source(data, size);
  qel::ArchiveLimitsRecord limits;  // small, so that one input stays quick
  limits.MemberStream = 1 << 20;
  limits.NestedStream = 4 << 20;
  limits.PassOver = 4 << 20;
  limits.BudgetFloor = 1 << 20;  // 16 MiB decompressed at most for one input
  int members = 0;
  qel::WalkArchive(
      source, "F",
      [&](qel::ArchiveMember& member) {
        if (member.Path().compare(0, 1, "F") != 0) std::abort();
        if (member.ArchiveFailure() || !member.Reason().empty()) return true;
        const std::optional<qel::ImageType> type = qel::TypeOfName(member.Name(), false);
        if (!type && ++members % 2 == 0) return false;  // entered when it is an archive
        const auto probe = [&](qel::ByteReader& reader) {
          qel::ImageInfoRecord info;
          qel::ProbeOpenFile(type.value_or(qel::TIF), reader, info);
          // Reads at the far end and back at the start go through the window's bounds.
          reader.Seek(reader.Size() > 0 ? reader.Size() - 1 : 0);
          reader.ReadByte();
          reader.Seek(0);
          reader.ReadByte();
        };
        // Every other image member is read apart from the walk, as the catalogue's workers
        // read it (here on this thread, before the walk goes on).
        if (type && members++ % 2 == 0) {
          if (std::unique_ptr<qel::DetachedMember> detached = member.Detach()) {
            probe(detached->Reader());
            return true;
          }
        }
        probe(member.Reader());
        return true;
      },
      limits);
  return 0;
}
