// GIF: signature, version, screen size and depth; a version 89a file may end in a comment.
#include <algorithm>

#include "probe/byte_reader.h"
#include "probe/derived.h"
#include "probe/formats.h"
#include "textutil/numbers.h"

namespace qel {

namespace {

// The comment near the end of the file: the bytes from (size - 256) up to the byte before
// the last are collected (a file shorter than 256 bytes: from its first byte, likewise up to
// the byte before its last), the last 0x00 0x21 0xFE among them marks a comment, and the
// text runs from the byte after its length byte to the third-to-last byte of the file.
void ReadCommentBlock(ByteReader& file, ImageInfoRecord& info) {
  constexpr uint64_t Tail = 256;
  uint64_t size = file.Size();
  uint64_t first = size > Tail ? size - Tail : 0;
  char collected[Tail - 1];
  int count = static_cast<int>(size - first) - 1;  // the last byte of the file is not kept
  file.Seek(first);
  if (count > 0) file.ReadBytes(reinterpret_cast<uint8_t*>(collected), static_cast<size_t>(count));
  // Positions counted from 1; the last marker counts, so the search runs from the end.
  int start = 0;
  for (int i = count - 2; i >= 1; --i) {
    if (collected[i - 1] == 0x00 && collected[i] == 0x21 && collected[i + 1] == char(0xFE)) {
      start = i + 4;  // skips the marker and the sub-block's length byte
      break;
    }
  }
  // Kept: positions start to count - 1. A marker too near the end keeps nothing.
  if (start == 0 || start > count - 1) return;  // InfoText stays empty
  info.InfoText = std::string_view(collected + start - 1, static_cast<size_t>(count - start));
}

}  // namespace

bool ProbeGif(ByteReader& file, ImageInfoRecord& info) {
  uint8_t head[6];
  for (uint8_t& byte : head) byte = file.ReadByte();
  if (head[0] != 'G' || head[1] != 'I' || head[2] != 'F') return NotValidExit(info);
  uint16_t width = ReadWord(file);
  uint16_t height = ReadWord(file);
  int bits = (file.ReadByte() & 7) + 1;  // low three bits: depth less one
  // A header cut short is not valid (the frame's size test already rules it out).
  if (file.PastEnd()) return NotValidExit(info);
  const char version[] = {'8', static_cast<char>(head[4]), 'a'};  // bytes 3 and 5 not looked at
  info.CompText = std::string_view(version, sizeof version);
  WriteResolution(info, width, height);
  info.RawText = DecimalText(RawSizeInK(width, height, bits, MinFileSize[GIF]));
  info.ColorsText = ColorCount(bits);
  if (info.CompText == "89a") ReadCommentBlock(file, info);
  return true;
}

}  // namespace qel
