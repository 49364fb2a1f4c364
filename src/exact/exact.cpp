// The exact probe frame: content type, size, one reader per type chosen by a switch; the
// byte-order helpers and derived facts the readers share; names to types; facts to the shown
// fields of the lists and the report.
#include "exact/exact.h"

#include <limits>

#include "exact/exact_formats.h"

namespace qel {

namespace {

// One case per type and no default, so a type without a reader is a compiler warning.
bool RunExact(ImageType type, ByteReader& file, ExactFactsRecord& facts) {
  switch (type) {
    case TGA:
      return ExactTga(file, facts);
    case GIF:
      return ExactGif(file, facts);
    case BMP:
      return ExactBmp(file, facts);
    case PCX:
      return ExactPcx(file, facts);
    case JPG:
      return ExactJpeg(file, facts);
    case FLI:
    case FLC:
      return ExactFlic(file, facts);
    case TIF:
      return ExactTiff(file, facts);
  }
  return NotValid(facts, "unknown type");
}

}  // namespace

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  constexpr uint64_t MaxUint64 = std::numeric_limits<uint64_t>::max();
  if (a != 0 && b > MaxUint64 / a) return MaxUint64;
  return a * b;
}

uint32_t ReadLongHighFirst(ByteReader& file) {
  uint32_t hi = ReadWordHighFirst(file);
  uint32_t lo = ReadWordHighFirst(file);
  return hi << 16 | lo;
}

uint16_t ReadWordOrdered(ByteReader& file, bool bigEndian) {
  return bigEndian ? ReadWordHighFirst(file) : ReadWord(file);
}

uint32_t ReadLongOrdered(ByteReader& file, bool bigEndian) {
  return bigEndian ? ReadLongHighFirst(file) : ReadLong(file);
}

uint64_t ReadLong64Ordered(ByteReader& file, bool bigEndian) {
  uint64_t first = ReadLongOrdered(file, bigEndian);
  uint64_t second = ReadLongOrdered(file, bigEndian);
  return bigEndian ? (first << 32 | second) : (second << 32 | first);
}

std::optional<uint64_t> PowerOfTwo(uint64_t bits) {
  if (bits >= 64) return std::nullopt;
  return uint64_t{1} << bits;
}

uint64_t RowBytesTotal(uint64_t width, uint64_t height, uint64_t bits, uint64_t planes) {
  const uint64_t rowBits = SaturatingProduct(width, bits);
  const uint64_t rowBytes = rowBits / 8 + (rowBits % 8 != 0 ? 1 : 0);
  return SaturatingProduct(SaturatingProduct(rowBytes, height), planes);
}

void SetRawAndRatio(ExactFactsRecord& facts, uint64_t raw) {
  if (raw == 0) return;
  facts.RawSize = raw;
  facts.Ratio = (1 - static_cast<double>(facts.Size) / static_cast<double>(raw)) * 100;
}

void AppendComment(ExactFactsRecord& facts, ByteReader& file, uint64_t count, bool lineEndFirst) {
  if (lineEndFirst && facts.Comment.size() + 2 <= MaxCommentBytes) facts.Comment += "\r\n";
  const uint64_t room = MaxCommentBytes - std::min<uint64_t>(facts.Comment.size(), MaxCommentBytes);
  const uint64_t kept = std::min(count, room);
  for (uint64_t i = 0; i < kept; ++i) {
    const char c = static_cast<char>(file.ReadByte());
    if (file.PastEnd()) return;  // the 0 read at the end is no comment byte
    facts.Comment += c;
  }
  file.Skip(count - kept);
}

namespace {

// Probes as readType, facts named as nameType.
bool ProbeAs(ImageType nameType, bool byContent, ByteReader& file, ExactFactsRecord& facts) {
  facts = ExactFactsRecord{};
  facts.Named = nameType;
  facts.Size = file.Size();
  facts.Content = ContentType(file);
  file.Seek(0);
  const ImageType readType = byContent && facts.Content.Image ? *facts.Content.Image : nameType;
  facts.Valid = RunExact(readType, file, facts);
  if (facts.Valid && facts.Complete != false) facts.Reason.clear();
  return facts.Valid;
}

}  // namespace

bool ProbeExact(ImageType nameType, ByteReader& file, ExactFactsRecord& facts) {
  return ProbeAs(nameType, false, file, facts);
}

bool ProbeExactByContent(ImageType nameType, ByteReader& file, ExactFactsRecord& facts) {
  return ProbeAs(nameType, true, file, facts);
}

}  // namespace qel
