// Amiga IFF pictures: FORM ILBM (planar, Deluxe Paint's LBM too) and FORM PBM (chunky, Deluxe
// Paint II Enhanced), also as the frames of a FORM ANIM. The BMHD chunk gives size, planes and
// compression; CMAP the palette; CAMG the display mode (HAM, extra half-brite); ANNO and AUTH
// are kept as comment.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr int MostChunks = 4096;
constexpr uint32_t CamgHam = 0x800, CamgHalfBrite = 0x80;

std::string FourCc(ByteReader& file) {
  std::string code(4, ' ');
  for (char& c : code) c = static_cast<char>(file.ReadByte());
  return code;
}

bool PictureForm(std::string_view type) { return type == "ILBM" || type == "PBM "; }

// The chunks of a picture form from at to end.
bool ReadPicture(ByteReader& file, uint64_t at, uint64_t end, ExactFactsRecord& facts,
                 std::string& mode) {
  bool header = false;
  for (int n = 0; n < MostChunks && at + 8 <= end; ++n) {
    file.Seek(at);
    const std::string code = FourCc(file);
    const uint32_t size = ReadLongHighFirst(file);
    at += 8 + uint64_t{size} + (size & 1);  // each chunk moves on by at least its header
    if (code == "BMHD" && size >= 20) {
      header = true;
      facts.Width = ReadWordHighFirst(file);
      facts.Height = ReadWordHighFirst(file);
      file.Skip(4);  // position
      const uint8_t planes = file.ReadByte();
      const uint8_t masking = file.ReadByte();
      const uint8_t compression = file.ReadByte();
      facts.Bits = planes;
      if (masking == 1) facts.Samples = 2;  // a mask plane besides the picture's
      facts.Compression = compression == 0 ? "None" : compression == 1 ? "ByteRun1" : "VDAT";
      if (planes <= 8) facts.Colors = PowerOfTwo(planes);
      if (file.PastEnd()) return false;  // cut inside the header
    } else if (code == "CMAP") {
      facts.Colors = size / 3;
    } else if (code == "CAMG" && size >= 4) {
      const uint32_t camg = ReadLongHighFirst(file);
      if ((camg & CamgHam) != 0) mode = "HAM";
      if ((camg & CamgHalfBrite) != 0) mode = "EHB";
    } else if (code == "ANNO" || code == "AUTH") {
      std::string text = ReadKeptText(file, size, MaxCommentBytes);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      KeepComment(facts, text);
    } else if (code == "BODY") {
      SetComplete(facts, at - (size & 1));
    }
  }
  return header;
}

}  // namespace

bool LooksIff(const ContentHead& head) {
  return head.Has(0, "FORM") && (head.Has(8, "ILBM") || head.Has(8, "PBM ") ||
                                 (head.Has(8, "ANIM") && head.Has(12, "FORM")));
}

bool ExactIff(ByteReader& file, ExactFactsRecord& facts) {
  if (FourCc(file) != "FORM") return NotValid(facts, "no IFF form");
  const uint64_t end = std::min<uint64_t>(8 + uint64_t{ReadLongHighFirst(file)}, file.Size());
  const std::string type = FourCc(file);
  std::string mode;
  std::string form = type;
  if (PictureForm(type)) {
    if (!ReadPicture(file, 12, end, facts, mode)) return NotValid(facts, "no IFF bitmap header");
    facts.Frames = 1;
  } else if (type == "ANIM") {  // the frames are forms of their own; the first has the header
    uint32_t frames = 0;
    uint64_t at = 12;
    for (int n = 0; n < MostChunks && at + 12 <= end; ++n) {
      file.Seek(at);
      const std::string code = FourCc(file);
      const uint32_t size = ReadLongHighFirst(file);
      const std::string inner = FourCc(file);
      if (code == "FORM" && PictureForm(inner)) {
        if (frames == 0 && !ReadPicture(file, at + 12, std::min(at + 8 + size, end), facts, mode))
          return NotValid(facts, "no IFF bitmap header");
        if (frames == 0) form = inner;
        ++frames;
      }
      at += 8 + uint64_t{size} + (size & 1);
    }
    if (frames == 0) return NotValid(facts, "IFF animation of no frames");
    facts.Frames = frames;
  } else {
    return NotValid(facts, "no IFF picture form");
  }
  if (form == "PBM ") form = "PBM";
  facts.Version = type == "ANIM" ? "ANIM " + form : form;
  if (!mode.empty()) facts.Version += " " + mode;
  if (mode == "HAM") facts.Colors.reset();  // hold-and-modify shows more than its palette
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

}  // namespace qel
