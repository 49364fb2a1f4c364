// WebP: the RIFF form "WEBP" and its first chunk: VP8 (lossy) and VP8L (lossless) give the
// size in their own headers, VP8X (extended) the canvas, with alpha and animation flags; the
// chunks of an extended file are walked for the frames, their durations and the plays.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t RiffHeader = 12;  // "RIFF", size, "WEBP"
constexpr uint64_t ChunkHeader = 8;  // four-character code and size
// The chunks walked in an extended file; an animation with more frames counts no further.
constexpr int MostChunks = 65536;

std::string FourCc(ByteReader& file) {
  std::string code(4, ' ');
  for (char& c : code) c = static_cast<char>(file.ReadByte());
  return code;
}

uint32_t ReadWord24(ByteReader& file) {
  const uint32_t lo = ReadWord(file);
  return lo | static_cast<uint32_t>(file.ReadByte()) << 16;
}

// A VP8 key frame header: the frame tag, the start code, then 14 bits each of width and height.
bool ReadVp8(ByteReader& file, uint32_t& width, uint32_t& height) {
  file.Skip(3);  // frame tag
  if (file.ReadByte() != 0x9D || file.ReadByte() != 0x01 || file.ReadByte() != 0x2A) return false;
  width = ReadWord(file) & 0x3FFF;
  height = ReadWord(file) & 0x3FFF;
  return true;
}

// A VP8L header: the signature byte, then 14 bits each of width and height less one, and the
// alpha hint.
bool ReadVp8l(ByteReader& file, uint32_t& width, uint32_t& height, bool& alpha) {
  if (file.ReadByte() != 0x2F) return false;
  const uint32_t bits = ReadLong(file);
  width = (bits & 0x3FFF) + 1;
  height = (bits >> 14 & 0x3FFF) + 1;
  alpha = (bits >> 28 & 1) != 0;
  return true;
}

}  // namespace

bool LooksWebp(const ContentHead& head) { return head.Has(0, "RIFF") && head.Has(8, "WEBP"); }

bool ExactWebp(ByteReader& file, ExactFactsRecord& facts) {
  if (FourCc(file) != "RIFF") return NotValid(facts, "no RIFF header");
  const uint64_t riffEnd = uint64_t{ReadLong(file)} + 8;
  if (FourCc(file) != "WEBP") return NotValid(facts, "no WEBP form");
  const std::string first = FourCc(file);
  const uint32_t firstSize = ReadLong(file);
  if (file.PastEnd()) return NotValid(facts, "cut short in the header");
  facts.Frames = 1;
  uint32_t width = 0, height = 0;
  bool alpha = false;
  if (first == "VP8 ") {
    if (!ReadVp8(file, width, height)) return NotValid(facts, "no VP8 key frame");
    facts.Compression = "VP8";
  } else if (first == "VP8L") {
    if (!ReadVp8l(file, width, height, alpha)) return NotValid(facts, "no VP8L signature");
    facts.Compression = "VP8L";
  } else if (first == "VP8X") {
    const uint8_t flags = file.ReadByte();
    file.Skip(3);
    width = ReadWord24(file) + 1;
    height = ReadWord24(file) + 1;
    alpha = (flags & 0x10) != 0;
    if (file.PastEnd()) return NotValid(facts, "cut short in the header");
    const bool animated = (flags & 0x02) != 0;
    uint32_t frames = 0;
    uint64_t duration = 0;
    uint64_t next = RiffHeader + ChunkHeader + firstSize + (firstSize & 1);
    for (int chunk = 0; chunk < MostChunks && next + ChunkHeader <= file.Size(); ++chunk) {
      file.Seek(next);
      const std::string code = FourCc(file);
      const uint32_t size = ReadLong(file);
      next += ChunkHeader + size + (size & 1);  // each chunk moves on by at least its header
      if (code == "ANIM" && size >= 6) {
        file.Skip(4);  // background colour
        facts.Loops = ReadWord(file);
      } else if (code == "ANMF" && size >= 16) {
        ++frames;
        file.Skip(12);  // frame position and size
        duration += ReadWord24(file);
        file.Skip(1);
        if (facts.Compression.empty() && size >= 16 + ChunkHeader) {
          const std::string inner = FourCc(file);
          if (inner == "VP8 " || inner == "VP8L")
            facts.Compression = inner == "VP8L" ? "VP8L" : "VP8";
        }
      } else if ((code == "VP8 " || code == "VP8L") && facts.Compression.empty()) {
        facts.Compression = code == "VP8L" ? "VP8L" : "VP8";
      }
    }
    if (animated) {
      facts.Frames = frames;
      facts.DurationMs = duration;
    }
  } else {
    return NotValid(facts, "unknown WebP chunk");
  }
  if (first != "VP8X" && file.PastEnd()) return NotValid(facts, "cut short in the header");
  facts.Width = width;
  facts.Height = height;
  facts.Samples = alpha ? 4 : 3;
  facts.BitsPerSample = 8;
  facts.Bits = *facts.Samples * 8;
  SetRawAndRatio(facts, RowBytesTotal(width, height, *facts.Bits));
  SetComplete(facts, riffEnd);
  return true;
}

}  // namespace qel
