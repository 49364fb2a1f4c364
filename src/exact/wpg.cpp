// WordPerfect graphics, version 1 and 2: a 16-byte header ("\xFFWPC", the offset of the
// records, product and file type, version), then records; the first bitmap record gives the
// size and depth, a colour map record the colours.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t HeaderSize = 16;
constexpr int MostRecords = 4096;

// The length of a record: a byte, 0xFF then a word, and a word with its top bit set then a
// second word below it.
uint64_t RecordLength(ByteReader& file) {
  const uint8_t first = file.ReadByte();
  if (first != 0xFF) return first;
  const uint16_t word = ReadWord(file);
  if ((word & 0x8000) == 0) return word;
  return uint64_t{word & 0x7FFFu} << 16 | ReadWord(file);
}

// A version 2 bitmap's depth code as bits.
uint32_t Wpg2Bits(uint8_t code) {
  constexpr uint32_t Bits[] = {0, 1, 2, 4, 8, 0, 0, 0, 24};
  return code < std::size(Bits) ? Bits[code] : 0;
}

}  // namespace

bool LooksWpg(const ContentHead& head) {
  return head.Has(0, "\xFFWPC") && head.At(8) == 1 && head.At(9) == 0x16 &&
         (head.At(10) == 1 || head.At(10) == 2);
}

bool ExactWpg(ByteReader& file, ExactFactsRecord& facts) {
  if (ReadLong(file) != 0x435057FF) return NotValid(facts, "no WPG signature");
  const uint32_t start = ReadLong(file);
  const uint8_t product = file.ReadByte();
  const uint8_t type = file.ReadByte();
  const uint8_t major = file.ReadByte();
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  if (product != 1 || type != 0x16 || (major != 1 && major != 2))
    return NotValid(facts, "unknown WPG version");
  facts.Version = major == 1 ? "1" : "2";
  uint64_t at = std::max<uint64_t>(start, HeaderSize);
  uint32_t bitmaps = 0;
  for (int n = 0; n < MostRecords && at < file.Size(); ++n) {
    file.Seek(at);
    uint8_t record = file.ReadByte();
    if (major == 2) record = file.ReadByte(), RecordLength(file);  // class, then the extension
    const uint64_t length = RecordLength(file);
    const uint64_t data = file.Position();
    if (file.PastEnd()) break;
    at = data + length;  // each record moves on by at least its type byte
    if (major == 1) {
      if (record == 0x0E && length >= 4 && !facts.Colors) {  // colour map: first, count
        file.Skip(2);
        facts.Colors = ReadWord(file);
      } else if (record == 0x0B || record == 0x14) {  // bitmap, types 1 and 2
        if (bitmaps++ > 0) continue;
        if (record == 0x14) file.Skip(10);  // rotation, and the frame's corners
        facts.Width = ReadWord(file);
        facts.Height = ReadWord(file);
        facts.Bits = ReadWord(file);
        facts.Compression = "RLE";
        if (file.PastEnd()) return NotValid(facts, "cut short in the bitmap");
      } else if (record == 0x10) {
        break;  // end of the file
      }
    } else {
      if (record == 0x0C && length >= 4 && !facts.Colors) {  // colour palette
        file.Skip(2);
        facts.Colors = ReadWord(file);
      } else if (record == 0x0E) {  // bitmap data
        if (bitmaps++ > 0) continue;
        facts.Width = ReadWord(file);
        facts.Height = ReadWord(file);
        facts.Bits = Wpg2Bits(file.ReadByte());
        facts.Compression = file.ReadByte() == 1 ? "RLE" : "None";
        if (file.PastEnd()) return NotValid(facts, "cut short in the bitmap");
      } else if (record == 0x02) {
        break;
      }
    }
  }
  if (bitmaps == 0) return NotValid(facts, "WPG without a bitmap");
  facts.Frames = bitmaps;
  if (*facts.Bits == 0) facts.Bits.reset();
  if (facts.Bits && *facts.Bits > 8) facts.Colors.reset();
  if (facts.Bits) SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

}  // namespace qel
