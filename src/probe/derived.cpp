// Colour count, depth text, raw size and compression ratio.
#include "probe/derived.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "textutil/numbers.h"

namespace qel {

namespace {

// Above this many bits 2 to the power of bits is no longer turned into all its digits; its
// first six digits come from the decimal logarithm instead.
constexpr int LargestExactBits = 126;

// ColorCount as it is worked out, below.
BoundedText<6> WorkColorCount(int bits);

// The counts of 0 to LargestExactBits bits, worked out once (the first call, on any thread).
struct ColorCountTable {
  ColorCountTable() {
    for (int bits = 0; bits <= LargestExactBits; ++bits) counts[bits] = WorkColorCount(bits);
  }
  BoundedText<6> counts[LargestExactBits + 1];
};

BoundedText<6> WorkColorCount(int bits) {
  char digits[64];
  if (bits <= LargestExactBits) {
    // e to the power of bits * ln 2, the nearest whole number: exact while it has at most six
    // digits, its first six digits right up to 126 bits.
    double count = std::round(Exponential(bits * NaturalLog(2.0)));
    auto result = std::to_chars(digits, digits + sizeof digits, count, std::chars_format::fixed, 0);
    return std::string_view(digits, static_cast<size_t>(result.ptr - digits));
  }
  // More bits than a real holds as a number (a TIFF field may ask for up to 65535): the first
  // six digits of 2 to the power of bits are 10 to the power of 5 plus the fractional part of
  // bits * log10 2.
  double exponent = bits * std::log10(2.0);
  double lead = std::floor(std::pow(10.0, 5 + (exponent - std::floor(exponent))));
  auto result = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(lead));
  return std::string_view(digits, static_cast<size_t>(result.ptr - digits));
}

}  // namespace

BoundedText<6> ColorCount(int bits) {
  if (bits < 0) bits = 0;
  if (bits > LargestExactBits) return WorkColorCount(bits);
  static const ColorCountTable table;
  return table.counts[bits];
}

BoundedText<6> DepthText(int bits) {
  if (bits < 15) return ColorCount(bits);
  BoundedText<6> text = DecimalText(bits);
  text.Append(" Bit");  // cut at six characters: 100 gives "100 Bi"
  return text;
}

uint64_t RawSizeInK(uint16_t width, uint16_t height, int bits, int headerBytes) {
  assert(bits >= 0 && headerBytes >= 0);
  uint64_t bitCount = uint64_t{width} * height * static_cast<uint64_t>(bits);
  return (bitCount + 8 * static_cast<uint64_t>(headerBytes) + 4096) / 8192 + 1;
}

double TextToReal(std::string_view text) { return RealFromText(text); }

void CompressionRatio(ImageInfoRecord& info) {
  double size = TextToReal(info.SizeText.View());
  double raw = TextToReal(info.RawText.View());
  // Every probe writes a raw size of at least 1; an empty or zero text would divide by zero,
  // so it counts as no saving.
  info.Ratio = raw > 0 ? (1 - size / raw) * 100 : 0;
  long long rounded = RoundHalfAway(info.Ratio);
  if (rounded == 0 && info.Ratio < 0) {
    info.RatioText = "-0";  // a small loss still shows its sign
  } else {
    info.RatioText = DecimalText(rounded);
  }
}

}  // namespace qel
