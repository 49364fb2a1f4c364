// libFuzzer target of the disk image readers: any bytes as a disk image, read as the kind the
// first byte picks (FAT, HFS+, classic HFS, a partition map, a raw CD's sectors, or by
// content), every file's first bytes and last byte read. Checks that no read gives more than
// was asked for and that every path stays relative; the sanitizers catch the rest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "diskimage/diskimage.h"
#include "memory_source.h"

namespace {

void ReadAround(qel::ByteSource& content) {
  uint8_t buffer[4096];
  const size_t n = content.ReadAt(0, buffer, sizeof buffer);
  if (n > sizeof buffer) std::abort();
  if (content.Size() > 0 && content.ReadAt(content.Size() - 1, buffer, 2) > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  qel::MemorySource source(data + 1, size - 1);
  constexpr qel::DiskImageKind Kinds[] = {qel::DiskImageKind::Fat, qel::DiskImageKind::HfsPlus,
                                          qel::DiskImageKind::Hfs, qel::DiskImageKind::Partitions,
                                          qel::DiskImageKind::RawCd};
  const qel::DiskImageKind kind =
      data[0] < std::size(Kinds) ? Kinds[data[0]] : qel::TellDiskImage(source);
  if (kind == qel::DiskImageKind::RawCd) {
    ReadAround(*qel::CookedSectors(source));
    return 0;
  }
  qel::DiskLimitsRecord limits;  // small, so that one input stays quick
  limits.MaxEntries = 2000;
  limits.MaxNodes = 2000;
  qel::WalkDiskImage(
      source, kind,
      [&](const qel::DiskFileRecord& file, qel::DiskFileSource& content) {
        if (!file.Path.empty() && file.Path[0] == '/') std::abort();
        ReadAround(content);
        return true;
      },
      [](std::string_view) {}, limits);
  return 0;
}
