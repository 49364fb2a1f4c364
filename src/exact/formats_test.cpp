// The readers of the table's formats beyond the eight, from bytes made here: the smallest file
// each takes, the variants of its header, and every cut of it.
#include <gtest/gtest.h>

#include "exact/exact_formats.h"
#include "exact/format_table.h"
#include "support/exact_bytes.h"

namespace qel {
namespace {

// Appends the low 24 bits of value, low byte first: PutWord takes bits 0 to 15 and the push bits
// 16 to 23, so anything higher is dropped. 3999 (0x0F9F) becomes 9F 0F 00.
void PutWord24(Bytes& bytes, uint32_t value) {
  PutWord(bytes, static_cast<uint16_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 16));
}

// A chunk of high-first length, type and data (PNG adds a CRC, IFF pads to even, ISO boxes
// count their own header).
Bytes PngChunk(std::string_view type, const Bytes& data) {
  Bytes bytes;
  // The length counts the data alone, so a chunk takes 12 bytes more than its data: length, type
  // and CRC.
  PutLongHighFirst(bytes, static_cast<uint32_t>(data.size()));
  PutText(bytes, type);
  bytes.insert(bytes.end(), data.begin(), data.end());
  PutLongHighFirst(bytes, 0);  // CRC, not looked at
  return bytes;
}

// The extra chunks go between IHDR and IDAT, where a palette (PLTE) and the animation control
// (acTL) have to stand. Nothing is checked here, so a test can ask for a size of 0 or an undefined
// colour type and get a file that is otherwise well formed.
Bytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
          const std::vector<Bytes>& chunks = {}, uint8_t interlace = 0) {
  Bytes bytes = TextBytes("\x89PNG\r\n\x1a\n");
  Bytes ihdr;
  PutLongHighFirst(ihdr, width);
  PutLongHighFirst(ihdr, height);
  // With the two sizes this makes the 13 bytes of an IHDR: the zeros are the compression and
  // filter methods, and the interlace byte comes last.
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, interlace});
  bytes = WithTail(bytes, PngChunk("IHDR", ihdr));
  for (const Bytes& chunk : chunks) bytes = WithTail(bytes, chunk);
  bytes = WithTail(bytes, PngChunk("IDAT", Bytes(10, 0)));
  // The length 12 has to be given because the text starts with zero bytes; taken as a plain C
  // string it would be empty. It is an IEND of no data with its CRC.
  return WithTail(bytes, TextBytes(std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
}

Bytes RiffChunk(std::string_view code, const Bytes& data) {
  Bytes bytes = TextBytes(code);
  PutLong(bytes, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  // The pad byte keeps the next chunk on an even offset and is left out of the size written above:
  // 5 bytes of data give a size of 5 and a chunk of 14 bytes.
  if (data.size() % 2 == 1) bytes.push_back(0);
  return bytes;
}

// The body is put together first because the RIFF size ahead of it counts the "WEBP" code and the
// chunks, but not the 8 bytes of "RIFF" and the size itself.
Bytes Webp(const std::vector<Bytes>& chunks) {
  Bytes body = TextBytes("WEBP");
  for (const Bytes& chunk : chunks) body = WithTail(body, chunk);
  Bytes bytes = TextBytes("RIFF");
  PutLong(bytes, static_cast<uint32_t>(body.size()));
  return WithTail(bytes, body);
}

// A lossy key frame cut down to its head: a 3-byte frame tag whose lowest bit is 0 for a key
// frame, the start code 9D 01 2A, then width and height. Each size has only 14 bits in the format,
// so it must stay at or below 16383. The resize fills the 10 bytes up to 20.
Bytes Vp8(uint16_t width, uint16_t height) {
  Bytes data = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};
  PutWord(data, width);
  PutWord(data, height);
  data.resize(20, 0);
  return RiffChunk("VP8 ", data);
}

Bytes Vp8l(uint32_t width, uint32_t height, bool alpha) {
  Bytes data = {0x2F};
  // Both sizes are stored less one in 14 bits each, with the alpha flag at bit 28, so they must be
  // from 1 to 16384; a 0 would wrap and spill into the other fields. 16383 by 1 with alpha gives
  // 16382 | 0 | 1 << 28, which is 0x10003FFE.
  PutLong(data, (width - 1) | (height - 1) << 14 | uint32_t{alpha} << 28);
  data.resize(12, 0);
  return RiffChunk("VP8L", data);
}

// The extended header: a flag byte (0x10 alpha, 0x02 animation), three reserved bytes and the
// canvas size, each side stored less one in 24 bits. It carries no picture, so the cases put the
// VP8 or ANMF chunks after it.
Bytes Vp8x(uint8_t flags, uint32_t width, uint32_t height) {
  Bytes data = {flags, 0, 0, 0};
  PutWord24(data, width - 1);
  PutWord24(data, height - 1);
  return RiffChunk("VP8X", data);
}

// One animation frame: 12 zero bytes for its place and size, the 24-bit duration and a flag byte
// make a 16-byte head, and a whole VP8 chunk is nested after it. The canvas size has to come from
// the VP8X chunk, as the frame's own size fields are zero here.
Bytes Anmf(uint32_t duration) {
  Bytes data(12, 0);
  PutWord24(data, duration);
  data.push_back(0);
  return RiffChunk("ANMF", WithTail(data, Vp8(8, 8)));
}

Bytes Box(std::string_view type, const Bytes& content) {
  Bytes bytes;
  PutLongHighFirst(bytes, static_cast<uint32_t>(content.size() + 8));
  PutText(bytes, type);
  return WithTail(bytes, content);
}

// The version byte and three zero flag bytes belong to the content of the box, so its size is 12
// more than the content passed in.
Bytes FullBox(std::string_view type, uint8_t version, const Bytes& content) {
  Bytes body = {version, 0, 0, 0};
  return Box(type, WithTail(body, content));
}

// Each value takes four bytes, high byte first: Be({12, 0}) gives 00 00 00 0C 00 00 00 00. The
// order of the values is the caller's: HEIF's ispe has the width first, a PSD header the height.
Bytes Be(std::initializer_list<uint32_t> longs) {
  Bytes bytes;
  for (uint32_t value : longs) PutLongHighFirst(bytes, value);
  return bytes;
}

// A HEIF file: item 1 of type codec is primary, with ispe, pixi and the codec's configuration;
// item 2, a thumbnail of it, is no frame.
Bytes Heif(std::string_view brand, std::string_view codec, uint32_t width, uint32_t height,
           uint8_t bitsPerChannel) {
  Bytes ftyp = TextBytes(brand);
  PutLongHighFirst(ftyp, 0);
  PutText(ftyp, "mif1");
  // An item entry of version 2: the item's number, a protection index of 0, then its four-letter
  // type. The 2 given to FullBox below has to match this layout.
  Bytes infe1 = {0, 1, 0, 0};
  PutText(infe1, codec);
  Bytes infe2 = {0, 2, 0, 0};
  PutText(infe2, codec);
  Bytes iinf = {0, 2};
  iinf = WithTail(iinf, FullBox("infe", 2, infe1));
  iinf = WithTail(iinf, FullBox("infe", 2, infe2));
  Bytes pixi = {3, bitsPerChannel, bitsPerChannel, bitsPerChannel};
  // A property's number is its place in ipco, counted from 1: this ispe is 1, pixi is 2 and the
  // thumbnail's ispe added next is 3. The ipma entries below use these numbers, so a property put
  // in between would shift them.
  Bytes ipco = WithTail(FullBox("ispe", 0, Be({width, height})), FullBox("pixi", 0, pixi));
  // The thumbnail has a size of its own, a quarter each way, so a reader that takes the wrong item
  // shows it: 1008 by 756 in place of 4032 by 3024.
  ipco = WithTail(ipco, FullBox("ispe", 0, Be({width / 4, height / 4})));
  Bytes ipma = Be({2});
  // Item 1 has two properties, 0x81 and 0x82: the low seven bits are the number in ipco, the high
  // bit marks the property as essential. Item 2 below has one, number 3.
  ipma = WithTail(ipma, Bytes{0, 1, 2, 0x81, 0x82});
  ipma = WithTail(ipma, Bytes{0, 2, 1, 0x83});
  Bytes iprp = WithTail(Box("ipco", ipco), FullBox("ipma", 0, ipma));
  // A reference from item 2 to one item, item 1. It is what makes item 2 a thumbnail, and so why
  // the cases expect one frame and not two.
  Bytes thmb = {0, 2, 0, 1, 0, 1};
  Bytes meta = WithTail(FullBox("pitm", 0, Bytes{0, 1}), FullBox("iinf", 0, iinf));
  meta = WithTail(meta, FullBox("iref", 0, Box("thmb", thmb)));
  meta = WithTail(meta, Box("iprp", iprp));
  return WithTail(Box("ftyp", ftyp), WithTail(FullBox("meta", 0, meta), Box("mdat", Bytes(8, 0))));
}

Bytes J2kCodestream(uint32_t width, uint32_t height, uint8_t components, uint8_t depth) {
  Bytes bytes = {0xFF, 0x4F, 0xFF, 0x51};
  // The SIZ length counts itself but not its marker: 38 bytes of fixed fields and 3 for each
  // component, so three components give 47.
  PutWordHighFirst(bytes, static_cast<uint16_t>(38 + 3 * components));
  PutWordHighFirst(bytes, 0);
  // Image size and offset, then tile size and offset. The tile is as large as the image, so there
  // is a single tile.
  bytes = WithTail(bytes, Be({width, height, 0, 0, width, height, 0, 0}));
  PutWordHighFirst(bytes, components);
  // Each component is given as its depth less one and a sampling step of 1 both ways; a depth of 8
  // is stored as 7. A depth of 0 would wrap to 255.
  for (uint8_t c = 0; c < components; ++c) bytes.insert(bytes.end(), {uint8_t(depth - 1), 1, 1});
  bytes.insert(bytes.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, 1});  // COD, 5/3
  // A comment segment: its length of 8 covers the length field, the 2-byte kind (1 for text) and
  // the four letters of "made". A longer text would need a larger length here. TextsKept looks for
  // this word.
  bytes.insert(bytes.end(), {0xFF, 0x64, 0, 8, 0, 1});
  PutText(bytes, "made");
  bytes.insert(bytes.end(), {0xFF, 0x90, 0, 10});
  return SizedTo(bytes, bytes.size() + 10);
}

