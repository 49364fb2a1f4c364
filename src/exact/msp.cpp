// Microsoft Paint: a 32-byte header ("DanM" for version 1, "LinS" for version 2), then the
// rows of a bitmap: plain in version 1, run-length coded after a table of row lengths in 2.
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint64_t HeaderSize = 32;
}  // namespace

bool LooksMsp(const ContentHead& head) { return head.Has(0, "DanM") || head.Has(0, "LinS"); }

bool ExactMsp(ByteReader& file, ExactFactsRecord& facts) {
  std::string key(4, ' ');
  for (char& c : key) c = static_cast<char>(file.ReadByte());
  const uint16_t width = ReadWord(file);
  const uint16_t height = ReadWord(file);
  if (key != "DanM" && key != "LinS") return NotValid(facts, "no MSP signature");
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  const bool second = key == "LinS";
  facts.Version = second ? "2" : "1";
  facts.Width = width;
  facts.Height = height;
  facts.Bits = 1;
  facts.Colors = 2;
  facts.Compression = second ? "RLE" : "None";
  const uint64_t raw = RowBytesTotal(width, height, 1);
  SetComplete(facts, HeaderSize + (second ? 2 * uint64_t{height} : raw));
  SetRawAndRatio(facts, raw);
  return true;
}

}  // namespace qel
