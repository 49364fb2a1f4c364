// The one table of the formats the exact readers know: a row each, with its name, its
// extensions, its test by content and its reader. The content type, the choice of files by
// extension, --types=, the help text and the formats page are all made from this table, so a
// new format is one file in src/exact/ (its test and its reader) and one row here. The eight
// classic types are the first eight rows, in the order of ImageType.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "exact/exact.h"
#include "probe/byte_reader.h"
#include "probe/probe.h"

namespace qel {

// The first bytes of a file, for the tests by content. The first HeadBytes bytes are read
// at once; a byte further on (a signature after a 128-byte or 512-byte prefix, Photo CD's at
// 2048) is read from the file when asked for. Never a read at or past the end of the file.
class ContentHead {
 public:
  static constexpr size_t HeadBytes = 64;
  explicit ContentHead(ByteReader& file);

  uint64_t Size() const { return size_; }
  // The bytes read at once: HeadBytes, or fewer for a shorter file.
  size_t Length() const { return length_; }
  // The byte at offset; 0 at or past the end of the file.
  uint8_t At(uint64_t offset) const;
  // True when the bytes at offset are text, all before the end.
  bool Has(uint64_t offset, std::string_view text) const;
  uint16_t Word(uint64_t offset) const;  // low byte first
  uint32_t Long(uint64_t offset) const;
  uint16_t WordHighFirst(uint64_t offset) const;
  uint32_t LongHighFirst(uint64_t offset) const;

