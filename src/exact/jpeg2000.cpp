// JPEG 2000: the JP2 file (signature box, file type, the header box's ihdr, a palette, then
// the codestream box) and the raw codestream, whose main header (SIZ, COD, COM markers up to
// the first tile) gives the size, the bits of each component, the wavelet and the comments.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr std::string_view Jp2Signature("\0\0\0\x0cjP  \r\n\x87\n", 12);
constexpr std::string_view CodestreamStart("\xff\x4f\xff\x51", 4);  // SOC, then SIZ
constexpr int MostBoxes = 1024;
constexpr int MostMarkers = 1024;
constexpr uint16_t Cod = 0xFF52, Com = 0xFF64, Sot = 0xFF90, Sod = 0xFF93;

struct Box {
  std::string Type;
  uint64_t Data = 0, End = 0;
};

bool ReadBox(ByteReader& file, uint64_t at, uint64_t limit, Box& box) {
  if (at + 8 > limit) return false;
  file.Seek(at);
  uint64_t size = ReadLongHighFirst(file);
  box.Type.assign(4, ' ');
  for (char& c : box.Type) c = static_cast<char>(file.ReadByte());
  box.Data = at + 8;
  if (size == 1) {
    size = uint64_t{ReadLongHighFirst(file)} << 32;
    size |= ReadLongHighFirst(file);
    box.Data += 8;
  } else if (size == 0) {
    size = limit - at;
  }
  if (size < box.Data - at || size > limit - at) return false;
  box.End = at + size;
  return !file.PastEnd();
}

// The codestream's main header at start: false when it is none.
bool ReadCodestream(ByteReader& file, uint64_t start, ExactFactsRecord& facts) {
  file.Seek(start);
  for (char c : CodestreamStart)
    if (file.ReadByte() != static_cast<uint8_t>(c)) return false;
  const uint16_t sizLength = ReadWordHighFirst(file);
  file.Skip(2);  // capabilities
  const uint32_t xsiz = ReadLongHighFirst(file);
  const uint32_t ysiz = ReadLongHighFirst(file);
  const uint32_t xosiz = ReadLongHighFirst(file);
  const uint32_t yosiz = ReadLongHighFirst(file);
  file.Skip(16);  // tile size and offset
  const uint16_t components = ReadWordHighFirst(file);
  if (file.PastEnd() || xsiz <= xosiz || ysiz <= yosiz || components == 0) return false;
  uint32_t bits = 0, firstBits = 0;
  bool sameBits = true;
  for (uint16_t c = 0; c < components && !file.PastEnd(); ++c) {
    const uint32_t depth = (file.ReadByte() & 0x7F) + 1u;
    file.Skip(2);  // subsampling
    if (c == 0) firstBits = depth;
    sameBits = sameBits && depth == firstBits;
    bits += depth;
  }
  facts.Width = xsiz - xosiz;
  facts.Height = ysiz - yosiz;
  facts.Samples = components;
  facts.Bits = bits;
  if (sameBits) facts.BitsPerSample = firstBits;
  facts.Compression = "JPEG 2000";
  uint64_t at = start + 4 + sizLength;
  for (int n = 0; n < MostMarkers && at + 4 <= file.Size(); ++n) {
    file.Seek(at);
    const uint16_t marker = ReadWordHighFirst(file);
    if (marker == Sot || marker == Sod || (marker >> 8) != 0xFF) break;
    const uint16_t length = ReadWordHighFirst(file);
    if (length < 2) break;
    if (marker == Cod && length >= 12) {
      file.Skip(1 + 4 + 4);  // coding style, progression, layers, transform, levels, blocks
      facts.Compression = file.ReadByte() == 1 ? "JPEG 2000 5/3" : "JPEG 2000 9/7";
    } else if (marker == Com && length >= 4) {
      const uint16_t registration = ReadWordHighFirst(file);
      if (registration == 1)  // Latin text; binary comments are not kept
        AppendComment(facts, file, length - 4u, !facts.Comment.empty());
    }
    at += 2u + length;  // each marker moves on by at least 4 bytes
  }
  return true;
}

}  // namespace

bool LooksJp2(const ContentHead& head) { return head.Has(0, Jp2Signature); }
bool LooksJ2k(const ContentHead& head) { return head.Has(0, CodestreamStart); }

bool ExactJpeg2000(ByteReader& file, ExactFactsRecord& facts) {
  if (ReadCodestream(file, 0, facts)) {
    SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
    return true;
  }
  file.Seek(0);
  for (char c : Jp2Signature)
    if (file.ReadByte() != static_cast<uint8_t>(c))
      return NotValid(facts, "no JPEG 2000 signature");
  Box box;
  uint64_t at = Jp2Signature.size();
  bool header = false;
  for (int n = 0; n < MostBoxes && ReadBox(file, at, file.Size(), box); ++n, at = box.End) {
    if (box.Type == "ftyp") {
      file.Seek(box.Data);
      facts.Version = ReadKeptText(file, 4, 4);  // the brand: "jp2 ", "jpx ", ...
      while (!facts.Version.empty() && facts.Version.back() == ' ') facts.Version.pop_back();
    } else if (box.Type == "jp2h") {
      Box inner;
      uint64_t innerAt = box.Data;
      for (int m = 0; m < MostBoxes && ReadBox(file, innerAt, box.End, inner);
           ++m, innerAt = inner.End) {
        if (inner.Type == "ihdr" && inner.End - inner.Data >= 14) {
          const uint32_t height = ReadLongHighFirst(file);
          const uint32_t width = ReadLongHighFirst(file);
          const uint16_t components = ReadWordHighFirst(file);
          const uint8_t depth = file.ReadByte();
          header = true;
          facts.Width = width;
          facts.Height = height;
          facts.Samples = components;
          if (depth != 0xFF) {  // 255: the components differ, as the codestream says
            facts.BitsPerSample = (depth & 0x7F) + 1u;
            facts.Bits = components * *facts.BitsPerSample;
          }
        } else if (inner.Type == "pclr" && inner.End - inner.Data >= 3) {
          facts.Colors = ReadWordHighFirst(file);
        }
      }
    } else if (box.Type == "jp2c") {
      ExactFactsRecord stream;
      if (!ReadCodestream(file, box.Data, stream))
        return NotValid(facts, "no JPEG 2000 codestream");
      facts.Compression = stream.Compression;
      facts.Comment = stream.Comment;
      if (!header) facts.Width = stream.Width, facts.Height = stream.Height;
      // A palette maps the one index component to colours; bits that differ among the
      // components (255 in the header) are the codestream's.
      if (facts.Colors || !facts.Bits) {
        facts.Samples = stream.Samples;
        facts.BitsPerSample = stream.BitsPerSample;
        facts.Bits = stream.Bits;
      }
      if (facts.Bits)
        SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
      return true;
    }
  }
  return NotValid(facts, header ? "no JPEG 2000 codestream" : "no JP2 header box");
}

}  // namespace qel
