// Byte fixtures of the eight image types.
#include "support/image_bytes.h"

#include <algorithm>
#include <fstream>

namespace qel {

void PutWord(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutWordHighFirst(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
}

void PutLong(Bytes& bytes, uint32_t value) {
  // The low half goes first and PutWord orders each half, so 0x11223344 becomes 44 33 22 11.
  PutWord(bytes, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(bytes, static_cast<uint16_t>(value >> 16));
}

void PutLongHighFirst(Bytes& bytes, uint32_t value) {
  PutWordHighFirst(bytes, static_cast<uint16_t>(value >> 16));
  PutWordHighFirst(bytes, static_cast<uint16_t>(value & 0xFFFF));
}

void PutText(Bytes& bytes, std::string_view text) {
  for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The first argument is a copy, so a test can derive several variants from one fixture without
// changing it.
Bytes WithTail(Bytes bytes, const Bytes& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

Bytes WithTail(Bytes bytes, std::string_view tail) {
  PutText(bytes, tail);
  return bytes;
}

Bytes SizedTo(Bytes bytes, size_t size, uint8_t fill) {
  bytes.resize(size, fill);
  return bytes;
}

Bytes TgaHead(uint8_t imageType, uint16_t width, uint16_t height, uint8_t depth) {
  // Width has to start at offset 12; the 12 bytes here and the 6 appended below make the 18-byte
  // header.
  Bytes bytes(12, 0);  // colour map fields and image origin after the type code
  bytes[2] = imageType;
  PutWord(bytes, width);
  PutWord(bytes, height);
  bytes.push_back(depth);
  bytes.push_back(0);  // image descriptor
  return bytes;
}

Bytes GifHead(std::string_view version, uint16_t width, uint16_t height, uint8_t flags) {
  Bytes bytes = {'G', 'I', 'F'};
  // The version is copied as given, so it must have three characters for the screen width to fall
  // at offset 6.
  PutText(bytes, version);
  PutWord(bytes, width);
  PutWord(bytes, height);
  bytes.push_back(flags);
  return bytes;
}

Bytes GifComment(std::string_view text) {
  // A sub-block's length is a single byte, so longer text is cut to what one sub-block can hold.
  text = text.substr(0, 255);
  Bytes bytes = {0x21, 0xFE};
  // A zero length byte would itself end the extension, and the terminator below would then be a
  // stray byte.
  if (!text.empty()) {  // an empty comment has no data sub-block
    bytes.push_back(static_cast<uint8_t>(text.size()));
    PutText(bytes, text);
  }
  bytes.push_back(0);  // block terminator
  return bytes;
}

Bytes GifFile(std::string_view version, uint16_t width, uint16_t height, uint8_t flags,
              const std::vector<std::string>& comments, size_t dataBytes) {
  Bytes bytes = GifHead(version, width, height, flags);
  bytes.push_back(0);  // background colour index
  bytes.push_back(0);  // pixel aspect ratio
  // The low three bits n of flags mean 2 << n colours of three bytes: 0 gives 6 bytes, 7 gives 256
  // colours and 768 bytes.
  if (flags & 0x80) bytes.resize(bytes.size() + 3 * (size_t{2} << (flags & 7)), 0x33);
  bytes.push_back(0x2C);  // image descriptor
  PutWord(bytes, 0);
  PutWord(bytes, 0);
  PutWord(bytes, width);
  PutWord(bytes, height);
  bytes.push_back(0);  // no local colour table
  bytes.push_back(2);  // LZW minimum code size
  // The data is split to fit the one-byte lengths: 300 bytes become blocks of 255 and 45, and 0
  // leaves just the terminator.
  while (dataBytes > 0) {
    size_t block = std::min<size_t>(dataBytes, 255);
    bytes.push_back(static_cast<uint8_t>(block));
    bytes.resize(bytes.size() + block, 0x55);
    dataBytes -= block;
  }
  bytes.push_back(0);  // block terminator
  for (const std::string& comment : comments) bytes = WithTail(bytes, GifComment(comment));
  bytes.push_back(0x3B);  // trailer
  return bytes;
}

Bytes BmpHead(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t compression) {
  Bytes bytes = {'B', 'M'};
  PutLong(bytes, 54);  // file size, header only
  PutLong(bytes, 0);   // reserved
  PutLong(bytes, 54);  // offset of the pixel data
  PutLong(bytes, 40);  // size of the information header
  PutLong(bytes, static_cast<uint32_t>(width));
  PutLong(bytes, static_cast<uint32_t>(height));
  PutWord(bytes, 1);  // planes
  PutWord(bytes, bitsPerPixel);
  PutLong(bytes, compression);
  // The fields so far end at offset 34; zeros fill the remaining 20 bytes of the header.
  bytes.resize(54, 0);  // image size, resolutions, colour counts
  return bytes;
}

// The corners are inclusive, so with xmin 0 an xmax of 639 means a width of 640. They are stored
// minimum first, unlike the parameter order.
Bytes PcxHead(uint8_t bitsPerPlane, uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t xmin,
              uint16_t ymin) {
  Bytes bytes = {0x0A, 5, 1, bitsPerPlane};
  PutWord(bytes, xmin);
  PutWord(bytes, ymin);
  PutWord(bytes, xmax);
  PutWord(bytes, ymax);
  PutWord(bytes, 72);  // resolutions
  PutWord(bytes, 72);
  // The plane count belongs at offset 65, after 16 bytes of fields, 48 of palette and one
  // reserved.
  bytes.resize(65, 0);  // 16-colour palette and reserved byte
  bytes.push_back(planes);
  bytes.resize(128, 0);
  return bytes;
}

Bytes JpegStart() {
  Bytes bytes = {0xFF, 0xD8};
  PutSegment(bytes, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  return bytes;
}

void PutSegment(Bytes& bytes, uint8_t marker, const Bytes& payload) {
  bytes.push_back(0xFF);
  bytes.push_back(marker);
  // The length counts its own two bytes but not the marker, so 65 payload bytes give 67. It has 16
  // bits, which limits a payload to 65533 bytes.
  PutWordHighFirst(bytes, static_cast<uint16_t>(payload.size() + 2));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void PutQuantTable(Bytes& bytes) {
  Bytes payload(65, 16);
  payload[0] = 0;  // 8-bit table 0
  PutSegment(bytes, 0xDB, payload);
}

void PutFrameHeader(Bytes& bytes, uint16_t width, uint16_t height, int components) {
  Bytes payload = {8};  // sample precision
  // A frame header stores height before width, the reverse of the parameters.
  PutWordHighFirst(payload, height);
  PutWordHighFirst(payload, width);
  payload.push_back(static_cast<uint8_t>(components));
  for (int i = 1; i <= components; ++i) {
    payload.push_back(static_cast<uint8_t>(i));
    // The first component is sampled 2 by 2 and the others 1 by 1, so the colour components have
    // half the resolution each way.
    payload.push_back(i == 1 ? 0x22 : 0x11);
    payload.push_back(i == 1 ? 0 : 1);
  }
  PutSegment(bytes, 0xC0, payload);
}

void PutComment(Bytes& bytes, std::string_view text) {
  Bytes payload;
  PutText(payload, text);
  PutSegment(bytes, 0xFE, payload);
}

void PutHuffmanTable(Bytes& bytes) {
  // After the table number come 16 counts of codes by length; they add up to 12, which must match
  // the number of values appended below.
  Bytes payload = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};  // DC table 0
  for (uint8_t value = 0; value < 12; ++value) payload.push_back(value);
  PutSegment(bytes, 0xC4, payload);
}

void PutScanAndEnd(Bytes& bytes) {
  PutSegment(bytes, 0xDA, {1, 1, 0x00, 0, 63, 0});
  // The filler holds no 0xFF, so no byte of the scan can be taken for a marker before the end of
  // image.
  for (int i = 0; i < 16; ++i) bytes.push_back(0x5A);  // scan data
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
}

Bytes JpegBytes(uint16_t width, uint16_t height, std::string_view comment) {
  Bytes bytes = JpegStart();
  // The segment adds the text's length plus 4, so "hello" moves the frame header from 158 to 167.
  if (!comment.empty()) PutComment(bytes, comment);
  PutQuantTable(bytes);
  PutQuantTable(bytes);
  PutFrameHeader(bytes, width, height, 3);
  PutHuffmanTable(bytes);
  PutScanAndEnd(bytes);
  return bytes;
}

Bytes FlicHead(uint16_t magic, uint16_t frames, uint16_t width, uint16_t height) {
  Bytes bytes;
  PutLong(bytes, 128);  // file size
  PutWord(bytes, magic);
  PutWord(bytes, frames);
  PutWord(bytes, width);
  PutWord(bytes, height);
  PutWord(bytes, 8);  // depth
  // The fields take 14 bytes; the rest of the header stays zero.
  bytes.resize(128, 0);
  return bytes;
}

// PutTiffEntry writes the value as 32 bits low byte first, which leaves a short in the first two
// bytes of the field, where TIFF expects it.
TiffEntry ShortEntry(uint16_t tag, uint16_t value) { return {tag, 3, 1, value}; }

TiffEntry LongEntry(uint16_t tag, uint32_t value) { return {tag, 4, 1, value}; }

Bytes TiffHead(uint32_t directoryOffset) {
  Bytes bytes = {'I', 'I'};
  PutWord(bytes, 42);
  PutLong(bytes, directoryOffset);
  return bytes;
}

void PutTiffEntry(Bytes& bytes, const TiffEntry& entry) {
  PutWord(bytes, entry.tag);
  PutWord(bytes, entry.type);
  PutLong(bytes, entry.count);
  PutLong(bytes, entry.value);
}

uint32_t TiffDirectoryEnd(size_t entryCount, uint32_t directoryOffset) {
  // Two entries at offset 8 end at 8 + 2 + 24 + 4 = 38.
  return static_cast<uint32_t>(directoryOffset + 2 + 12 * entryCount + 4);
}

Bytes TiffBytes(const std::vector<TiffEntry>& entries, uint32_t directoryOffset) {
  Bytes bytes = TiffHead(directoryOffset);
  // This pads but does not cut the header, so directoryOffset must be at least 8 for the directory
  // to stand where the header says.
  if (bytes.size() < directoryOffset) bytes.resize(directoryOffset, 0);
  PutWord(bytes, static_cast<uint16_t>(entries.size()));
  for (const TiffEntry& entry : entries) PutTiffEntry(bytes, entry);
  PutLong(bytes, 0);  // no next directory
  return bytes;
}

bool WriteBytesFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, in which write does nothing and the result
  // is false.
  return static_cast<bool>(out);
}

}  // namespace qel
