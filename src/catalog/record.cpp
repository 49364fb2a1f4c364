// Record fields, the UTF-8 conversions and the UTC time text.
#include "catalog/record.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/codepage.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

// The length of the valid UTF-8 character at bytes[at], or 0 when none starts there.
size_t Utf8Length(std::string_view bytes, size_t at) {
  // The decoded character is thrown away and only its byte count is used. `at` must not be past
  // the end, or `substr` throws.
  char32_t c;
  return DecodeUtf8(bytes.substr(at), c);
}

bool IsUtf8(std::string_view bytes) {
  // The step is the character's own length, and a length of 0 returns before it is added, so the
  // loop always moves forward. Empty text counts as valid.
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8Length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string PathText(std::string_view host) {
  // Anything PathText would change has to fail this test: "!/" is plain ASCII, so the byte check
  // alone would let it through unescaped.
  const bool plain =
      std::all_of(host.begin(), host.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x80 && c != '\\'; }) &&
      host.find("!/") == std::string_view::npos;
  if (plain) return std::string(host);  // the common case: ASCII without a backslash
  std::string out;
  out.reserve(host.size());
  for (size_t at = 0; at < host.size();) {
    const size_t length = Utf8Length(host, at);
    if (length == 0) {
      // Only one byte is consumed, so a valid character right after a bad byte is still found. A
      // character cut to E6 97 gives two escapes, one for each byte.
      AppendHexEscape(static_cast<uint8_t>(host[at++]), out);
    } else if (host[at] == '\\') {
      // Doubling keeps a name that really contains the four characters \xFF apart from the escape
      // made for the byte FF.
      out += "\\\\";
      ++at;
    } else if (host[at] == '!' && at + 1 < host.size() && host[at + 1] == '/') {
      // Only the "!" is consumed; the "/" is copied in the next round. In "WOW!!/a" the first "!"
      // is followed by another "!" and stays, and the second becomes \x21.
      AppendHexEscape(static_cast<uint8_t>(host[at++]), out);  // a name is no archive boundary
    } else {
      out.append(host, at, length);
      at += length;
    }
  }
  return out;
}

std::string FileText(std::string_view bytes) {
  // The choice is made for the whole text: a single bad byte sends every byte through the code
  // page, including sequences that would be valid UTF-8 alone.
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (char c : bytes) {
    // Where char is signed, 0x82 would be negative and pass the test for control bytes below,
    // hence the cast.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      out += c;
    else
      AppendUtf8(Cp437Symbol(byte), out);
  }
  return out;
}