Bytes Psd(uint16_t version, uint16_t channels, uint32_t width, uint32_t height, uint16_t depth,
          uint16_t mode) {
  Bytes bytes = TextBytes("8BPS");
  PutWordHighFirst(bytes, version);
  // Six reserved bytes follow the version and bring the channel count to offset 12.
  bytes.resize(12, 0);
  PutWordHighFirst(bytes, channels);
  bytes = WithTail(bytes, Be({height, width}));
  PutWordHighFirst(bytes, depth);
  PutWordHighFirst(bytes, mode);
  // Mode 2 is indexed colour, whose colour data is a palette of 256 colours by 3 bytes, 768 in
  // all. The other modes have an empty section, but its length field is still there.
  bytes = WithTail(bytes, Be({mode == 2 ? 768u : 0u}));
  bytes.resize(bytes.size() + (mode == 2 ? 768 : 0), 0);
  bytes = WithTail(bytes, Be({0}));  // image resources
  // A PSB (version 2) gives the length of the layer section in 8 bytes, a PSD in 4. These are the
  // extra high four; without them the compression word would be read from the wrong place.
  if (version == 2) PutLongHighFirst(bytes, 0);
  bytes = WithTail(bytes, Be({0}));  // layers
  PutWordHighFirst(bytes, 1);        // PackBits
  return SizedTo(bytes, bytes.size() + 16);
}

