// FLI and FLC: the 128-byte animation header; either magic number is taken, whatever the
// file is named, and the content type tells which one it is. The frame chunks are walked by
// their sizes (each a read of 6 bytes, never the frame data) to tell whether the frames the
// header counts are all there.
#include <cmath>

#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint16_t FliMagic = 0xAF11, FlcMagic = 0xAF12;
constexpr uint16_t FrameChunk = 0xF1FA;
constexpr uint64_t HeaderSize = 128;
constexpr uint64_t ChunkHeadBytes = 6;  // size, type
// Chunks other than frames (an FLC's prefix chunk, say) passed over at most.
constexpr uint32_t MostOtherChunks = 16;

// Walks the frame chunks from start and sets Complete: true when the frames counted are all
// inside the file and the file holds the bytes its header gives.
void CheckFrames(ByteReader& file, uint64_t start, uint32_t frames, uint32_t sizeField,
                 ExactFactsRecord& facts) {
  const uint64_t size = file.Size();
  uint32_t found = 0, others = 0;
  uint64_t at = start;
  bool damaged = false;
  while (found < frames) {
    if (at > size || size - at < ChunkHeadBytes) break;  // the file ends first
    file.Seek(at);
    const uint32_t chunkSize = ReadLong(file);
    const uint16_t type = ReadWord(file);
    if (chunkSize < ChunkHeadBytes || (type != FrameChunk && ++others > MostOtherChunks)) {
      damaged = true;
      break;
    }
    if (chunkSize > size - at) break;  // a frame cut short
    if (type == FrameChunk) ++found;
    at += chunkSize;
  }
  facts.Complete = found == frames && size >= sizeField;
  if (found < frames) {
    facts.Reason = std::string(damaged ? "damaged: " : "cut: ") + std::to_string(found) + " of " +
                   std::to_string(frames) + " frames";
  } else if (size < sizeField) {
    facts.Reason = CutText(size, sizeField);
  }
}

}  // namespace

bool ExactFlic(ByteReader& file, ExactFactsRecord& facts) {
  if (file.Size() < 16) return NotValid(facts, "file too short");
  const uint32_t sizeField = ReadLong(file);
  const uint16_t magic = ReadWord(file);
  const uint16_t frames = ReadWord(file);
  const uint16_t width = ReadWord(file);
  const uint16_t height = ReadWord(file);
  const uint16_t depth = ReadWord(file);  // bits per pixel, 0 in some old files
  file.Skip(2);                           // flags
  const uint32_t speed = magic == FlcMagic ? ReadLong(file) : ReadWord(file);
  file.Seek(80);
  const uint32_t firstFrame = ReadLong(file);  // FLC only
  if (magic != FliMagic && magic != FlcMagic) return NotValid(facts, "no FLI or FLC magic");
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = depth == 0 ? 8 : depth;
  facts.Colors = PowerOfTwo(*facts.Bits);
  facts.Frames = frames;
  // FLI counts its speed in 1/70 s, FLC in milliseconds.
  facts.DurationMs = magic == FlcMagic
                         ? uint64_t{frames} * speed
                         : static_cast<uint64_t>(std::llround(frames * (speed * 1000.0 / 70)));
  const bool ownStart = magic == FlcMagic && firstFrame >= HeaderSize;
  CheckFrames(file, ownStart ? firstFrame : HeaderSize, frames, sizeField, facts);
  return true;
}

bool LooksFli(const ContentHead& head) { return head.Length() >= 6 && head.Word(4) == FliMagic; }
bool LooksFlc(const ContentHead& head) { return head.Length() >= 6 && head.Word(4) == FlcMagic; }

}  // namespace qel
