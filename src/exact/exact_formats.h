// The exact readers of the eight types, internal to the exact module, and the helpers they
// share: byte-order reads through ByteReader, the raw size and ratio, and the caps that bound
// every walk. Each reader starts at position 0 and fills facts; a false return has set Reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exact/exact.h"
#include "probe/byte_reader.h"

namespace qel {

bool ExactTga(ByteReader& file, ExactFactsRecord& facts);
bool ExactGif(ByteReader& file, ExactFactsRecord& facts);
bool ExactBmp(ByteReader& file, ExactFactsRecord& facts);
bool ExactPcx(ByteReader& file, ExactFactsRecord& facts);
bool ExactJpeg(ByteReader& file, ExactFactsRecord& facts);
bool ExactFlic(ByteReader& file, ExactFactsRecord& facts);  // FLI and FLC alike
bool ExactTiff(ByteReader& file, ExactFactsRecord& facts);

// The most bytes kept of all comments, and of a software text: a longer one is cut there.
constexpr size_t MaxCommentBytes = 65536;
constexpr size_t MaxSoftwareBytes = 4096;

// Sets the reason and returns false, for `return NotValid(facts, "...");`.
inline bool NotValid(ExactFactsRecord& facts, std::string_view reason) {
  facts.Valid = false;
  facts.Reason = reason;
  return false;
}

// High byte first, 32 bits.
uint32_t ReadLongHighFirst(ByteReader& file);
// 16, 32 or 64 bits in the byte order given (bigEndian: high byte first).
uint16_t ReadWordOrdered(ByteReader& file, bool bigEndian);
uint32_t ReadLongOrdered(ByteReader& file, bool bigEndian);
uint64_t ReadLong64Ordered(ByteReader& file, bool bigEndian);

// a * b, or the largest value when it does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b);

// 2 to the power of bits, when it fits 64 bits.
std::optional<uint64_t> PowerOfTwo(uint64_t bits);

// The uncompressed size of height rows of width pixels of bits each, every row (of every
// plane) starting on a byte: planes * height * ceil(width * bits / 8).
uint64_t RowBytesTotal(uint64_t width, uint64_t height, uint64_t bits, uint64_t planes = 1);

// Sets RawSize to raw and Ratio to (1 - Size / raw) * 100, when raw is above 0.
void SetRawAndRatio(ExactFactsRecord& facts, uint64_t raw);

// Appends the count bytes at the reader's position to facts.Comment, after a CR LF when
// lineEndFirst, keeping at most MaxCommentBytes in all; the reader passes over all count bytes.
void AppendComment(ExactFactsRecord& facts, ByteReader& file, uint64_t count, bool lineEndFirst);

// An Exif date "YYYY:MM:DD HH:MM:SS" as ISO 8601 without a zone, "YYYY-MM-DDTHH:MM:SS"; empty
// for any other text (an unknown date is written as blanks).
std::string IsoDateText(std::string_view date);

// The reason of a file that holds fewer bytes than it needs: "cut: 10240 of 921654 bytes".
std::string CutText(uint64_t have, uint64_t need);

// The facts of a TIFF structure whose header ("II"/"MM", 42 or 43) begins at base and which
// ends before limit; offsets inside it count from base. Fills the image facts of the first
// directory when imageFacts (with the pages of its directory chain and whether the first
// image's strips lie inside), else only those any Exif block gives: Software, Orientation,
// XDpi, YDpi, Make, Model and Taken. Never reads at or past limit.
struct TiffScan {
  bool Valid = false;
  std::string Reason;
};
TiffScan ScanTiff(ByteReader& file, uint64_t base, uint64_t limit, ExactFactsRecord& facts,
                  bool imageFacts);

}  // namespace qel
