// Kodak Photo CD image packs: "PCD_IPI" at 2048, the attributes at 0x0E02 (rotation and the
// highest resolution held). Base is 768 by 512; Base/16 and Base/4 are held with it, 4Base
// and 16Base as the attributes and the file's size say. The levels held count as frames.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t SignatureOffset = 2048;
constexpr uint64_t AttributesOffset = 0x0E02;
constexpr uint64_t BaseEnd = 0x30000 + 768 * 512 * 3 / 2;  // Base/16, Base/4, then Base
constexpr uint32_t BaseWidth = 768, BaseHeight = 512;

}  // namespace

bool LooksPcd(const ContentHead& head) { return head.Has(SignatureOffset, "PCD_IPI"); }

bool ExactPcd(ByteReader& file, ExactFactsRecord& facts) {
  const ContentHead head(file);
  if (!head.Has(SignatureOffset, "PCD_IPI")) return NotValid(facts, "no Photo CD signature");
  if (file.Size() <= AttributesOffset) return NotValid(facts, "cut short in the header");
  const uint8_t attributes = head.At(AttributesOffset);
  const bool portrait = (attributes & 1) != 0;   // turned by 90 or 270 degrees
  const uint32_t highest = attributes >> 2 & 3;  // 0 Base, 1 4Base, 2 16Base
  facts.Width = portrait ? BaseHeight : BaseWidth;
  facts.Height = portrait ? BaseWidth : BaseHeight;
  facts.Bits = 24;
  facts.Samples = 3;
  facts.BitsPerSample = 8;
  facts.Compression = "PhotoYCC";
  facts.Frames = 3 + std::min<uint32_t>(highest, 2);
  constexpr std::string_view Levels[] = {"Base", "4Base", "16Base"};
  facts.Version = Levels[std::min<uint32_t>(highest, 2)];
  SetComplete(facts, BaseEnd);
  SetRawAndRatio(facts, RowBytesTotal(BaseWidth, BaseHeight, 24));
  return true;
}

}  // namespace qel
