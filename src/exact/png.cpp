// PNG and APNG: the IHDR chunk, then the chunks before the first IDAT (palette, animation
// control, text), and the IEND chunk at the end. The image data itself is passed over.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr std::string_view PngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr uint64_t ChunkFrame = 12;  // length, type and CRC around a chunk's data
constexpr uint32_t IhdrLength = 13;
constexpr uint64_t SmallestPng = 8 + ChunkFrame + IhdrLength;
// The chunks looked at before the image data; a file with more is passed over after them.
constexpr int MostChunks = 4096;

std::string ChunkType(ByteReader& file) {
  std::string type(4, ' ');
  for (char& c : type) c = static_cast<char>(file.ReadByte());
  return type;
}

// A tEXt or iTXt chunk of length bytes: Software and Comment are kept, other keywords not.
void ReadTextChunk(ByteReader& file, uint32_t length, bool international, ExactFactsRecord& facts) {
  constexpr size_t MostKeyword = 80;
  const std::string data = ReadKeptText(file, length, MostKeyword + 5 + MaxCommentBytes);
  const size_t end = data.find('\0');
  if (end == std::string::npos || end > MostKeyword) return;
  const std::string_view keyword(data.data(), end);
  // The keywords are written "Software" and "Comment"; some writers use lower case.
  const bool software = keyword == "Software" || keyword == "software";
  if (!software && keyword != "Comment" && keyword != "comment") return;
  std::string_view text = std::string_view(data).substr(end + 1);
  if (international) {  // compression flag and method, language and translated keyword
    if (text.size() < 2 || text[0] != 0) return;  // a compressed text is not read
    text.remove_prefix(2);
    for (int skipped = 0; skipped < 2; ++skipped) {
      const size_t zero = text.find('\0');
      if (zero == std::string_view::npos) return;
      text.remove_prefix(zero + 1);
    }
  }
  if (software) {
    KeepSoftware(facts, text);
  } else {
    KeepComment(facts, text);
  }
}

}  // namespace

bool LooksPng(const ContentHead& head) { return head.Has(0, PngSignature); }

bool ExactPng(ByteReader& file, ExactFactsRecord& facts) {
  for (char c : PngSignature)
    if (file.ReadByte() != static_cast<uint8_t>(c)) return NotValid(facts, "no PNG signature");
  const uint32_t headerLength = ReadLongHighFirst(file);
  if (ChunkType(file) != "IHDR" || headerLength != IhdrLength)
    return NotValid(facts, "no PNG header chunk");
  if (file.Size() < SmallestPng) return NotValid(facts, "cut short in the header");
  const uint32_t width = ReadLongHighFirst(file);
  const uint32_t height = ReadLongHighFirst(file);
  const uint8_t depth = file.ReadByte();
  const uint8_t colourType = file.ReadByte();
  file.Skip(2);  // compression and filter methods: 0 in every PNG
  const uint8_t interlace = file.ReadByte();
  uint32_t samples = 0;
  switch (colourType) {
    case 0:
      samples = 1;
      break;  // grey
    case 2:
      samples = 3;
      break;  // RGB
    case 3:
      samples = 1;
      break;  // palette indexes
    case 4:
      samples = 2;
      break;  // grey and alpha
    case 6:
      samples = 4;
      break;  // RGB and alpha
    default:
      return NotValid(facts, "unknown PNG colour type");
  }
  if (depth == 0 || depth > 16 || (depth & (depth - 1)) != 0)
    return NotValid(facts, "unknown PNG bit depth");
  if (width == 0 || height == 0) return NotValid(facts, "PNG image of no pixels");
  facts.Width = width;
  facts.Height = height;
  facts.Samples = samples;
  facts.BitsPerSample = depth;
  facts.Bits = samples * depth;
  if (colourType == 0) facts.Colors = PowerOfTwo(depth);
  facts.Compression = interlace == 1 ? "Deflate interlaced" : "Deflate";
  facts.Frames = 1;
  SetRawAndRatio(facts, RowBytesTotal(width, height, *facts.Bits));

  uint64_t next = 8 + ChunkFrame + IhdrLength;
  for (int chunk = 0; chunk < MostChunks && next + ChunkFrame <= file.Size(); ++chunk) {
    file.Seek(next);
    const uint32_t length = ReadLongHighFirst(file);
    const std::string type = ChunkType(file);
    next += ChunkFrame + length;  // each chunk moves on by at least its frame
    if (next > file.Size()) {
      SetComplete(facts, next);
      break;
    }
    if (type == "IDAT" || type == "IEND") break;
    if (type == "PLTE" && colourType == 3) {
      facts.Colors = length / 3;
    } else if (type == "acTL" && length >= 8) {
      facts.Frames = ReadLongHighFirst(file);
      facts.Loops = ReadLongHighFirst(file);
      facts.Version = "APNG";
    } else if (type == "tEXt" || type == "iTXt") {
      ReadTextChunk(file, length, type == "iTXt", facts);
    }
  }
  if (!facts.Complete) {
    constexpr std::string_view Iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    file.Seek(file.Size() - Iend.size());
    bool ends = true;
    for (char c : Iend) ends = ends && file.ReadByte() == static_cast<uint8_t>(c);
    if (ends) facts.Complete = true;
  }
  if (colourType == 3 && !facts.Colors) facts.Colors = PowerOfTwo(depth);
  return true;
}

}  // namespace qel
