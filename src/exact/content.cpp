// The type of a file by its first bytes: the tests of the table of formats, strongest first,
// then the signatures of the other common formats that are no pictures, and the weakest tests
// last (of TGA, which has no signature, and of text).
#include <algorithm>
#include <array>

#include "exact/exact.h"
#include "exact/format_table.h"

namespace qel {

using namespace std::string_view_literals;

ContentHead::ContentHead(ByteReader& file) : size_(file.Size()), file_(&file) {
  // Never a read at or past the end, so the reader's end mark stays clear for the probe.
  length_ = static_cast<size_t>(std::min<uint64_t>(size_, HeadBytes));
  file.Seek(0);
  file.ReadBytes(bytes_.data(), length_);
}

uint8_t ContentHead::At(uint64_t offset) const {
  if (offset < length_) return bytes_[offset];
  if (offset >= size_) return 0;
  file_->Seek(offset);
  return file_->ReadByte();
}

bool ContentHead::Has(uint64_t offset, std::string_view text) const {
  if (offset > size_ || text.size() > size_ - offset) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (At(offset + i) != static_cast<uint8_t>(text[i])) return false;
  return true;
}

uint16_t ContentHead::Word(uint64_t offset) const {
  return static_cast<uint16_t>(At(offset) | At(offset + 1) << 8);
}
uint32_t ContentHead::Long(uint64_t offset) const {
  return Word(offset) | static_cast<uint32_t>(Word(offset + 2)) << 16;
}
uint16_t ContentHead::WordHighFirst(uint64_t offset) const {
  return static_cast<uint16_t>(At(offset) << 8 | At(offset + 1));
}
uint32_t ContentHead::LongHighFirst(uint64_t offset) const {
  return static_cast<uint32_t>(WordHighFirst(offset)) << 16 | WordHighFirst(offset + 2);
}

namespace {

// A fixed signature at an offset, and the type it names.
struct Signature {
  size_t offset;
  std::string_view bytes;
  std::string_view name;
};

// Formats that are no pictures, told by fixed bytes alone.
constexpr Signature OtherSignatures[] = {
    {0, "%PDF-"sv, "PDF"},
    {0, "PK\x03\x04"sv, "ZIP"},
    {0, "PK\x05\x06"sv, "ZIP"},
    {0, "\x1f\x8b"sv, "GZIP"},
    {0, "BZh"sv, "BZIP2"},
    {0,
     "\xfd"
     "7zXZ\0"sv,
     "XZ"},
    {0, "7z\xbc\xaf\x27\x1c"sv, "7Z"},
    {0, "Rar!\x1a\x07"sv, "RAR"},
    {0, "\x28\xb5\x2f\xfd"sv, "ZSTD"},
    {0, "gimp xcf"sv, "XCF"},
    {0, "\x76\x2f\x31\x01"sv, "EXR"},
    {0, "#?RADIANCE"sv, "HDR"},
    {0, "DDS "sv, "DDS"},
    {0,
     "\x7f"
     "ELF"sv,
     "ELF"},
    {0, "MZ"sv, "EXE"},
    {0, "OggS"sv, "OGG"},
    {0, "fLaC"sv, "FLAC"},
    {0, "ID3"sv, "MP3"},
    {0, "\x1a\x45\xdf\xa3"sv, "MKV"},
    {0, "SQLite format 3\0"sv, "SQLITE"},
    {0, "<?xml"sv, "XML"},
    {0, "%!PS"sv, "PS"},
};

// A RIFF container's form or an ISO media file, when no picture format took it.
std::string_view ContainerName(const ContentHead& head) {
  if (head.Has(0, "RIFF")) {
    if (head.Has(8, "AVI ")) return "AVI";
    if (head.Has(8, "WAVE")) return "WAV";
    return "RIFF";
  }
  if (head.Has(4, "ftyp")) return "MP4";
  return {};
}

// Text: no zero byte and no control character but tab, line ends and form feed among the
// first bytes (bytes from 128 up pass, so UTF-8 and code page texts count).
bool LooksText(const ContentHead& head) {
  if (head.Length() == 0) return false;
  for (size_t i = 0; i < head.Length(); ++i) {
    const uint8_t b = head.At(i);
    if (b < 32 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) return false;
    if (b == 127) return false;
  }
  return true;
}

// The first format of the table whose test of the given strength takes the head.
std::optional<Format> FirstOfStrength(const ContentHead& head, Strength strength) {
  for (const FormatRecord& row : FormatTable)
    if (row.Test == strength && row.Looks(head)) return row.Id;
  return std::nullopt;
}

ContentTypeRecord RecordOf(Format format) { return {ClassicOf(format), FormatRow(format).Name}; }

}  // namespace

std::optional<Format> FormatOfContent(const ContentHead& head) {
  if (auto format = FirstOfStrength(head, Strength::Signature)) return format;
  if (auto format = FirstOfStrength(head, Strength::Plausible)) return format;
  for (const Signature& s : OtherSignatures)
    if (head.Has(s.offset, s.bytes)) return std::nullopt;
  if (!ContainerName(head).empty() || head.Has(257, "ustar")) return std::nullopt;
  return FirstOfStrength(head, Strength::Weakest);
}

std::optional<Format> FormatOfContent(ByteReader& file) {
  const ContentHead head(file);
  return FormatOfContent(head);
}

ContentTypeRecord ContentType(ByteReader& file) {
  const ContentHead head(file);
  if (auto format = FirstOfStrength(head, Strength::Signature)) return RecordOf(*format);
  if (auto format = FirstOfStrength(head, Strength::Plausible)) return RecordOf(*format);
  for (const Signature& s : OtherSignatures)
    if (head.Has(s.offset, s.bytes)) return {std::nullopt, s.name};
  if (std::string_view name = ContainerName(head); !name.empty()) return {std::nullopt, name};
  if (head.Has(257, "ustar")) return {std::nullopt, "TAR"};
  if (auto format = FirstOfStrength(head, Strength::Weakest)) return RecordOf(*format);
  if (LooksText(head)) return {std::nullopt, "TEXT"};
  return {};
}

std::optional<Format> FormatOfName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return FormatOfExtension(name.substr(dot + 1));
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// True when ext is one of the blank-separated words of list.
bool InWords(std::string_view list, std::string_view ext) {
  while (!list.empty()) {
    const size_t blank = list.find(' ');
    if (SameWithoutCase(list.substr(0, blank), ext)) return true;
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace

std::optional<Format> FormatOfExtension(std::string_view ext) {
  if (ext.empty()) return std::nullopt;
  for (const FormatRecord& row : FormatTable)
    if (InWords(row.Extensions, ext)) return row.Id;
  return std::nullopt;
}

std::optional<Format> FormatOfTypeName(std::string_view typeName) {
  for (const FormatRecord& row : FormatTable)
    if (SameWithoutCase(row.Name, typeName)) return row.Id;
  return FormatOfExtension(typeName);
}

}  // namespace qel
