// JPEG: a walk over the segments from the start of image to the first scan, each passed over
// by its own length, so nothing inside a segment (an Exif thumbnail's frame header, say) is
// taken for a marker. The frame header (any SOFn) gives size, precision, components and the
// coding process; COM segments give the comments; an Exif APP1 segment its IFD0 Software.
#include <cmath>

#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint8_t StartOfImage = 0xD8;
constexpr uint8_t EndOfImage = 0xD9;
constexpr uint8_t StartOfScan = 0xDA;
constexpr uint8_t CommentMarker = 0xFE;
constexpr uint8_t App0Marker = 0xE0;
constexpr uint8_t App1Marker = 0xE1;

// The last bytes looked at for the end of image marker: one read, never the picture between.
constexpr uint64_t TailBytes = 4096;

// The coding process of a frame marker, or empty when the marker is no frame header
// (0xC4 Huffman tables, 0xC8 reserved, 0xCC arithmetic conditioning).
std::string_view FrameProcess(uint8_t marker) {
  switch (marker) {
    case 0xC0:
      return "Baseline";
    case 0xC1:
      return "Extended";
    case 0xC2:
      return "Progressive";
    case 0xC3:
      return "Lossless";
    case 0xC5:
      return "Differential";
    case 0xC6:
      return "Differential progressive";
    case 0xC7:
      return "Differential lossless";
    case 0xC9:
      return "Arithmetic";
    case 0xCA:
      return "Arithmetic progressive";
    case 0xCB:
      return "Arithmetic lossless";
    case 0xCD:
      return "Arithmetic differential";
    case 0xCE:
      return "Arithmetic differential progressive";
    case 0xCF:
      return "Arithmetic differential lossless";
    default:
      return {};
  }
}

// Markers that stand alone, with no length: TEM and the restart markers.
bool Standalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The facts of an Exif block: "Exif\0\0" and a TIFF structure within the segment's payload,
// which starts at payload and has length bytes. False when the segment is no Exif block; a
// damaged one gives what it gives and leaves the JPEG as it is.
bool ReadExif(ByteReader& file, uint64_t payload, uint64_t length, ExactFactsRecord& facts) {
  constexpr std::string_view ExifId("Exif\0\0", 6);
  if (length < ExifId.size() + 8) return false;
  for (char c : ExifId)
    if (static_cast<char>(file.ReadByte()) != c) return false;
  ScanTiff(file, payload + ExifId.size(), payload + length, facts, false);
  return true;
}

// The density of a JFIF APP0 segment in dots per inch (units 1 inch, 2 centimetre; 0 gives an
// aspect ratio only), to a hundredth; false when the segment is no JFIF one.
bool ReadJfif(ByteReader& file, uint64_t length, std::optional<double>& x,
              std::optional<double>& y) {
  constexpr std::string_view JfifId("JFIF\0", 5);
  if (length < JfifId.size() + 7) return false;
  for (char c : JfifId)
    if (static_cast<char>(file.ReadByte()) != c) return false;
  file.Skip(2);  // version
  const uint8_t units = file.ReadByte();
  const uint16_t xDensity = ReadWordHighFirst(file);
  const uint16_t yDensity = ReadWordHighFirst(file);
  if ((units != 1 && units != 2) || xDensity == 0 || yDensity == 0) return true;
  const double scale = units == 2 ? 2.54 : 1;
  x = std::round(xDensity * scale * 100) / 100;
  y = std::round(yDensity * scale * 100) / 100;
  return true;
}

// Whether the file ends in the end of image marker, zero bytes after it allowed: one read of
// at most the last TailBytes (the first byte read brings the whole tail into the reader's
// block), then a look back from the end over the zeros. False with the reason set when not.
bool EndsWithEndOfImage(ByteReader& file, ExactFactsRecord& facts) {
  const uint64_t size = file.Size();
  const uint64_t start = size > TailBytes ? size - TailBytes : 0;
  file.Seek(start);
  file.ReadByte();
  uint64_t end = size;
  const auto byteAt = [&file](uint64_t position) {
    file.Seek(position);
    return file.ReadByte();
  };
  while (end > start && byteAt(end - 1) == 0) --end;
  if (end - start >= 2 && byteAt(end - 2) == 0xFF && byteAt(end - 1) == EndOfImage) return true;
  facts.Reason = "cut: no end of image marker";
  return false;
}

}  // namespace

bool ExactJpeg(ByteReader& file, ExactFactsRecord& facts) {
  if (file.Size() < 4) return NotValid(facts, "file too short");
  if (file.ReadByte() != 0xFF || file.ReadByte() != StartOfImage)
    return NotValid(facts, "no JPEG start of image");
  bool frameSeen = false;
  bool firstComment = true;
  bool exifSeen = false, jfifSeen = false;
  bool scanSeen = false;
  std::optional<double> jfifX, jfifY;
  // Every step reads at least one byte, so the walk ends within the file.
  while (true) {
    uint8_t byte = file.ReadByte();
    // Bytes that are no marker are passed over, as decoders do, up to the next 0xFF.
    while (byte != 0xFF && !file.PastEnd()) byte = file.ReadByte();
    uint8_t marker = file.ReadByte();
    while (marker == 0xFF && !file.PastEnd()) marker = file.ReadByte();  // fill bytes
    if (file.PastEnd()) break;
    if (Standalone(marker)) continue;
    if (marker == EndOfImage) break;
    if (marker == StartOfScan) {
      scanSeen = true;
      break;
    }
    const uint16_t length = ReadWordHighFirst(file);
    if (file.PastEnd()) break;
    if (length < 2) return NotValid(facts, "JPEG segment length below 2");
    const uint64_t payload = file.Position();
    const uint64_t payloadLength = length - 2u;
    if (const std::string_view process = FrameProcess(marker); !process.empty() && !frameSeen) {
      const uint8_t precision = file.ReadByte();
      const uint16_t height = ReadWordHighFirst(file);
      const uint16_t width = ReadWordHighFirst(file);
      const uint8_t components = file.ReadByte();
      if (file.PastEnd()) break;
      if (payloadLength < 6) return NotValid(facts, "JPEG frame header too short");
      frameSeen = true;
      facts.Width = width;
      facts.Height = height;  // 0: the height comes later in a DNL segment
      facts.BitsPerSample = precision;
      facts.Samples = components;
      facts.Bits = uint32_t{precision} * components;
      if (components == 1) facts.Colors = PowerOfTwo(precision);
      facts.Compression = process;
    } else if (marker == CommentMarker) {
      if (payloadLength > 0) {
        AppendComment(facts, file, payloadLength, !firstComment);
        firstComment = false;
      }
    } else if (marker == App1Marker && !exifSeen) {
      exifSeen = ReadExif(file, payload, payloadLength, facts);
    } else if (marker == App0Marker && !jfifSeen) {
      jfifSeen = ReadJfif(file, payloadLength, jfifX, jfifY);
    }
    file.Seek(payload + payloadLength);
  }
  if (!frameSeen) {
    return NotValid(facts, file.PastEnd() ? "cut short before the frame header"
                                          : "no JPEG frame header before the scan");
  }
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  if (!facts.XDpi && !facts.YDpi) {  // the Exif resolution first, as it is the camera's
    facts.XDpi = jfifX;
    facts.YDpi = jfifY;
  }
  if (!scanSeen) {
    facts.Complete = false;
    facts.Reason = "cut before the picture data";
  } else {
    facts.Complete = EndsWithEndOfImage(file, facts);
  }
  return true;
}

bool LooksJpeg(const ContentHead& head) { return head.Has(0, "\xff\xd8\xff"); }

}  // namespace qel
