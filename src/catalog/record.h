// The catalogue record: the facts of one file, the same fields in every output, and the one
// conversion of host bytes and file bytes to UTF-8 that all writers share. The functions here
// run on the pool's worker threads; they share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "exact/exact.h"
#include "exact/format_table.h"
#include "probe/byte_reader.h"
#include "probe/probe.h"

namespace qel {

// One chosen file, or an archive that could not be read whole. Texts are UTF-8 already
// (PathText, FileText); absent facts are nullopt.
struct CatalogRecord {
  std::string Path;           // PathText of the path as given plus the walk
  Format Type = Format::TGA;  // by the extension, or by content with --by-content; not for an
                              // archive's own record
  bool OfArchive = false;     // the record of an archive (type "ARCHIVE"), not of an image
  std::string ContentType;    // by the bytes: one of the eight, another format, or empty
  bool Valid = false;
  std::string Reason;  // why not valid; empty when valid
  uint64_t Size = 0;
  std::optional<uint64_t> Width, Height, Bits, Colors, Frames;
  std::string Compression, Version, Comment, Software;
  std::optional<uint64_t> RawSize;
  std::optional<double> Ratio;      // percent
  int64_t ModifiedNanoseconds = 0;  // since 1970 UTC; written as ISO 8601 (UtcText)
  std::optional<bool> Complete;     // false: cut (Reason says how); nullopt: cannot tell
  std::optional<uint64_t> Orientation;
  std::optional<double> XDpi, YDpi;  // dots per inch, to a hundredth
  std::string Make, Model, Taken;    // Taken: ISO 8601 without a zone, as the file keeps it
  std::optional<uint64_t> DurationMs, Loops;
  std::string Archive;  // of a member: the path of the file on disk that holds it; else empty
  std::string Sha256;   // with --hash: of the file's (the member's) bytes; else empty
  std::optional<uint64_t> Members;  // of an archive's own record: the members read whole
};

// A time in nanoseconds since 1970 as ISO 8601 UTC to the second: "2026-12-24T18:05:09Z".
std::string UtcText(int64_t nanoseconds);
// The same into out, which holds UtcTextMost bytes; the length written.
constexpr size_t UtcTextMost = 32;
size_t FormatUtcText(int64_t nanoseconds, char* out);

// The kinds of value a field holds, as the writers type them.
enum class FieldKind : uint8_t { Text, Integer, Real, Boolean };

// One field of a record. Present is false for an absent fact: a number the file does not give,
// or an empty compression, version, comment or software text (path, type, content type, reason
// and time are always present, the last three empty where there is none).
struct FieldValue {
  FieldKind Kind = FieldKind::Text;
  bool Present = true;
  uint64_t Integer = 0;
  double Real = 0;
  bool Boolean = false;
  // Text: a text of the record, where it lies (a value is used while its record lives, so
  // texts are not copied for each record written), or a text made for the field.
  std::string_view Viewed;
  std::array<char, UtcTextMost> Made{};
  uint8_t MadeLength = 0;
  bool IsMade = false;

