// QOI: a 14-byte header (size, channels, colour space) and an 8-byte end marker.
#include "exact/exact_formats.h"

namespace qel {

bool LooksQoi(const ContentHead& head) { return head.Has(0, "qoif"); }

bool ExactQoi(ByteReader& file, ExactFactsRecord& facts) {
  constexpr uint64_t HeaderSize = 14;
  constexpr std::string_view EndMarker("\0\0\0\0\0\0\0\x01", 8);
  if (ReadLongHighFirst(file) != 0x716F6966) return NotValid(facts, "no QOI signature");
  const uint32_t width = ReadLongHighFirst(file);
  const uint32_t height = ReadLongHighFirst(file);
  const uint8_t channels = file.ReadByte();
  const uint8_t colourSpace = file.ReadByte();
  // Checked only after the fields are read, but before any of them is stored.
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  if ((channels != 3 && channels != 4) || colourSpace > 1)
    return NotValid(facts, "unknown QOI channels");
  facts.Width = width;
  facts.Height = height;
  facts.Samples = channels;
  facts.BitsPerSample = 8;
  facts.Bits = channels * 8u;
  facts.Compression = "QOI";
  // Header and marker together take 22 bytes. In a file of 20 the last eight would begin at byte
  // 12, inside the header, so such a file counts as cut whatever those bytes are.
  bool ends = file.Size() >= HeaderSize + EndMarker.size();
  file.Seek(file.Size() - std::min<uint64_t>(file.Size(), EndMarker.size()));
  for (char c : EndMarker) ends = ends && file.ReadByte() == static_cast<uint8_t>(c);
  facts.Complete = ends;
  // A missing marker does not refuse the file: the facts from the header stand, and the result is
  // still true.
  if (!ends) facts.Reason = "cut: no QOI end marker";
  SetRawAndRatio(facts, RowBytesTotal(width, height, *facts.Bits));
  return true;
}

}  // namespace qel