// An icon directory of entries (width, height, bits), each picture a bitmap header, or for an
// entry of width 0 a PNG of 256 by 256.
Bytes Icon(uint16_t kind, const std::vector<std::array<uint16_t, 3>>& entries) {
  Bytes bytes;
  PutWord(bytes, 0);
  PutWord(bytes, kind);
  PutWord(bytes, static_cast<uint16_t>(entries.size()));
  Bytes pictures;
  // Offsets count from the start of the file, so the first picture comes after the 6-byte head and
  // 16 bytes an entry: 54 for three entries.
  const uint32_t first = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const auto& [width, height, bits] : entries) {
    Bytes picture;
    if (width == 0) {
      picture = Png(256, 256, 8, 6);
    } else {
      PutLong(picture, 40);
      PutLong(picture, width);
      // The bitmap header in an icon counts the colour rows and the mask rows together, so the
      // height is doubled: a 48-pixel picture says 96.
      PutLong(picture, height * 2u);
      PutWord(picture, 1);
      PutWord(picture, bits);
      picture.resize(40 + 64, 0);
    }
    // Sizes are one byte each and cannot hold 256; a 0 stands for it. That is why the entry of
    // width 0 gets a PNG of 256 by 256.
    bytes.insert(bytes.end(), {uint8_t(width), uint8_t(height), 0, 0});
    PutWord(bytes, 1);
    PutWord(bytes, bits);
    PutLong(bytes, static_cast<uint32_t>(picture.size()));
    // This must be written before the picture is appended below: pictures.size() is then the sum
    // of the earlier pictures, which is this one's start after first.
    PutLong(bytes, first + static_cast<uint32_t>(pictures.size()));
    pictures = WithTail(pictures, picture);
  }
  return WithTail(bytes, pictures);
}

Bytes IffChunk(std::string_view code, const Bytes& data) {
  Bytes bytes = TextBytes(code);
  PutLongHighFirst(bytes, static_cast<uint32_t>(data.size()));
  bytes = WithTail(bytes, data);
  // As in RIFF, the pad byte is not in the length, but here the length is high byte first.
  if (data.size() % 2 == 1) bytes.push_back(0);
  return bytes;
}

// The chunks in more go between BMHD and BODY, where a reader expects the palette (CMAP) and the
// display mode (CAMG). form is the four-letter type, so PBM needs its trailing blank.
Bytes Ilbm(std::string_view form, uint16_t width, uint16_t height, uint8_t planes,
           const std::vector<Bytes>& more = {}) {
  Bytes bmhd;
  PutWordHighFirst(bmhd, width);
  PutWordHighFirst(bmhd, height);
  bmhd.resize(8, 0);
  // Bytes 8 to 11 of the 20-byte BMHD: the planes, no mask, compression 1 (ByteRun1) and a pad
  // byte. The resize before it skips the picture's position.
  bmhd.insert(bmhd.end(), {planes, 0, 1, 0});
  bmhd.resize(20, 0);
  Bytes body = WithTail(TextBytes(form), IffChunk("BMHD", bmhd));
  for (const Bytes& chunk : more) body = WithTail(body, chunk);
  body = WithTail(body, IffChunk("BODY", Bytes(16, 0)));
  return IffChunk("FORM", body);
}

