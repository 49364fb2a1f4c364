// TIFF in both byte orders and BigTIFF: the header, then the first image's directory. Every
// read is checked against the end of the structure before it is made, so the same code reads
// a TIFF file and the Exif block inside a JPEG segment. A tag that stands twice counts by its
// first entry, as libtiff resolves it.
#include <cmath>
#include <set>

#include "exact/exact_formats.h"

namespace qel {

namespace {

// The most directory entries read; real directories hold a few dozen.
constexpr uint64_t MaxEntries = 4096;

// The most images of a multi-page file counted, and the most strips or tiles whose place is
// checked; beyond them the page count stops and whether the file is whole stays unknown.
constexpr uint64_t MaxPages = 10000;
constexpr uint64_t MaxStrips = 1 << 20;
// The most bytes kept of a camera's maker or model, and of a date.
constexpr uint64_t MaxNameBytes = 256;

constexpr uint16_t WidthTag = 256, LengthTag = 257, BitsTag = 258, CompressionTag = 259,
                   PhotometricTag = 262, MakeTag = 271, ModelTag = 272, StripOffsetsTag = 273,
                   OrientationTag = 274, SamplesTag = 277, StripCountsTag = 279,
                   XResolutionTag = 282, YResolutionTag = 283, PlanarTag = 284, UnitTag = 296,
                   SoftwareTag = 305, TileOffsetsTag = 324, TileCountsTag = 325, ExifTag = 34665,
                   DateOriginalTag = 36867;
constexpr uint16_t AsciiType = 2;

// Field types and the bytes of one value, 0 for a type TIFF does not define.
uint64_t TypeBytes(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;  // RATIONAL, ..., IFD8
    default:
      return 0;
  }
}

std::string CompressionName(uint32_t code) {
  switch (code) {
    case 1:
      return "None";
    case 2:
      return "CCITT RLE";
    case 3:
      return "CCITT G3";
    case 4:
      return "CCITT G4";
    case 5:
      return "LZW";
    case 6:
      return "Old JPEG";
    case 7:
      return "JPEG";
    case 8:
      return "Deflate";
    case 9:
      return "JBIG B&W";
    case 10:
      return "JBIG colour";
    case 32766:
      return "NeXT";
    case 32771:
      return "CCITT RLEW";
    case 32773:
      return "PackBits";
    case 32809:
      return "ThunderScan";
    case 32895:
      return "IT8 CT";
    case 32896:
      return "IT8 LW";
    case 32897:
      return "IT8 MP";
    case 32898:
      return "IT8 BL";
    case 32908:
      return "PixarFilm";
    case 32909:
      return "PixarLog";
    case 32946:
      return "Deflate";
    case 32947:
      return "Kodak DCS";
    case 34661:
      return "JBIG";
    case 34676:
      return "SGILog";
    case 34677:
      return "SGILog24";
    case 34712:
      return "JPEG 2000";
    case 34887:
      return "LERC";
    case 34925:
      return "LZMA";
    case 50000:
      return "ZSTD";
    case 50001:
      return "WebP";
    case 50002:
      return "JPEG XL";
    default:
      return "Code " + std::to_string(code);
  }
}

// One directory entry of interest: its type, count and where its value bytes lie.
struct Entry {
  bool present = false;
  uint16_t type = 0;
  uint64_t count = 0;
  uint64_t data = 0;  // absolute position of the value bytes; valid only when inside
  bool inside = false;
  uint64_t end = 0;  // where the value bytes end, when the count is no larger than the file
};

class TiffReader {
 public:
  TiffReader(ByteReader& file, uint64_t base, uint64_t limit)
      : file_(file), base_(base), limit_(limit) {}

  // True when n bytes at the absolute position lie inside; then the reader stands there.
  bool At(uint64_t position, uint64_t n) {
    if (position < base_ || position > limit_ || n > limit_ - position) return false;
    file_.Seek(position);
    return true;
  }
  uint16_t Word() { return ReadWordOrdered(file_, bigEndian_); }
  uint32_t Long() { return ReadLongOrdered(file_, bigEndian_); }
  uint64_t Long64() { return ReadLong64Ordered(file_, bigEndian_); }
  // An offset field of the header or an entry: 4 bytes, 8 in BigTIFF.
  uint64_t Offset() { return big_ ? Long64() : Long(); }

