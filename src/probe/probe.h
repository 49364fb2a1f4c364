// The eight image types, their tables and type sets, the record of probe results, and the
// probe frame that opens one image file and hands it to the probe of its type. The probes run
// on the pool's worker threads: each touches only the reader and the record it is given.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "textutil/text.h"

namespace qel {

class ByteReader;

// Plain enum: its values index the tables below.
enum ImageType : uint8_t { TGA, GIF, BMP, PCX, JPG, FLI, FLC, TIF };
constexpr int ImageTypeCount = 8;

// A set of image types, one bit a type.
using TypeSet = uint8_t;
constexpr TypeSet Bit(ImageType type) { return static_cast<TypeSet>(1u << type); }
constexpr bool InSet(TypeSet set, ImageType type) { return (set & Bit(type)) != 0; }

// Tables have no written size, so a missing entry fails the static_assert.
constexpr std::string_view TypeExt[] = {"TGA", "GIF", "BMP", "PCX", "JPG", "FLI", "FLC", "TIF"};
// The smallest file of each type, and the header bytes its raw size adds.
constexpr uint8_t MinFileSize[] = {18, 11, 50, 13, 41, 12, 12, 8};
// The letter of the switch that names each type's list file.
constexpr char TypeLetters[] = {'t', 'g', 'b', 'x', 'j', 'i', 'c', 'f'};
static_assert(std::size(TypeExt) == ImageTypeCount && std::size(MinFileSize) == ImageTypeCount &&
              std::size(TypeLetters) == ImageTypeCount);

// The type of an extension (without its dot), without regard to case: the eight as TypeExt
// writes them, and with longForms also "JPEG" and "JPE" for JPG and "TIFF" for TIF. Empty for
// any other text.
std::optional<ImageType> TypeOfExtension(std::string_view ext, bool longForms);
// The type of a file name by its extension after the last dot, as TypeOfExtension gives it:
// the one test of a name that the lists, the report, the catalogue and --types share.
std::optional<ImageType> TypeOfName(std::string_view name, bool longForms = true);

constexpr TypeSet RatioTypes = Bit(TGA) | Bit(GIF) | Bit(BMP) | Bit(PCX) | Bit(JPG) | Bit(TIF);
constexpr TypeSet ColorTypes = Bit(TGA) | Bit(GIF) | Bit(BMP) | Bit(PCX) | Bit(TIF);
constexpr TypeSet FrameTypes = Bit(FLI) | Bit(FLC);
constexpr TypeSet CompressionTypes = Bit(TGA) | Bit(BMP) | Bit(TIF);
constexpr TypeSet SoftwareTypes = Bit(JPG) | Bit(TIF);

// What the probes found in one file. ProbeImage empties every shown field before it probes, so
// a field the probe of a file does not write stays empty instead of showing another file's
// value; NotValid is the caller's to clear.
struct ImageInfoRecord {
  BoundedText<6> WidthText;
  BoundedText<6> HeightText;
  BoundedText<6> SizeText;  // file size in k
  BoundedText<6> ColorsText;
  BoundedText<6> CompText;  // compression name, or the GIF version
  BoundedText<6> FramesText;
  BoundedText<6> RatioText;
  Text RawText;   // raw (uncompressed) size in k
  Text InfoText;  // GIF comment, JPEG comment or TIFF software text
  uint16_t Width = 0;
  uint16_t Height = 0;
  double Ratio = 0;
  bool NotValid = false;
  // The errno when the file could not be opened, sized or read: a fault of the system, not
  // of the file. NotValid is set then too, so the file is never listed. Set by every probe.
  int ReadError = 0;
};

// Empties the shown fields: the texts, Width, Height and Ratio; NotValid is left alone.
void ClearShownFields(ImageInfoRecord& info);

// Probes the file of that name (code page 437 text) as the given type and fills info.
// REQUIRES: the caller has cleared info.NotValid. Sets NotValid when the file cannot be
// opened or read, is shorter than MinFileSize[type] or fails its type's tests; never clears
// it. ReadError tells a failure of the system (open, fstat, read) from a file not valid.
void ProbeImage(ImageType type, std::string_view fileName, ImageInfoRecord& info);
// The same for hostName (host bytes) inside the directory open as directoryFd, the one a
// directory search is reading: no path is built and looked up for it.
void ProbeFoundImage(ImageType type, int directoryFd, const char* hostName, ImageInfoRecord& info);
// The same for a file opened and first read ahead: file is its reader when opened is true;
// error is the errno of the open or first read that failed, 0 when none did.
void ProbePrefetchedImage(ImageType type, ByteReader& file, bool opened, int error,
                          ImageInfoRecord& info);

// Where the probe of type reads next beyond the first block of a file, when that block shows it
// cheaply: the comment at the end of a GIF 89a file, a TIFF directory further on. False when
// it does not. It reads only the length bytes given (the file's first), through a ByteReader,
// so it is safe from any thread.
bool ReadAheadRegion(ImageType type, const uint8_t* first, size_t length, uint64_t size,
                     uint64_t& offset, size_t& count);
// The same for bytes a reader already serves, such as the window of an archive member.
void ProbeReader(ImageType type, ByteReader& file, ImageInfoRecord& info);

// Hi * 256 + Lo.
constexpr uint16_t MakeWord(uint8_t lo, uint8_t hi) { return static_cast<uint16_t>(hi * 256 + lo); }

// A size in bytes to k: size div 1024 + 1. Sizes of 999999 k and more show as 999999, the
// largest the six-character size text holds.
uint32_t SizeInK(uint64_t size);

}  // namespace qel
