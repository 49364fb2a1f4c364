// Atari ST pictures: Degas (PI1 to PI3) and Degas Elite (PI1 to PI3 with animation data, PC1
// to PC3 compressed), and NEOchrome. The resolution word gives size and planes; the palette
// holds 16 words of 12 bits (STE) or 9 (ST); the file sizes are fixed but for PC1 to PC3.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t DegasSize = 32034, DegasEliteSize = 32066, NeoSize = 32128;
constexpr uint16_t Compressed = 0x8000;

struct Resolution {
  uint16_t Width, Height, Planes;
};
constexpr Resolution Resolutions[] = {{320, 200, 4}, {640, 200, 2}, {640, 400, 1}};

// The palette of 16 words at offset: none has bits above the 12 of a colour.
bool Palette(const ContentHead& head, uint64_t offset) {
  for (uint64_t i = 0; i < 16; ++i)
    if ((head.WordHighFirst(offset + 2 * i) & 0xF000) != 0) return false;
  return true;
}

void SetResolution(ExactFactsRecord& facts, uint16_t resolution) {
  const Resolution& r = Resolutions[resolution];
  facts.Width = r.Width;
  facts.Height = r.Height;
  facts.Bits = r.Planes;
  facts.Colors = PowerOfTwo(r.Planes);
  SetRawAndRatio(facts, RowBytesTotal(r.Width, r.Height, 1, r.Planes));
}

}  // namespace

bool LooksDegas(const ContentHead& head) {
  const uint16_t word = head.WordHighFirst(0);
  const uint16_t resolution = word & ~Compressed;
  if (resolution > 2 || !Palette(head, 2)) return false;
  if ((word & Compressed) != 0) return head.Size() > 34 + 4 && head.Size() <= DegasEliteSize;
  return head.Size() == DegasSize || head.Size() == DegasEliteSize;
}

bool ExactDegas(ByteReader& file, ExactFactsRecord& facts) {
  const uint16_t word = ReadWordHighFirst(file);
  const uint16_t resolution = word & ~Compressed;
  if (file.PastEnd() || resolution > 2) return NotValid(facts, "unknown Degas resolution");
  const bool compressed = (word & Compressed) != 0;
  if (compressed ? file.Size() <= 34 : file.Size() < DegasSize)
    return NotValid(facts, "cut short in the picture");
  SetResolution(facts, resolution);
  facts.Compression = compressed ? "PackBits" : "None";
  facts.Version = compressed || file.Size() >= DegasEliteSize ? "Degas Elite" : "Degas";
  return true;
}

bool LooksNeo(const ContentHead& head) {
  return head.Size() == NeoSize && head.WordHighFirst(0) == 0 && head.WordHighFirst(2) <= 2 &&
         Palette(head, 4);
}

bool ExactNeo(ByteReader& file, ExactFactsRecord& facts) {
  const uint16_t flag = ReadWordHighFirst(file);
  const uint16_t resolution = ReadWordHighFirst(file);
  if (file.PastEnd() || flag != 0 || resolution > 2) return NotValid(facts, "no NEOchrome header");
  if (file.Size() < NeoSize) return NotValid(facts, "cut short in the picture");
  SetResolution(facts, resolution);
  facts.Compression = "None";
  file.Seek(36);  // the file name the picture was saved as, "        .   " when none
  std::string name = ReadKeptText(file, 12, 12);
  if (name.find_first_not_of(" .\0", 0, 3) != std::string::npos) KeepComment(facts, name);
  return true;
}

}  // namespace qel
