// The exact probe frame: content type, size, one reader per type chosen by a switch; the
// byte-order helpers and derived facts the readers share; names to types; facts to the shown
// fields of the lists and the report.
#include "exact/exact.h"

#include <limits>

#include "exact/exact_formats.h"
#include "platform/numbers.h"
#include "probe/derived.h"

namespace qel {

namespace {

constexpr uint64_t MaxUint64 = std::numeric_limits<uint64_t>::max();

// a * b, or the largest value when it does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  if (a != 0 && b > MaxUint64 / a) return MaxUint64;
  return a * b;
}

}  // namespace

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

std::string ReadKeptText(ByteReader& file, uint64_t count, size_t most) {
  // The bytes there are: a read at the end would give 0, which is no text byte.
  const uint64_t left = file.Size() - std::min(file.Position(), file.Size());
  const uint64_t kept = std::min<uint64_t>({count, most, left});
  std::string text(static_cast<size_t>(kept), '\0');
  for (char& c : text) c = static_cast<char>(file.ReadByte());
  file.Skip(count - kept);
  return text;
}

void KeepSoftware(ExactFactsRecord& facts, std::string_view text) {
  if (facts.Software.empty()) facts.Software = text.substr(0, MaxSoftwareBytes);
}

void KeepComment(ExactFactsRecord& facts, std::string_view text) {
  if (!facts.Comment.empty() && facts.Comment.size() + 2 <= MaxCommentBytes)
    facts.Comment += "\r\n";
  const size_t room = MaxCommentBytes - std::min(facts.Comment.size(), MaxCommentBytes);
  facts.Comment += text.substr(0, room);
}

std::string ReadTextHead(ByteReader& file, size_t most) {
  file.Seek(0);
  return ReadKeptText(file, std::min<uint64_t>(file.Size(), most), most);
}

bool ReadTextFormat(ByteReader& file, ExactFactsRecord& facts,
                    bool (*read)(std::string_view text, ExactFactsRecord& facts)) {
  const ExactFactsRecord before = facts;
  if (read(ReadTextHead(file, FirstTextHeadBytes), facts) || file.Size() <= FirstTextHeadBytes)
    return facts.Reason.empty();
  facts = before;
  return read(ReadTextHead(file, MaxTextHeadBytes), facts);
}

bool ProbeExact(Format format, ByteReader& file, ExactFactsRecord& facts) {
  facts = ExactFactsRecord{};
  facts.Named = ClassicOf(format);
  facts.Size = file.Size();
  facts.Content = ContentType(file);
  file.Seek(0);
  facts.Valid = FormatRow(format).Read(file, facts);
  if (facts.Valid) facts.Reason.clear();
  return facts.Valid;
}

bool ProbeExact(ImageType nameType, ByteReader& file, ExactFactsRecord& facts) {
  return ProbeExact(FormatOf(nameType), file, facts);
}

namespace {

// The compression as the lists show it, in the width the classic column of the type has: five
// characters for TIFF, four for Targa, the short names of the classic BMP column. The full
// name stays in the facts.
std::string ShownCompression(ImageType type, std::string_view name) {
  struct Short {
    std::string_view name;
    std::string_view shown;
  };
  constexpr Short TiffNames[] = {
      {"CCITT RLE", "CCITT"},  {"CCITT RLEW", "CCITT"},  {"CCITT G3", "G3"}, {"CCITT G4", "G4"},
      {"Old JPEG", "JPEG"},    {"Adobe Deflate", "ZIP"}, {"Deflate", "ZIP"}, {"PackBits", "RLE"},
      {"JBIG colour", "JBIG"}, {"JPEG 2000", "J2K"},     {"JPEG XL", "JXL"},
  };
  constexpr Short BmpNames[] = {
      {"Bitfields", "BF"},    {"Alpha bitfields", "ABF"}, {"CMYK RLE8", "CRLE8"},
      {"CMYK RLE4", "CRLE4"}, {"Huffman 1D", "HUFF"},     {"", "?"},
  };
  auto lookup = [name](const auto& table) {
    for (const Short& entry : table)
      if (entry.name == name) return std::string(entry.shown);
    return std::string(name);
  };
  auto padded = [](std::string text, size_t width) {
    if (!text.empty()) text.resize(width, ' ');
    return text;
  };
  switch (type) {
    case TIF:
      return padded(lookup(TiffNames), 5);
    case TGA:
      return padded(std::string(name), 4);
    case BMP:
      return lookup(BmpNames);
    case GIF:
    case PCX:
    case JPG:
    case FLI:
    case FLC:
      break;
  }
  return std::string(name);
}

}  // namespace

void ExactToInfo(ImageType type, const ExactFactsRecord& facts, ImageInfoRecord& info) {
  // Every shown field is this file's own: nothing carries over from the file before.
  info.WidthText.Clear();
  info.HeightText.Clear();
  info.ColorsText.Clear();
  info.CompText.Clear();
  info.FramesText.Clear();
  info.RatioText.Clear();
  info.RawText.Clear();
  info.InfoText.Clear();
  info.Width = 0;
  info.Height = 0;
  info.Ratio = 0;
  info.SizeText = DecimalText(SizeInK(facts.Size));
  info.NotValid = !facts.Valid;
  // The 16-bit fields saturate: a width above 65535 stands there as 65535.
  constexpr uint32_t MaxWord = 65535;
  if (facts.Width) {
    info.Width = static_cast<uint16_t>(std::min(*facts.Width, MaxWord));
    info.WidthText = DecimalText(*facts.Width);
  }
  if (facts.Height) {
    info.Height = static_cast<uint16_t>(std::min(*facts.Height, MaxWord));
    info.HeightText = DecimalText(*facts.Height);
  }
  if (facts.Bits && *facts.Bits > 0) {
    // A depth of more than 99 bits shows its first digits, "1000 B" for 1000.
    constexpr uint32_t MaxDepthBits = std::numeric_limits<int32_t>::max();
    const int bits = static_cast<int>(std::min(*facts.Bits, MaxDepthBits));
    info.ColorsText = type == GIF ? ColorCount(bits) : DepthText(bits);
  }
  info.CompText = type == GIF ? facts.Version : ShownCompression(type, facts.Compression);
  if (facts.Frames) info.FramesText = DecimalText(*facts.Frames);
  if (facts.RawSize) info.RawText = DecimalText(SizeInK(*facts.RawSize));
  if (facts.Ratio) {
    info.Ratio = *facts.Ratio;
    const long long rounded = RoundHalfAway(info.Ratio);
    info.RatioText = rounded == 0 && info.Ratio < 0 ? std::string("-0") : DecimalText(rounded);
  }
  switch (type) {
    case GIF:
      info.InfoText = facts.Comment;
      break;
    case JPG:
      info.InfoText = facts.Comment.empty() ? facts.Software : facts.Comment;
      break;
    case TIF:
      info.InfoText = facts.Software;
      break;
    case TGA:
    case BMP:
    case PCX:
    case FLI:
    case FLC:
      break;
  }
}

}  // namespace qel
