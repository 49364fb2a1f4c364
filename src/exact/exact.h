// Exact header facts: a second family of header readers that report what a file really
// holds (32-bit sizes, real compression names, every comment, both TIFF byte orders, ...),
// and the type of a file by its content. The classic probes and ImageInfoRecord are not
// touched by any of this; everything reads through the same bounds-checked ByteReader. The
// readers run on the pool's worker threads, each on its own reader and facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "probe/byte_reader.h"
#include "probe/probe.h"

namespace qel {

// Bumped whenever an exact reader changes what it reports, so that a stored catalogue knows
// which of its rows an older reader wrote.
constexpr int ExactReaderVersion = 3;

// What the first bytes of a file say it is: one of the eight types, another common format
// named in capitals ("PNG", "WEBP", "PDF", "ZIP", "TEXT", ...), or nothing known.
struct ContentTypeRecord {
  std::optional<ImageType> Image;  // set when the bytes are one of the eight types
  std::string_view Name;           // "GIF", "TIF", "PNG", ...; empty when nothing is known
};

// The true facts of one file. A fact the file does not give stays empty (nullopt, or an
// empty text). Texts are the file's own bytes, not converted.
struct ExactFactsRecord {
  std::optional<ImageType> Named;  // the type probed as: the one its name gives
  ContentTypeRecord Content;       // the type by content
  bool Valid = false;              // a valid file of the type it was probed as
  std::string Reason;              // why not valid, or why not complete, in a few words; else empty
  uint64_t Size = 0;               // file size in bytes
  std::optional<uint32_t> Width;
  std::optional<uint32_t> Height;
  std::optional<uint32_t> Bits;     // bits per pixel (samples * bits per sample)
  std::optional<uint32_t> Samples;  // samples (or planes) per pixel, where the format has them
  std::optional<uint32_t> BitsPerSample;
  std::optional<uint64_t> Colors;  // colour table entries, or 2^Bits of an indexed or grey
                                   // image; empty for true colour
  std::optional<uint32_t> Frames;
  std::string Compression;              // real name: "LZW", "Deflate", "Progressive", "RLE8", ...
  std::string Version;                  // GIF "87a" or "89a"
  std::string Comment;                  // every comment, in order, joined by CR LF
  std::string Software;                 // TIFF tag 305, the Exif IFD0 Software of a JPEG
  std::optional<uint64_t> RawSize;      // uncompressed size in bytes: every row of every plane
                                        // on whole bytes, no padding, no header
  std::optional<double> Ratio;          // (1 - Size / RawSize) * 100, from the byte counts
  std::optional<bool> Complete;         // the file holds all its header says it needs (false: cut);
                                        // empty where the format gives no way to tell
  std::optional<uint32_t> Orientation;  // 1 to 8, Exif or TIFF tag 274
  std::optional<double> XDpi, YDpi;     // resolution in dots per inch
  std::string Make, Model;              // Exif or TIFF camera maker and model, file's bytes
  std::string Taken;                    // Exif DateTimeOriginal as ISO 8601 without a zone
  std::optional<uint64_t> DurationMs;   // one play of an animation, in milliseconds
  std::optional<uint32_t> Loops;        // a GIF's loop count as stored; 0 is forever
};

// The type a file's first bytes give; reads from position 0 and leaves the reader anywhere.
ContentTypeRecord ContentType(ByteReader& file);

// Probes an open reader as nameType (the type its name gives; FLI and FLC each accept both
// magics) and fills facts, Named, Content and Size included; facts starts empty. Returns
// facts.Valid. Reads at most the first 64 bytes for the content type, then the header; the
// GIF and JPEG walks go on through the file (GIF to the trailer, JPEG to the first scan) but
// each step advances, comments keep at most 64 KiB and a software text 4 KiB, and no memory
// is sized by a header field.
// A file that is valid but holds fewer bytes than its header says keeps Valid, gets Complete
// false and a Reason ("cut: 10240 of 921654 bytes"); the JPEG reader reads the last block of
// the file for its end marker, in one read, and the FLI/FLC reader each frame chunk's head.
bool ProbeExact(ImageType nameType, ByteReader& file, ExactFactsRecord& facts);
// The same, but a file whose content is one of the eight types while its name gives another
// (a JPEG named .bmp) is read by its content's reader: Named stays nameType, every fact and
// Valid are the content's. The catalogue reads so; the lists keep to the name.
bool ProbeExactByContent(ImageType nameType, ByteReader& file, ExactFactsRecord& facts);

}  // namespace qel
