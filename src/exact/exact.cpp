// The exact probe frame: content type, size, the reader the table of formats gives; the
// byte-order helpers, texts and derived facts the readers share.
#include "exact/exact.h"

#include <limits>

#include "exact/exact_formats.h"

namespace qel {

// Runs a probe from start to end and holds the arithmetic and text helpers the format readers
// build on. The public probes all go through ProbeAs, which resets the record, sets the size and
// content type, rewinds, and hands over to one reader from the table of formats. The size must be
// set before the reader runs, since the ratio and the completeness check are worked out from it.
// Products stop at the largest value instead of wrapping, and kept texts are capped, so large
// header fields cannot give small sizes or long strings.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  constexpr uint64_t MaxUint64 = std::numeric_limits<uint64_t>::max();
  if (a != 0 && b > MaxUint64 / a) return MaxUint64;
  return a * b;
}

uint32_t ReadLongHighFirst(ByteReader& file) {
  // Two statements fix the order of the reads; inside one expression the compiler could read the
  // low half first. Bytes 12 34 56 78 (hex) give 0x12345678.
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
  // A shift by 64 or more is undefined, so 63 is the highest power given.
  if (bits >= 64) return std::nullopt;
  return uint64_t{1} << bits;
}

uint64_t RowBytesTotal(uint64_t width, uint64_t height, uint64_t bits, uint64_t planes) {
  const uint64_t rowBits = SaturatingProduct(width, bits);
  // Rounds up by the remainder, because adding 7 first could wrap when rowBits is already at the
  // largest value. 37 pixels of 1 bit give 4 + 1 = 5 bytes, and 23 such rows 115.
  const uint64_t rowBytes = rowBits / 8 + (rowBits % 8 != 0 ? 1 : 0);
  return SaturatingProduct(SaturatingProduct(rowBytes, height), planes);
}

void SetRawAndRatio(ExactFactsRecord& facts, uint64_t raw) {
  // Leaves both facts empty and avoids a division by zero. A file larger than its raw size gives a
  // negative ratio: 150 bytes for 100 raw is -50.
  if (raw == 0) return;
  facts.RawSize = raw;
  facts.Ratio = (1 - static_cast<double>(facts.Size) / static_cast<double>(raw)) * 100;
}

void AppendComment(ExactFactsRecord& facts, ByteReader& file, uint64_t count, bool lineEndFirst) {
  if (lineEndFirst && facts.Comment.size() + 2 <= MaxCommentBytes) facts.Comment += "\r\n";
  // The inner minimum keeps the unsigned subtraction from wrapping if the comment is ever over the
  // cap.
  const uint64_t room = MaxCommentBytes - std::min<uint64_t>(facts.Comment.size(), MaxCommentBytes);
  const uint64_t kept = std::min(count, room);
  for (uint64_t i = 0; i < kept; ++i) {
    const char c = static_cast<char>(file.ReadByte());
    if (file.PastEnd()) return;  // the 0 read at the end is no comment byte
    facts.Comment += c;
  }
  // Passes the bytes that were not kept, so the caller goes on right behind the block even when
  // the cap cut the comment.
  file.Skip(count - kept);
}

std::string ReadKeptText(ByteReader& file, uint64_t count, size_t most) {
  // The bytes there are: a read at the end would give 0, which is no text byte.
  const uint64_t left = file.Size() - std::min(file.Position(), file.Size());
  // Bounding by the bytes left also bounds the string made below, whatever count a header claims.
  // With count 5000, most 4096 and 10000 left, 4096 are read and 904 skipped.
  const uint64_t kept = std::min<uint64_t>({count, most, left});
  std::string text(static_cast<size_t>(kept), '\0');
  for (char& c : text) c = static_cast<char>(file.ReadByte());
  file.Skip(count - kept);
  return text;
}

void KeepSoftware(ExactFactsRecord& facts, std::string_view text) {
  // The first text that is not empty wins; later ones are ignored.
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

void SetComplete(ExactFactsRecord& facts, uint64_t need) {
  // Too few bytes do not touch Valid: the file stays valid, with a reason beside it.
  facts.Complete = facts.Size >= need;
  if (!*facts.Complete) facts.Reason = CutText(facts.Size, need);
}

bool ReadTextFormat(ByteReader& file, ExactFactsRecord& facts,
                    bool (*read)(std::string_view text, ExactFactsRecord& facts)) {
  // A failed first try may have set some facts or a reason; this copy lets the second start
  // without them. A file within the first look gets no second, which would see the same bytes.
  const ExactFactsRecord before = facts;
  if (read(ReadTextHead(file, FirstTextHeadBytes), facts) || file.Size() <= FirstTextHeadBytes)
    return facts.Reason.empty();
  facts = before;
  return read(ReadTextHead(file, MaxTextHeadBytes), facts);
}

namespace {

// Probes as the format the name gives, or with byContent as the classic type the content
// gives when it is one; facts named by the name.
bool ProbeAs(Format nameFormat, bool byContent, ByteReader& file, ExactFactsRecord& facts) {
  facts = ExactFactsRecord{};
  facts.Named = ClassicOf(nameFormat);
  facts.Size = file.Size();
  facts.Content = ContentType(file);
  // The content test leaves the reader anywhere, and the format readers start at position 0.
  file.Seek(0);
  // Content decides only when it is a classic type; a PNG named .gif still goes to the GIF reader.
  const Format readFormat =
      byContent && facts.Content.Image ? FormatOf(*facts.Content.Image) : nameFormat;
  facts.Valid = FormatRow(readFormat).Read(file, facts);
  // Complete has three states: empty and true both clear a leftover reason, and only false keeps
  // it, so a cut file stays valid with its "cut:" text.
  if (facts.Valid && facts.Complete != false) facts.Reason.clear();
  return facts.Valid;
}

}  // namespace

bool ProbeExact(Format format, ByteReader& file, ExactFactsRecord& facts) {
  return ProbeAs(format, false, file, facts);
}

bool ProbeExact(ImageType nameType, ByteReader& file, ExactFactsRecord& facts) {
  return ProbeAs(FormatOf(nameType), false, file, facts);
}

bool ProbeExactByContent(ImageType nameType, ByteReader& file, ExactFactsRecord& facts) {
  return ProbeAs(FormatOf(nameType), true, file, facts);
}

bool ProbeExactByContent(Format format, ByteReader& file, ExactFactsRecord& facts) {
  // A name outside the classic types keeps its own reader, even when the content is a classic
  // type.
  return ProbeAs(format, ClassicOf(format).has_value(), file, facts);
}

}  // namespace qel
