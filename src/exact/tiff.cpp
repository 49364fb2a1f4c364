// TIFF in both byte orders and BigTIFF: the header, then the first image's directory. Every
// read is checked against the end of the structure before it is made, so the same code reads
// a TIFF file and the Exif block inside a JPEG segment. A tag that stands twice counts by its
// first entry, as libtiff resolves it.
#include "exact/exact_formats.h"

namespace qel {

namespace {

// The most directory entries read; real directories hold a few dozen.
constexpr uint64_t MaxEntries = 4096;

constexpr uint16_t WidthTag = 256, LengthTag = 257, BitsTag = 258, CompressionTag = 259,
                   PhotometricTag = 262, SamplesTag = 277, SoftwareTag = 305, PlanarTag = 284;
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
      return "Adobe Deflate";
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
      if (offset > limit_ - base_) return e;
      e.data = base_ + offset;
    }
    e.inside = e.data <= limit_ && count * size <= limit_ - e.data;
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

}  // namespace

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
  const uint64_t directory = tiff.Offset();
  const uint64_t countBytes = tiff.big_ ? 8 : 2;
  const uint64_t entryBytes = tiff.big_ ? 20 : 12;
  if (directory == 0 || directory > limit - base || !tiff.At(base + directory, countBytes))
    return Failed("image directory outside the file");
  uint64_t count = tiff.big_ ? tiff.Long64() : tiff.Word();
  const uint64_t first = base + directory + countBytes;
  // A directory must lie whole inside the file, and may not claim more entries than any real
  // one holds (libtiff refuses such a count as well).
  if (count > MaxEntries) return Failed("too many directory entries");
  if (count > (limit - first) / entryBytes) return Failed("cut short in the image directory");

  Entry width, length, bits, compression, photometric, samples, software, planar;
  for (uint64_t i = 0; i < count; ++i) {
    if (!tiff.At(first + i * entryBytes, entryBytes)) break;
    const uint16_t tag = tiff.Word();
    const uint16_t type = tiff.Word();
    const uint64_t values = tiff.big_ ? tiff.Long64() : tiff.Long();
    Entry* wanted = nullptr;
    switch (tag) {
      case WidthTag:
        wanted = &width;
        break;
      case LengthTag:
        wanted = &length;
        break;
      case BitsTag:
        wanted = &bits;
        break;
      case CompressionTag:
        wanted = &compression;
        break;
      case PhotometricTag:
        wanted = &photometric;
        break;
      case SamplesTag:
        wanted = &samples;
        break;
      case SoftwareTag:
        wanted = &software;
        break;
      case PlanarTag:
        wanted = &planar;
        break;
      default:
        break;
    }
    if (wanted != nullptr && !wanted->present) *wanted = tiff.ReadEntryRest(type, values);
  }

  if (software.present && software.inside && software.type == AsciiType) {
    const uint64_t n = std::min<uint64_t>(software.count, MaxSoftwareBytes);
    tiff.At(software.data, n);
    for (uint64_t i = 0; i < n; ++i) {
      const char c = static_cast<char>(file.ReadByte());
      if (c == '\0') break;
      facts.Software += c;
    }
  }
  if (!imageFacts) return TiffScan{true, {}};

  if (!width.present) return Failed("no image width");
  if (!length.present) return Failed("no image length");
  // A tag that is there must be read: its value never silently becomes the default.
  const std::optional<uint64_t> w = tiff.Value(width), h = tiff.Value(length);
  const std::optional<uint64_t> bitsPerSample = tiff.ValueOr(bits, 1);
  const std::optional<uint64_t> samplesPerPixel =
      tiff.ValueOr(samples, bits.present ? bits.count : 1);
  const std::optional<uint64_t> code = tiff.ValueOr(compression, 1);
  const std::optional<uint64_t> separate = tiff.ValueOr(planar, 1);
  if (!w || !h || !bitsPerSample || !samplesPerPixel || !code || !separate)
    return Failed("unreadable value in the image directory");
  if (*w > UINT32_MAX || *h > UINT32_MAX) return Failed("image size beyond 32 bits");
  const std::optional<uint64_t> interpretation = tiff.Value(photometric);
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
