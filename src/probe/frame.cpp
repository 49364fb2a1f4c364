// The probe frame: opens one image file, tests its size, hands it to the probe of its type and
// computes the compression ratio.
#include <algorithm>

#include "platform/numbers.h"
#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "probe/probe.h"

namespace qel {

namespace {

// One case per type and no default, so a type without a probe is a compiler warning.
bool RunProbe(ImageType type, ByteReader& file, ImageInfoRecord& info) {
  switch (type) {
    case TGA:
      return ProbeTga(file, info);
    case GIF:
      return ProbeGif(file, info);
    case BMP:
      return ProbeBmp(file, info);
    case PCX:
      return ProbePcx(file, info);
    case JPG:
      return ProbeJpeg(file, info);
    case FLI:
    case FLC:
      return ProbeFlic(file, info, type);
    case TIF:
      return ProbeTiff(file, info);
  }
  return NotValidExit(info);  // a number that names no type
}

// A file that could not be opened, or is no regular file, is not valid. A read that failed
// makes whatever the probe found untrustworthy: not valid either, and the reason is kept.
void ProbeIfOpened(ImageType type, ByteReader& file, bool opened, ImageInfoRecord& info) {
  if (!opened) {
    ClearShownFields(info);
    NotValidExit(info);
    info.ReadError = file.Error();
    return;
  }
  ProbeOpenFile(type, file, info);
}

// The probe of a file already open, without the look at its read errors.
void ProbeOpenBytes(ImageType type, ByteReader& file, ImageInfoRecord& info);

}  // namespace

void ProbeImage(ImageType type, std::string_view fileName, ImageInfoRecord& info) {
  ByteReader file;
  ProbeIfOpened(type, file, file.Open(fileName), info);
}  // the file closes with the reader

void ProbeFoundImage(ImageType type, const DirectorySearch& search, ImageInfoRecord& info) {
  ByteReader file;
  ProbeIfOpened(type, file, file.OpenFound(search), info);
}

void ClearShownFields(ImageInfoRecord& info) {
  info.WidthText.Clear();
  info.HeightText.Clear();
  info.SizeText.Clear();
  info.ColorsText.Clear();
  info.CompText.Clear();
  info.FramesText.Clear();
  info.RatioText.Clear();
  info.RawText.Clear();
  info.InfoText.Clear();
  info.Width = 0;
  info.Height = 0;
  info.Ratio = 0;
}

void ProbeReader(ImageType type, ByteReader& file, ImageInfoRecord& info) {
  ProbeOpenFile(type, file, info);
}

void ProbeOpenFile(ImageType type, ByteReader& file, ImageInfoRecord& info) {
  ProbeOpenBytes(type, file, info);
  info.ReadError = file.Error();
  if (info.ReadError != 0) NotValidExit(info);
}

namespace {

void ProbeOpenBytes(ImageType type, ByteReader& file, ImageInfoRecord& info) {
  ClearShownFields(info);
  if (type >= ImageTypeCount) {
    NotValidExit(info);
    return;
  }
  // A file of exactly the minimum size passes; a shorter one changes nothing but NotValid.
  if (file.Size() < MinFileSize[type]) {
    NotValidExit(info);
    return;
  }
  info.SizeText = DecimalText(SizeInK(file.Size()));
  if (!RunProbe(type, file, info)) return;
  if (InSet(RatioTypes, type)) CompressionRatio(info);
}

}  // namespace

void WriteResolution(ImageInfoRecord& info, uint16_t width, uint16_t height) {
  info.Width = width;
  info.Height = height;
  info.WidthText = DecimalText(width);
  info.HeightText = DecimalText(height);
}

uint32_t SizeInK(uint64_t size) {
  constexpr uint64_t Largest = 999999;  // what the six-character size text holds
  return static_cast<uint32_t>(std::min(size / 1024 + 1, Largest));
}

}  // namespace qel
