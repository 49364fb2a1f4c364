// JPEG XL: a bare codestream (FF 0A) or the codestream inside the container ("JXL " box, then
// jxlc or the first jxlp). The size header and the image metadata that follows are read bit
// by bit, low bit first: size, orientation, animation plays, bits per sample, extra channels
// (alpha) and grey or colour.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr std::string_view ContainerSignature("\0\0\0\x0cJXL \r\n\x87\n", 12);
// The boxes passed over to find the codestream.
constexpr int MostBoxes = 1024;
// The extra channels read; more are counted but not read.
constexpr uint32_t MostExtraChannels = 64;

// Bits low first from a reader, within the bytes of the codestream's box.
class BitReader {
 public:
  explicit BitReader(ByteReader& file) : file_(file) {}
  uint32_t Bits(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      if (left_ == 0) {
        byte_ = file_.ReadByte();
        left_ = 8;
      }
      value |= static_cast<uint32_t>(byte_ & 1) << i;
      byte_ >>= 1;
      --left_;
    }
    return value;
  }
  bool Bit() { return Bits(1) != 0; }
  // The U32 field: a 2-bit choice of four distributions, each an offset plus some bits.
  uint32_t U32(uint32_t o0, int b0, uint32_t o1, int b1, uint32_t o2, int b2, uint32_t o3, int b3) {
    switch (Bits(2)) {
      case 0:
        return o0 + Bits(b0);
      case 1:
        return o1 + Bits(b1);
      case 2:
        return o2 + Bits(b2);
      default:
        return o3 + Bits(b3);
    }
  }
  bool PastEnd() const { return file_.PastEnd(); }

 private:
  ByteReader& file_;
  uint8_t byte_ = 0;
  int left_ = 0;
};

// A size header (or the intrinsic size): height, then width by a ratio or of its own.
void ReadSize(BitReader& bits, uint32_t& width, uint32_t& height) {
  const bool small = bits.Bit();
  height = small ? (bits.Bits(5) + 1) * 8 : 1 + bits.U32(0, 9, 0, 13, 0, 18, 0, 30);
  const uint32_t ratio = bits.Bits(3);
  constexpr uint32_t Numerators[] = {1, 12, 4, 3, 16, 5, 2};
  constexpr uint32_t Denominators[] = {1, 10, 3, 2, 9, 4, 1};
  if (ratio == 0) {
    width = small ? (bits.Bits(5) + 1) * 8 : 1 + bits.U32(0, 9, 0, 13, 0, 18, 0, 30);
  } else {
    width =
        static_cast<uint32_t>(uint64_t{height} * Numerators[ratio - 1] / Denominators[ratio - 1]);
  }
}

// A bit depth: integer samples of some bits, or floating point ones.
uint32_t ReadBitDepth(BitReader& bits, bool& floating) {
  floating = bits.Bit();
  if (!floating) return bits.U32(8, 0, 10, 0, 12, 0, 1, 6);
  const uint32_t depth = bits.U32(32, 0, 16, 0, 24, 0, 1, 6);
  bits.Bits(4);  // exponent bits
  return depth;
}

// The codestream's start in the file: 0 for a bare one, else the data of the jxlc box or of the
// first jxlp box (after its index). False when there is none.
bool FindCodestream(ByteReader& file, uint64_t& start) {
  file.Seek(0);
  if (file.ReadByte() == 0xFF && file.ReadByte() == 0x0A) {
    start = 0;
    return true;
  }
  uint64_t at = 0;
  for (int n = 0; n < MostBoxes && at + 8 <= file.Size(); ++n) {
    file.Seek(at);
    uint64_t size = ReadLongHighFirst(file);
    std::string type(4, ' ');
    for (char& c : type) c = static_cast<char>(file.ReadByte());
    uint64_t data = at + 8;
    if (size == 1) {
      size = uint64_t{ReadLongHighFirst(file)} << 32;
      size |= ReadLongHighFirst(file);
      data += 8;
    } else if (size == 0) {
      size = file.Size() - at;
    }
    if (file.PastEnd() || size < data - at) return false;
    if (type == "jxlc") return start = data, true;
    if (type == "jxlp") return start = data + 4, true;
    at += size;
  }
  return false;
}

}  // namespace

bool LooksJxl(const ContentHead& head) {
  return head.Has(0, "\xff\x0a") || head.Has(0, ContainerSignature);
}

