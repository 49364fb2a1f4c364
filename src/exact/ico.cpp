// Windows icons and cursors: the directory of entries; the largest entry's picture (a PNG or a
// bitmap without its file header) gives the size and bits, the entries count as frames.
#include "exact/exact_formats.h"

namespace qel {

namespace {

// Recognises icon and cursor files from their first bytes, then reads the facts of one chosen
// picture. ExactIco checks that the whole directory is present, scans it for the largest entry and
// seeks to that entry's data. The PNG signature there decides which of two header layouts is read.
// Both branches set width, height and bits, which the raw size at the end needs.
constexpr uint64_t DirectoryHeader = 6;
constexpr uint64_t EntrySize = 16;
constexpr std::string_view PngSignature("\x89PNG\r\n\x1a\n", 8);

bool LooksIcon(const ContentHead& head, uint16_t kind) {
  if (head.Word(0) != 0 || head.Word(2) != kind || head.Word(4) == 0) return false;
  // With fewer than 22 bytes the first entry's reserved byte is not tested.
  if (head.Size() < DirectoryHeader + EntrySize) return head.Length() >= 6;
  return head.At(DirectoryHeader + 3) == 0 || head.At(DirectoryHeader + 3) == 0xFF;  // reserved
}

}  // namespace

bool LooksIco(const ContentHead& head) { return LooksIcon(head, 1); }
bool LooksCur(const ContentHead& head) { return LooksIcon(head, 2); }

bool ExactIco(ByteReader& file, ExactFactsRecord& facts) {
  const uint16_t reserved = ReadWord(file);
  const uint16_t kind = ReadWord(file);
  const uint16_t count = ReadWord(file);
  if (reserved != 0 || (kind != 1 && kind != 2)) return NotValid(facts, "no icon directory");
  if (count == 0) return NotValid(facts, "icon of no entries");
  if (file.Size() < DirectoryHeader + EntrySize * count)
    return NotValid(facts, "cut short in the directory");
  uint64_t bestArea = 0;
  uint32_t bestBits = 0, bestOffset = 0, bestSize = 0;
  for (uint16_t e = 0; e < count; ++e) {
    file.Seek(DirectoryHeader + EntrySize * e);
    const uint32_t width = file.ReadByte(), height = file.ReadByte();
    file.Skip(4);  // colours, reserved, planes or hot spot
    // A cursor has its hot spot here, not a bit count, so 0 is used and the first of equally large
    // cursors wins.
    const uint32_t bits = kind == 1 ? ReadWord(file) : (file.Skip(2), 0);
    const uint32_t size = ReadLong(file);
    const uint32_t offset = ReadLong(file);
    // A size byte of 0 means 256, so 0 by 0 has area 65536. The area is never 0, so the first
    // entry is always taken.
    const uint64_t area = uint64_t{width == 0 ? 256u : width} * (height == 0 ? 256u : height);
    if (area > bestArea || (area == bestArea && bits > bestBits)) {
      bestArea = area;
      bestBits = bits;
      bestOffset = offset;
      bestSize = size;
    }
  }
  facts.Frames = count;
  SetComplete(facts, uint64_t{bestOffset} + bestSize);
  file.Seek(bestOffset);
  bool png = true;
  for (char c : PngSignature) png = png && file.ReadByte() == static_cast<uint8_t>(c);
  if (png) {  // IHDR: width, height, bit depth, colour type
    file.Skip(8);
    facts.Width = ReadLongHighFirst(file);
    facts.Height = ReadLongHighFirst(file);
    const uint8_t depth = file.ReadByte();
    const uint8_t colourType = file.ReadByte();
    // Indexed by PNG colour type; 1 and 5 do not exist and give 0. Type 6 at depth 8 gives 4
    // samples and 32 bits.
    constexpr uint8_t Samples[] = {1, 0, 3, 1, 2, 0, 4};
    facts.Samples = colourType < 7 ? Samples[colourType] : 0;
    facts.BitsPerSample = depth;
    facts.Bits = *facts.Samples * depth;
    facts.Compression = "PNG";
  } else {  // a bitmap information header; its height counts the mask too
    // The signature test stops reading at the first mismatch, so the reader must return to the
    // start.
    file.Seek(bestOffset);
    const uint32_t headerSize = ReadLong(file);
    const int32_t width = static_cast<int32_t>(ReadLong(file));
    const int32_t height = static_cast<int32_t>(ReadLong(file));
    file.Skip(2);  // planes
    const uint16_t bits = ReadWord(file);
    if (headerSize < 40 || width <= 0 || height == 0) return NotValid(facts, "no icon picture");
    facts.Width = static_cast<uint32_t>(width);
    // A stored height of 64 means 32 rows, and so does -64, the top-down form. Halving before
    // negating keeps the lowest 32-bit value from overflowing.
    facts.Height = static_cast<uint32_t>(height < 0 ? -(height / 2) : height / 2);
    facts.Bits = bits;
    facts.Compression = "None";
    if (bits <= 8) facts.Colors = PowerOfTwo(bits);
  }
  if (file.PastEnd()) return NotValid(facts, "cut short in the picture");
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

}  // namespace qel