Bytes Pict(bool prefix, uint16_t width, uint16_t height, bool second) {
  Bytes bytes(prefix ? 512 : 0, 0);
  PutWordHighFirst(bytes, 0);  // picture size
  // The frame rectangle is top, left, bottom, right, so the height comes before the width.
  for (uint16_t v : {uint16_t(0), uint16_t(0), height, width}) PutWordHighFirst(bytes, v);
  if (!second) {
    // Version 1 has one-byte opcodes: 11 01 is the version and FF ends the picture at once. With
    // no bitmap in it, the case expects a size but no bits.
    bytes.insert(bytes.end(), {0x11, 0x01, 0xFF});
    return bytes;
  }
  // Version 2 has two-byte opcodes: the version opcode 0011 with 02FF, then the header opcode
  // 0C00, whose 24 bytes of data are left zero.
  bytes.insert(bytes.end(), {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
  bytes.resize(bytes.size() + 24, 0);
  // The clip region's length of 10 counts itself and the 8 bytes of rectangle added next. A reader
  // has to step over both opcodes by their sizes to reach the bitmap.
  bytes.insert(bytes.end(), {0x00, 0x1E, 0x00, 0x01, 0x00, 0x0A});  // highlight, clip region
  bytes.resize(bytes.size() + 8, 0);
  bytes.insert(bytes.end(), {0x00, 0x9A, 0, 0, 0, 0xFF});  // DirectBitsRect, base address
  // The high bit marks a pixel map, the rest is the bytes of a row at 4 a pixel: a width of 640
  // gives 2560, stored as 0x8A00. The width must stay small enough for the product not to reach
  // the flag bits.
  PutWordHighFirst(bytes, 0x8000 | (width * 4));           // row bytes
  for (uint16_t v : {uint16_t(0), uint16_t(0), height, width}) PutWordHighFirst(bytes, v);
  PutWordHighFirst(bytes, 0);  // version
  PutWordHighFirst(bytes, 4);  // packing: by component
  // Packed size, the two resolutions and the pixel type, all zero. The three words after it are 32
  // bits a pixel, 3 components and 8 bits each.
  bytes.resize(bytes.size() + 4 + 8 + 2, 0);
  for (uint16_t v : {32, 3, 8}) PutWordHighFirst(bytes, v);
  return SizedTo(bytes, bytes.size() + 40);
}

Bytes MacPaint(bool macBinary) {
  Bytes bytes;
  if (macBinary) {
    // The MacBinary head starts with a 0 and the length of the name, 5 for "Paint". The type and
    // creator codes have to be at offset 65, and the head is 128 bytes long, so the picture's own
    // header starts there.
    bytes = {0, 5};
    PutText(bytes, "Paint");
    bytes.resize(65, 0);
    PutText(bytes, "PNTGMPNT");
    bytes.resize(128, 0);
  }
  PutLongHighFirst(bytes, 2);
  bytes.resize(bytes.size() + 38 * 8, 0x55);  // the fill patterns
  // 4 bytes of version, 304 of patterns and 204 of padding make the 512-byte header that the rows
  // follow.
  bytes.resize(bytes.size() + 204, 0);
  // In PackBits a count byte above 128 repeats the next byte 257 less count times: 0xB9 is 185, so
  // 72 times. 72 bytes are the 576 pixels of a row.
  for (int row = 0; row < 720; ++row) bytes.insert(bytes.end(), {0xB9, 0x00});  // 72 zero bytes
  return bytes;
}

Bytes Pcd(uint8_t attributes) {
  // Large enough for the Base picture: 768 by 512 at one and a half bytes a pixel, starting at
  // 0x30000, makes 786432 bytes. This is the largest file of the cases.
  Bytes bytes(0x30000 + 768 * 512 * 3 / 2, 0);
  for (int i = 0; i < 7; ++i) bytes[2048 + i] = static_cast<uint8_t>("PCD_IPI"[i]);
  // The one byte that varies between the two cases: 0x08 is to give a landscape picture with five
  // sizes up to 16Base, 0x01 a portrait one with three sizes up to Base.
  bytes[0x0E02] = attributes;
  return bytes;
}

Bytes Gem(bool ximg, uint16_t planes, uint16_t width, uint16_t height) {
  Bytes bytes;
  // The second word is the header's length in words: 8 for the 16 bytes written here, 11 when
  // "XIMG" and one more word add 6 bytes. It must change with the bytes written below.
  for (uint16_t v : {uint16_t(1), uint16_t(ximg ? 11 : 8), planes, uint16_t(2), uint16_t(85),
                     uint16_t(85), width, height})
    PutWordHighFirst(bytes, v);
  if (ximg) {
    PutText(bytes, "XIMG");
    PutWordHighFirst(bytes, 0);
  }
  return SizedTo(bytes, bytes.size() + 20);
}

Bytes Wpg(uint8_t major, uint16_t width, uint16_t height, uint8_t depth) {
  Bytes bytes = {0xFF, 'W', 'P', 'C'};
  // The offset of the first record, which is the length of this header: 4 bytes of signature,
  // these 4 and the 8 that follow.
  PutLong(bytes, 16);
  bytes.insert(bytes.end(), {1, 0x16, major, 0, 0, 0, 0, 0});
  if (major == 1) {
    // Version 1 records are a type byte, a length byte and the data: a start record of 6 bytes,
    // the bitmap record of 10 and an empty end record.
    bytes.insert(bytes.end(), {0x0F, 6, 1, 0, 0, 0, 0, 0});
    Bytes bitmap;
    PutWord(bitmap, width);
    PutWord(bitmap, height);
    PutWord(bitmap, depth);
    bitmap.resize(10, 0);
    bytes.insert(bytes.end(), {0x0B, uint8_t(bitmap.size())});
    bytes = WithTail(bytes, bitmap);
    bytes.insert(bytes.end(), {0x10, 0});
  } else {
    // Version 2 records have two more bytes: class, type, extension, length. The depth in its
    // bitmap is a code and not a count of bits, so the case passes 3 and expects 4 bits.
    bytes.insert(bytes.end(), {0x00, 0x01, 0, 4, 1, 0, 0, 0});
    Bytes bitmap;
    PutWord(bitmap, width);
    PutWord(bitmap, height);
    bitmap.insert(bitmap.end(), {depth, 1});
    bytes.insert(bytes.end(), {0x00, 0x0E, 0, uint8_t(bitmap.size())});
    bytes = WithTail(bytes, bitmap);
    bytes.insert(bytes.end(), {0x00, 0x02, 0, 0});
  }
  return bytes;
}

Bytes Msp(bool second, uint16_t width, uint16_t height) {
  Bytes bytes = TextBytes(second ? "LinS" : "DanM");
  PutWord(bytes, width);
  PutWord(bytes, height);
  bytes.resize(32, 0);
  // Version 1 is plain rows: 640 pixels are 80 bytes, times 200 rows, plus the 32-byte header,
  // 16032 in all. Version 2 has a table of 2 bytes a row and here one byte of data a row: 1472
  // bytes for 480 rows.
  return SizedTo(bytes, 32 + (second ? 2 * height + height : (width + 7) / 8 * height));
}

Bytes Dcx(uint16_t pages) {
  Bytes bytes;
  PutLong(bytes, 0x3ADE68B1);
  // The pages start after the magic, one offset a page and the 0 that ends the list: for three
  // pages at 4 + 4 * 4 = 20, then 220 and 420. Each page is sized to 200 below to match that step.
  const uint32_t first = 4 + 4 * (pages + 1u);
  for (uint16_t p = 0; p < pages; ++p) PutLong(bytes, first + 200u * p);
  PutLong(bytes, 0);
  // PCX gives the last column and row, not the size, so 99 and 49 are a page of 100 by 50.
  for (uint16_t p = 0; p < pages; ++p) bytes = WithTail(bytes, SizedTo(PcxHead(8, 99, 49, 1), 200));
  return bytes;
}

Bytes Sgi(uint8_t storage, uint8_t bytesPerChannel, uint16_t dimension, uint16_t width,
          uint16_t height, uint16_t channels, std::string_view name) {
  Bytes bytes;
  PutWordHighFirst(bytes, 474);
  bytes.insert(bytes.end(), {storage, bytesPerChannel});
  for (uint16_t v : {dimension, width, height, channels}) PutWordHighFirst(bytes, v);
  // The name has its place at offset 24, after fields left zero here; the pixel data starts after
  // a header of 512 bytes.
  bytes.resize(24, 0);
  PutText(bytes, name);
  return SizedTo(bytes, 512 + 16);
}

Bytes Sun(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t mapLength) {
  // The eight header words in order. The map type is 1 only when there is a map, so that the two
  // fields agree; 768 bytes of map are 256 colours of 3 bytes.
  Bytes bytes = Be({0x59A66A95, width, height, depth, 0, type, mapLength > 0 ? 1u : 0u, mapLength});
  return SizedTo(bytes, bytes.size() + mapLength + 16);
}

// The first word is the resolution, with the high bit set for a compressed file (0x8002). Sixteen
// palette words from 0x0777 down to 0x0768 follow, for a head of 34 bytes; 32000 bytes of screen
// make the 32034 of an uncompressed file.
Bytes Degas(uint16_t word, size_t size) {
  Bytes bytes;
  PutWordHighFirst(bytes, word);
  for (int i = 0; i < 16; ++i) PutWordHighFirst(bytes, static_cast<uint16_t>(0x0777 - i));
  return SizedTo(bytes, size);
}

Bytes Neo(uint16_t resolution) {
  Bytes bytes;
  PutWordHighFirst(bytes, 0);
  PutWordHighFirst(bytes, resolution);
  for (int i = 0; i < 16; ++i) PutWordHighFirst(bytes, 0x0700);
  PutText(bytes, "PICTURE .NEO");
  // A 128-byte header and 32000 bytes of screen. The name written before it starts at offset 36,
  // after two words and 16 palette words.
  return SizedTo(bytes, 32128);
}

Bytes Cut(uint16_t width, uint16_t height) {
  Bytes bytes;
  PutWord(bytes, width);
  PutWord(bytes, height);
  PutWord(bytes, 0);
  for (uint16_t row = 0; row < height; ++row) {  // one run of width pixels, then the row's 0
    PutWord(bytes, 3);
    // The run byte has the high bit set and the count in the other seven, so the width must be
    // from 1 to 127: 40 gives 0xA8. The row length of 3 written above counts the run byte, its
    // value and the closing 0.
    bytes.insert(bytes.end(), {uint8_t(0x80 | width), 7, 0});
  }
  return bytes;
}

// One file and the facts its reader must give. An empty optional is an expectation too: the reader
// has to leave that fact unset, not merely go unchecked.
struct Case {
  const char* what;
  Format format;
  Bytes bytes;
  std::optional<uint32_t> width, height, bits;
  std::optional<uint64_t> colors;
  std::optional<uint32_t> frames;
  const char* compression;
  const char* version = "";
};

// Builds all the files anew at each call. SmallestFilesAndHeaderVariants and EveryCutIsReadSafely
// both run over this list, so a case added here is tested whole and cut.
std::vector<Case> Cases() {
  const std::string_view svgHead = "<?xml version=\"1.0\"?>\n<!-- drawn -->\n";
  // Some expected values are derived by the readers: a PLTE of 36 bytes is 12 colours, three XPM
  // colours need 2 bits, "2in" at 96 pixels an inch is 192, and the SVG sizes 150.4 and 300.5
  // round to 150 and 301.
  return {
      {"PNG RGB", Format::PNG, Png(640, 480, 8, 2), 640, 480, 24, {}, 1, "Deflate"},
      {"PNG grey 16", Format::PNG, Png(3, 2, 16, 0), 3, 2, 16, 65536, 1, "Deflate"},
      {"PNG palette", Format::PNG, Png(9, 9, 4, 3, {PngChunk("PLTE", Bytes(3 * 12, 0))}), 9, 9, 4,
       12, 1, "Deflate"},
      {"PNG RGBA interlaced",
       Format::PNG,
       Png(5, 5, 8, 6, {}, 1),
       5,
       5,
       32,
       {},
       1,
       "Deflate interlaced"},
      {"APNG",
       Format::PNG,
       Png(8, 8, 8, 4, {PngChunk("acTL", Be({12, 0}))}),
       8,
       8,
       16,
       {},
       12,
       "Deflate",
       "APNG"},
      {"WebP lossy", Format::WEBP, Webp({Vp8(300, 200)}), 300, 200, 24, {}, 1, "VP8"},
      {"WebP lossless alpha",
       Format::WEBP,
       Webp({Vp8l(16383, 1, true)}),
       16383,
       1,
       32,
       {},
       1,
       "VP8L"},
      {"WebP extended",
       Format::WEBP,
       Webp({Vp8x(0x10, 4000, 3000), Vp8(4000 & 0x3FFF, 3000)}),
       4000,
       3000,
       32,
       {},
       1,
       "VP8"},
      {"WebP animation",
       Format::WEBP,
       Webp({Vp8x(0x02, 8, 8), RiffChunk("ANIM", Bytes{0, 0, 0, 0, 3, 0}), Anmf(100), Anmf(50),
             Anmf(70)}),
       8,
       8,
       24,
       {},
       3,
       "VP8"},
      {"HEIC",
       Format::HEIF,
       Heif("heic", "hvc1", 4032, 3024, 8),
       4032,
       3024,
       24,
       {},
       1,
       "HEVC",
       "heic"},
      {"AVIF 10-bit",
       Format::AVIF,
       Heif("avif", "av01", 1920, 1080, 10),
       1920,
       1080,
       30,
       {},
       1,
       "AV1",
       "avif"},
      // Low bits first: a small size, a height of (7 + 1) * 8, the ratio 1:1, then all the
      // image's metadata the default.
      {"JPEG XL small size",
       Format::JXL,
       Bytes{0xFF, 0x0A, 0x4F, 0x02},
       64,
       64,
       24,
       {},
       1,
       "JPEG XL",
       "codestream"},
      {"JPEG XL container",
       Format::JXL,
       WithTail(TextBytes(std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12)),
                WithTail(Box("ftyp", TextBytes("jxl \0\0\0\0jxl ")),
                         Box("jxlc", {0xFF, 0x0A, 0x4F, 0x02}))),
       64,
       64,
       24,
       {},
       1,
       "JPEG XL",
       "container"},
      {"J2K", Format::J2K, J2kCodestream(1000, 700, 3, 8), 1000, 700, 24, {}, {}, "JPEG 2000 5/3"},
      {"JP2",
       Format::JP2,
       WithTail(TextBytes(std::string_view("\0\0\0\x0cjP  \r\n\x87\n", 12)),
                WithTail(WithTail(Box("ftyp", TextBytes("jp2 \0\0\0\0jp2 ")),
                                  Box("jp2h", Box("ihdr", WithTail(Be({700, 1000}),
                                                                   Bytes{0, 3, 7, 7, 0, 0})))),
                         Box("jp2c", J2kCodestream(1000, 700, 3, 8)))),
       1000,
       700,
       24,
       {},
       {},
       "JPEG 2000 5/3",
       "jp2"},
      {"PSD RGB", Format::PSD, Psd(1, 3, 300, 200, 8, 3), 300, 200, 24, {}, {}, "PackBits", "PSD"},
      {"PSB indexed",
       Format::PSD,
       Psd(2, 1, 30001, 2, 8, 2),
       30001,
       2,
       8,
       256,
       {},
       "PackBits",
       "PSB"},
      {"ICO largest of three",
       Format::ICO,
       Icon(1, {{16, 16, 8}, {48, 48, 32}, {32, 32, 32}}),
       48,
       48,
       32,
       {},
       3,
       "None"},
      {"ICO with a PNG entry",
       Format::ICO,
       Icon(1, {{16, 16, 4}, {0, 0, 32}}),
       256,
       256,
       32,
       {},
       2,
       "PNG"},
      {"CUR", Format::CUR, Icon(2, {{32, 32, 0}}), 32, 32, 0, 1, 1, "None"},
      {"SVG size",
       Format::SVG,
       WithTail(TextBytes(svgHead),
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2in\" "
                "height='150.4px' version=\"1.1\"><title>T</title></svg>"),
       192,
       150,
       {},
       {},
       {},
       "None",
       "1.1"},
      {"SVG view box",
       Format::SVG,
       TextBytes("<svg viewBox=\"0 0 300.5 150\" width=\"100%\"/>"),
       301,
       150,
       {},
       {},
       {},
       "None"},
      {"QOI",
       Format::QOI,
       WithTail(WithTail(TextBytes("qoif"), WithTail(Be({800, 600}), Bytes{4, 0})),
                TextBytes(std::string_view("\0\0\0\0\0\0\0\x01", 8))),
       800,
       600,
       32,
       {},
       {},
       "QOI"},
      {"PBM raw", Format::PNM, TextBytes("P4\n# a comment\n8 2\n\xff\x00"), 8, 2, 1, 2, 1, "None",
       "P4"},
      {"PGM plain", Format::PNM, TextBytes("P2 3 1 65535 0 1 2\n"), 3, 1, 16, 65536, 1, "ASCII",
       "P2"},
      {"PPM", Format::PNM, TextBytes("P6\n640 480\n255\n"), 640, 480, 24, {}, 1, "None", "P6"},
      {"PAM",
       Format::PNM,
       TextBytes("P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
       4,
       2,
       32,
       {},
       1,
       "None",
       "P7"},
      {"PFM", Format::PNM, TextBytes("PF\n2 2\n-1.0\n"), 2, 2, 96, {}, 1, "Float", "PF"},
      {"ILBM", Format::IFF, Ilbm("ILBM", 320, 200, 5, {IffChunk("CMAP", Bytes(96, 0))}), 320, 200,
       5, 32, 1, "ByteRun1", "ILBM"},
      {"PBM of Deluxe Paint", Format::IFF, Ilbm("PBM ", 320, 200, 8), 320, 200, 8, 256, 1,
       "ByteRun1", "PBM"},
      {"ILBM HAM",
       Format::IFF,
       Ilbm("ILBM", 320, 200, 6, {IffChunk("CAMG", Be({0x800}))}),
       320,
       200,
       6,
       {},
       1,
       "ByteRun1",
       "ILBM HAM"},
      {"IFF animation", Format::IFF,
       IffChunk("FORM", WithTail(WithTail(TextBytes("ANIM"), Ilbm("ILBM", 64, 32, 4)),
                                 Ilbm("ILBM", 64, 32, 4))),
       64, 32, 4, 16, 2, "ByteRun1", "ANIM ILBM"},
      {"PICT 1", Format::PICT, Pict(false, 72, 36, false), 72, 36, {}, {}, {}, "", "1"},
      {"PICT 2 with its prefix",
       Format::PICT,
       Pict(true, 640, 480, true),
       640,
       480,
       32,
       {},
       {},
       "PackBits components",
       "2"},
      {"MacPaint", Format::MACPAINT, MacPaint(false), 576, 720, 1, 2, {}, "PackBits", "2"},
      {"MacPaint in MacBinary",
       Format::MACPAINT,
       MacPaint(true),
       576,
       720,
       1,
       2,
       {},
       "PackBits",
       "2"},
      {"Photo CD", Format::PCD, Pcd(0x08), 768, 512, 24, {}, 5, "PhotoYCC", "16Base"},
      {"Photo CD portrait", Format::PCD, Pcd(0x01), 512, 768, 24, {}, 3, "PhotoYCC", "Base"},
      {"GEM IMG", Format::GEM, Gem(false, 1, 640, 400), 640, 400, 1, 2, {}, "RLE", "IMG"},
      {"GEM XIMG", Format::GEM, Gem(true, 4, 320, 200), 320, 200, 4, 16, {}, "RLE", "XIMG"},
      {"WPG 1", Format::WPG, Wpg(1, 100, 50, 8), 100, 50, 8, {}, 1, "RLE", "1"},
      {"WPG 2", Format::WPG, Wpg(2, 100, 50, 3), 100, 50, 4, {}, 1, "RLE", "2"},
      {"MSP 1", Format::MSP, Msp(false, 640, 200), 640, 200, 1, 2, {}, "None", "1"},
      {"MSP 2", Format::MSP, Msp(true, 640, 480), 640, 480, 1, 2, {}, "RLE", "2"},
      {"DCX of three pages", Format::DCX, Dcx(3), 100, 50, 8, 256, 3, "RLE"},
      {"SGI RGB", Format::SGI, Sgi(1, 1, 3, 400, 300, 3, "sky"), 400, 300, 24, {}, {}, "RLE"},
      {"SGI grey 16", Format::SGI, Sgi(0, 2, 2, 10, 20, 1, ""), 10, 20, 16, 65536, {}, "None"},
      {"Sun raster mapped", Format::SUN, Sun(1152, 900, 8, 2, 768), 1152, 900, 8, 256, {}, "RLE"},
      {"Sun raster RGB", Format::SUN, Sun(5, 5, 24, 1, 0), 5, 5, 24, {}, {}, "None"},
      {"XBM",
       Format::XBM,
       TextBytes("#define x_width 16\n#define x_height 7\nstatic unsigned char x_bits[] = {0};\n"),
       16,
       7,
       1,
       2,
       {},
       "None",
       "X11"},
      {"XPM",
       Format::XPM,
       TextBytes("/* XPM */\nstatic char *x[] = {\n\"48 4 3 1\",\n\"a c #FF0000\",\n"),
       48,
       4,
       2,
       3,
       {},
       "None",
       "XPM3"},
      {"Degas low", Format::DEGAS, Degas(0, 32034), 320, 200, 4, 16, {}, "None", "Degas"},
      {"Degas Elite compressed high",
       Format::DEGAS,
       Degas(0x8002, 9000),
       640,
       400,
       1,
       2,
       {},
       "PackBits",
       "Degas Elite"},
      {"NEOchrome medium", Format::NEO, Neo(1), 640, 200, 2, 4, {}, "None"},
      {"Dr. Halo CUT", Format::CUT, Cut(40, 3), 40, 3, 8, {}, {}, "RLE"},
  };
}

TEST(FormatReaders, SmallestFilesAndHeaderVariants) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    ByteReader file = ByteReader::FromBytes(c.bytes);
    // The test by content leaves the reader at any position, and the same reader goes on to
    // ProbeExact, which therefore has to find the start by itself.
    EXPECT_EQ(FormatOfContent(file), c.format);  // the test by content takes it
    ExactFactsRecord facts;
    // A failed ASSERT leaves the whole test, so the cases after it are not run; the EXPECT checks
    // below let the loop go on.
    ASSERT_TRUE(ProbeExact(c.format, file, facts)) << facts.Reason;
    EXPECT_EQ(facts.Content.Name, FormatRow(c.format).Name);
    EXPECT_EQ(facts.Width, c.width);
    EXPECT_EQ(facts.Height, c.height);
    EXPECT_EQ(facts.Bits, c.bits);
    EXPECT_EQ(facts.Colors, c.colors);
    EXPECT_EQ(facts.Frames, c.frames);
    EXPECT_EQ(facts.Compression, c.compression);
    EXPECT_EQ(facts.Version, c.version);
  }
}