bool ExactJxl(ByteReader& file, ExactFactsRecord& facts) {
  uint64_t start = 0;
  if (!FindCodestream(file, start)) return NotValid(facts, "no JPEG XL codestream");
  file.Seek(start);
  if (file.ReadByte() != 0xFF || file.ReadByte() != 0x0A)
    return NotValid(facts, "no JPEG XL codestream signature");
  BitReader bits(file);
  uint32_t width = 0, height = 0;
  ReadSize(bits, width, height);
  uint32_t bitsPerSample = 8;
  uint32_t colourSamples = 3;
  uint32_t extra = 0;
  uint64_t extraBits = 0;
  bool animated = false;  // the frames of an animation are not counted
  const bool allDefault = bits.Bit();
  if (!allDefault) {
    if (bits.Bit()) {  // extra fields
      facts.Orientation = 1 + bits.Bits(3);
      if (bits.Bit()) {  // intrinsic size
        uint32_t w, h;
        ReadSize(bits, w, h);
      }
      if (bits.Bit()) {  // preview
        const bool div8 = bits.Bit();
        if (div8)
          bits.U32(16, 0, 32, 0, 1, 5, 33, 9);
        else
          bits.U32(1, 6, 65, 8, 321, 10, 1345, 12);
        if (bits.Bits(3) == 0) {
          if (div8)
            bits.U32(16, 0, 32, 0, 1, 5, 33, 9);
          else
            bits.U32(1, 6, 65, 8, 321, 10, 1345, 12);
        }
      }
      if (bits.Bit()) {                           // animation
        bits.U32(100, 0, 1000, 0, 1, 10, 1, 30);  // ticks per second, numerator
        bits.U32(1, 0, 1001, 0, 1, 8, 1, 10);     // and denominator
        facts.Loops = bits.U32(0, 0, 0, 3, 0, 16, 0, 32);
        animated = true;
        bits.Bit();  // time codes
      }
    }
    bool floating = false;
    bitsPerSample = ReadBitDepth(bits, floating);
    bits.Bit();  // 16-bit buffers suffice
    extra = bits.U32(0, 0, 1, 0, 2, 4, 1, 12);
    for (uint32_t e = 0; e < extra && e < MostExtraChannels && !bits.PastEnd(); ++e) {
      if (bits.Bit()) {  // the default: an 8-bit alpha channel
        extraBits += 8;
        continue;
      }
      const uint32_t type = bits.U32(0, 0, 1, 0, 2, 4, 18, 6);
      bool extraFloating = false;
      extraBits += ReadBitDepth(bits, extraFloating);
      bits.U32(0, 0, 3, 0, 4, 0, 1, 3);  // dimension shift
      const uint32_t nameLength = bits.U32(0, 0, 0, 4, 16, 5, 48, 10);
      for (uint32_t i = 0; i < nameLength && !bits.PastEnd(); ++i) bits.Bits(8);
      if (type == 0) bits.Bit();  // alpha: associated
      if (type == 2) bits.Bits(16), bits.Bits(16), bits.Bits(16), bits.Bits(16);  // spot colour
      if (type == 5) bits.U32(1, 0, 0, 2, 3, 4, 19, 8);  // colour filter array channel
    }
    bits.Bit();         // XYB encoded
    if (!bits.Bit()) {  // a colour encoding other than the default sRGB
      bits.Bit();       // an ICC profile
      const uint32_t space = bits.U32(0, 0, 1, 0, 2, 4, 18, 6);
      if (space == 1) colourSamples = 1;  // grey
    }
    facts.Compression = floating ? "JPEG XL float" : "JPEG XL";
  }
  if (bits.PastEnd()) return NotValid(facts, "cut short in the header");
  if (facts.Compression.empty()) facts.Compression = "JPEG XL";
  facts.Version = start == 0 ? "codestream" : "container";
  if (!animated) facts.Frames = 1;
  facts.Width = width;
  facts.Height = height;
  facts.Samples = colourSamples + extra;
  facts.BitsPerSample = bitsPerSample;
  facts.Bits = static_cast<uint32_t>(
      std::min<uint64_t>(colourSamples * uint64_t{bitsPerSample} + extraBits, UINT32_MAX));
  SetRawAndRatio(facts, RowBytesTotal(width, height, *facts.Bits));
  return true;
}

}  // namespace qel
