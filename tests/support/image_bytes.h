// Byte fixtures of the eight image types: headers and small whole files built in memory, so a
// test states the fields it cares about and breaks a fixture by changing one byte or cutting
// its tail. Every builder gives the bytes a file of that type begins with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

using Bytes = std::vector<uint8_t>;

// Appends a 16-bit value, low byte first.
void PutWord(Bytes& bytes, uint16_t value);
// Appends a 16-bit value, high byte first.
void PutWordHighFirst(Bytes& bytes, uint16_t value);
// Appends a 32-bit value, low byte first.
void PutLong(Bytes& bytes, uint32_t value);
// Appends a 32-bit value, high byte first.
void PutLongHighFirst(Bytes& bytes, uint32_t value);
// Appends the characters of text as bytes.
void PutText(Bytes& bytes, std::string_view text);
// The characters of text as bytes.
Bytes TextBytes(std::string_view text);

// bytes followed by tail.
Bytes WithTail(Bytes bytes, const Bytes& tail);
Bytes WithTail(Bytes bytes, std::string_view tail);
// bytes made exactly size long: cut, or filled up with fill.
Bytes SizedTo(Bytes bytes, size_t size, uint8_t fill = 0);

// TGA: the 18-byte header with the image type code, width, height and pixel depth.
Bytes TgaHead(uint8_t imageType, uint16_t width, uint16_t height, uint8_t depth);

// GIF: the 11 bytes of signature, version (three characters), screen size and flags.
Bytes GifHead(std::string_view version, uint16_t width, uint16_t height, uint8_t flags);
// A comment extension: 0x21 0xFE, one data sub-block of text (at most 255 characters; none
// for an empty text), 0x00.
Bytes GifComment(std::string_view text);
// A whole GIF file: the header, a global colour table when flags has bit 7, one image whose
// data sub-blocks hold dataBytes filler bytes (no comment marker among them), the comment
// extensions in order, and the trailer 0x3B. The file ends 0x00 0x3B after a comment.
Bytes GifFile(std::string_view version, uint16_t width, uint16_t height, uint8_t flags,
              const std::vector<std::string>& comments = {}, size_t dataBytes = 300);

// BMP: file header and 40-byte information header (54 bytes). Width and height are the
// 32-bit fields as stored, so a negative height or a width above 65535 can be written.
Bytes BmpHead(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t compression = 0);

// PCX: the 128-byte header with manufacturer 0x0A, version 5, encoding 1.
Bytes PcxHead(uint8_t bitsPerPlane, uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t xmin = 0,
              uint16_t ymin = 0);

// JPEG: segments are a 0xFF marker byte pair, a length (high byte first, counting itself)
// and the payload.
// Start of image and a JFIF segment of length 16 without thumbnail: 20 bytes.
Bytes JpegStart();
// Appends 0xFF marker, the length payload.size() + 2 and the payload.
void PutSegment(Bytes& bytes, uint8_t marker, const Bytes& payload);
// Appends a quantisation table segment of one table (length 67, 69 bytes in all).
void PutQuantTable(Bytes& bytes);
// Appends a baseline frame header (0xFF 0xC0) of 1 to 3 components (length 8 + 3 per one).
void PutFrameHeader(Bytes& bytes, uint16_t width, uint16_t height, int components = 3);
// Appends a comment segment (0xFF 0xFE) holding text.
void PutComment(Bytes& bytes, std::string_view text);
// Appends a small Huffman table segment (0xFF 0xC4).
void PutHuffmanTable(Bytes& bytes);
// Appends a start of scan, a few bytes of scan data and the end of image.
void PutScanAndEnd(Bytes& bytes);
// The common layout: JpegStart, two quantisation tables, the frame header at offset 158 (three
// components), a Huffman table at offset 177, the scan and the end. A comment other than the
// empty one comes as a segment after the JFIF one, and moves the rest on.
Bytes JpegBytes(uint16_t width, uint16_t height, std::string_view comment = {});

// FLI and FLC: the 128-byte animation header with its magic number (FliMagic or FlcMagic),
// frame count, width, height and depth 8. The size field holds 128.
constexpr uint16_t FliMagic = 0xAF11;
constexpr uint16_t FlcMagic = 0xAF12;
Bytes FlicHead(uint16_t magic, uint16_t frames, uint16_t width, uint16_t height);

// TIFF, low byte first. A directory entry of 12 bytes as stored.
struct TiffEntry {
  uint16_t tag;
  uint16_t type;  // 3 short, 4 long, 2 ASCII
  uint32_t count;
  uint32_t value;
};
// Tags the probe reads.
constexpr uint16_t TiffWidthTag = 256;
constexpr uint16_t TiffLengthTag = 257;
constexpr uint16_t TiffBitsTag = 258;
constexpr uint16_t TiffCompressionTag = 259;
constexpr uint16_t TiffSoftwareTag = 305;
// An entry of one 16-bit value, and one of one 32-bit value.
TiffEntry ShortEntry(uint16_t tag, uint16_t value);
TiffEntry LongEntry(uint16_t tag, uint32_t value);
// The 8-byte header "II", 42 and the directory offset.
Bytes TiffHead(uint32_t directoryOffset = 8);
// Appends one 12-byte entry.
void PutTiffEntry(Bytes& bytes, const TiffEntry& entry);
// The offset of the first byte after a directory of entryCount entries at directoryOffset
// (count, entries, the 4-byte offset of the next directory): where a test may put a text.
uint32_t TiffDirectoryEnd(size_t entryCount, uint32_t directoryOffset = 8);
// A whole TIFF file: header, zero bytes up to directoryOffset, the directory (count,
// entries, next directory offset 0). Data such as a software text follow with WithTail at
// TiffDirectoryEnd.
Bytes TiffBytes(const std::vector<TiffEntry>& entries, uint32_t directoryOffset = 8);

// Writes bytes to the file at path (created or emptied); false on a failure.
bool WriteBytesFile(const std::string& path, const Bytes& bytes);

}  // namespace qel
