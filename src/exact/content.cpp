// The type of a file by its first bytes: a table of signatures, strongest first, then the
// weak tests of TGA (which has no signature) and of text.
#include <algorithm>
#include <array>

#include "exact/exact.h"

namespace qel {

using namespace std::string_view_literals;

namespace {

// The first bytes looked at; a signature lies within them.
constexpr size_t HeadBytes = 64;

struct Head {
  std::array<uint8_t, HeadBytes> bytes{};
  size_t length = 0;
  uint64_t size = 0;

  bool Has(size_t offset, std::string_view text) const {
    if (offset + text.size() > length) return false;
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset),
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
  }
  uint8_t At(size_t offset) const { return offset < length ? bytes[offset] : 0; }
  uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(At(offset) | At(offset + 1) << 8);
  }
  uint32_t Long(size_t offset) const {
    return Word(offset) | static_cast<uint32_t>(Word(offset + 2)) << 16;
  }
};

// A fixed signature at an offset, and the type it names.
struct Signature {
  size_t offset;
  std::string_view bytes;
  std::string_view name;
};

// Formats told by fixed bytes alone. The eight types' own signatures are tested by code below,
// since each needs a second look.
constexpr Signature Signatures[] = {
    {0, "\x89PNG\r\n\x1a\n"sv, "PNG"},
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
    {0, "8BPS"sv, "PSD"},
    {0, "gimp xcf"sv, "XCF"},
    {0, "\0\0\0\x0cjP  \r\n\x87\n"sv, "JP2"},
    {0, "\xff\x4f\xff\x51"sv, "J2K"},
    {0, "\xff\x0a"sv, "JXL"},
    {0, "\0\0\0\x0cJXL \r\n\x87\n"sv, "JXL"},
    {0, "qoif"sv, "QOI"},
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
    {0, "<svg"sv, "SVG"},
    {0, "%!PS"sv, "PS"},
};

// A RIFF container's form, an ISO media file's brand.
std::string_view ContainerName(const Head& head) {
  if (head.Has(0, "RIFF")) {
    if (head.Has(8, "WEBP")) return "WEBP";
    if (head.Has(8, "AVI ")) return "AVI";
    if (head.Has(8, "WAVE")) return "WAV";
    return "RIFF";
  }
  if (head.Has(4, "ftyp")) {
    if (head.Has(8, "avif") || head.Has(8, "avis")) return "AVIF";
    if (head.Has(8, "heic") || head.Has(8, "heix") || head.Has(8, "mif1") || head.Has(8, "msf1"))
      return "HEIF";
    return "MP4";
  }
  return {};
}

// A PCX header: manufacturer 10, a known version and encoding, a plane depth of 1 to 8 bits.
bool LooksPcx(const Head& head) {
  const uint8_t version = head.At(1), encoding = head.At(2), bits = head.At(3);
  return head.length >= 4 && head.At(0) == 0x0A &&
         (version == 0 || version == 2 || version == 3 || version == 4 || version == 5) &&
         encoding <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// A BMP: "BM" and an information header size the BMP reader takes: 12, the OS/2 2.x sizes
// from 16 to 64 (40, 52 and 56 among them), 108 or 124.
bool LooksBmp(const Head& head) {
  if (!head.Has(0, "BM")) return false;
  const uint32_t headerSize = head.Long(14);
  return headerSize == 12 || (headerSize >= 16 && headerSize <= 64) || headerSize == 108 ||
         headerSize == 124;
}

// A TGA header has no signature: a colour map type of 0 or 1, a known image type that agrees
// with it, a pixel depth TGA uses and a picture that is not empty.
bool LooksTga(const Head& head) {
  if (head.length < 18) return false;
  const uint8_t mapType = head.At(1), imageType = head.At(2), depth = head.At(16);
  const uint8_t mapDepth = head.At(7);
  const bool mapped = imageType == 1 || imageType == 9;
  const bool unmapped = imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
  if (mapType > 1 || !(mapped || unmapped)) return false;
  if (mapped && (mapType != 1 || head.Word(5) == 0)) return false;
  if (mapType == 1 && !(mapDepth == 15 || mapDepth == 16 || mapDepth == 24 || mapDepth == 32))
    return false;
  if (!(depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)) return false;
  return head.Word(12) != 0 && head.Word(14) != 0;
}

// Text: no zero byte and no control character but tab, line ends and form feed among the
// first bytes (bytes from 128 up pass, so UTF-8 and code page texts count).
bool LooksText(const Head& head) {
  if (head.length == 0) return false;
  for (size_t i = 0; i < head.length; ++i) {
    const uint8_t b = head.bytes[i];
    if (b < 32 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) return false;
    if (b == 127) return false;
  }
  return true;
}

}  // namespace

ContentTypeRecord ContentType(ByteReader& file) {
  Head head;
  head.size = file.Size();
  // Never a read at or past the end, so the reader's end mark stays clear for the probe.
  head.length = static_cast<size_t>(std::min<uint64_t>(file.Size(), HeadBytes));
  file.Seek(0);
  for (size_t i = 0; i < head.length; ++i) head.bytes[i] = file.ReadByte();

  if (head.Has(0, "GIF87a") || head.Has(0, "GIF89a")) return {GIF, "GIF"};
  if (head.Has(0, "\xff\xd8\xff")) return {JPG, "JPG"};
  if (head.Has(0, "II*\0"sv) || head.Has(0, "MM\0*"sv) || head.Has(0, "II+\0"sv) ||
      head.Has(0, "MM\0+"sv))
    return {TIF, "TIF"};
  if (LooksBmp(head)) return {BMP, "BMP"};
  if (head.length >= 6 && head.Word(4) == 0xAF11) return {FLI, "FLI"};
  if (head.length >= 6 && head.Word(4) == 0xAF12) return {FLC, "FLC"};
  for (const Signature& s : Signatures) {
    if (head.Has(s.offset, s.bytes)) return {std::nullopt, s.name};
  }
  if (std::string_view name = ContainerName(head); !name.empty()) return {std::nullopt, name};
  if (LooksPcx(head)) return {PCX, "PCX"};
  if (head.size >= 262) {
    char magic[5];
    file.Seek(257);
    for (char& c : magic) c = static_cast<char>(file.ReadByte());
    if (std::string_view(magic, 5) == "ustar") return {std::nullopt, "TAR"};
  }
  if (LooksTga(head)) return {TGA, "TGA"};
  // An icon's first bytes are also those of a TGA header, so it comes after TGA.
  if ((head.Has(0, "\0\0\x01\0"sv) || head.Has(0, "\0\0\x02\0"sv)) && head.Word(4) != 0)
    return {std::nullopt, head.At(2) == 1 ? "ICO"sv : "CUR"sv};
  if (LooksText(head)) return {std::nullopt, "TEXT"};
  return {};
}

}  // namespace qel
