// Byte fixtures for the exact readers.
#include "support/exact_bytes.h"

namespace qel {

namespace {

bool IsBig(TiffForm form) { return form == TiffForm::Big || form == TiffForm::BigTiffBig; }
bool IsBigTiff(TiffForm form) {
  return form == TiffForm::BigTiffLittle || form == TiffForm::BigTiffBig;
}

// Appends the low size bytes of value in the order of form.
void PutOrdered(Bytes& bytes, uint64_t value, int size, bool big) {
  for (int i = 0; i < size; ++i) {
    // High byte first starts at the top: 0x1234 in two bytes takes shifts 8 and 0 and gives 12 34,
    // while low byte first takes 0 and 8.
    const int shift = big ? 8 * (size - 1 - i) : 8 * i;
    bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// The bytes of one value of a field type; field for the 8-byte types and unknown ones.
int ValueBytes(uint16_t type, int field) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    default:
      // The whole field width keeps these types off TiffFile's padded path, so value fills the
      // field, as an offset must in a 4-byte one.
      return field;
  }
}

}  // namespace

uint64_t TiffTailOffset(TiffForm form, size_t entryCount) {
  // One entry gives 8 + 2 + 12 + 4 = 26 in the classic form and 16 + 8 + 20 + 8 = 52 in BigTIFF.
  return IsBigTiff(form) ? 16 + 8 + 20 * entryCount + 8 : 8 + 2 + 12 * entryCount + 4;
}

Bytes TiffFile(TiffForm form, const std::vector<ExactTiffEntry>& entries, const Bytes& tail) {
  const bool big = IsBig(form);
  const bool bigTiff = IsBigTiff(form);
  Bytes bytes;
  PutText(bytes, big ? "MM" : "II");
  PutOrdered(bytes, bigTiff ? 43 : 42, 2, big);
  if (bigTiff) {
    // BigTIFF states its offset size, 8, and a zero word before the directory offset, which is 16
    // because the header itself is that long.
    PutOrdered(bytes, 8, 2, big);
    PutOrdered(bytes, 0, 2, big);
    PutOrdered(bytes, 16, 8, big);
  } else {
    PutOrdered(bytes, 8, 4, big);
  }
  const int field = bigTiff ? 8 : 4;
  PutOrdered(bytes, entries.size(), bigTiff ? 8 : 2, big);
  for (const ExactTiffEntry& e : entries) {
    PutOrdered(bytes, e.tag, 2, big);
    PutOrdered(bytes, e.type, 2, big);
    PutOrdered(bytes, e.count, bigTiff ? 8 : 4, big);
    const int size = ValueBytes(e.type, field);
    // A short 0x0102 in an "MM" file must become 01 02 00 00; written as one 4-byte number it
    // would be 00 00 01 02.
    if (e.count == 1 && size < field) {  // a single value stands in the first bytes
      PutOrdered(bytes, e.value, size, big);
      PutOrdered(bytes, 0, field - size, big);
    } else {
      PutOrdered(bytes, e.value, field, big);
    }
  }
  PutOrdered(bytes, 0, field, big);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

Bytes BmpFile(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits,
              uint32_t compression, uint32_t colorsUsed) {
  Bytes bytes = {'B', 'M'};
  PutLong(bytes, 14 + headerSize + 64);  // file size
  PutLong(bytes, 0);
  PutLong(bytes, 14 + headerSize);  // pixel data offset
  PutLong(bytes, headerSize);
  // This header stores 16-bit sizes, so only the low 16 bits of width and height survive here.
  if (headerSize == 12) {
    PutWord(bytes, static_cast<uint16_t>(width));
    PutWord(bytes, static_cast<uint16_t>(height));
    PutWord(bytes, 1);
    PutWord(bytes, bits);
  } else {
    PutLong(bytes, static_cast<uint32_t>(width));
    PutLong(bytes, static_cast<uint32_t>(height));
    PutWord(bytes, 1);
    PutWord(bytes, bits);
    // Compression ends at byte 20 of the header and the colour count at byte 36, so a 16-byte
    // header stops after the bit depth.
    if (headerSize >= 20) PutLong(bytes, compression);
    if (headerSize >= 36) {
      for (int i = 0; i < 3; ++i) PutLong(bytes, 0);
      PutLong(bytes, colorsUsed);
    }
  }
  return SizedTo(bytes, 14 + headerSize + 64);
}

void PutFrame(Bytes& bytes, uint8_t marker, uint16_t width, uint16_t height, uint8_t components,
              uint8_t precision) {
  Bytes payload = {precision};
  PutWordHighFirst(payload, height);
  PutWordHighFirst(payload, width);
  payload.push_back(components);
  for (uint8_t c = 1; c <= components; ++c) {
    payload.push_back(c);
    payload.push_back(0x11);
    payload.push_back(0);
  }
  PutSegment(bytes, marker, payload);
}

void PutExif(Bytes& bytes, std::string_view software, uint16_t thumbWidth, uint16_t thumbHeight) {
  // The thumbnail's frame header lies inside the APP1 payload, so a reader passes over it only by
  // skipping the whole segment by its length.
  Bytes thumb = {0xFF, 0xD8};
  PutFrame(thumb, 0xC0, thumbWidth, thumbHeight, 3);
  thumb.push_back(0xFF);
  thumb.push_back(0xD9);
  Bytes text(software.begin(), software.end());
  text.push_back(0);
  // The offset counts from the TIFF header, not from the segment; with one entry it is 26, where
  // the text is appended.
  const uint64_t textOffset = TiffTailOffset(TiffForm::Little, 1);
  Bytes tiff = TiffFile(TiffForm::Little, {{305, 2, text.size(), textOffset}}, text);
  Bytes payload;
  // The length is given because a view made from the literal alone would end at the first zero
  // byte.
  PutText(payload, std::string_view("Exif\0\0", 6));
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  payload.insert(payload.end(), thumb.begin(), thumb.end());
  PutSegment(bytes, 0xE1, payload);
}

ExactFactsRecord ExactBytes(ImageType type, const Bytes& bytes) {
  ByteReader file = ByteReader::FromBytes(bytes);
  ExactFactsRecord facts;
  ProbeExact(type, file, facts);
  return facts;
}

}  // namespace qel