// Every cut of every file: no read past the end is trusted, nothing is left from before.
TEST(FormatReaders, EveryCutIsReadSafely) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Files of fewer than 600 bytes are cut at each length, larger ones at about 300 lengths: the
    // Photo CD of 786432 bytes in steps of 2621. Lengths start at 0, the empty file, and stay
    // below the full size.
    const size_t step = std::max<size_t>(1, c.bytes.size() / 300);
    for (size_t length = 0; length < c.bytes.size(); length += step) {
      const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<long>(length));
      ByteReader file = ByteReader::FromBytes(cut);
      ExactFactsRecord facts;
      const bool valid = ProbeExact(c.format, file, facts);
      // A reason exactly when not valid, or valid but cut (and then it says so).
      EXPECT_EQ(valid && facts.Complete != false, facts.Reason.empty()) << length;
      // Complete has three states. Left empty, for a reader that cannot tell, it equals neither
      // true nor false: such a file passes as valid without a reason, and this branch is not
      // taken.
      if (valid && facts.Complete == false) {
        EXPECT_EQ(facts.Reason.substr(0, 4), "cut:") << length;
      }
      // A cut file may have no width yet, but one that is given must be that of the whole file; a
      // size made from bytes past the end would differ.
      if (valid && facts.Width && c.width) {
        EXPECT_EQ(*facts.Width, *c.width) << length;
      }
    }
  }
}

