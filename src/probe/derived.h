// Facts derived from a header's numbers: colour count, depth text, raw size in k, and the
// compression ratio of a file against its raw size. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "probe/probe.h"
#include "textutil/text.h"

namespace qel {

// 2 to the power of bits as decimal text, cut to its first six digits (bits 20 gives 104857).
BoundedText<6> ColorCount(int bits);
// ColorCount below 15 bits, else the bits and " Bit" cut to six characters ("24 Bit", "100 Bi").
BoundedText<6> DepthText(int bits);
// The size in k of the pixel data plus header bytes, rounded, plus 1:
// (width * height * bits + 8 * headerBytes + 4096) div 8192 + 1, exact in 64 bits.
uint64_t RawSizeInK(uint16_t width, uint16_t height, int bits, int headerBytes);
// The value of a decimal number text, leading blanks skipped; 0 when it is no number as a whole.
double TextToReal(std::string_view text);
// Ratio := (1 - SizeText / RawText) * 100 and RatioText its rounded text ("-0" for a small
// negative ratio). Reads SizeText and RawText; writes Ratio and RatioText only.
void CompressionRatio(ImageInfoRecord& info);

}  // namespace qel
