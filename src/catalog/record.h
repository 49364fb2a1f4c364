// The catalogue record: the facts of one file, the same fields in every output, and the one
// conversion of host bytes and file bytes to UTF-8 that all writers share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exact/exact.h"
#include "probe/byte_reader.h"
#include "probe/probe.h"

namespace qel {

// One chosen file. Texts are UTF-8 already (PathText, FileText); absent facts are nullopt.
struct CatalogRecord {
  std::string Path;         // PathText of the path as given plus the walk
  ImageType Type = TGA;     // by the extension
  std::string ContentType;  // by the bytes: one of the eight, another format, or empty
  bool Valid = false;
  std::string Reason;  // why not valid; empty when valid
  uint64_t Size = 0;
  std::optional<uint64_t> Width, Height, Bits, Colors, Frames;
  std::string Compression, Version, Comment, Software;
  std::optional<uint64_t> RawSize;
  std::optional<double> Ratio;      // percent
  int64_t ModifiedNanoseconds = 0;  // since 1970 UTC; written as ISO 8601 (UtcText)
};

// The kinds of value a field holds, as the writers type them.
enum class FieldKind : uint8_t { Text, Integer, Real, Boolean };

// The fields in their order, named as every output names them.
constexpr std::string_view FieldNames[] = {
    "path",    "type",    "content_type", "valid",    "reason", "size",
    "width",   "height",  "bits",         "colors",   "frames", "compression",
    "version", "comment", "software",     "raw_size", "ratio",  "mtime"};
constexpr int FieldCount = static_cast<int>(std::size(FieldNames));

// One field of a record. Present is false for an absent fact: a number the file does not give,
// or an empty compression, version, comment or software text (path, type, content type, reason
// and time are always present, the last three empty where there is none).
struct FieldValue {
  FieldKind Kind = FieldKind::Text;
  bool Present = true;
  std::string Text;  // Text: the value
  uint64_t Integer = 0;
  double Real = 0;
  bool Boolean = false;
};

// Field number index (0 to FieldCount - 1) of record.
FieldValue FieldOf(const CatalogRecord& record, int index);

// Host bytes (a path) as UTF-8: valid UTF-8 is kept, a backslash becomes "\\", a "!" right
// before a "/" becomes "\x21" and every byte that is not part of valid UTF-8 becomes "\x" and
// two upper-case hex digits. Different paths always give different texts, and "!/" in a text
// is always the boundary of an archive and its member, never a folder's name.
std::string PathText(std::string_view host);
// A file's own text bytes (a comment, a software name) as UTF-8: kept as they are when they
// are valid UTF-8 as a whole, else each byte as the code page 437 character it shows (control
// bytes 0x00 to 0x1F and 0x7F kept as the control characters, for the writers to escape).
std::string FileText(std::string_view bytes);
// A time in nanoseconds since 1970 as ISO 8601 UTC to the second: "2026-12-24T18:05:09Z".
std::string UtcText(int64_t nanoseconds);

// The record of a probed file: pathText as PathText gives it, facts as ProbeExact filled them.
CatalogRecord MakeRecord(std::string pathText, ImageType type, const ExactFactsRecord& facts,
                         int64_t modifiedNanoseconds);

// The per-file step of every source (a file of the walk, a member of an archive): probes the
// reader as type and makes the record, pathText as PathText gives it.
CatalogRecord ProbeRecord(std::string pathText, ImageType type, ByteReader& reader,
                          int64_t modifiedNanoseconds);

}  // namespace qel