TEST(FormatReaders, NotValid) {
  Bytes noIhdr = Png(8, 8, 8, 2);
  // Offset 12 is the first letter of "IHDR": 8 bytes of signature and 4 of length come before it.
  noIhdr[12] = 'X';
  Bytes badColour = Png(8, 8, 8, 5);
  struct Bad {
    Format format;
    Bytes bytes;
    const char* reason;
  };
  // Each reason is compared word for word, so a changed message in a reader has to be changed here
  // as well. The DCX magic is written high byte first as 0xB168DE3A, which gives the same bytes as
  // 0x3ADE68B1 low byte first in Dcx; the 0 after it ends the page list at once.
  const Bad cases[] = {
      {Format::PNG, TextBytes("\x89PNX"), "no PNG signature"},
      {Format::PNG, noIhdr, "no PNG header chunk"},
      {Format::PNG, badColour, "unknown PNG colour type"},
      {Format::PNG, Png(0, 8, 8, 2), "PNG image of no pixels"},
      {Format::WEBP, Webp({RiffChunk("VP9 ", Bytes(10, 0))}), "unknown WebP chunk"},
      {Format::HEIF, Box("ftyp", TextBytes("heic")), "no meta box"},
      {Format::JXL, TextBytes("\xff\x0b"), "no JPEG XL codestream"},
      {Format::PSD, Psd(3, 3, 1, 1, 8, 3), "unknown PSD version"},
      {Format::ICO, Icon(1, {}), "icon of no entries"},
      {Format::SVG, TextBytes("<html><svg width=\"1\"/></html>"), "no SVG root element"},
      {Format::QOI, WithTail(TextBytes("qoif"), WithTail(Be({1, 1}), Bytes{5, 0})),
       "unknown QOI channels"},
      {Format::PNM, TextBytes("P6\n640 480\n"), "no Netpbm maximum value"},
      {Format::PNM, TextBytes("P6\n640\n"), "no Netpbm size"},
      {Format::PNM, TextBytes("P5 0 1 255\n"), "Netpbm image of no pixels"},
      {Format::IFF, IffChunk("FORM", TextBytes("8SVX")), "no IFF picture form"},
      {Format::SGI, Sgi(2, 1, 3, 1, 1, 3, ""), "unknown SGI storage"},
      {Format::SUN, Sun(1, 1, 7, 1, 0), "unknown Sun raster depth"},
      {Format::XBM, TextBytes("#define a_width 1\n"), "no XBM width and height"},
      {Format::XPM, TextBytes("/* XPM */\nstatic char *x[] = {\n\"0 1 1 1\""), "bad XPM values"},
      {Format::DCX, WithTail(Be({0xB168DE3A}), Be({0})), "DCX of no pages"},
      {Format::WPG, SizedTo(Wpg(1, 1, 1, 1), 24), "WPG without a bitmap"},
      {Format::DEGAS, Degas(3, 32034), "unknown Degas resolution"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.reason);
    ByteReader file = ByteReader::FromBytes(c.bytes);
    // A new record for each case, so a reason cannot be left from the one before.
    ExactFactsRecord facts;
    EXPECT_FALSE(ProbeExact(c.format, file, facts));
    EXPECT_EQ(facts.Reason, c.reason);
  }
}

