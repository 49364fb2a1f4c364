// Probing bytes held in memory, for the probe tests: what ProbeImage does once a file is open.
#pragma once

#include <utility>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "support/image_bytes.h"

namespace qel {

// Probes bytes as type into info; fields the probe does not write keep their values.
inline void ProbeBytes(ImageType type, Bytes bytes, ImageInfoRecord& info) {
  ByteReader file = ByteReader::FromBytes(std::move(bytes));
  ProbeOpenFile(type, file, info);
}

// The same into a fresh record.
inline ImageInfoRecord ProbeBytes(ImageType type, Bytes bytes) {
  ImageInfoRecord info;
  ProbeBytes(type, std::move(bytes), info);
  return info;
}

}  // namespace qel