size_t FormatUtcText(int64_t nanoseconds, char* out) {
  // Whole seconds toward minus infinity, then days to a civil date (proleptic Gregorian).
  int64_t seconds = nanoseconds / 1000000000;
  // Integer division truncates toward zero, so -1 ns gives 0 seconds with a negative remainder;
  // the correction makes it second -1.
  if (nanoseconds % 1000000000 < 0) --seconds;
  int64_t days = seconds / 86400;
  int64_t second = seconds % 86400;
  // The same correction for days: second -1 becomes 86399 of day -1, which is 1969-12-31T23:59:59.
  if (second < 0) {
    second += 86400;
    --days;
  }
  // Years are counted from March, which puts the leap day at the end of a year, where it shifts no
  // other month.
  days += 719468;  // from 1970-03-01 counted from 0000-03-01
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes the truncating division
  // round down for negative days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999, which gives year 399 and not 400.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March have 153 days. Day 31 gives 157 / 153 = 1, April, and the next line
  // makes it the 1st.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  // January and February end a year that began in March, so they belong to the next calendar year.
  // 2000-02-29 is year 399 of era 4: 399 + 1600 + 1 = 2000.
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  size_t length = 0;
  // Digits come out lowest first and are then reversed after the zero padding. A value with more
  // digits than asked for is written whole, not cut.
  const auto put = [&](int64_t value, int digits) {  // value >= 0
    char buffer[20];
    int n = 0;
    do {
      buffer[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < 20);
    for (int i = n; i < digits; ++i) out[length++] = '0';
    while (n > 0) out[length++] = buffer[--n];
  };
  const auto add = [&](char c) { out[length++] = c; };
  if (year < 0) add('-');
  put(year < 0 ? -year : year, 4);
  add('-');
  put(month, 2);
  add('-');
  put(day, 2);
  add('T');
  put(second / 3600, 2);
  add(':');
  put(second / 60 % 60, 2);
  add(':');
  put(second % 60, 2);
  add('Z');
  // No terminating zero is written, so callers must use this length. The range of int64_t
  // nanoseconds keeps the year at four digits, so it is 20.
  return length;
}

std::string UtcText(int64_t nanoseconds) {
  char text[UtcTextMost];
  return std::string(text, FormatUtcText(nanoseconds, text));
}

FieldValue TextField(std::string_view text) {
  FieldValue value;
  value.Viewed = text;
  return value;
}

FieldValue UtcField(int64_t nanoseconds) {
  FieldValue value;
  // The text lies inside the value itself, so unlike TextField it depends on no outside storage.
  value.MadeLength = static_cast<uint8_t>(FormatUtcText(nanoseconds, value.Made.data()));
  value.IsMade = true;
  return value;
}

FieldValue FactField(std::string_view text) {
  FieldValue value = TextField(text);
  value.Present = !text.empty();
  return value;
}

FieldValue IntegerField(std::optional<uint64_t> n) {
  FieldValue value;
  value.Kind = FieldKind::Integer;
  value.Present = n.has_value();
  // An absent number reads as 0 here; only Present tells it from a real 0.
  value.Integer = n.value_or(0);
  return value;
}

FieldValue RealField(std::optional<double> x) {
  FieldValue value;
  value.Kind = FieldKind::Real;
  // A NaN or an infinity is marked absent but still stored in Real, so Present must be checked
  // first.
  value.Present = x.has_value() && std::isfinite(*x);
  value.Real = x.value_or(0);
  return value;
}

FieldValue BooleanField(bool b) {
  FieldValue value;
  value.Kind = FieldKind::Boolean;
  value.Boolean = b;
  return value;
}

FieldValue BooleanFactField(std::optional<bool> b) {
  FieldValue value = BooleanField(b.value_or(false));
  value.Present = b.has_value();
  return value;
}

CatalogRecord MakeRecord(std::string pathText, Format type, const ExactFactsRecord& facts,
                         int64_t modifiedNanoseconds) {
  // OfArchive, Archive, Sha256 and Members keep their defaults here; a caller that has them sets
  // them on the returned record.
  CatalogRecord record;
  record.Path = std::move(pathText);
  record.Type = type;
  record.ContentType = facts.Content.Name;
  record.Valid = facts.Valid;
  record.Reason = FileText(facts.Reason);
  record.Size = facts.Size;
  record.Width = facts.Width;
  record.Height = facts.Height;
  record.Bits = facts.Bits;
  record.Colors = facts.Colors;
  record.Frames = facts.Frames;
  record.Compression = FileText(facts.Compression);
  record.Version = FileText(facts.Version);
  record.Comment = FileText(facts.Comment);
  record.Software = FileText(facts.Software);
  record.RawSize = facts.RawSize;
  if (facts.Ratio && std::isfinite(*facts.Ratio)) {  // to a hundredth of a percent, never -0
    const double ratio = std::round(*facts.Ratio * 100) / 100;
    // -0.004 rounds to -0.0, which compares equal to 0 and is replaced by a positive zero.
    record.Ratio = ratio == 0 ? 0.0 : ratio;
  }
  record.ModifiedNanoseconds = modifiedNanoseconds;
  record.Complete = facts.Complete;
  record.Orientation = facts.Orientation;
  record.XDpi = facts.XDpi;
  record.YDpi = facts.YDpi;
  record.Make = FileText(facts.Make);
  record.Model = FileText(facts.Model);
  record.Taken = facts.Taken;
  record.DurationMs = facts.DurationMs;
  record.Loops = facts.Loops;
  return record;
}

CatalogRecord ProbeRecord(std::string pathText, Format type, ByteReader& reader,
                          int64_t modifiedNanoseconds) {
  // The verdict travels in facts, so a file that fails its probe still gets a record.
  ExactFactsRecord facts;
  ProbeExactByContent(type, reader, facts);
  return MakeRecord(std::move(pathText), type, facts, modifiedNanoseconds);
}

std::optional<Format> ChosenFormat(std::optional<Format> named, bool byContent, FormatSet types,
                                   ByteReader& reader) {
  std::optional<Format> format = named;
  if (byContent) {
    const std::optional<Format> content = FormatOfContent(reader);
    // The look at the content moves the reader; whoever probes it next must start at the first
    // byte.
    reader.Seek(0);
    if (content) {
      // Recognised content wins over the name, even a name shared with disc images.
      format = content;
    } else if (named && (FormatBit(*named) & SharedWithDiscImages) != 0) {
      return std::nullopt;
    }
  } else if (named && (FormatBit(*named) & SharedWithDiscImages) != 0) {
    const bool picture = FormatRow(*named).Looks(ContentHead(reader));
    reader.Seek(0);
    if (!picture) return std::nullopt;  // a disc image, or anything else of that name
  }
  // The filter sees the final format: with byContent, a JPG named a.gif is dropped when only GIF
  // is chosen.
  if (!format || (types & FormatBit(*format)) == 0) return std::nullopt;
  return format;
}

}  // namespace qel
