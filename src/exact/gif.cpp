// GIF: signature and version, the logical screen, then a walk over the blocks that counts the
// images and gathers every comment extension. Data sub-blocks are passed over by their
// lengths, never decoded; every step advances, so the walk ends within the file.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint8_t ImageSeparator = 0x2C;
constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t CommentLabel = 0xFE;

// Passes over data sub-blocks up to and including the zero-length terminator.
void SkipSubBlocks(ByteReader& file) {
  while (!file.PastEnd()) {
    const uint8_t length = file.ReadByte();
    if (length == 0) return;
    file.Skip(length);
  }
}

// The bytes of a table of 2 to the power of (flags' low bits + 1) RGB entries.
uint64_t ColorTableBytes(uint8_t flags) { return 3u << ((flags & 7) + 1); }

}  // namespace

bool ExactGif(ByteReader& file, ExactFactsRecord& facts) {
  constexpr uint64_t HeaderSize = 13;  // signature, version, screen descriptor
  if (file.Size() < 6) return NotValid(facts, "file too short");
  char head[6];
  for (char& c : head) c = static_cast<char>(file.ReadByte());
  if (std::string_view(head, 3) != "GIF") return NotValid(facts, "no GIF signature");
  facts.Version = std::string(head + 3, 3);
  if (facts.Version != "87a" && facts.Version != "89a")
    return NotValid(facts, "unknown GIF version");
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  facts.Width = ReadWord(file);
  facts.Height = ReadWord(file);
  const uint8_t flags = file.ReadByte();
  file.Skip(2);  // background colour, aspect ratio
  facts.Bits = (flags & 7) + 1;
  facts.Colors = PowerOfTwo(*facts.Bits);
  facts.Compression = "LZW";
  if (flags & 0x80) file.Skip(ColorTableBytes(flags));
  uint32_t frames = 0;
  bool firstComment = true;
  while (!file.PastEnd()) {
    const uint8_t introducer = file.ReadByte();
    if (introducer == ImageSeparator) {
      file.Skip(8);  // left, top, width, height
      const uint8_t imageFlags = file.ReadByte();
      if (imageFlags & 0x80) file.Skip(ColorTableBytes(imageFlags));
      file.Skip(1);  // LZW minimum code size
      SkipSubBlocks(file);
      if (file.PastEnd()) break;  // an image cut short is not counted
      ++frames;
    } else if (introducer == ExtensionIntroducer) {
      const uint8_t label = file.ReadByte();
      if (label != CommentLabel) {
        SkipSubBlocks(file);
        continue;
      }
      bool started = false;
      while (!file.PastEnd()) {
        const uint8_t length = file.ReadByte();
        if (length == 0 || file.PastEnd()) break;
        AppendComment(facts, file, length,
                      !started && !firstComment);  // a line end between comments
        started = true;
      }
      if (started) firstComment = false;
    } else {
      break;  // the trailer 0x3B, or bytes that are no block: the structure ends here
    }
  }
  facts.Frames = frames;
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

bool LooksGif(const ContentHead& head) { return head.Has(0, "GIF87a") || head.Has(0, "GIF89a"); }

}  // namespace qel
