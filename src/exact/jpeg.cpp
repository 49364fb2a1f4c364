// JPEG: a walk over the segments from the start of image to the first scan, each passed over
// by its own length, so nothing inside a segment (an Exif thumbnail's frame header, say) is
// taken for a marker. The frame header (any SOFn) gives size, precision, components and the
// coding process; COM segments give the comments; an Exif APP1 segment its IFD0 Software.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint8_t StartOfImage = 0xD8;
constexpr uint8_t EndOfImage = 0xD9;
constexpr uint8_t StartOfScan = 0xDA;
constexpr uint8_t CommentMarker = 0xFE;
constexpr uint8_t App1Marker = 0xE1;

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

// The Software of an Exif block: "Exif\0\0" and a TIFF structure within the segment's payload,
// which starts at payload and has length bytes. A damaged Exif block gives no software and
// leaves the JPEG as it is.
void ReadExif(ByteReader& file, uint64_t payload, uint64_t length, ExactFactsRecord& facts) {
  constexpr std::string_view ExifId("Exif\0\0", 6);
  if (length < ExifId.size() + 8) return;
  for (char c : ExifId)
    if (static_cast<char>(file.ReadByte()) != c) return;
  ScanTiff(file, payload + ExifId.size(), payload + length, facts, false);
}

}  // namespace

bool ExactJpeg(ByteReader& file, ExactFactsRecord& facts) {
  if (file.Size() < 4) return NotValid(facts, "file too short");
  if (file.ReadByte() != 0xFF || file.ReadByte() != StartOfImage)
    return NotValid(facts, "no JPEG start of image");
  bool frameSeen = false;
  bool firstComment = true;
  // Every step reads at least one byte, so the walk ends within the file.
  while (true) {
    uint8_t byte = file.ReadByte();
    // Bytes that are no marker are passed over, as decoders do, up to the next 0xFF.
    while (byte != 0xFF && !file.PastEnd()) byte = file.ReadByte();
    uint8_t marker = file.ReadByte();
    while (marker == 0xFF && !file.PastEnd()) marker = file.ReadByte();  // fill bytes
    if (file.PastEnd()) break;
    if (Standalone(marker)) continue;
    if (marker == EndOfImage || marker == StartOfScan) break;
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
    } else if (marker == App1Marker && facts.Software.empty()) {
      ReadExif(file, payload, payloadLength, facts);
    }
    file.Seek(payload + payloadLength);
  }
  if (!frameSeen) {
    return NotValid(facts, file.PastEnd() ? "cut short before the frame header"
                                          : "no JPEG frame header before the scan");
  }
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

bool LooksJpeg(const ContentHead& head) { return head.Has(0, "\xff\xd8\xff"); }

}  // namespace qel
