// TIFF, low byte first only: the first directory's width, length, bits per sample,
// compression and software text.
#include <algorithm>
#include <cstdint>

#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

namespace {

constexpr uint16_t WidthTag = 256;
constexpr uint16_t LengthTag = 257;
constexpr uint16_t BitsTag = 258;
constexpr uint16_t CompressionTag = 259;
constexpr uint16_t SoftwareTag = 305;
constexpr uint64_t EntryBytes = 12;

// Appends the text at offset to InfoText, up to and with its zero byte, until InfoText is full
// or the file ends (a text without a zero keeps what the file holds); then returns to where
// the directory walk stood.
void ReadSoftwareText(ByteReader& file, uint32_t offset, ImageInfoRecord& info) {
  uint64_t next = file.Position();
  file.Seek(offset);
  while (!info.InfoText.Full() && file.Position() < file.Size()) {
    uint8_t text[Text::MaxLength];
    const size_t most = static_cast<size_t>(std::min<uint64_t>(
        Text::MaxLength - info.InfoText.Length(), file.Size() - file.Position()));
    const size_t count = file.ReadUntil(0, text, most);  // as a byte at a time, with the zero
    info.InfoText.Append(std::string_view(reinterpret_cast<const char*>(text), count));
    if (count > 0 && text[count - 1] == 0) break;
  }
  file.Seek(next);
}

void SetCompression(uint16_t code, ImageInfoRecord& info) {
  switch (code) {
    case 2:
      info.CompText = "CCITT";
      break;
    case 5:
      info.CompText = "LZW  ";
      break;
    case 32773:
      info.CompText = "RLE  ";
      break;
    default:
      break;  // every other code leaves what stands, "None " unless set earlier
  }
}

}  // namespace

bool ProbeTiff(ByteReader& file, ImageInfoRecord& info) {
  // The bit depth feeds the raw size. A value of the bits field above 255 is kept whole.
  int bitDepth = 1;
  info.CompText = "None ";
  uint8_t order1 = file.ReadByte();
  uint8_t order2 = file.ReadByte();
  uint16_t version = ReadWord(file);
  if (order1 != 'I' || order2 != 'I' || version != 42) return NotValidExit(info);
  int32_t directory = static_cast<int32_t>(ReadLong(file));  // the top bit makes it negative
  if (file.PastEnd() || directory < 8) return NotValidExit(info);
  // A directory at or after the end, or one whose entry count is cut short, is not valid.
  file.Seek(static_cast<uint64_t>(directory));
  uint16_t entries = ReadWord(file);
  if (file.PastEnd() || entries < 2) return NotValidExit(info);
  // All entries are walked, up to the end of the file: entries past it are not there, and
  // the probe keeps what the others gave.
  for (uint32_t i = 0; i < entries && file.Size() - file.Position() >= EntryBytes; ++i) {
    uint8_t entry[EntryBytes];
    file.ReadBytes(entry, EntryBytes);
    uint16_t tag = MakeWord(entry[0], entry[1]);
    // bytes 2 and 3, the field type: not looked at
    uint32_t count = MakeWord(entry[4], entry[5]) + MakeWord(entry[6], entry[7]) * 65536u;
    uint32_t value = MakeWord(entry[8], entry[9]) + MakeWord(entry[10], entry[11]) * 65536u;
    uint16_t low = static_cast<uint16_t>(value & 0xFFFF);  // 70000 stored as 32 bits: 4464
    switch (tag) {
      case WidthTag:
        info.Width = low;
        info.WidthText = DecimalText(low);
        break;
      case LengthTag:
        info.Height = low;
        info.HeightText = DecimalText(low);
        break;
      case BitsTag:
        if ((count & 0xFFFF) >= 3) {  // three or more samples
          info.ColorsText = "24 Bit";
          bitDepth = 24;
        } else {
          // Any 16-bit value: ColorCount gives the first six digits of 2 to its power.
          info.ColorsText = ColorCount(low);
          bitDepth = low;
        }
        break;
      case CompressionTag:
        SetCompression(low, info);
        break;
      case SoftwareTag:
        ReadSoftwareText(file, value, info);
        break;
      default:
        break;
    }
  }
  info.RawText = DecimalText(RawSizeInK(info.Width, info.Height, bitDepth, MinFileSize[TIF]));
  return true;
}

}  // namespace qel