TEST(FormatReaders, TextsKept) {
  // The lengths are given because the texts hold zero bytes: 8 + 1 + 9 = 18 for the first. In
  // iTXt, zeros also stand for the compression fields and end the language and the empty
  // translated keyword before the text begins.
  const Bytes png =
      Png(1, 1, 8, 0,
          {PngChunk("tEXt", TextBytes(std::string_view("Software\0Painter 7", 18))),
           PngChunk("iTXt", TextBytes(std::string_view("Comment\0\0\0en\0\0h\xc3\xa9", 17))),
           PngChunk("tEXt", TextBytes(std::string_view("Title\0not kept", 14)))});
  ByteReader file = ByteReader::FromBytes(png);
  ExactFactsRecord facts;
  ASSERT_TRUE(ProbeExact(Format::PNG, file, facts));
  EXPECT_EQ(facts.Software, "Painter 7");
  EXPECT_EQ(facts.Comment, "h\xc3\xa9");
  EXPECT_EQ(facts.Complete, true);

  const Bytes j2k = J2kCodestream(4, 4, 1, 12);
  ByteReader stream = ByteReader::FromBytes(j2k);
  // The record filled from the PNG is used again here and for the PNM below, so a comment that was
  // kept or added to would show up in these checks.
  ASSERT_TRUE(ProbeExact(Format::J2K, stream, facts));
  EXPECT_EQ(facts.Comment, "made");
  EXPECT_EQ(facts.Bits, 12u);

  ByteReader pnm = ByteReader::FromBytes(TextBytes("P5\n# one\n#two\n1 1\n# three\n255\n"));
  ASSERT_TRUE(ProbeExact(Format::PNM, pnm, facts));
  // Comments from before and after the size are joined with CR LF, without the # and the blank
  // after it.
  EXPECT_EQ(facts.Comment, "one\r\ntwo\r\nthree");
}

