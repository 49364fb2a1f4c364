// What every input of a probe target must keep. A failed check prints what it found and
// aborts, which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exact/format_table.h"
#include "probe/probe.h"

namespace qel {

// Prints "check failed: what" and the details to stderr and aborts when ok is false.
void FuzzCheck(bool ok, const char* what, const char* detail = "");

// Probes data as type with ProbeOpenFile three times and checks:
// - No byte the probe did not write is read. The input is probed into two records pre-filled
//   with different patterns (texts of different contents and lengths, the bytes past each
//   text's length filled too, different numbers), with the stack below filled with a
//   different byte before each. The frame empties every shown field and sets ReadError
//   before the probe writes what the file gives, so every field must end alike in both.
// - Every bounded text stays within its declared length.
// - A reader over a source that serves its bytes in short, uneven reads (block refills at
//   every step) gives exactly what the reader over memory gives.
void CheckClassicProbe(ImageType type, const uint8_t* data, size_t size);

// Probes data as type with ProbeExact and checks:
// - ProbeExact starts from an empty record: two records pre-filled with different facts end
//   exactly alike, and so do two shown-field records ExactToInfo fills from them (it clears
//   every shown field, so here no field may keep its pre-fill in one and not the other).
// - The facts agree with themselves: Named is the type, Size the input's, Reason empty
//   exactly when valid and not cut (a cut file's reason says "cut" or "damaged"), Content
//   what ContentType gives, a raw size above 0 and a finite ratio, comments and software
//   texts no longer than their caps, an orientation from 1 to 8, resolutions above 0 to a
//   hundredth, a date in ISO 8601 form, and every bounded text of the shown fields within
//   its length.
// - ProbeExactByContent keeps the same promises, and gives what ProbeExact gives for a file
//   whose content is the type it is named.
// - A reader over short reads gives exactly what the reader over memory gives.
void CheckExactProbe(ImageType type, const uint8_t* data, size_t size);

// The same checks (but for the shown fields) for a format of the table of formats, probed
// with ProbeExact as that format; Named must be its classic type, or empty.
void CheckFormatProbe(Format format, const uint8_t* data, size_t size);

}  // namespace qel
