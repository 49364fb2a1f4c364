// The exact JPEG reader over any bytes; probe_check.h says what every input must keep.
#include <cstddef>
#include <cstdint>

#include "probe_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::CheckExactProbe(qel::JPG, data, size);
  return 0;
}
