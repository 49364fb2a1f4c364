// FLI and FLC: the 128-byte animation header; either magic number is taken, whatever the
// file is named, and the content type tells which one it is.
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint16_t FliMagic = 0xAF11, FlcMagic = 0xAF12;
}  // namespace

bool ExactFlic(ByteReader& file, ExactFactsRecord& facts) {
  constexpr uint64_t HeaderSize = 128;
  if (file.Size() < 16) return NotValid(facts, "file too short");
  file.Skip(4);  // file size
  const uint16_t magic = ReadWord(file);
  const uint16_t frames = ReadWord(file);
  const uint16_t width = ReadWord(file);
  const uint16_t height = ReadWord(file);
  const uint16_t depth = ReadWord(file);  // bits per pixel, 0 in some old files
  if (magic != FliMagic && magic != FlcMagic) return NotValid(facts, "no FLI or FLC magic");
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = depth == 0 ? 8 : depth;
  facts.Colors = PowerOfTwo(*facts.Bits);
  facts.Frames = frames;
  return true;
}

bool LooksFli(const ContentHead& head) { return head.Length() >= 6 && head.Word(4) == FliMagic; }
bool LooksFlc(const ContentHead& head) { return head.Length() >= 6 && head.Word(4) == FlcMagic; }

}  // namespace qel
