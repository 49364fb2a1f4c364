// GIF: signature and version, the logical screen, then a walk over the blocks that counts the
// images, gathers every comment extension, adds up the delays of the graphic control
// extensions, takes the loop count of a NETSCAPE2.0 (or ANIMEXTS1.0) block and tells whether
// the walk reaches the trailer. Data sub-blocks are passed over by their
// lengths, never decoded; every step advances, so the walk ends within the file.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint8_t ImageSeparator = 0x2C;
constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t Trailer = 0x3B;
constexpr uint8_t CommentLabel = 0xFE;
constexpr uint8_t ControlLabel = 0xF9;
constexpr uint8_t ApplicationLabel = 0xFF;

// Passes over data sub-blocks up to and including the zero-length terminator.
void SkipSubBlocks(ByteReader& file) {
  while (!file.PastEnd()) {
    const uint8_t length = file.ReadByte();
    if (length == 0) return;
    file.Skip(length);
  }
}

// An application extension: the loop count of a NETSCAPE2.0 or ANIMEXTS1.0 block (sub-block
// 1: its id 1, then the count, 0 for forever); the reader passes over the whole extension.
void ReadApplication(ByteReader& file, ExactFactsRecord& facts) {
  const uint64_t start = file.Position();
  char id[11];  // identifier and authentication code
  const uint8_t length = file.ReadByte();
  for (char& c : id) c = static_cast<char>(file.ReadByte());
  const uint8_t dataLength = file.ReadByte();
  const uint8_t subId = file.ReadByte();
  const uint16_t loops = ReadWord(file);
  const std::string_view name(id, sizeof id);
  if (length == sizeof id && (name == "NETSCAPE2.0" || name == "ANIMEXTS1.0") && dataLength >= 3 &&
      subId == 1 && !file.PastEnd() && !facts.Loops)
    facts.Loops = loops;
  file.Seek(start);
  SkipSubBlocks(file);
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
  uint64_t duration = 0;  // hundredths of a second
  uint16_t delay = 0;     // of the graphic control extension before the next image
  bool trailer = false;
  uint64_t stray = 0;  // where a byte that starts no block stands, or 0
  while (!file.PastEnd()) {
    const uint64_t at = file.Position();
    const uint8_t introducer = file.ReadByte();
    if (file.PastEnd()) break;
    if (introducer == ImageSeparator) {
      file.Skip(8);  // left, top, width, height
      const uint8_t imageFlags = file.ReadByte();
      if (imageFlags & 0x80) file.Skip(ColorTableBytes(imageFlags));
      file.Skip(1);  // LZW minimum code size
      SkipSubBlocks(file);
      if (file.PastEnd()) break;  // an image cut short is not counted
      ++frames;
      duration += delay;
      delay = 0;
    } else if (introducer == ExtensionIntroducer) {
      const uint8_t label = file.ReadByte();
      if (label == ControlLabel) {
        const uint64_t start = file.Position();
        const uint8_t length = file.ReadByte();
        file.Skip(1);  // flags
        const uint16_t value = ReadWord(file);
        if (length >= 4 && !file.PastEnd()) delay = value;
        file.Seek(start);
        SkipSubBlocks(file);
        continue;
      }
      if (label == ApplicationLabel) {
        ReadApplication(file, facts);
        continue;
      }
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
      // The trailer 0x3B, or a byte that starts no block: the structure ends here.
      trailer = introducer == Trailer;
      if (!trailer) stray = at;
      break;
    }
  }
  facts.Frames = frames;
  if (frames >= 2) facts.DurationMs = duration * 10;
  facts.Complete = trailer;
  if (stray != 0) {
    facts.Reason = "damaged: no block at byte " + std::to_string(stray);
  } else if (!trailer) {
    facts.Reason = "cut after " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
  }
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

bool LooksGif(const ContentHead& head) { return head.Has(0, "GIF87a") || head.Has(0, "GIF89a"); }

}  // namespace qel
