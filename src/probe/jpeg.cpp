// JPEG: the JFIF identifier, then a walk over byte pairs that takes the size from a baseline
// frame header and the text of comment segments, up to the first Huffman table marker;
// application segments are passed over by their length.
#include <algorithm>

#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

namespace {

constexpr uint8_t FrameMarker = 0xC0;
constexpr uint8_t HuffmanMarker = 0xC4;
constexpr uint8_t CommentMarker = 0xFE;
constexpr uint8_t FirstAppMarker = 0xE0;  // APP0 to APP15: JFIF, Exif (with its thumbnail), ...
constexpr uint8_t LastAppMarker = 0xEF;
constexpr int FrameHeaderBytes = 17;  // read whatever the segment's length says

// True while a whole pair is left to read.
bool PairLeft(const ByteReader& file) {
  return !file.PastEnd() && file.Size() - file.Position() >= 2;
}

}  // namespace

bool ProbeJpeg(ByteReader& file, ImageInfoRecord& info) {
  file.Skip(6);  // start of image, first marker and length: any value
  uint8_t id[4];
  for (uint8_t& byte : id) byte = file.ReadByte();
  if (file.PastEnd() || id[0] != 'J' || id[1] != 'F' || id[2] != 'I' || id[3] != 'F') {
    return NotValidExit(info);
  }
  // Pairs do not overlap: a marker on the second byte of a pair is not seen. The walk ends at
  // the first Huffman table marker or at the end of the file, keeping what it found; a frame
  // header cut short by the end is not taken.
  while (PairLeft(file)) {
    file.SkipPairsNotStartingWith(0xFF);  // the pairs the walk reads and passes over
    if (!PairLeft(file)) break;
    uint8_t first = file.ReadByte();
    uint8_t second = file.ReadByte();
    if (first != 0xFF) continue;
    if (second == HuffmanMarker) break;
    if (second == FrameMarker) {
      uint8_t header[FrameHeaderBytes];
      for (uint8_t& byte : header) byte = file.ReadByte();
      if (file.PastEnd()) break;
      uint16_t height = MakeWord(header[4], header[3]);  // high byte first
      uint16_t width = MakeWord(header[6], header[5]);
      WriteResolution(info, width, height);
    } else if (second >= FirstAppMarker && second <= LastAppMarker) {
      // Passed over by its length, so that a frame header inside it (the thumbnail of an Exif
      // segment) is not taken for the picture's.
      uint16_t length = ReadWordHighFirst(file);  // counts its own two bytes
      if (file.PastEnd()) break;
      file.Skip(length >= 2 ? length - 2u : 0u);
    } else if (second == CommentMarker) {
      uint16_t length = ReadWordHighFirst(file);  // counts its own two bytes
      if (file.PastEnd()) break;
      // A length below 2 holds no text; the walk goes on after the length bytes. The text
      // kept is at most what InfoText holds; the rest of a long comment is passed over, and
      // a comment cut short by the end keeps the characters the file has.
      uint64_t textLength = length >= 2 ? length - 2u : 0u;
      while (textLength > 0 && !info.InfoText.Full() && file.Position() < file.Size()) {
        // As a byte at a time would: a read that meets the end of a file cut short under
        // the reader stays where it is and gives 0.
        uint8_t text[Text::MaxLength];
        const size_t count = static_cast<size_t>(std::min<uint64_t>(
            {textLength, static_cast<uint64_t>(Text::MaxLength - info.InfoText.Length()),
             file.Size() - file.Position()}));
        file.ReadBytes(text, count);
        info.InfoText.Append(std::string_view(reinterpret_cast<const char*>(text), count));
        textLength -= count;
      }
      file.Skip(textLength);
    }
  }
  info.RawText = DecimalText(RawSizeInK(info.Width, info.Height, 24, MinFileSize[JPG]));
  return true;
}

}  // namespace qel