 private:
  std::array<uint8_t, HeadBytes> bytes_{};
  size_t length_ = 0;
  uint64_t size_ = 0;
  ByteReader* file_;
};

// Every format of the table. The first eight are the classic types, in their order.
enum class Format : uint8_t {
  TGA,
  GIF,
  BMP,
  PCX,
  JPG,
  FLI,
  FLC,
  TIF,
  PNG,
  WEBP,
  HEIF,
  AVIF,
  JXL,
  JP2,
  J2K,
  PSD,
  ICO,
  CUR,
  SVG,
  QOI,
  PNM,
  IFF,
  PICT,
  PCD,
  GEM,
  WPG,
  MSP,
  DCX,
  SGI,
  SUN,
  XBM,
  XPM,
  DEGAS,
  NEO,
  MACPAINT,
  CUT,
};
constexpr int FormatCount = static_cast<int>(Format::CUT) + 1;

// A set of formats, one bit a format.
using FormatSet = uint64_t;
static_assert(FormatCount <= 64);
constexpr FormatSet FormatBit(Format format) { return FormatSet{1} << static_cast<int>(format); }
constexpr FormatSet AllFormats = (FormatSet{1} << FormatCount) - 1;
// The eight classic types as formats.
constexpr FormatSet ClassicFormats = 0xFF;

// How sure a test by content is, and so when it is tried: every Signature test first, then
// the Plausible ones, then the Weakest (a header with no fixed bytes at all), each group in
// table order.
enum class Strength : uint8_t { Signature, Plausible, Weakest };

// One row of the table.
struct FormatRecord {
  Format Id;
  std::string_view Name;        // "PNG": the record's type, the content type, --types=png
  std::string_view Extensions;  // lower case, blank-separated, the first the usual one
  std::string_view Title;       // what it is, for the help text and the formats page
  Strength Test;
  bool (*Looks)(const ContentHead& head);                   // the test by content
  bool (*Read)(ByteReader& file, ExactFactsRecord& facts);  // the reader, from position 0
};

// The tests by content and the readers, one pair in each format's file. A reader starts at
// position 0 and fills facts; a false return has set Reason. FLI and FLC share a reader, as
// do HEIF and AVIF, JP2 and J2K, ICO and CUR.
bool LooksTga(const ContentHead& head);
bool LooksGif(const ContentHead& head);
bool LooksBmp(const ContentHead& head);
bool LooksPcx(const ContentHead& head);
bool LooksJpeg(const ContentHead& head);
bool LooksFli(const ContentHead& head);
bool LooksFlc(const ContentHead& head);
bool LooksTiff(const ContentHead& head);
bool LooksPng(const ContentHead& head);
bool LooksWebp(const ContentHead& head);
bool LooksHeif(const ContentHead& head);
bool LooksAvif(const ContentHead& head);
bool LooksJxl(const ContentHead& head);
bool LooksJp2(const ContentHead& head);
bool LooksJ2k(const ContentHead& head);
bool LooksPsd(const ContentHead& head);
bool LooksIco(const ContentHead& head);
bool LooksCur(const ContentHead& head);
bool LooksSvg(const ContentHead& head);
bool LooksQoi(const ContentHead& head);
bool LooksPnm(const ContentHead& head);
bool LooksIff(const ContentHead& head);
bool LooksPict(const ContentHead& head);
bool LooksMacPaint(const ContentHead& head);
bool LooksPcd(const ContentHead& head);
bool LooksGem(const ContentHead& head);
bool LooksWpg(const ContentHead& head);
bool LooksMsp(const ContentHead& head);
bool LooksDcx(const ContentHead& head);
bool LooksSgi(const ContentHead& head);
bool LooksSun(const ContentHead& head);
bool LooksXbm(const ContentHead& head);
bool LooksXpm(const ContentHead& head);
bool LooksDegas(const ContentHead& head);
bool LooksNeo(const ContentHead& head);
bool LooksCut(const ContentHead& head);

bool ExactTga(ByteReader& file, ExactFactsRecord& facts);
bool ExactGif(ByteReader& file, ExactFactsRecord& facts);
bool ExactBmp(ByteReader& file, ExactFactsRecord& facts);
bool ExactPcx(ByteReader& file, ExactFactsRecord& facts);
bool ExactJpeg(ByteReader& file, ExactFactsRecord& facts);
bool ExactFlic(ByteReader& file, ExactFactsRecord& facts);  // FLI and FLC alike
bool ExactTiff(ByteReader& file, ExactFactsRecord& facts);
bool ExactPng(ByteReader& file, ExactFactsRecord& facts);
bool ExactWebp(ByteReader& file, ExactFactsRecord& facts);
bool ExactHeif(ByteReader& file, ExactFactsRecord& facts);  // HEIF and AVIF alike
bool ExactJxl(ByteReader& file, ExactFactsRecord& facts);
bool ExactJpeg2000(ByteReader& file, ExactFactsRecord& facts);  // JP2 and J2K alike
bool ExactPsd(ByteReader& file, ExactFactsRecord& facts);
bool ExactIco(ByteReader& file, ExactFactsRecord& facts);  // ICO and CUR alike
bool ExactSvg(ByteReader& file, ExactFactsRecord& facts);
bool ExactQoi(ByteReader& file, ExactFactsRecord& facts);
bool ExactPnm(ByteReader& file, ExactFactsRecord& facts);
bool ExactIff(ByteReader& file, ExactFactsRecord& facts);
bool ExactPict(ByteReader& file, ExactFactsRecord& facts);
bool ExactMacPaint(ByteReader& file, ExactFactsRecord& facts);
bool ExactPcd(ByteReader& file, ExactFactsRecord& facts);
bool ExactGem(ByteReader& file, ExactFactsRecord& facts);
bool ExactWpg(ByteReader& file, ExactFactsRecord& facts);
bool ExactMsp(ByteReader& file, ExactFactsRecord& facts);
bool ExactDcx(ByteReader& file, ExactFactsRecord& facts);
bool ExactSgi(ByteReader& file, ExactFactsRecord& facts);
bool ExactSun(ByteReader& file, ExactFactsRecord& facts);
bool ExactXbm(ByteReader& file, ExactFactsRecord& facts);
bool ExactXpm(ByteReader& file, ExactFactsRecord& facts);
bool ExactDegas(ByteReader& file, ExactFactsRecord& facts);
bool ExactNeo(ByteReader& file, ExactFactsRecord& facts);
bool ExactCut(ByteReader& file, ExactFactsRecord& facts);

// The table, in the order of Format.
inline constexpr FormatRecord FormatTable[] = {
    {Format::TGA, "TGA", "tga", "Truevision Targa", Strength::Weakest, LooksTga, ExactTga},
    {Format::GIF, "GIF", "gif", "CompuServe GIF 87a and 89a", Strength::Signature, LooksGif,
     ExactGif},
    {Format::BMP, "BMP", "bmp", "Windows and OS/2 bitmap", Strength::Signature, LooksBmp, ExactBmp},
    {Format::PCX, "PCX", "pcx", "ZSoft Paintbrush", Strength::Plausible, LooksPcx, ExactPcx},
    {Format::JPG, "JPG", "jpg jpeg jpe", "JPEG (JFIF, Exif)", Strength::Signature, LooksJpeg,
     ExactJpeg},
    {Format::FLI, "FLI", "fli", "Autodesk Animator FLI", Strength::Signature, LooksFli, ExactFlic},
    {Format::FLC, "FLC", "flc", "Autodesk Animator Pro FLC", Strength::Signature, LooksFlc,
     ExactFlic},
    {Format::TIF, "TIF", "tif tiff", "TIFF and BigTIFF", Strength::Signature, LooksTiff, ExactTiff},
    {Format::PNG, "PNG", "png apng", "Portable Network Graphics, APNG", Strength::Signature,
     LooksPng, ExactPng},
    {Format::WEBP, "WEBP", "webp", "WebP (lossy, lossless, extended)", Strength::Signature,
     LooksWebp, ExactWebp},
    {Format::HEIF, "HEIF", "heic heif hif", "HEIF and HEIC", Strength::Signature, LooksHeif,
     ExactHeif},
    {Format::AVIF, "AVIF", "avif", "AV1 image file", Strength::Signature, LooksAvif, ExactHeif},
    {Format::JXL, "JXL", "jxl", "JPEG XL (codestream and container)", Strength::Signature, LooksJxl,
     ExactJxl},
    {Format::JP2, "JP2", "jp2 jpx jpf jph", "JPEG 2000 file", Strength::Signature, LooksJp2,
     ExactJpeg2000},
    {Format::J2K, "J2K", "j2k j2c jpc", "JPEG 2000 codestream", Strength::Signature, LooksJ2k,
     ExactJpeg2000},
    {Format::PSD, "PSD", "psd psb", "Photoshop document (PSD, PSB)", Strength::Signature, LooksPsd,
     ExactPsd},
    {Format::ICO, "ICO", "ico", "Windows icon", Strength::Plausible, LooksIco, ExactIco},
    {Format::CUR, "CUR", "cur", "Windows cursor", Strength::Plausible, LooksCur, ExactIco},
    {Format::SVG, "SVG", "svg", "Scalable Vector Graphics", Strength::Plausible, LooksSvg,
     ExactSvg},
    {Format::QOI, "QOI", "qoi", "Quite OK Image", Strength::Signature, LooksQoi, ExactQoi},
    {Format::PNM, "PNM", "pnm pbm pgm ppm pam pfm", "Netpbm (PBM, PGM, PPM, PAM, PFM)",
     Strength::Plausible, LooksPnm, ExactPnm},
    {Format::IFF, "IFF", "iff ilbm lbm bbm", "Amiga IFF ILBM and PBM", Strength::Signature,
     LooksIff, ExactIff},
    {Format::PICT, "PICT", "pict pct", "Macintosh PICT 1 and 2", Strength::Plausible, LooksPict,
     ExactPict},
    {Format::PCD, "PCD", "pcd", "Kodak Photo CD", Strength::Signature, LooksPcd, ExactPcd},
    {Format::GEM, "GEM", "img ximg", "GEM bit image (IMG, XIMG)", Strength::Plausible, LooksGem,
     ExactGem},
    {Format::WPG, "WPG", "wpg", "WordPerfect graphic 1 and 2", Strength::Signature, LooksWpg,
     ExactWpg},
    {Format::MSP, "MSP", "msp", "Microsoft Paint 1 and 2", Strength::Signature, LooksMsp, ExactMsp},
    {Format::DCX, "DCX", "dcx", "multi-page PCX", Strength::Signature, LooksDcx, ExactDcx},
    {Format::SGI, "SGI", "sgi rgb rgba bw", "Silicon Graphics image", Strength::Plausible, LooksSgi,
     ExactSgi},
    {Format::SUN, "SUN", "ras sun rs im1 im8 im24 im32", "Sun raster", Strength::Signature,
     LooksSun, ExactSun},
    {Format::XBM, "XBM", "xbm", "X bitmap", Strength::Plausible, LooksXbm, ExactXbm},
    {Format::XPM, "XPM", "xpm", "X pixmap", Strength::Signature, LooksXpm, ExactXpm},
    {Format::DEGAS, "DEGAS", "pi1 pi2 pi3 pc1 pc2 pc3", "Atari Degas and Degas Elite",
     Strength::Weakest, LooksDegas, ExactDegas},
    {Format::NEO, "NEO", "neo", "Atari NEOchrome", Strength::Weakest, LooksNeo, ExactNeo},
    {Format::MACPAINT, "MACPAINT", "mac pntg mpnt", "MacPaint", Strength::Weakest, LooksMacPaint,
     ExactMacPaint},
    {Format::CUT, "CUT", "cut", "Dr. Halo", Strength::Weakest, LooksCut, ExactCut},
};
static_assert(std::size(FormatTable) == FormatCount);
static_assert([] {
  for (int i = 0; i < FormatCount; ++i)
    if (static_cast<int>(FormatTable[i].Id) != i) return false;
  return true;
}());

// The row of a format.
constexpr const FormatRecord& FormatRow(Format format) {
  return FormatTable[static_cast<int>(format)];
}
// A classic type as a format, and back (empty for the other formats).
constexpr Format FormatOf(ImageType type) { return static_cast<Format>(type); }
constexpr std::optional<ImageType> ClassicOf(Format format) {
  if ((FormatBit(format) & ClassicFormats) == 0) return std::nullopt;
  return static_cast<ImageType>(format);
}

// The format a file name's extension gives, by the table, without regard to case; empty for
// any other name.
std::optional<Format> FormatOfName(std::string_view name);
// The format an extension (without its dot) gives, without regard to case.
std::optional<Format> FormatOfExtension(std::string_view ext);
// The format a name of --types= gives (a table name or any of its extensions, without regard
// to case); empty when none does.
std::optional<Format> FormatOfTypeName(std::string_view typeName);
// The format a file's first bytes give, by the tests of the table; reads from position 0 and
// leaves the reader anywhere.
std::optional<Format> FormatOfContent(ByteReader& file);
std::optional<Format> FormatOfContent(const ContentHead& head);

// Probes an open reader as format (the one its name gives, or its content) and fills facts,
// as ProbeExact of a classic type does; Named is the classic type, empty for the others.
bool ProbeExact(Format format, ByteReader& file, ExactFactsRecord& facts);
// As ProbeExactByContent of a classic type for the eight (read as the other of the eight its
// content is, if it is one); as ProbeExact for the other formats.
bool ProbeExactByContent(Format format, ByteReader& file, ExactFactsRecord& facts);

}  // namespace qel
