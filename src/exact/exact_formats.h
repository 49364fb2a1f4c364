// The helpers the exact readers share (the readers themselves are declared beside the table
// of formats): byte-order reads through ByteReader, the raw size and ratio, and the caps that bound
// every walk. Each reader starts at position 0 and fills facts; a false return has set Reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exact/exact.h"
#include "exact/format_table.h"
#include "probe/byte_reader.h"

namespace qel {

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

// The count bytes at the reader's position as text, keeping at most most of them; the reader
// passes over all count bytes. A read past the end stops the text there.
std::string ReadKeptText(ByteReader& file, uint64_t count, size_t most);
// Sets Software to text (at most MaxSoftwareBytes) when none is set yet.
void KeepSoftware(ExactFactsRecord& facts, std::string_view text);
// Appends text to Comment after a CR LF when there is one already, keeping at most
// MaxCommentBytes in all.
void KeepComment(ExactFactsRecord& facts, std::string_view text);

// The most bytes of a text format (SVG, XBM, XPM, PNM) read to find its header: a bounded
// first read, whatever the file's size.
constexpr size_t MaxTextHeadBytes = 16384;
// The first look at a text format: enough for the header of almost every file, and cheap.
constexpr size_t FirstTextHeadBytes = 512;
// The first bytes of a file as text, at most most of them, from position 0.
std::string ReadTextHead(ByteReader& file, size_t most = MaxTextHeadBytes);
// Reads a text format with read over the first FirstTextHeadBytes of the file, and when that
// finds no header and the file is longer, once more over the first MaxTextHeadBytes (facts
// as they were before the first try). Returns what read returns.
bool ReadTextFormat(ByteReader& file, ExactFactsRecord& facts,
                    bool (*read)(std::string_view text, ExactFactsRecord& facts));

// The PCX reader for a header at base, as a DCX file holds its pages.
bool ExactPcxAt(ByteReader& file, uint64_t base, ExactFactsRecord& facts);

// An Exif date "YYYY:MM:DD HH:MM:SS" as ISO 8601 without a zone, "YYYY-MM-DDTHH:MM:SS"; empty
// for any other text (an unknown date is written as blanks).
std::string IsoDateText(std::string_view date);

// The reason of a file that holds fewer bytes than it needs: "cut: 10240 of 921654 bytes".
std::string CutText(uint64_t have, uint64_t need);
// Sets Complete to whether the file (of facts.Size bytes) holds the need bytes its header asks
// for, and when it does not, the reason as CutText gives it.
void SetComplete(ExactFactsRecord& facts, uint64_t need);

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