// A text format is read from its first bytes only, however long the file.
TEST(FormatReaders, TextFormatsReadABoundedHead) {
  Bytes svg = TextBytes("<svg width=\"10\" height=\"20\">");
  // 4 MiB of blanks after the root element, far more than a reader of the head alone should pass
  // through.
  svg.resize(4 << 20, ' ');
  ByteReader file = ByteReader::FromBytes(svg);
  ExactFactsRecord facts;
  ASSERT_TRUE(ProbeExact(Format::SVG, file, facts));
  // The position after the probe shows how far the reader went; reading on to the end would leave
  // it near 4 MiB.
  EXPECT_LE(file.Position(), MaxTextHeadBytes + 64);
  // A header past the first block is found on the second, longer look.
  Bytes commented = TextBytes("P5\n#");
  // "P5\n#" is 4 bytes, so the comment has 5996 letters, and the size comes only at offset 6001.
  commented.resize(6000, 'c');
  commented = WithTail(commented, "\n3 2 255\n");
  ByteReader pnm = ByteReader::FromBytes(commented);
  ASSERT_TRUE(ProbeExact(Format::PNM, pnm, facts)) << facts.Reason;
  EXPECT_EQ(facts.Width, 3u);
  EXPECT_EQ(facts.Comment.size(), 5996u);  // all but "P5\n#"
  // The root element starts exactly at MaxTextHeadBytes, so none of it lies within the bounded
  // head and the file must be refused, although it is a whole SVG.
  Bytes late = Bytes(MaxTextHeadBytes, ' ');
  late = WithTail(late, "<svg width=\"1\" height=\"1\"/>");
  ByteReader lateFile = ByteReader::FromBytes(late);
  EXPECT_FALSE(ProbeExact(Format::SVG, lateFile, facts));
}

// Files of no format of the table are not taken by any test, and the classic ones stay theirs.
TEST(FormatReaders, ContentOfOtherFiles) {
  struct Other {
    const char* what;
    Bytes bytes;
    std::optional<Format> format;
  };
  // The zeros matter most for the formats without a signature, whose tests have little to go by.
  // The MP4 has the same ftyp box as HEIF and AVIF, so only its brand can tell it apart.
  const Other cases[] = {
      {"text", TextBytes("Dear reader,\nthis is a letter.\n"), std::nullopt},
      {"zeros", Bytes(40000, 0), std::nullopt},
      {"PDF", TextBytes("%PDF-1.4\n"), std::nullopt},
      {"MP4", Box("ftyp", TextBytes("isom\0\0\0\0isommp41")), std::nullopt},
      {"GIF", GifFile("89a", 8, 8, 0), Format::GIF},
      {"JPEG", JpegBytes(8, 8), Format::JPG},
      {"PCX", PcxHead(8, 9, 9, 1), Format::PCX},
  };
  for (const Other& c : cases) {
    SCOPED_TRACE(c.what);
    ByteReader file = ByteReader::FromBytes(c.bytes);
    // An empty format expects that no row of the table takes the file; for the last three, that no
    // other row takes it first.
    EXPECT_EQ(FormatOfContent(file), c.format);
  }
}

}  // namespace
}  // namespace qel
