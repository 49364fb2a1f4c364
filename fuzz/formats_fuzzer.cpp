// Every reader of the table of formats beyond the eight over any bytes: each input is probed
// as each of those formats, and its format by content is taken; probe_check.h says what every
// probe must keep.
#include <cstddef>
#include <cstdint>

#include "exact/format_table.h"
#include "probe/byte_reader.h"
#include "probe_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int f = qel::ImageTypeCount; f < qel::FormatCount; ++f)
    qel::CheckFormatProbe(static_cast<qel::Format>(f), data, size);
  qel::ByteReader file = qel::ByteReader::FromBytes(std::vector<uint8_t>(data, data + size));
  const std::optional<qel::Format> format = qel::FormatOfContent(file);
  if (format) {  // a format by content is one whose test takes the bytes
    qel::ByteReader again = qel::ByteReader::FromBytes(std::vector<uint8_t>(data, data + size));
    qel::FuzzCheck(qel::FormatRow(*format).Looks(qel::ContentHead(again)),
                   "the format by content is one whose test takes the bytes");
  }
  return 0;
}
