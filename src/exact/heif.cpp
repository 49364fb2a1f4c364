// HEIF, HEIC and AVIF: ISO base media boxes. The file type box gives the brands; the meta box
// names the primary item (pitm), the items (iinf), their properties (iprp: ipco and ipma) and
// their references (iref). The primary item's ispe gives the size, its pixi the bits (else its
// codec configuration); the frames are the images that are neither tiles, thumbnails nor
// auxiliary (alpha, depth) images.
#include <algorithm>
#include <array>

#include "exact/exact_formats.h"

namespace qel {

namespace {

// The items and properties kept; a file with more keeps the first ones.
constexpr size_t MostItems = 256;
// Properties beyond this limit are walked over but not stored. ipma counts from 1 in file order,
// so the indexes of the kept ones still hold, and ExactHeif passes over an index above the kept
// count.
constexpr size_t MostProperties = 256;
// The boxes read in one container; each moves on by at least its 8-byte header.
constexpr int MostBoxes = 4096;

// A box's four-character type, kept without an allocation.
struct FourCc {
  char Chars[4] = {};
  bool operator==(std::string_view text) const {
    return text.size() == 4 && std::equal(text.begin(), text.end(), Chars);
  }
  std::string_view View() const { return {Chars, 4}; }
};

// Data and End are positions in the whole file. When ReadBox returns true the reader stands at
// Data, and the readers of infe, iref and pitm content go on from there without a Seek.
struct Box {
  FourCc Type;
  uint64_t Data = 0;  // where its content begins
  uint64_t End = 0;   // where the next box begins
};

// The box at position, inside a container ending at limit; false when none fits.
bool ReadBox(ByteReader& file, uint64_t position, uint64_t limit, Box& box) {
  if (position + 8 > limit) return false;
  file.Seek(position);
  uint64_t size = ReadLongHighFirst(file);
  for (char& c : box.Type.Chars) c = static_cast<char>(file.ReadByte());
  box.Data = position + 8;
  // A size of 1 puts a 64-bit size after the type, so the content begins at 16 instead of 8; a
  // size of 0 runs to the end of the container. Sizes count the header: a box at 100 of size 24
  // has Data 108 and End 124.
  if (size == 1) {
    size = uint64_t{ReadLongHighFirst(file)} << 32;
    size |= ReadLongHighFirst(file);
    box.Data += 8;
  } else if (size == 0) {
    size = limit - position;
  }
  // The first test makes End lie at least 8 bytes past position, so the callers' loops advance.
  // The second compares with what remains, so a huge 64-bit size cannot wrap position + size.
  if (size < box.Data - position || size > limit - position) return false;
  box.End = position + size;
  return !file.PastEnd();
}

// The caller derives wide from its box's version, and the turning point differs: version 3 for
// infe, version 1 for pitm, iref and ipma.
uint32_t ReadId(ByteReader& file, bool wide) {
  return wide ? ReadLongHighFirst(file) : ReadWordHighFirst(file);
}

struct Property {
  FourCc Type{};
  uint32_t Width = 0, Height = 0;
  uint32_t Samples = 0, Bits = 0;  // pixi: channels and their bits; codec: per sample
};

struct Item {
  uint32_t Id = 0;
  FourCc Type{};
  bool Hidden = false;  // a tile, thumbnail or auxiliary image
  std::array<uint16_t, 16> Properties{};
  size_t PropertyCount = 0;
};

struct HeifScan {
  uint32_t Primary = 0;
  std::array<Item, MostItems> Items;
  size_t ItemCount = 0;
  std::array<Property, MostProperties> Properties;
  size_t PropertyCount = 0;

