// The eight header probes, internal to the probe module. Each reads its header from
// position 0 of file, writes the fields of its format into info and returns true, or takes
// NotValidExit and returns false.
#pragma once

#include "probe/byte_reader.h"
#include "probe/probe.h"

namespace qel {

bool ProbeTga(ByteReader& file, ImageInfoRecord& info);
bool ProbeGif(ByteReader& file, ImageInfoRecord& info);
bool ProbeBmp(ByteReader& file, ImageInfoRecord& info);
bool ProbePcx(ByteReader& file, ImageInfoRecord& info);
bool ProbeJpeg(ByteReader& file, ImageInfoRecord& info);
// FLI and FLC differ only in the magic number; type says which one is wanted.
bool ProbeFlic(ByteReader& file, ImageInfoRecord& info, ImageType type);
bool ProbeTiff(ByteReader& file, ImageInfoRecord& info);

// Marks the file not valid and returns false, for `return NotValidExit(info);`.
inline bool NotValidExit(ImageInfoRecord& info) {
  info.NotValid = true;
  return false;
}

// Writes Width, Height and their decimal texts.
void WriteResolution(ImageInfoRecord& info, uint16_t width, uint16_t height);

// Runs the probe of type over an open reader: what ProbeImage does after opening the file.
void ProbeOpenFile(ImageType type, ByteReader& file, ImageInfoRecord& info);

}  // namespace qel