  // The index-th value of an integer entry, or nothing when its type is no integer or the
  // value lies outside.
  std::optional<uint64_t> Value(const Entry& e, uint64_t index = 0) {
    if (!e.present || !e.inside || index >= e.count) return std::nullopt;
    const uint64_t size = TypeBytes(e.type);
    if (!At(e.data + index * size, size)) return std::nullopt;
    // Signed types count only with a value of 0 or more, as libtiff reads them.
    const auto nonNegative = [](int64_t v) -> std::optional<uint64_t> {
      if (v < 0) return std::nullopt;
      return static_cast<uint64_t>(v);
    };
    switch (e.type) {
      case 1:
        return file_.ReadByte();
      case 3:
        return Word();
      case 4:
        return Long();
      case 16:
        return Long64();
      case 6:
        return nonNegative(static_cast<int8_t>(file_.ReadByte()));
      case 8:
        return nonNegative(static_cast<int16_t>(Word()));
      case 9:
        return nonNegative(static_cast<int32_t>(Long()));
      case 17:
        return nonNegative(static_cast<int64_t>(Long64()));
      default:
        return std::nullopt;
    }
  }

  // The first value of a rational entry (or of an integer one) as a real; nothing when it
  // cannot be read or its denominator is 0.
  std::optional<double> Real(const Entry& e) {
    if (e.type != 5 && e.type != 10) {
      const std::optional<uint64_t> n = Value(e);
      if (!n) return std::nullopt;
      return static_cast<double>(*n);
    }
    if (!e.present || !e.inside || e.count == 0 || !At(e.data, 8)) return std::nullopt;
    const uint32_t numerator = Long(), denominator = Long();
    if (denominator == 0) return std::nullopt;
    if (e.type == 10)
      return static_cast<double>(static_cast<int32_t>(numerator)) /
             static_cast<int32_t>(denominator);
    return static_cast<double>(numerator) / denominator;
  }

