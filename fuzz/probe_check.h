// What every input of a probe target must keep. A failed check prints what it found and
// aborts, which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe/probe.h"

namespace qel {

// Prints "check failed: what" and the details to stderr and aborts when ok is false.
void FuzzCheck(bool ok, const char* what, const char* detail = "");

// Probes data as type with ProbeOpenFile three times and checks:
// - No byte the probe did not write is read. The input is probed into two records pre-filled
//   with different patterns (texts of different contents and lengths, the bytes past each
//   text's length filled too, different numbers). The record keeps what a probe does not
//   write, so a field may differ between the two only by holding its own pre-fill in both;
//   a field the probe wrote must be equal in both, and a field written in one record and not
//   in the other shows the probe followed what was there before. The JPEG and TIFF probes
//   are documented to take Width and Height as they stand when the file does not give them:
//   for them those two are pre-filled alike, and a separate record shows that the old values
//   reach only the raw size and the ratio.
// - Every bounded text stays within its declared length.
// - A reader over a source that serves its bytes in short, uneven reads (block refills at
//   every step) gives exactly what the reader over memory gives.
void CheckClassicProbe(ImageType type, const uint8_t* data, size_t size);

}  // namespace qel
