// The exact readers behind the classic columns.
#include "listing/exact_list.h"

#include <limits>
#include <string>

#include "exact/exact.h"
#include "listing/list_file.h"
#include "probe/derived.h"
#include "textutil/numbers.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

// The compression as the lists show it: the name cut to the width of the type's column (five
// characters for TIFF and BMP, four for Targa), padded with blanks to it where the classic
// column pads (TIFF, Targa). The report shows the whole name from the facts.
std::string ShownCompression(ImageType type, std::string_view name) {
  const auto cut = [name](size_t width, bool padded) {
    std::string text(name.substr(0, std::min(name.size(), width)));
    if (padded && !text.empty()) text.resize(width, ' ');
    return text;
  };
  switch (type) {
    case TIF:
      return cut(5, true);
    case TGA:
      return cut(4, true);
    case BMP:
      return cut(5, false);
    case GIF:
    case PCX:
    case JPG:
    case FLI:
    case FLC:
      break;
  }
  return std::string(name);
}

}  // namespace

void ExactToInfo(ImageType type, const ExactFactsRecord& facts, ImageInfoRecord& info) {
  // Every shown field is this file's own: nothing carries over from the file before.
  ClearShownFields(info);
  info.SizeText = DecimalText(SizeInK(facts.Size));
  info.NotValid = !facts.Valid;
  // The 16-bit fields saturate: a width above 65535 stands there as 65535.
  constexpr uint32_t MaxWord = 65535;
  if (facts.Width) {
    info.Width = static_cast<uint16_t>(std::min(*facts.Width, MaxWord));
    info.WidthText = DecimalText(*facts.Width);
  }
  if (facts.Height) {
    info.Height = static_cast<uint16_t>(std::min(*facts.Height, MaxWord));
    info.HeightText = DecimalText(*facts.Height);
  }
  if (facts.Bits && *facts.Bits > 0) {
    // A depth of more than 99 bits shows its first digits, "1000 B" for 1000.
    constexpr uint32_t MaxDepthBits = std::numeric_limits<int32_t>::max();
    const int bits = static_cast<int>(std::min(*facts.Bits, MaxDepthBits));
    info.ColorsText = type == GIF ? ColorCount(bits) : DepthText(bits);
  }
  info.CompText = type == GIF ? facts.Version : ShownCompression(type, facts.Compression);
  if (facts.Frames) info.FramesText = DecimalText(*facts.Frames);
  if (facts.RawSize) info.RawText = DecimalText(SizeInK(*facts.RawSize));
  if (facts.Ratio) {
    info.Ratio = *facts.Ratio;
    const long long rounded = RoundHalfAway(info.Ratio);
    info.RatioText = rounded == 0 && info.Ratio < 0 ? std::string("-0") : DecimalText(rounded);
  }
  switch (type) {
    case GIF:
      info.InfoText = facts.Comment;
      break;
    case JPG:
      info.InfoText = facts.Comment.empty() ? facts.Software : facts.Comment;
      break;
    case TIF:
      info.InfoText = facts.Software;
      break;
    case TGA:
    case BMP:
    case PCX:
    case FLI:
    case FLC:
      break;
  }
}

std::string_view ShownName(std::string_view name, bool exact) {
  if (!exact) return name.substr(0, name.size() < 4 ? 0 : name.size() - 4);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

Text ProbeExactForList(ImageType type, ByteReader& file, std::string_view shownName,
                       ImageInfoRecord& info, bool opened, int error, ExactFactsRecord* factsOut) {
  if (!opened || error != 0) {
    ProbePrefetchedImage(type, file, opened, error, info);
    return Text();
  }
  ExactFactsRecord own;
  ExactFactsRecord& facts = factsOut != nullptr ? *factsOut : own;
  ProbeExact(type, file, facts);
  ExactToInfo(type, facts, info);
  info.ReadError = file.Error();
  if (info.ReadError != 0) {
    info.NotValid = true;
    return Text();
  }
  if (!info.NotValid) return Text();
  const std::string_view content = facts.Content.Name;
  const bool otherType = !content.empty() && content != TypeExt[type] &&
                         !(type == FLI && content == "FLC") && !(type == FLC && content == "FLI");
  if (!otherType) return LogLine(type, shownName);
  Text line("\"");
  line.Append(UpperText(shownName).View());
  line.Append("\" is a ");
  line.Append(content);
  line.Append("-file, not a valid ");
  line.Append(TypeExt[type]);
  line.Append("-file.");
  return line;
}

}  // namespace qel