  Item* Find(uint32_t id) {
    for (size_t i = 0; i < ItemCount; ++i)
      if (Items[i].Id == id) return &Items[i];
    return nullptr;
  }
};

// A type not decoded here still takes a slot with zero values, because ipma's indexes count each
// box in ipco; leaving one out would shift those after it. p must be fresh, as the pixi bits are
// added up.
void ReadProperty(ByteReader& file, const Box& box, Property& p) {
  p.Type = box.Type;
  file.Seek(box.Data);
  if (box.Type == "ispe") {
    file.Skip(4);  // version and flags
    p.Width = ReadLongHighFirst(file);
    p.Height = ReadLongHighFirst(file);
  } else if (box.Type == "pixi") {
    file.Skip(4);
    p.Samples = file.ReadByte();
    // Bits becomes the sum over the channels: three channels of 8 give Samples 3 and Bits 24. The
    // box's end stops a channel count larger than the content.
    for (uint32_t c = 0; c < p.Samples && file.Position() < box.End; ++c) p.Bits += file.ReadByte();
  } else if (box.Type == "hvcC") {
    file.Skip(16);
    p.Samples = (file.ReadByte() & 3) == 0 ? 1 : 3;  // chroma format 0: grey
    // The low three bits hold the luma depth less 8, so 2 means 10 bits.
    p.Bits = (file.ReadByte() & 7) + 8;
  } else if (box.Type == "av1C") {
    file.Skip(2);
    const uint8_t flags = file.ReadByte();
    // 0x40 clear means 8 bits; set, 0x20 chooses 12 over 10. 0x10 marks monochrome, so flags of
    // 0x60 give 12 bits and 3 samples.
    p.Bits = (flags & 0x40) == 0 ? 8 : (flags & 0x20) != 0 ? 12 : 10;
    p.Samples = (flags & 0x10) != 0 ? 1 : 3;
  }
}

void ReadItemInfo(ByteReader& file, const Box& iinf, HeifScan& scan) {
  file.Seek(iinf.Data);
  const uint8_t version = file.ReadByte();
  file.Skip(3);
  file.Skip(version == 0 ? 2 : 4);  // entry count: the boxes say it
  Box infe;
  uint64_t at = file.Position();
  for (int n = 0; n < MostBoxes && ReadBox(file, at, iinf.End, infe); ++n, at = infe.End) {
    if (infe.Type != "infe" || scan.ItemCount == MostItems) continue;
    const uint8_t infeVersion = file.ReadByte();
    file.Skip(3);
    // Older infe versions carry no four-character item type. They are left before ItemCount rises,
    // so no blank item is listed.
    if (infeVersion < 2) continue;
    Item& item = scan.Items[scan.ItemCount++];
    item.Id = ReadId(file, infeVersion >= 3);
    file.Skip(2);  // protection index
    for (char& c : item.Type.Chars) c = static_cast<char>(file.ReadByte());
  }
}

void ReadAssociations(ByteReader& file, const Box& ipma, HeifScan& scan) {
  file.Seek(ipma.Data);
  const uint8_t version = file.ReadByte();
  file.Skip(2);
  const bool wideIndex = (file.ReadByte() & 1) != 0;
  const uint32_t entries = ReadLongHighFirst(file);
  // The entry count comes from the file and may reach four billion, so the end of the box or of
  // the file stops the loop too.
  for (uint32_t e = 0; e < entries && file.Position() < ipma.End && !file.PastEnd(); ++e) {
    // An id that Find does not know still has its indexes read and dropped, which keeps the reader
    // in step for the next entry. Indexes beyond an item's 16 go the same way.
    Item* item = scan.Find(ReadId(file, version >= 1));
    const uint8_t count = file.ReadByte();
    for (uint8_t a = 0; a < count && !file.PastEnd(); ++a) {
      // The top bit marks a property as essential and is no part of the index: 0x83, or 0x8003
      // when wide, gives 3.
      const uint16_t index = wideIndex ? ReadWordHighFirst(file) & 0x7FFF : file.ReadByte() & 0x7F;
      if (item != nullptr && item->PropertyCount < item->Properties.size())
        item->Properties[item->PropertyCount++] = index;
    }
  }
}

void ReadReferences(ByteReader& file, const Box& iref, HeifScan& scan) {
  file.Seek(iref.Data);
  const bool wide = file.ReadByte() >= 1;
  Box ref;
  uint64_t at = iref.Data + 4;
  for (int n = 0; n < MostBoxes && ReadBox(file, at, iref.End, ref); ++n, at = ref.End) {
    const uint32_t from = ReadId(file, wide);
    const uint16_t count = ReadWordHighFirst(file);
    // The direction differs by type. For thmb and auxl the source is itself the thumbnail or
    // auxiliary image; for dimg the source is the derived picture and the listed targets are its
    // parts, so those are hidden.
    if (ref.Type == "thmb" || ref.Type == "auxl") {
      if (Item* item = scan.Find(from)) item->Hidden = true;
    } else if (ref.Type == "dimg") {
      for (uint16_t i = 0; i < count && file.Position() < ref.End; ++i)
        if (Item* item = scan.Find(ReadId(file, wide))) item->Hidden = true;
    }
  }
}

// iref and ipma are matched against items already listed, so they take effect for items whose iinf
// came earlier. The nested readers may leave the reader anywhere, since ReadBox seeks to at each
// time.
void ReadMeta(ByteReader& file, const Box& meta, HeifScan& scan) {
  Box box;
  uint64_t at = meta.Data + 4;  // version and flags
  for (int n = 0; n < MostBoxes && ReadBox(file, at, meta.End, box); ++n, at = box.End) {
    if (box.Type == "pitm") {
      const bool wide = file.ReadByte() >= 1;
      file.Skip(3);
      scan.Primary = ReadId(file, wide);
    } else if (box.Type == "iinf") {
      ReadItemInfo(file, box, scan);
    } else if (box.Type == "iref") {
      ReadReferences(file, box, scan);
    } else if (box.Type == "iprp") {
      Box inner;
      uint64_t innerAt = box.Data;
      for (int m = 0; m < MostBoxes && ReadBox(file, innerAt, box.End, inner);
           ++m, innerAt = inner.End) {
        if (inner.Type == "ipco") {
          Box property;
          uint64_t propertyAt = inner.Data;
          for (int p = 0; p < MostBoxes && ReadBox(file, propertyAt, inner.End, property);
               ++p, propertyAt = property.End) {
            if (scan.PropertyCount < MostProperties)
              ReadProperty(file, property, scan.Properties[scan.PropertyCount++]);
          }
        } else if (inner.Type == "ipma") {
          ReadAssociations(file, inner, scan);
        }
      }
    }
  }
}

// Other items, such as Exif metadata, do not count as frames. A grid of 12 hvc1 tiles counts once:
// its tiles are hidden through dimg.
bool ImageItem(std::string_view type) {
  return type == "hvc1" || type == "av01" || type == "grid" || type == "iden" || type == "iovl" ||
         type == "jpeg" || type == "unci";
}

// Derived types (grid, iden, iovl) give an empty name, which ExactHeif takes as a sign to search
// on.
std::string_view CodecName(std::string_view type) {
  if (type == "hvc1") return "HEVC";
  if (type == "av01") return "AV1";
  if (type == "jpeg") return "JPEG";
  if (type == "unci") return "None";
  return {};
}

// The brand at offset 8 and the compatible brands, of an ftyp box at the start.
bool HasBrand(const ContentHead& head, std::initializer_list<std::string_view> brands) {
  if (!head.Has(4, "ftyp")) return false;
  // The box's own size bounds the search, capped at the bytes a head can hold. Compatible brands
  // begin at 16, after the minor version at 12; a size of 24 gives two, at 16 and 20.
  const uint32_t size = std::min<uint32_t>(head.LongHighFirst(0), ContentHead::HeadBytes);
  for (std::string_view brand : brands) {
    if (head.Has(8, brand)) return true;
    for (uint32_t at = 16; at + 4 <= size; at += 4)
      if (head.Has(at, brand)) return true;
  }
  return false;
}

}  // namespace

bool LooksAvif(const ContentHead& head) {
  return head.Has(4, "ftyp") && (head.Has(8, "avif") || head.Has(8, "avis"));
}

bool LooksHeif(const ContentHead& head) {
  // AVIF goes first because such files commonly list mif1 as a compatible brand and would pass the
  // last test below.
  if (LooksAvif(head)) return false;
  if (head.Has(4, "ftyp") &&
      (head.Has(8, "heic") || head.Has(8, "heix") || head.Has(8, "heim") || head.Has(8, "heis") ||
       head.Has(8, "hevc") || head.Has(8, "hevx") || head.Has(8, "mif1") || head.Has(8, "msf1")))
    return true;
  return HasBrand(head, {"mif1", "heic"}) && !HasBrand(head, {"mp41", "mp42", "isom", "qt  "});
}

bool ExactHeif(ByteReader& file, ExactFactsRecord& facts) {
  Box box;
  if (!ReadBox(file, 0, file.Size(), box) || box.Type != "ftyp")
    return NotValid(facts, "no ISO file type box");
  file.Seek(box.Data);
  facts.Version = ReadKeptText(file, 4, 4);  // the major brand
  HeifScan scan;
  bool meta = false;
  uint64_t at = box.End;
  for (int n = 0; n < MostBoxes && ReadBox(file, at, file.Size(), box); ++n, at = box.End) {
    if (box.Type == "meta" && !meta) {
      meta = true;
      ReadMeta(file, box, scan);
    }
  }
  if (!meta) return NotValid(facts, "no meta box");
  const Item* primary = scan.Find(scan.Primary);
  if (primary == nullptr) return NotValid(facts, "no primary item");
  const Property* size = nullptr;
  const Property* pixi = nullptr;
  const Property* codec = nullptr;
  for (size_t i = 0; i < primary->PropertyCount; ++i) {
    const uint16_t index = primary->Properties[i];
    // Indexes count from 1, and 0 means no property.
    if (index == 0 || index > scan.PropertyCount) continue;
    const Property& p = scan.Properties[index - 1];
    if (p.Type == "ispe") size = &p;
    if (p.Type == "pixi") pixi = &p;
    if (p.Type == "hvcC" || p.Type == "av1C") codec = &p;
  }
  if (size == nullptr) return NotValid(facts, "primary item without a size");
  facts.Width = size->Width;
  facts.Height = size->Height;
  std::string_view compression = CodecName(primary->Type.View());
  // A derived picture has no coded data of its own, so the first item with a known codec names the
  // compression.
  if (primary->Type == "grid" || primary->Type == "iden" || primary->Type == "iovl") {
    for (size_t i = 0; i < scan.ItemCount && compression.empty(); ++i)
      compression = CodecName(scan.Items[i].Type.View());
  }
  facts.Compression = compression;
  // A derived primary item often has no codec configuration associated, so the first one in the
  // file stands in.
  if (codec == nullptr) {
    for (size_t i = 0; i < scan.PropertyCount && codec == nullptr; ++i)
      if (scan.Properties[i].Type == "hvcC" || scan.Properties[i].Type == "av1C")
        codec = &scan.Properties[i];
  }
  if (pixi != nullptr && pixi->Samples > 0) {
    facts.Samples = pixi->Samples;
    facts.Bits = pixi->Bits;
    // Uneven channels leave BitsPerSample unset: 5, 6 and 5 bits sum to 16, which 3 does not
    // divide.
    if (pixi->Bits % pixi->Samples == 0) facts.BitsPerSample = pixi->Bits / pixi->Samples;
  } else if (codec != nullptr) {
    facts.Samples = codec->Samples;
    facts.BitsPerSample = codec->Bits;
    // Unlike pixi's sum, the codec's Bits are per sample: 3 samples of 10 make 30.
    facts.Bits = codec->Samples * codec->Bits;
  }
  uint32_t frames = 0;
  for (size_t i = 0; i < scan.ItemCount; ++i)
    if (ImageItem(scan.Items[i].Type.View()) && !scan.Items[i].Hidden) ++frames;
  // A primary item was found, so at least one frame is reported even if it is hidden or of another
  // type.
  facts.Frames = std::max<uint32_t>(frames, 1);
  if (facts.Bits) SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

}  // namespace qel
