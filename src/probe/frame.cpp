// The probe frame: opens one image file, tests its size, hands it to the probe of its type and
// computes the compression ratio.
#include <algorithm>

#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "probe/probe.h"
#include "textutil/numbers.h"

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

void ProbeFoundImage(ImageType type, int directoryFd, const char* hostName, ImageInfoRecord& info) {
  ByteReader file;
  ProbeIfOpened(type, file, file.OpenAt(directoryFd, hostName), info);
}

bool ReadAheadRegion(ImageType type, const uint8_t* first, size_t length, uint64_t size,
                     uint64_t& offset, size_t& count) {
  if (size <= length || (type != GIF && type != TIF)) return false;  // nothing further to read
  ByteReader file = ByteReader::FromFirstBlock(first, length, size);
  switch (type) {
    case GIF: {
      constexpr uint64_t Tail = 256;  // the comment block the GIF probe looks for
      uint8_t head[5];
      for (uint8_t& byte : head) byte = file.ReadByte();
      if (head[0] != 'G' || head[1] != 'I' || head[2] != 'F' || head[4] != '9') return false;
      offset = size > Tail ? size - Tail : 0;
      count = static_cast<size_t>(size - offset);
      return offset + count > length;
    }
    case TIF: {
      const uint8_t order1 = file.ReadByte();
      const uint8_t order2 = file.ReadByte();
      const uint16_t version = ReadWord(file);
      const uint32_t directory = ReadLong(file);
      if (file.PastEnd() || order1 != 'I' || order2 != 'I' || version != 42) return false;
      if (directory < length && length - directory >= 2 + 12 * 16) return false;  // inside
      offset = directory;
      count = ByteReader::BlockSize;
      return directory < size;
    }
    case TGA:
    case BMP:
    case PCX:
    case JPG:
    case FLI:
    case FLC:
      return false;
  }
  return false;
}

void ProbePrefetchedImage(ImageType type, ByteReader& file, bool opened, int error,
                          ImageInfoRecord& info) {
  if (opened && error == 0) {
    ProbeOpenFile(type, file, info);
    return;
  }
  ClearShownFields(info);
  NotValidExit(info);
  info.ReadError = error;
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