  // The text of an ASCII entry up to its first zero byte, at most most bytes (with trim, the
  // blanks at its end dropped); empty when it is no ASCII entry or lies outside.
  std::string Ascii(const Entry& e, uint64_t most, bool trim = true) {
    std::string text;
    if (!e.present || !e.inside || e.type != AsciiType) return text;
    const uint64_t n = std::min(e.count, most);
    if (!At(e.data, n)) return text;
    for (uint64_t i = 0; i < n; ++i) {
      const char c = static_cast<char>(file_.ReadByte());
      if (c == '\0') break;
      text += c;
    }
    while (trim && !text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  // The same, or fallback when the tag is not there at all.
  std::optional<uint64_t> ValueOr(const Entry& e, uint64_t fallback) {
    return e.present ? Value(e) : fallback;
  }

  // Reads the entry whose 4- or 8-byte value field starts at the reader's position.
  Entry ReadEntryRest(uint16_t type, uint64_t count) {
    Entry e;
    e.present = true;
    e.type = type;
    e.count = count;
    const uint64_t field = big_ ? 8 : 4;
    const uint64_t here = file_.Position();
    const uint64_t size = TypeBytes(type);
    if (size == 0 || count > limit_ / size) return e;  // no known type, or larger than the file
    if (count * size <= field) {
      e.data = here;
    } else {
      const uint64_t offset = Offset();
      e.end =
          offset > UINT64_MAX - base_ - count * size ? UINT64_MAX : base_ + offset + count * size;
      if (offset > limit_ - base_) return e;
      e.data = base_ + offset;
    }
    e.inside = e.data <= limit_ && count * size <= limit_ - e.data;
    e.end = e.data + count * size;
    return e;
  }

  bool bigEndian_ = false;
  bool big_ = false;

 private:
  ByteReader& file_;
  uint64_t base_;
  uint64_t limit_;
};

TiffScan Failed(std::string_view reason) { return TiffScan{false, std::string(reason)}; }

// The entries of one directory that any fact comes from, and where the next directory is.
struct Directory {
  Entry width, length, bits, compression, photometric, samples, software, planar;
  Entry make, model, orientation, xResolution, yResolution, unit, exif;
  Entry stripOffsets, stripCounts, tileOffsets, tileCounts, dateOriginal;
  uint64_t next = 0;     // offset of the next directory, 0 for none
  uint64_t dataEnd = 0;  // where the value bytes of its entries end, the farthest
};

Entry* WantedEntry(Directory& d, uint16_t tag) {
  switch (tag) {
    case WidthTag:
      return &d.width;
    case LengthTag:
      return &d.length;
    case BitsTag:
      return &d.bits;
    case CompressionTag:
      return &d.compression;
    case PhotometricTag:
      return &d.photometric;
    case SamplesTag:
      return &d.samples;
    case SoftwareTag:
      return &d.software;
    case PlanarTag:
      return &d.planar;
    case MakeTag:
      return &d.make;
    case ModelTag:
      return &d.model;
    case OrientationTag:
      return &d.orientation;
    case XResolutionTag:
      return &d.xResolution;
    case YResolutionTag:
      return &d.yResolution;
    case UnitTag:
      return &d.unit;
    case ExifTag:
      return &d.exif;
    case StripOffsetsTag:
      return &d.stripOffsets;
    case StripCountsTag:
      return &d.stripCounts;
    case TileOffsetsTag:
      return &d.tileOffsets;
    case TileCountsTag:
      return &d.tileCounts;
    case DateOriginalTag:
      return &d.dateOriginal;
    default:
      return nullptr;
  }
}

// Reads the directory at offset (from base): its entry count, the entries wanted and the
// offset of the next one. Empty reason when it lies whole inside the structure.
std::string ReadDirectory(TiffReader& tiff, uint64_t base, uint64_t limit, uint64_t offset,
                          Directory& d) {
  const uint64_t countBytes = tiff.big_ ? 8 : 2;
  const uint64_t entryBytes = tiff.big_ ? 20 : 12;
  if (offset == 0 || offset > limit - base || !tiff.At(base + offset, countBytes))
    return "image directory outside the file";
  const uint64_t count = tiff.big_ ? tiff.Long64() : tiff.Word();
  const uint64_t first = base + offset + countBytes;
  // A directory must lie whole inside the file, and may not claim more entries than any real
  // one holds (libtiff refuses such a count as well).
  if (count > MaxEntries) return "too many directory entries";
  if (count > (limit - first) / entryBytes) return "cut short in the image directory";
  for (uint64_t i = 0; i < count; ++i) {
    if (!tiff.At(first + i * entryBytes, entryBytes)) break;
    const uint16_t tag = tiff.Word();
    const uint16_t type = tiff.Word();
    const uint64_t values = tiff.big_ ? tiff.Long64() : tiff.Long();
    const Entry e = tiff.ReadEntryRest(type, values);
    d.dataEnd = std::max(d.dataEnd, e.end);
    Entry* wanted = WantedEntry(d, tag);
    if (wanted != nullptr && !wanted->present) *wanted = e;
  }
  if (tiff.At(first + count * entryBytes, tiff.big_ ? 8 : 4)) d.next = tiff.Offset();
  return {};
}

// Resolution in dots per inch to a hundredth, from a resolution and its unit (2 inch, the
// default, 3 centimetre; 1, no unit, gives none).
std::optional<double> Dpi(std::optional<double> resolution, uint64_t unit) {
  if (!resolution || !(*resolution > 0) || !std::isfinite(*resolution)) return std::nullopt;
  double dpi;
  if (unit == 2) {
    dpi = *resolution;
  } else if (unit == 3) {
    dpi = *resolution * 2.54;
  } else {
    return std::nullopt;
  }
  dpi = std::round(dpi * 100) / 100;
  if (!(dpi > 0) || dpi > 1e9) return std::nullopt;  // below a hundredth, or no real value
  return dpi;
}

// The facts of the first directory that any TIFF structure gives, a TIFF file's and an Exif
// block's alike: orientation, resolution, camera, software and the date of the Exif directory.
void ReadCommonFacts(TiffReader& tiff, uint64_t base, uint64_t limit, const Directory& d,
                     ExactFactsRecord& facts) {
  if (facts.Software.empty()) facts.Software = tiff.Ascii(d.software, MaxSoftwareBytes, false);
  if (const std::optional<uint64_t> o = tiff.Value(d.orientation); o && *o >= 1 && *o <= 8)
    facts.Orientation = static_cast<uint32_t>(*o);
  const uint64_t unit = tiff.ValueOr(d.unit, 2).value_or(0);
  facts.XDpi = Dpi(tiff.Real(d.xResolution), unit);
  facts.YDpi = Dpi(tiff.Real(d.yResolution), unit);
  facts.Make = tiff.Ascii(d.make, MaxNameBytes);
  facts.Model = tiff.Ascii(d.model, MaxNameBytes);
  const std::optional<uint64_t> exif = tiff.Value(d.exif);
  if (!exif) return;
  Directory exifDirectory;
  if (!ReadDirectory(tiff, base, limit, *exif, exifDirectory).empty()) return;
  facts.Taken = IsoDateText(tiff.Ascii(exifDirectory.dateOriginal, MaxNameBytes));
}

// Whether the strips (or tiles) of the first image and the values of its directory lie inside
// the file: false with the reason when one ends past it, unknown when the image gives no
// table of strips.
void CheckStrips(TiffReader& tiff, uint64_t limit, const Directory& d, ExactFactsRecord& facts) {
  const bool tiled = d.tileOffsets.present;
  const Entry& offsets = tiled ? d.tileOffsets : d.stripOffsets;
  const Entry& counts = tiled ? d.tileCounts : d.stripCounts;
  if (!offsets.present || !counts.present) return;
  if (!offsets.inside || !counts.inside) {
    facts.Complete = false;
    facts.Reason = tiled ? "cut: tile table past the end" : "cut: strip table past the end";
    return;
  }
  const uint64_t n = std::min(offsets.count, counts.count);
  if (n == 0 || n > MaxStrips) return;
  uint64_t end = d.dataEnd;  // the directory's own values count as well
  for (uint64_t i = 0; i < n; ++i) {
    const std::optional<uint64_t> offset = tiff.Value(offsets, i), count = tiff.Value(counts, i);
    if (!offset || !count) return;
    end = std::max(end, *offset > UINT64_MAX - *count ? UINT64_MAX : *offset + *count);
  }
  facts.Complete = end <= limit;
  if (!*facts.Complete) facts.Reason = CutText(limit, end);
}

// The images of the directory chain from the first one's next offset: each directory is
// passed over by its count, at most MaxPages of them, and a directory met twice ends the
// chain. A next directory past the end or cut short makes the file cut.
uint32_t CountPages(TiffReader& tiff, uint64_t base, uint64_t limit, uint64_t first, uint64_t next,
                    ExactFactsRecord& facts) {
  uint32_t pages = 1;
  if (next == 0) return pages;  // the common case: one image, nothing to remember
  std::set<uint64_t> seen = {first};
  while (next != 0 && pages < MaxPages) {
    if (!seen.insert(next).second) break;  // a loop
    Directory d;
    if (const std::string reason = ReadDirectory(tiff, base, limit, next, d); !reason.empty()) {
      // A directory past the end or cut short: the file is cut (unless a strip said so).
      if (reason != "too many directory entries" && facts.Complete != false) {
        facts.Complete = false;
        facts.Reason = "cut: " + std::to_string(pages) + " pages whole, the next one is not";
      }
      break;
    }
    ++pages;
    next = d.next;
  }
  return pages;
}

}  // namespace

std::string IsoDateText(std::string_view date) {
  // "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DDTHH:MM:SS"; anything else (blanks for unknown) none.
  constexpr std::string_view Form = "dddd:dd:dd dd:dd:dd";
  if (date.size() < Form.size()) return {};
  std::string text(date.substr(0, Form.size()));
  for (size_t i = 0; i < Form.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (Form[i] == 'd' ? !digit : text[i] != Form[i] && !(i == 10 && text[i] == 'T')) return {};
  }
  text[4] = '-';
  text[7] = '-';
  text[10] = 'T';
  return text;
}

std::string CutText(uint64_t have, uint64_t need) {
  return "cut: " + std::to_string(have) + " of " + std::to_string(need) + " bytes";
}

TiffScan ScanTiff(ByteReader& file, uint64_t base, uint64_t limit, ExactFactsRecord& facts,
                  bool imageFacts) {
  limit = std::min(limit, file.Size());
  TiffReader tiff(file, base, limit);
  if (!tiff.At(base, 8)) return Failed("file too short");
  const uint8_t order0 = file.ReadByte(), order1 = file.ReadByte();
  if (order0 == 'M' && order1 == 'M') {
    tiff.bigEndian_ = true;
  } else if (!(order0 == 'I' && order1 == 'I')) {
    return Failed("no TIFF byte order mark");
  }
  const uint16_t magic = tiff.Word();
  if (magic == 43) {
    tiff.big_ = true;
    const uint16_t offsetBytes = tiff.Word();
    const uint16_t zero = tiff.Word();
    if (offsetBytes != 8 || zero != 0) return Failed("unknown BigTIFF offset size");
    if (!tiff.At(base + 8, 8)) return Failed("cut short in the header");
  } else if (magic != 42) {
    return Failed("no TIFF magic number");
  }
  Directory d;
  const uint64_t first = tiff.Offset();
  if (const std::string reason = ReadDirectory(tiff, base, limit, first, d); !reason.empty())
    return Failed(reason);
  ReadCommonFacts(tiff, base, limit, d, facts);
  if (!imageFacts) return TiffScan{true, {}};

  if (!d.width.present) return Failed("no image width");
  if (!d.length.present) return Failed("no image length");
  // A tag that is there must be read: its value never silently becomes the default.
  const std::optional<uint64_t> w = tiff.Value(d.width), h = tiff.Value(d.length);
  const std::optional<uint64_t> bitsPerSample = tiff.ValueOr(d.bits, 1);
  const std::optional<uint64_t> samplesPerPixel =
      tiff.ValueOr(d.samples, d.bits.present ? d.bits.count : 1);
  const std::optional<uint64_t> code = tiff.ValueOr(d.compression, 1);
  const std::optional<uint64_t> separate = tiff.ValueOr(d.planar, 1);
  if (!w || !h || !bitsPerSample || !samplesPerPixel || !code || !separate)
    return Failed("unreadable value in the image directory");
  if (*w > UINT32_MAX || *h > UINT32_MAX) return Failed("image size beyond 32 bits");
  const std::optional<uint64_t> interpretation = tiff.Value(d.photometric);
  facts.Width = static_cast<uint32_t>(*w);
  facts.Height = static_cast<uint32_t>(*h);
  facts.BitsPerSample = static_cast<uint32_t>(std::min<uint64_t>(*bitsPerSample, 65535));
  facts.Samples = static_cast<uint32_t>(std::min<uint64_t>(*samplesPerPixel, 65535));
  facts.Bits = *facts.BitsPerSample * *facts.Samples;
  facts.Compression = CompressionName(static_cast<uint32_t>(*code));
  // Grey (0 or 1) and palette (3) images have 2^bits colours, one sample each.
  if (interpretation && (*interpretation <= 1 || *interpretation == 3) && *facts.Samples == 1)
    facts.Colors = PowerOfTwo(*facts.Bits);
  SetRawAndRatio(facts, *separate == 2 ? RowBytesTotal(*w, *h, *facts.BitsPerSample, *facts.Samples)
                                       : RowBytesTotal(*w, *h, *facts.Bits));
  CheckStrips(tiff, limit, d, facts);
  facts.Frames = CountPages(tiff, base, limit, first, d.next, facts);
  return TiffScan{true, {}};
}

bool ExactTiff(ByteReader& file, ExactFactsRecord& facts) {
  const TiffScan scan = ScanTiff(file, 0, file.Size(), facts, true);
  if (!scan.Valid) return NotValid(facts, scan.Reason);
  return true;
}

bool LooksTiff(const ContentHead& head) {
  using namespace std::string_view_literals;
  return head.Has(0, "II*\0"sv) || head.Has(0, "MM\0*"sv) || head.Has(0, "II+\0"sv) ||
         head.Has(0, "MM\0+"sv);
}

}  // namespace qel