  std::string_view Text() const {
    return IsMade ? std::string_view(Made.data(), MadeLength) : Viewed;
  }
};

// The ways a field is written, for the rows of Fields: a text always present, a text fact
// absent when empty (JSON null, SQL NULL, an empty CSV field), a number absent when nullopt, a
// real absent when nullopt or not finite, a boolean.
FieldValue TextField(std::string_view text);  // text must outlive the value
FieldValue UtcField(int64_t nanoseconds);  // the time as UtcText gives it
FieldValue FactField(std::string_view text);
FieldValue IntegerField(std::optional<uint64_t> n);
FieldValue RealField(std::optional<double> x);
FieldValue BooleanField(bool b);
FieldValue BooleanFactField(std::optional<bool> b);  // absent when nullopt

// One column of every output: its name (the JSON key, the CSV header, the database column),
// its type in the database's schema, and how its value is taken from a record.
struct FieldRecord {
  std::string_view Name;
  std::string_view SqlType;
  FieldValue (*Of)(const CatalogRecord& record);
};

// The record's fields in the order every output writes them. The JSON names, the CSV header,
// the database's images table and its insert statement are all made from this table.
// A new field is one row here (in the place it takes in every output; a member of
// CatalogRecord holds its value) and FieldCount one higher; a merge of two branches that both
// add rows adds both counts. The database's tables change with it: a step of Upgrades in
// sqlite.cpp adds its column to the catalogues made before.
inline constexpr FieldRecord Fields[] = {
    {"path", "TEXT PRIMARY KEY NOT NULL", [](const CatalogRecord& r) { return TextField(r.Path); }},
    {"type", "TEXT NOT NULL",
     [](const CatalogRecord& r) {
       return TextField(r.OfArchive ? std::string_view("ARCHIVE") : FormatRow(r.Type).Name);
     }},
    {"content_type", "TEXT NOT NULL",
     [](const CatalogRecord& r) { return TextField(r.ContentType); }},
    {"valid", "INTEGER NOT NULL", [](const CatalogRecord& r) { return BooleanField(r.Valid); }},
    {"reason", "TEXT NOT NULL", [](const CatalogRecord& r) { return TextField(r.Reason); }},
    {"size", "INTEGER NOT NULL", [](const CatalogRecord& r) { return IntegerField(r.Size); }},
    {"width", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Width); }},
    {"height", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Height); }},
    {"bits", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Bits); }},
    {"colors", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Colors); }},
    {"frames", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Frames); }},
    {"compression", "TEXT", [](const CatalogRecord& r) { return FactField(r.Compression); }},
    {"version", "TEXT", [](const CatalogRecord& r) { return FactField(r.Version); }},
    {"comment", "TEXT", [](const CatalogRecord& r) { return FactField(r.Comment); }},
    {"software", "TEXT", [](const CatalogRecord& r) { return FactField(r.Software); }},
    {"raw_size", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.RawSize); }},
    {"ratio", "REAL", [](const CatalogRecord& r) { return RealField(r.Ratio); }},
    {"mtime", "TEXT NOT NULL",
     [](const CatalogRecord& r) { return UtcField(r.ModifiedNanoseconds); }},
    {"complete", "INTEGER", [](const CatalogRecord& r) { return BooleanFactField(r.Complete); }},
    {"orientation", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Orientation); }},
    {"x_dpi", "REAL", [](const CatalogRecord& r) { return RealField(r.XDpi); }},
    {"y_dpi", "REAL", [](const CatalogRecord& r) { return RealField(r.YDpi); }},
    {"make", "TEXT", [](const CatalogRecord& r) { return FactField(r.Make); }},
    {"model", "TEXT", [](const CatalogRecord& r) { return FactField(r.Model); }},
    {"taken", "TEXT", [](const CatalogRecord& r) { return FactField(r.Taken); }},
    {"duration_ms", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.DurationMs); }},
    {"loops", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Loops); }},
    {"archive", "TEXT", [](const CatalogRecord& r) { return FactField(r.Archive); }},
    {"sha256", "TEXT", [](const CatalogRecord& r) { return FactField(r.Sha256); }},
    {"members", "INTEGER", [](const CatalogRecord& r) { return IntegerField(r.Members); }},
};
// The number of rows of Fields, checked against the table.
constexpr int FieldCount = 30;
static_assert(std::size(Fields) == FieldCount, "a row of Fields added or lost: set FieldCount");

// True when no two rows of Fields share a name (a column given twice by a merge).
constexpr bool FieldNamesDiffer() {
  for (int i = 0; i < FieldCount; ++i)
    for (int j = i + 1; j < FieldCount; ++j)
      if (Fields[i].Name == Fields[j].Name) return false;
  return true;
}
static_assert(FieldNamesDiffer(), "two rows of Fields share a name");

// Host bytes (a path) as UTF-8: valid UTF-8 is kept, a backslash becomes "\\", a "!" right
// before a "/" becomes "\x21" and every byte that is not part of valid UTF-8 becomes "\x" and
// two upper-case hex digits. Different paths always give different texts, and "!/" in a text
// is always the boundary of an archive and its member, never a folder's name.
std::string PathText(std::string_view host);
// A file's own text bytes (a comment, a software name) as UTF-8: kept as they are when they
// are valid UTF-8 as a whole, else each byte as the code page 437 character it shows (control
// bytes 0x00 to 0x1F and 0x7F kept as the control characters, for the writers to escape).
std::string FileText(std::string_view bytes);

// The record of a probed file: pathText as PathText gives it, facts as ProbeExact (or
// ProbeExactByContent) filled them.
CatalogRecord MakeRecord(std::string pathText, Format type, const ExactFactsRecord& facts,
                         int64_t modifiedNanoseconds);

// The per-file step of every source (a file of the walk, a member of an archive): probes the
// reader as type (for one of the eight, as what its content is when that is another of the
// eight types) and makes the record, pathText as PathText gives it.
CatalogRecord ProbeRecord(std::string pathText, Format type, ByteReader& reader,
                          int64_t modifiedNanoseconds);

// The formats whose extensions disc images share (".img"): with --archives such a file is
// looked at as a disc image first, and it is taken as a picture only when its content is one.
constexpr FormatSet SharedWithDiscImages = FormatBit(Format::GEM);

// The format a file is catalogued as: by its content when byContent and the content is a
// format of the table, else the one its name gives (named); empty when neither gives one, the
// format is not among types, or the name is one disc images share and the content is not of
// its format. Reads the first bytes only when byContent or for such a name.
std::optional<Format> ChosenFormat(std::optional<Format> named, bool byContent, FormatSet types,
                                   ByteReader& reader);

}  // namespace qel
